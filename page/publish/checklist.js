// Publish › Check Before Publishing…: the engine looks the whole book over
// (ov_publish_issues) and the dialog lists what it found, each finding with
// the button that takes the author to where it is fixed.
//
//   openPublishCheck({ doc, call, book, printing, missing, run }) → Promise<void>
//   `run(place)` is called after the dialog closes with the finding's place:
//   { action: 'open', element } | { action: 'titleInfo', tab } | { action: … }.

import { makeButton, makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const CHECK_HINT =
  'Orvelle also has Large Print Check (File menu) and Manuscript Health Check (Edit menu), which look at other things.';

export async function openPublishCheck({ doc = globalThis.document, call, book, printing, missing, run }) {
  addStylesheet(doc, 'publish.css');
  const args = { book };
  if (typeof printing === 'boolean') args.printing = printing;
  if (Array.isArray(missing)) args.missing = missing;
  const result = await call('ov_publish_issues', args);

  const body = makeEl(doc, 'div', 'pub-check-body');
  body.append(makeEl(doc, 'p', 'pub-check-headline', result.headline));
  body.append(makeEl(doc, 'p', 'pub-check-hint', CHECK_HINT));
  const list = makeEl(doc, 'ul', 'pub-check');
  let dialog = null;
  for (const finding of result.findings) {
    const item = makeEl(doc, 'li', finding.note ? 'note' : '');
    item.dataset.check = finding.check;
    item.append(makeEl(doc, 'span', 'pub-check-text', finding.text));
    if (finding.fix) {
      item.append(
        makeButton(doc, finding.fix, 'ov-button pub-check-fix', () => {
          dialog.close('fix');
          if (run && finding.run) run(finding.run);
        }),
      );
    }
    list.append(item);
  }
  if (result.findings.length) body.append(list);
  dialog = openDialog({
    doc,
    title: 'Check Before Publishing',
    body,
    className: 'pub-check-dialog',
    buttons: [{ label: 'Close', value: null, cancel: true, default: true }],
  });
  await dialog.answer;
}
