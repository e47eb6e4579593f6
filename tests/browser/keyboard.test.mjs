// An author who never touches the mouse: open a book from the library, move
// through its chapters, open a menu and run a command from it, open and close
// a dialog, search for a command and run it — all by keys.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, skipReason } from './serve_env.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the keyboard alone', { skip: skipReason || false }, () => {
  let opened;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ library } = opened);
    await library.waitForSelector('.tile[data-id]');
  });

  after(() => opened?.close());

  const focused = (page) =>
    page.evaluate(() => {
      const a = document.activeElement;
      return a ? (a.getAttribute('aria-label') || a.textContent || a.className || a.tagName).trim() : '';
    });

  test('open a book, move through it, use a menu, a dialog and the command search', async () => {
    // Tab through the library until a book tile has the focus, then open it.
    let onBook = false;
    for (let i = 0; i < 40 && !onBook; i++) {
      await library.keyboard.press('Tab');
      onBook = await library.evaluate(() => !!document.activeElement?.closest('.tile[data-id]'));
    }
    assert.ok(onBook, 'a book tile takes the focus by Tab');
    const popup = library.waitForEvent('popup');
    await library.keyboard.press('Enter');
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');

    // The chapter list, by its shortcut; Down moves the selection.
    await book.keyboard.press('Control+1');
    const selected = () => book.evaluate(() => document.querySelector('.chapter-list .side-row.selected')?.dataset.index);
    const first = await selected();
    await book.keyboard.press('ArrowDown');
    await book.waitForFunction((i) => document.querySelector('.chapter-list .side-row.selected')?.dataset.index !== i, first);
    await book.keyboard.press('Home');
    await book.waitForFunction(() => document.querySelector('.chapter-list .side-row.selected')?.dataset.index === '0');

    // F10 takes the menu bar; the arrows reach File, Down opens it, typing
    // finds the item, Enter runs it: Title Info opens, Escape closes it.
    await book.keyboard.press('F10');
    await book.waitForFunction(() => document.activeElement?.closest('.menu-bar'));
    for (let i = 0; i < 12 && !/^File$/.test(await focused(book)); i++) await book.keyboard.press('ArrowRight');
    assert.equal(await focused(book), 'File');
    await book.keyboard.press('ArrowDown');
    await book.waitForSelector('.menu-layer [role="menu"]');
    let onItem = false;
    for (let i = 0; i < 40 && !onItem; i++) {
      await book.keyboard.press('ArrowDown');
      onItem = /^Book Properties/.test(await focused(book));
    }
    assert.ok(onItem, 'the arrows reach Book Properties (Title Info)…');
    await book.keyboard.press('Enter');
    await book.waitForSelector('dialog.title-info[open]');
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.title-info', { state: 'detached' });

    // The command search: Ctrl+K, a few words, Enter runs the best match.
    await book.keyboard.press('Control+k');
    await book.keyboard.type('print settings');
    await book.keyboard.press('Enter');
    await book.waitForSelector('.print-settings .ps-trim');
    await book.close();
  });
});
