// Answering the app's own dialogs (page/workspace/dialog.js) the way an
// author does: by the button's name, or by typing into the question's field.

// A new book opens its Title Info box first; most tests leave it as it is.
export async function closeTitleInfo(page) {
  await page.waitForSelector('dialog.title-info[open]');
  await page.click('dialog.title-info button:text-is("Cancel")');
  await page.waitForSelector('dialog.title-info', { state: 'detached' });
}

// Presses the question's default (named) button, or the button named `label`.
export async function acceptDialog(page, label = null) {
  const box = 'dialog.ov-dialog[open]';
  await page.waitForSelector(box);
  await page.click(label ? `${box} .ov-dialog-buttons button:text-is("${label}")` : `${box} .ov-dialog-buttons button.primary`);
}

// Types `text` into the open question's field and presses its default button.
export async function answerPrompt(page, text) {
  const field = 'dialog.ov-prompt[open] :is(input, textarea)';
  await page.waitForSelector(field);
  await page.fill(field, text);
  await page.click('dialog.ov-prompt .ov-dialog-buttons button.primary');
}

// In a browser, files come from the browser's own file chooser: `files`
// (paths on this computer) are chosen in the one that `action` opens.
export async function chooseFiles(page, files, action) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), action()]);
  await chooser.setFiles(files);
}

// Every file chooser the page opens from now on gets `files` (in place of
// what an earlier call gave).
const answering = new WeakMap();
export function answerFileChoosers(page, files) {
  if (answering.has(page)) page.off('filechooser', answering.get(page));
  const handler = (chooser) => chooser.setFiles(files);
  answering.set(page, handler);
  page.on('filechooser', handler);
}

// A saved file arrives as a download: the one `action` starts is kept at
// `target`.
export async function saveDownload(page, target, action) {
  const [download] = await Promise.all([page.waitForEvent('download'), action()]);
  await download.saveAs(target);
  return download.suggestedFilename();
}
