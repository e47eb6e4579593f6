// File › Import… in a browser against `orvelle serve`: a Markdown manuscript
// from the books folder becomes a library book, and importing it again asks
// whether to keep both copies. The host's file dialog is answered by the page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { SOURCE, launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { answerFileChoosers } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

const CORPUS = path.resolve(SOURCE, '../shared/corpus/pride-and-prejudice.md');

// The corpus novel when it sits beside the project; elsewhere (a clean clone
// on its own) a manuscript of the same shape: its title page fields and 61
// chapters, the first opening with the novel's first sentence.
function manuscript() {
  if (existsSync(CORPUS)) return readFileSync(CORPUS);
  let text = '---\ntitle: "Pride and Prejudice"\nauthor: "Jane Austen"\nlang: en-GB\n---\n\n';
  for (let n = 1; n <= 61; n++) {
    text += `# Chapter ${n}\n\n`;
    text += n === 1 ? 'It is a truth universally acknowledged, that a single man in possession of a good fortune, must be in want of a wife.\n\n' : '';
    text += `Chapter ${n} of the story goes on, as stories do, for a while longer than this line.\n\n`;
  }
  return text;
}

describe('importing a manuscript in the browser', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;
  let file;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    library = await (await browser.newContext()).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
    mkdirSync(server.books, { recursive: true });
    file = path.join(server.books, 'Pride and Prejudice.md');
    writeFileSync(file, manuscript());
    // The open dialog the host asks the page for picks the manuscript.
    answerFileChoosers(library, file);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // The library's books from this manuscript (a first start also holds the
  // sample book).
  const index = async () =>
    (await withBridge(library, (bridge) => bridge.deskCall('ov_store_index', {}))).filter((b) => b.title === 'Pride and Prejudice');

  test('the manuscript becomes a book with its chapters, marked in the library', async () => {
    const errors = [];
    library.on('pageerror', (e) => errors.push(e.message));
    await library.click('.tool-bar button:text-is("Import…")');
    await library.waitForFunction(() => /to your Library/.test(document.querySelector('.message').textContent), null, { timeout: 30000 });
    assert.equal(await library.textContent('.message'), 'Added “Pride and Prejudice” to your Library. Click its cover to open it.');
    const books = await index();
    assert.equal(books.length, 1);
    await library.waitForSelector(`.tile.just-imported[data-id="${books[0].id}"]`);

    const stored = await withBridge(library, (bridge, id) => bridge.deskCall('ov_store_load_book', { id }), books[0].id);
    assert.equal(stored.author, 'Jane Austen');
    assert.equal(stored.importSource.name, 'Pride and Prejudice.md');
    const chapters = stored.elements.filter((e) => e.type === 'chapter');
    assert.equal(chapters.length, 61);
    assert.ok(chapters[0].html.includes('It is a truth universally acknowledged'));
    assert.deepEqual(stored.elements.slice(0, 3).map((e) => e.type), ['title', 'copyright', 'toc']);
    assert.deepEqual(errors, []);
  });

  test('importing it again asks, and Keep both adds a copy under its own name', async () => {
    await library.click('.tool-bar button:text-is("Import…")');
    await library.waitForSelector('dialog.import-dialog h2:text-is("Already in Your Library")');
    const text = await library.textContent('dialog.import-dialog');
    assert.match(text, /“Pride and Prejudice” is already in your Library\./);
    assert.match(text, /Replacing keeps the book’s series, author and history/);
    await library.click('dialog.import-dialog button:text-is("Keep both")');
    await library.waitForFunction(async () => {
      const bridge = await import(new URL('bridge.js', location.href).href);
      return (await bridge.deskCall('ov_store_index', {})).filter((b) => b.title === 'Pride and Prejudice').length === 2;
    });
    const copies = (await index()).map((b) => b.copyName).sort();
    assert.deepEqual(copies, ['', 'Pride and Prejudice (2)']);
  });

  test('keeping the library’s copy brings nothing in', async () => {
    await library.click('.tool-bar button:text-is("Import…")');
    await library.waitForSelector('dialog.import-dialog');
    await library.click('dialog.import-dialog button:text-is("Keep the one in the Library")');
    await library.waitForSelector('dialog.import-dialog', { state: 'detached' });
    // The report for one file that added nothing and gave no reason is none.
    await library.waitForTimeout(300);
    assert.equal((await index()).length, 2);
    assert.equal(await library.$('dialog.import-dialog'), null);
  });

  test('replacing a book that is open closes its window without saving and opens the new copy', async () => {
    const other = path.join(server.books, 'Vindication.md');
    const vindication = path.resolve(SOURCE, '../shared/corpus/vindication-of-the-rights-of-woman.md');
    writeFileSync(
      other,
      existsSync(vindication)
        ? readFileSync(vindication)
        : '---\ntitle: "A Vindication of the Rights of Woman"\nauthor: "Mary Wollstonecraft"\n---\n\n# Introduction\n\nAfter considering the historic page.\n\n# Chapter 1\n\nThe rights and involved duties of mankind considered.\n',
    );
    answerFileChoosers(library, other);
    await library.click('.tool-bar button:text-is("Import…")');
    await library.waitForFunction(() => /Vindication/.test(document.querySelector('.message').textContent));
    const all = await withBridge(library, (bridge) => bridge.deskCall('ov_store_index', {}));
    const { id } = all.find((b) => /Vindication/.test(b.title));

    const popup = library.waitForEvent('popup');
    await library.click(`.tile[data-id="${id}"]`);
    const book = await popup;
    await book.waitForSelector('.chapter-list .side-row');
    // Announced to the library before the question, so it knows the window.
    await library.waitForFunction(
      async (id) => [...(await import(new URL('bridge.js', location.href).href)).winRegistry.values()].some((w) => w.id === id),
      id,
    );

    await library.click('.tool-bar button:text-is("Import…")');
    await library.waitForSelector('dialog.import-dialog');
    const closed = book.waitForEvent('close');
    const reopened = library.waitForEvent('popup');
    await library.click('dialog.import-dialog button:text-is("Replace it with this file")');
    await closed;
    const again = await reopened;
    await again.waitForSelector('.chapter-list .side-row');
    const now = await withBridge(library, (bridge) => bridge.deskCall('ov_store_index', {}));
    assert.equal(now.filter((b) => b.id === id).length, 1, 'the new copy keeps the library book’s id');
    assert.equal(now.filter((b) => /Vindication/.test(b.title)).length, 1, 'and no second copy came in');
    const versions = await withBridge(library, (bridge, id) => bridge.deskCall('ov_store_versions', { bookId: id }), id);
    assert.ok(
      versions.some((v) => v.reason === 'Before importing a new copy'),
      'the library’s copy was kept in the history: ' + JSON.stringify(versions.map((v) => v.reason)),
    );
  });

  test('File › Open of a manuscript imports it and opens the new book in its own window', async () => {
    const story = path.join(server.books, 'Short Story.md');
    writeFileSync(story, '# Chapter 1: Arrival\n\nThe ship came in at dawn.\n\n# Chapter 2\n\nThen it left.\n');
    answerFileChoosers(library, story);
    const popup = library.waitForEvent('popup');
    await library.click('.tool-bar button:text-is("Open…")');
    const book = await popup;
    await book.waitForSelector('.chapter-list .side-row');
    const rows = await book.$$eval('.chapter-list .side-row', (els) => els.map((e) => e.querySelector('.side-title').textContent));
    assert.ok(rows.some((t) => /Arrival/.test(t)), JSON.stringify(rows));
    await library.waitForFunction(() => /^Opened “Short Story”\. It’s in your Library too\.$/.test(document.querySelector('.message').textContent));
  });

  // The desktop app scans a folder the person picks; a page in a browser can't
  // name one, and the host won't take a path from it.
  test('in a browser a folder can’t be picked, and the page says so', async () => {
    await library.click('.tool-bar .new-button');
    await library.click('.popup-menu .menu-label:text-is("Import Folder…")');
    await library.waitForFunction(() => document.querySelector('.message').textContent === 'In a browser, files are chosen with the browser’s own file chooser.');
    assert.equal(await library.locator('dialog.folder-import').count(), 0);
  });
});
