// Text typed the moment a book window opens reaches the library and the book
// file: the window must never swap the element records the editor writes
// into for copies while the store or the engine answers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('typing right after a book opens', { skip: skipReason || false }, () => {
  let opened;
  let server;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ server, library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  const bookFile = (name) => sampleBookFile(server, name);

  const fileHolds = (page, file, words) =>
    withBridge(
      page,
      async (bridge, { file, words }) => {
        const bytes = await bridge.deskCall('ov_read', { path: file });
        const { book } = await bridge.deskCallBody('ov_open_book_file', bytes, {});
        return book.elements.some((e) => (e.html || '').includes(words));
      },
      { file, words },
    );

  test('what is typed into the element a window opens on is in the store and the file after closing', async () => {
    const file = bookFile('Typed At Once');
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    // Type as soon as the editor shows the element the window opens on,
    // before the window has finished its own start.
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
    await book.click('.editor-surface p');
    await book.keyboard.press('End');
    await book.keyboard.type(' Typed at once.');
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.keyboard.type(' And more.');
    const id = await book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')).id);

    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;

    const stored = await withBridge(library, (bridge, id) => bridge.deskCall('ov_store_load_book', { id }), id);
    assert.ok(
      stored.elements.some((e) => (e.html || '').includes('Typed at once. And more.')),
      'the library holds the text',
    );
    assert.ok(await fileHolds(library, file, 'Typed at once. And more.'), 'the book file holds the text');

    // Opened again, the window shows it.
    const again = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const reopened = await again;
    await reopened.waitForFunction(() => document.querySelector('.editor-surface')?.textContent.includes('Typed at once. And more.'));
    await reopened.close();
  });

  test('a generated page shows its rendering and fields, not a text editor', async () => {
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge) => bridge.openSetupWindow({ new: 1 }));
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    // Title Info may greet a new book; it is not what this test is about.
    await book.keyboard.press('Escape');
    const index = await book.evaluate(() => {
      const rows = [...document.querySelectorAll('.chapter-list [data-index]')];
      const row = rows.find((r) => /Title Page/.test(r.getAttribute('title') || r.textContent));
      return row ? Number(row.dataset.index) : -1;
    });
    assert.ok(index >= 0, 'a new book has a title page');
    await book.click(`.chapter-list [data-index="${index}"]`);
    await book.waitForSelector('.generated-page:not([hidden]) .generated-preview');
    assert.equal(await book.isVisible('.editor-surface[contenteditable="true"]'), false, 'no editor whose words would be dropped');
    await book.fill('.generated-field input >> nth=0', 'A Title From The Field');
    await book.waitForFunction(() => document.querySelector('.generated-preview').textContent.includes('A Title From The Field'));
    await book.close();
  });
});
