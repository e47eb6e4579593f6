// What an author does in a browser against `orvelle serve`: start a book from
// the library, write in it, add and remove a chapter with undo, close the
// window, open the book again from the library and find the text.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { ORVELLE, launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { acceptDialog, answerPrompt, closeTitleInfo, saveDownload } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('writing a book in the browser', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    library = await (await browser.newContext()).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // Each open window holds an event stream, and a browser allows only a few
  // connections per host: the book windows of one test are closed after it.
  afterEach(async () => {
    for (const page of library.context().pages()) if (page !== library) await page.close();
  });

  test('a first start shows the sample book in the library', async () => {
    await library.waitForSelector('.tile[data-id]');
    assert.match(await library.textContent('.lib-books'), /The Lighthouse Recipe/);
  });

  const rows = (page) => page.$$eval('.chapter-list .side-row', (els) => els.map((e) => e.querySelector('.side-title').textContent));

  test('a new book keeps what was typed, and element edits undo', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const before = await rows(book);
    assert.ok(before.length >= 1, 'a new book has elements to show');

    // Add a chapter from the list menu, then undo and redo it.
    await book.click('.chapter-list .side-row.selected', { button: 'right' });
    await book.click('.popup-menu .menu-label:text-is("Add Chapter")');
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n + 1, before.length);
    await book.keyboard.press('Control+z');
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n, before.length);
    await book.keyboard.press('Control+Shift+Z');
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n + 1, before.length);

    // Type into the new chapter; the local save follows within a moment.
    await book.click('.editor-surface');
    await book.keyboard.type('It was a bright cold day in April.');
    await book.waitForFunction(() => document.querySelector('.save-state').textContent === 'Not saved to a file yet');
    const id = await book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')).id);
    const stored = await withBridge(library, (bridge, id) => bridge.deskCall('ov_store_load_book', { id }), id);
    assert.ok(
      stored.elements.some((e) => (e.html || '').includes('bright cold day')),
      'the stored book holds the typed text',
    );

    // Close the window and open the book again from the library.
    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
    await library.waitForSelector(`.tile[data-id="${id}"]`);
    const again = library.waitForEvent('popup');
    await library.click(`.tile[data-id="${id}"]`);
    const reopened = await again;
    const errors = [];
    reopened.on('pageerror', (e) => errors.push(e.message));
    await reopened.waitForSelector('.chapter-list .side-row');
    const titles = await rows(reopened);
    assert.equal(titles.length, before.length + 1);
    let found = false;
    for (let i = 0; i < titles.length && !found; i++) {
      await reopened.click(`.chapter-list .side-row[data-index="${i}"]`);
      found = await reopened
        .waitForFunction(() => document.querySelector('.editor-surface').textContent.includes('bright cold day'), null, { timeout: 1000 })
        .then(() => true, () => false);
    }
    assert.ok(found, 'the typed text is in the reopened book');
    assert.deepEqual(errors, [], 'the page ran without errors');
  });

  test('a book file opens in its own window and every edit reaches the file', async () => {
    mkdirSync(server.books, { recursive: true });
    const file = server.books + '/Lighthouse.orvelle';
    execFileSync(ORVELLE, ['sample', '-o', file]);
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    await book.waitForFunction(() => document.querySelector('.save-state')?.textContent === 'Saved ✓');
    assert.match(await book.getAttribute('.save-state', 'title'), /Lighthouse\.orvelle$/);

    // A chapter with text: type at its end, then wait for the file.
    const index = await book.$$eval('.chapter-list .side-row', (rows) => rows.findIndex((r) => r.title.startsWith('Chapter')));
    await book.click(`.chapter-list .side-row[data-index="${index}"]`);
    await book.waitForFunction(() => document.querySelector('.editor-surface p'));
    await book.click('.editor-surface p');
    await book.keyboard.press('End');
    await book.keyboard.type(' Written in the browser.');
    await book.waitForFunction(() => document.querySelector('.save-state').textContent === 'Saved ✓', null, { timeout: 10000 });
    const onDisk = async () =>
      withBridge(
        book,
        async (bridge, file) => {
          const bytes = await bridge.deskCall('ov_read', { path: file });
          const { book } = await bridge.deskCallBody('ov_open_book_file', bytes, {});
          return book.elements.some((e) => (e.html || '').includes('Written in the browser.'));
        },
        file,
      );
    let written = false;
    for (let i = 0; i < 40 && !written; i++) {
      written = await onDisk();
      if (!written) await book.waitForTimeout(250);
    }
    assert.ok(written, 'the book file holds the edit a few seconds later');
  });

  test('a book removed from the library comes back with Undo', async () => {
    await library.reload();
    await library.waitForSelector('.tile[data-id]');
    // Reloading the library reopens the books whose windows an earlier test
    // closed without the author's Close; a book that is not reopening is
    // removed, so no window's opening races the removal.
    const reopening = await withBridge(library, (bridge) => bridge.deskCall('ov_store_get_meta', { key: 'open' }));
    const ids = await library.$$eval('.tile[data-id]', (tiles) => tiles.map((t) => t.dataset.id));
    const id = ids.find((x) => !(reopening || []).includes(x));
    assert.ok(id, 'a book no window is reopening');
    await library.click(`.tile[data-id="${id}"] .tile-menu`);
    await library.click('.popup-menu .menu-label:text-is("Remove from Library…")');
    await acceptDialog(library);
    await library.waitForSelector(`.tile[data-id="${id}"]`, { state: 'detached' });
    assert.match(await library.textContent('.message'), /^Removed /);
    await library.click('.message button:text-is("Undo")');
    await library.waitForSelector(`.tile[data-id="${id}"]`);
    assert.match(await library.textContent('.message'), /^Put back /);
  });

  test('a named version can be restored from the history', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.click('.editor-surface');
    await book.keyboard.type('The first draft.');
    await book.waitForFunction(() => document.querySelector('.save-state').textContent === 'Not saved to a file yet');

    const openHistory = async () => {
      await book.click('.menu-bar .menu-title:text-is("File")');
      await book.click('.menu-layer .menu-label:text-is("Revert to Saved / Version History…")');
      await book.waitForSelector('dialog.history[open] .history-tabs button');
    };
    await openHistory();
    await book.click('dialog.history button:text-is("Save Version")');
    await answerPrompt(book, 'Sent to editor');
    await book.waitForFunction(() => document.querySelector('.message').textContent === 'Saved “Sent to editor”');
    await book.waitForFunction(() => /Starred & Named \(1\)/.test(document.querySelector('dialog.history .history-tabs').textContent));
    await book.click('dialog.history button:text-is("Close")');

    await book.click('.editor-surface');
    await book.keyboard.press('End');
    await book.keyboard.type(' Rewritten later.');
    await book.waitForFunction(() => document.querySelector('.save-state').textContent === 'Not saved to a file yet');

    await openHistory();
    const row = book.locator('dialog.history .history-row', { hasText: 'Sent to editor' });
    await row.locator('button:text-is("Restore")').click();
    await acceptDialog(book, 'Restore');
    await book.waitForFunction(() => /^Restored the version from /.test(document.querySelector('.message').textContent));
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.waitForFunction(() => document.querySelector('.editor-surface').textContent.includes('The first draft.'));
    assert.equal((await book.textContent('.editor-surface')).includes('Rewritten later.'), false);
  });

  test('F2 in the chapter list renames the element, and undo takes the name back', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.keyboard.press('F2');
    await book.keyboard.type('The Storm');
    const title = () => book.textContent(`.chapter-list .side-row[data-index="${last}"] .side-title`);
    await book.waitForFunction((i) => document.querySelector(`.chapter-list .side-row[data-index="${i}"] .side-title`).textContent === 'The Storm', last);
    await book.keyboard.press('Control+z');
    await book.waitForFunction((i) => document.querySelector(`.chapter-list .side-row[data-index="${i}"] .side-title`).textContent !== 'The Storm', last);
    assert.notEqual(await title(), 'The Storm');
  });

  test('a chapter snapshot compares with the text now and can be put back', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.click('.editor-surface');
    await book.keyboard.type('Once upon a time.');
    const menu = async (name, item) => {
      await book.click(`.menu-bar .menu-title:text-is("${name}")`);
      await book.click(`.menu-layer .menu-label:text-is("${item}")`);
    };
    await menu('Chapter', 'Take Snapshot');
    await book.waitForFunction(() => document.querySelector('.message').textContent.startsWith('Snapshot taken.'));
    await book.click('.editor-surface');
    await book.keyboard.press('End');
    await book.keyboard.type(' The end.');
    await menu('Chapter', 'Snapshots…');
    await book.waitForSelector('dialog.snapshots[open] .snapshot-summary');
    assert.equal(await book.textContent('.snapshot-summary'), 'Since this snapshot: +2 words added, −0 removed.');
    assert.match(await book.innerHTML('.snapshot-diff'), /<ins>/);
    await book.click('dialog.snapshots .snapshot-row button:text-is("Restore")');
    await book.waitForFunction(() => !document.querySelector('.editor-surface').textContent.includes('The end.'));
    assert.match(await book.textContent('.editor-surface'), /Once upon a time\./);
  });

  test('a book file changed from outside is opened instead of written over, and this copy kept', async () => {
    mkdirSync(server.books, { recursive: true });
    const file = server.books + '/Outside.orvelle';
    execFileSync(ORVELLE, ['sample', '-o', file]);
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    // The page count is kept in the book in the background, and storing it
    // writes the file too: wait for it, so that only the edit below writes.
    await book.waitForFunction(
      () => Number.isInteger(JSON.parse(localStorage.getItem('vamel-project-v3') || '{}').printPageCount),
      null,
      { timeout: 20000 },
    );
    await book.waitForFunction(() => document.querySelector('.save-state')?.textContent === 'Saved ✓');
    // Let the write after opening settle, then change the file as another
    // computer would: a newer book under the same name.
    await book.waitForTimeout(2600);
    await withBridge(
      library,
      async (bridge, file) => {
        const bytes = await bridge.deskCall('ov_read', { path: file });
        const { book } = await bridge.deskCallBody('ov_open_book_file', bytes, {});
        book.title = 'Changed Elsewhere';
        book.savedAt = Date.now() + 60000;
        const packed = await bridge.deskCall('ov_pack_book', { book });
        await bridge.deskCallBody('ov_write', packed, { 'x-path': encodeURIComponent(file), 'x-backup': 'none', 'x-expect': '' });
      },
      file,
    );
    // An edit here leads to a write, which finds the file changed. On a slow
    // machine the window's periodic look at its file may find it first; the
    // author then meets the same notice before typing.
    const notice = 'dialog.notice[open]';
    try {
      const index = await book.$$eval('.chapter-list .side-row', (rows) => rows.findIndex((r) => r.title.startsWith('Chapter')));
      await book.click(`.chapter-list .side-row[data-index="${index}"]`, { timeout: 10000 });
      await book.waitForFunction(() => document.querySelector('.editor-surface p'), null, { timeout: 10000 });
      await book.click('.editor-surface p', { timeout: 10000 });
      await book.keyboard.type('Mine ');
    } catch (error) {
      if (!(await book.$(notice))) throw error;
    }
    await book.waitForSelector(notice, { timeout: 30000 });
    assert.equal(await book.textContent('dialog.notice h2'), 'Opened the Newer Copy');
    assert.match(await book.textContent('dialog.notice'), /“Changed Elsewhere” was changed in its file/);
    const versions = await withBridge(
      book,
      async (bridge) => {
        const id = JSON.parse(localStorage.getItem('vamel-project-v3')).id;
        return bridge.deskCall('ov_store_versions', { bookId: id });
      },
    );
    assert.ok(
      versions.some((v) => v.reason === 'This computer’s copy, before the newer file was opened'),
      'this computer’s copy is in the history',
    );
  });

  test('two windows on two books each keep their own text, and typing undoes and redoes', async () => {
    const openNew = async () => {
      const popup = library.waitForEvent('popup');
      await library.click('.tile.new-book');
      const book = await popup;
      await closeTitleInfo(book);
      await book.waitForSelector('.chapter-list .side-row.selected');
      const last = (await book.$$('.chapter-list .side-row')).length - 1;
      await book.click(`.chapter-list .side-row[data-index="${last}"]`);
      await book.click('.editor-surface');
      return book;
    };
    const first = await openNew();
    const second = await openNew();
    await first.keyboard.type('Words of the first book.');
    await second.keyboard.type('Words of the second book.');
    for (const page of [first, second])
      await page.waitForFunction(() => document.querySelector('.save-state').textContent === 'Not saved to a file yet');
    const ids = await Promise.all([first, second].map((p) => p.evaluate(() => document.documentElement.dataset.window)));
    assert.notEqual(ids[0], ids[1]);
    const texts = await withBridge(library, async (bridge) => {
      const index = await bridge.deskCall('ov_store_index', {});
      const out = [];
      for (const entry of index) {
        const book = await bridge.deskCall('ov_store_load_book', { id: entry.id });
        out.push(book.elements.map((e) => e.html || '').join(' '));
      }
      return out;
    });
    assert.equal(texts.filter((t) => t.includes('Words of the first book.')).length, 1);
    assert.equal(texts.filter((t) => t.includes('Words of the second book.')).length, 1);
    assert.ok(!texts.some((t) => t.includes('first book') && t.includes('second book')), 'the books stay apart');

    // Typing undoes as a group and comes back with redo.
    await second.keyboard.press('Control+z');
    await second.waitForFunction(() => !document.querySelector('.editor-surface').textContent.includes('second book'));
    await second.keyboard.press('Control+Shift+Z');
    await second.waitForFunction(() => document.querySelector('.editor-surface').textContent.includes('Words of the second book.'));
  });

  // In a browser the chosen place is the browser's download: a copy of the
  // book goes there, and the book goes on saving to its own file.
  test('Save As in a browser downloads a copy of the book', async () => {
    mkdirSync(server.books, { recursive: true });
    const file = server.home + '/Downloaded.orvelle';
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.click('.editor-surface');
    await book.keyboard.type('Kept in a file of its own.');
    await book.click('.menu-bar .menu-title:text-is("File")');
    const named = await saveDownload(book, file, () => book.click('.menu-layer .menu-label:text-is("Save As…")'));
    assert.match(named, /\.orvelle$/);
    const record = JSON.parse(execFileSync('unzip', ['-p', file, 'book.json'], { encoding: 'utf8' }));
    assert.ok(record.elements.some((e) => (e.html || '').includes('Kept in a file of its own.')));
    assert.notEqual(await book.getAttribute('.save-state', 'title'), file);
  });

  test('removing an element is one step that undo takes back', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const count = (await book.$$('.chapter-list .side-row')).length;
    const last = count - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.click('.editor-surface');
    await book.keyboard.type('A chapter worth keeping.');
    await book.click(`.chapter-list .side-row[data-index="${last}"]`, { button: 'right' });
    await book.click('.popup-menu button:has-text("Remove “")');
    // A chapter with text asks first.
    await book.click('dialog.ov-dialog button:text-is("Remove")');
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n - 1, count);
    assert.match(await book.textContent('.message'), /^Removed “/);
    await book.keyboard.press('Control+z');
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n, count);
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.waitForFunction(() => document.querySelector('.editor-surface').textContent.includes('A chapter worth keeping.'));
  });
});
