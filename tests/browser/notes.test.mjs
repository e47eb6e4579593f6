// Footnotes and endnotes in the editor: Insert › Footnote… puts a marker at
// the caret and keeps the note's text in the book; clicking the marker opens
// the note again, where it becomes an endnote or is removed with its marker.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBookFile, openLibrary, sampleBookFile, skipReason } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

// The library and a fresh copy of the sample book in its own window, ready
// to type in.
async function sampleInWindow(name) {
  const opened = await openLibrary();
  const { server, library } = opened;
  await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const book = await openBookFile(library, sampleBookFile(server, name));
  await book.waitForSelector('.editor-surface[contenteditable="true"] p');
  return { opened, book };
}

async function menuIn(book, top, label) {
  await book.click(`.menu-bar .menu-title:text-is("${top}")`);
  await book.click(`.menu-layer .menu-label:text-is("${label}")`);
}

// The open book's quick copy, which the window writes 400 ms after a change.
const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

describe('notes in the text', { skip: skipReason || false }, () => {
  let opened;
  let book;

  before(async () => {
    ({ opened, book } = await sampleInWindow('Notes'));
  });

  after(() => opened?.close());

  const menu = (top, label) => menuIn(book, top, label);
  const selectedElement = async () => {
    const index = await book.evaluate(() => Number(document.querySelector('.chapter-list .side-row.selected')?.dataset.index));
    return (await storedBook(book)).elements[index];
  };
  async function waitStored(test) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const stored = await storedBook(book);
      if (stored && test(stored)) return stored;
      if (Date.now() > deadline) throw new Error('the change never reached the stored book');
      await book.waitForTimeout(200);
    }
  }

  test('a footnote is made at the caret, opened from its marker, turned into an endnote and removed', async () => {
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    await book.click('.editor-surface[contenteditable="true"] p');
    await book.keyboard.press('End');
    await menu('Insert', 'Footnote…');
    await book.waitForSelector('dialog.note-dialog[open] .note-surface[contenteditable="true"]');
    assert.equal(await book.textContent('dialog.note-dialog .ov-dialog-title'), 'New Footnote');
    await book.keyboard.type('A baker’s dozen is thirteen.');
    await shoot(book, 'note-box');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.note-dialog' }), []);
    await book.click('dialog.note-dialog [data-name="done"]');

    let stored = await waitStored((b) => Object.values(b.notes || {}).some((n) => /thirteen/.test(n.html)));
    const [id, note] = Object.entries(stored.notes).find(([, n]) => /thirteen/.test(n.html));
    assert.equal(note.kind, 'foot');
    assert.equal(note.html, '<p>A baker’s dozen is thirteen.</p>');
    stored = await waitStored((b) => b.elements.some((e) => (e.html || '').includes(`<sup class="noteref" data-note="${id}"></sup>`)));
    const chapter = await selectedElement();
    assert.ok(chapter.html.includes(`data-note="${id}"`), 'the marker is in the chapter the caret was in');

    // The marker opens the note; it becomes an endnote.
    await book.click(`.editor-surface sup.noteref[data-note="${id}"]`);
    await book.waitForSelector('dialog.note-dialog[open]');
    assert.equal(await book.textContent('dialog.note-dialog .ov-dialog-title'), 'Footnote');
    await book.selectOption('dialog.note-dialog .note-kind select', 'end');
    await book.click('dialog.note-dialog [data-name="done"]');
    await waitStored((b) => b.notes[id] && b.notes[id].kind === 'end');

    // Removing takes the marker out of the text.
    await book.click(`.editor-surface sup.noteref[data-note="${id}"]`);
    await book.waitForSelector('dialog.note-dialog[open]');
    await book.click('dialog.note-dialog [data-name="remove"]');
    await waitStored((b) => !b.elements.some((e) => (e.html || '').includes(`data-note="${id}"`)));

    // An empty note is not kept.
    const before = Object.keys((await storedBook(book)).notes || {}).length;
    await book.click('.editor-surface[contenteditable="true"] p');
    await menu('Insert', 'Endnote…');
    await book.waitForSelector('dialog.note-dialog[open]');
    await book.click('dialog.note-dialog [data-name="done"]');
    await book.waitForTimeout(700);
    assert.equal(Object.keys((await storedBook(book)).notes || {}).length, before);
    assert.deepEqual(errors, []);
  });
});

