// The scratch pad in a book window opened on a book file: a page written in
// a folder survives save, close and reopen; deleting a page has a way back;
// the pad in both themes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, sampleBookFile, skipReason, withBridge, openBookFile } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the scratch pad', { skip: skipReason || false }, () => {
  let opened;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  const openFile = (file) => openBookFile(library, file, { viewport: { width: 1280, height: 860 } });

  async function closeWindow(book) {
    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
  }

  // Enter in a page's title moves to its text once the page's text is open.
  const inText = () => !!document.activeElement?.closest('.scratch-editor');
  const entries = (book) => book.$$eval('.scratch-entry', (els) => els.map((e) => e.textContent));

  test('a page in a folder survives save, close and reopen, and stays out of the book’s text', async () => {
    const file = sampleBookFile(opened.server, 'Scratch Kept');
    const book = await openFile(file);
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    await book.click('.tool-bar .tool-scratchPad');
    await book.waitForSelector('.scratch-pane:not([hidden])');
    assert.equal(await book.getAttribute('.tool-bar .tool-scratchPad', 'aria-pressed'), 'true');
    assert.equal(await book.textContent('.scratch-empty'), 'No pages yet. Make one with + Page.');

    await book.click('.scratch-head button:text-is("+ Folder")');
    await book.waitForFunction(() => document.activeElement.classList.contains('scratch-folder-name'));
    await book.keyboard.type('Blurbs');
    await book.keyboard.press('Enter');
    await book.click('.scratch-folder-add');
    await book.waitForFunction(() => document.activeElement.classList.contains('scratch-page-title'));
    assert.equal(await book.inputValue('.scratch-folder-choice'), await book.getAttribute('.scratch-folder', 'data-folder'));
    await book.keyboard.type('Back cover');
    await book.keyboard.press('Enter');
    await book.waitForFunction(inText);
    await book.keyboard.type('A lighthouse, a stove and one stubborn baker.');
    await book.selectOption('.scratch-about-choice', { label: 'The Keeper’s Kitchen' });
    await book.click('.scratch-head button:text-is("+ Page")');
    await book.keyboard.press('Enter');
    await book.waitForFunction(inText);
    await book.keyboard.type('Loose thought about the tide tables and the quay');
    assert.deepEqual(await entries(book), ['Back cover', 'Loose thought about the tide tables and…']);
    await shoot(book, 'scratch-pad');
    assert.deepEqual(await axeProblems(book, { selector: '.scratch-pane' }), []);

    // Escape leaves the text first, then closes the pad.
    await book.keyboard.press('Escape');
    assert.equal(await book.isVisible('.scratch-pane'), true);
    await book.keyboard.press('Escape');
    await book.waitForSelector('.scratch-pane', { state: 'hidden' });
    assert.equal(await book.getAttribute('.tool-bar .tool-scratchPad', 'aria-pressed'), 'false');
    await closeWindow(book);

    const stored = await withBridge(
      library,
      async (bridge, file) => {
        const bytes = await bridge.deskCall('ov_read', { path: file });
        return (await bridge.deskCallBody('ov_open_book_file', bytes, {})).book;
      },
      file,
    );
    assert.equal(stored.scratch.folders[0].name, 'Blurbs');
    assert.equal(stored.scratch.pages[0].title, 'Back cover');
    assert.match(stored.scratch.pages[0].html, /one stubborn baker/);
    assert.equal(stored.scratch.pages[0].folder, stored.scratch.folders[0].id);
    assert.equal(stored.scratch.pages[0].about, stored.elements.find((e) => e.title === 'The Keeper’s Kitchen').id);
    assert.equal(stored.elements.some((e) => (e.html || '').includes('stubborn baker')), false, 'the book’s text has none of it');

    const again = await openFile(file);
    await again.click('.tool-bar .tool-scratchPad');
    await again.waitForSelector('.scratch-entry.current');
    assert.deepEqual(await entries(again), ['Back cover', 'Loose thought about the tide tables and…']);
    await again.click('.scratch-entry:text-is("Back cover")');
    await again.waitForFunction(() => document.querySelector('.scratch-editor')?.textContent.includes('one stubborn baker'));
    assert.equal(await again.inputValue('.scratch-page-title'), 'Back cover');
    assert.equal(await again.$eval('.scratch-about-choice', (s) => s.selectedOptions[0].textContent), 'The Keeper’s Kitchen');
    await closeWindow(again);
    assert.deepEqual(errors, []);
  });

  test('deleting a page, and Undo putting it back; dragging a page out of its folder', async () => {
    const file = sampleBookFile(opened.server, 'Scratch Undo');
    const book = await openFile(file);
    await book.click('.tool-bar .tool-scratchPad');
    await book.click('.scratch-head button:text-is("+ Folder")');
    await book.keyboard.type('Ideas');
    await book.click('.scratch-folder-add');
    await book.keyboard.type('Only page');
    assert.deepEqual(await entries(book), ['Only page']);
    assert.equal(await book.textContent('.scratch-loose .scratch-hint'), 'Drop a page here to take it out of its folder');

    // Dragged onto the loose area, it leaves its folder.
    const page = await book.locator('.scratch-entry:text-is("Only page")').boundingBox();
    const loose = await book.locator('.scratch-loose').boundingBox();
    await book.mouse.move(page.x + 10, page.y + page.height / 2);
    await book.mouse.down();
    for (let i = 1; i <= 6; i++) await book.mouse.move(page.x + 10, page.y + ((loose.y + loose.height / 2 - page.y) * i) / 6);
    await book.mouse.up();
    await book.waitForSelector('.scratch-loose .scratch-entry:text-is("Only page")');
    assert.equal(await book.textContent('.scratch-folder .scratch-hint'), 'Drag a page here, or press +');

    await book.click('.scratch-delete');
    await book.waitForSelector('.scratch-empty:not([hidden])');
    assert.equal(await book.textContent('.message'), 'Deleted “Only page”. Undo');
    await book.click('.message button:text-is("Undo")');
    await book.waitForSelector('.scratch-entry.current:text-is("Only page")');
    assert.equal(await book.inputValue('.scratch-page-title'), 'Only page');
    await book.click('.scratch-folder-remove');
    assert.equal(await book.$('.scratch-folder'), null);
    assert.deepEqual(await entries(book), ['Only page']);
    await closeWindow(book);
  });
});