describe('links to pages and stores from the editor', { skip: skipReason || false }, () => {
  let opened;
  let book;

  before(async () => {
    ({ opened, book } = await sampleInWindow('Links'));
  });

  after(() => opened?.close());

  const menu = (top, label) => menuIn(book, top, label);

  test('chosen words link to another page, and to the book in the stores', async () => {
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    const epilogue = (await storedBook(book)).elements.find((e) => e.type === 'epilogue');
    await book.click('.editor-surface[contenteditable="true"] p');
    await book.keyboard.press('Control+End');
    await book.keyboard.type(' See the end');
    for (let i = 0; i < 'the end'.length; i++) await book.keyboard.press('Shift+ArrowLeft');
    await menu('Insert', 'Link to a Page…');
    await book.waitForSelector('dialog.link-dialog[open]');
    await shoot(book, 'link-to-page');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.link-dialog' }), []);
    await book.click('dialog.link-dialog .link-choice:has-text("Epilogue")');
    await book.waitForSelector(`.editor-surface a.internal-link[data-target="${epilogue.id}"]`);

    // A store link around new words: the store-link editor starts from the book's identifiers.
    await book.keyboard.press('Control+End');
    await book.keyboard.type(' ');
    await menu('Insert', 'Store Link…');
    await book.waitForSelector('dialog.pub-store-dialog[open]');
    await book.fill('dialog.pub-store-dialog input >> nth=0', 'B0ABCDEFGH');
    await book.click('dialog.pub-store-dialog [data-name="done"]');
    const link = await book.waitForSelector('.editor-surface a.store-link');
    assert.equal(await link.textContent(), 'The Lighthouse Recipe');
    const ids = JSON.parse(await link.getAttribute('data-ids'));
    assert.equal(Object.values(ids)[0].id, 'B0ABCDEFGH');
    const deadline = Date.now() + 10000;
    let html = '';
    while (Date.now() < deadline && !(/internal-link/.test(html) && /B0ABCDEFGH/.test(html))) {
      const stored = await storedBook(book);
      html = stored.elements.map((e) => e.html || '').join('');
      await book.waitForTimeout(200);
    }
    assert.match(html, new RegExp(`<a class="internal-link" data-target="${epilogue.id}">the end</a>`));
    assert.match(html, /<a class="store-link" data-ids="[^"]*B0ABCDEFGH[^"]*">The Lighthouse Recipe<\/a>/);

    // A store's address pasted over chosen words makes them a store link.
    await book.keyboard.press('Control+End');
    await book.keyboard.type(' Buy it here');
    for (let i = 0; i < 'here'.length; i++) await book.keyboard.press('Shift+ArrowLeft');
    await book.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'https://www.amazon.com/dp/B0ZZZZZZZZ');
      document.querySelector('.editor-surface').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await book.waitForSelector('.message:text("Made a store link for Kindle. Click it to add the other stores.")');
    const pasted = await book.waitForSelector('.editor-surface a.store-link:text-is("here")');
    assert.equal(JSON.parse(await pasted.getAttribute('data-ids')).kindle.id, 'B0ZZZZZZZZ');
    assert.deepEqual(errors, []);
  });
});

describe('whole blocks cut, copied, pasted and moved', { skip: skipReason || false }, () => {
  let opened;
  let book;

  before(async () => {
    ({ opened, book } = await sampleInWindow('Blocks'));
  });

  after(() => opened?.close());

  test('a verse copied with the caret in it is pasted whole, and Alt+Shift+Up moves it', async () => {
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    const at = await book.$eval('.chapter-list .side-row:has-text("The Harbour Market")', (r) => Number(r.dataset.index));
    await book.click(`.chapter-list .side-row[data-index="${at}"]`);
    await book.click('.editor-surface blockquote.verse p');
    await book.keyboard.press('Control+c');
    await book.waitForSelector('.message:text("Copied verse. Click where it should go and press Ctrl+V.")');
    await book.click('.editor-surface > p >> nth=0');
    // The editor settles a click's caret a moment after the button comes up.
    await book.waitForTimeout(300);
    await book.keyboard.press('Control+Home');
    await book.keyboard.press('Control+v');
    await book.waitForFunction(() => document.querySelectorAll('.editor-surface blockquote.verse').length === 2);
    const kinds = () => book.$$eval('.editor-surface > *', (els) => els.map((e) => e.tagName.toLowerCase()));
    assert.equal((await kinds())[0], 'blockquote', 'pasted before the paragraph the caret began');
    // The pasted verse moves down past the paragraph after it.
    await book.click('.editor-surface blockquote.verse p >> nth=0');
    await book.keyboard.press('Alt+Shift+ArrowDown');
    await book.waitForFunction(() => document.querySelector('.editor-surface > *').tagName === 'P');
    await book.keyboard.press('Alt+Shift+ArrowUp');
    await book.waitForFunction(() => document.querySelector('.editor-surface > *').tagName === 'BLOCKQUOTE');
    await book.keyboard.press('Alt+Shift+ArrowUp');
    await book.waitForSelector('.message:text("It’s already at the top of the chapter.")');
    assert.deepEqual(errors, []);
  });
});
