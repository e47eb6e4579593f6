// Reused pages in a book window, in a browser against `orvelle serve`:
// reusing another book's About page through the Import menu (it replaces the
// book's own and is read-only here), the source changing and the reused page
// updating from its bar, detaching, a sneak peek from the author's other book,
// and Create Volume from Selection.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const book = (id, title, number, elements) => ({
  id,
  title,
  author: 'Jane Quill',
  language: 'en',
  seriesName: 'Tides',
  seriesNumber: String(number),
  savedAt: 1795000000000 + number,
  elements,
});
const chapter = (id, html) => ({ id, type: 'chapter', title: '', html });

describe('reused pages, sneak peeks and volumes in a book window', { skip: skipReason || false }, () => {
  let env;
  let library;
  let win;
  const stored = (id) => withBridge(library, (bridge, id) => bridge.deskCall('ov_store_load_book', { id }), id);
  const rowTitles = () => win.$$eval('.chapter-list .side-row .side-title', (els) => els.map((e) => e.textContent));

  async function menu(path) {
    await win.click(`.menu-bar .menu-title:text-is("${path[0]}")`);
    for (const label of path.slice(1, -1)) await win.hover(`.menu-layer .menu-label:text-is("${label}")`);
    await win.click(`.menu-layer .menu-label:text-is("${path[path.length - 1]}")`);
  }

  before(async () => {
    env = await openLibrary();
    library = env.library;
    await library.waitForSelector('.tile[data-id]');
    await withBridge(
      library,
      async (bridge, books) => {
        for (const b of books) await bridge.deskCall('ov_store_put_book', { book: b });
      },
      [
        book('bdawn', 'Dawn Tide', 1, [
          chapter('c1', '<p>The storm came at dawn.</p>'),
          chapter('c2', '<p>The second morning.</p>'),
          { id: 'ab1', type: 'about', title: 'About the Author', html: '<p>Jane lives by the sea.</p>' },
        ]),
        book('bdusk', 'Dusk Tide', 2, [
          chapter('d1', '<p>Evening fell.</p>'),
          chapter('d2', '<p>Night.</p>'),
          { id: 'ab2', type: 'about', title: 'About the Author', html: '<p>An old bio.</p>' },
        ]),
      ],
    );
    await library.reload();
    await library.waitForSelector('.tile[data-id="bdusk"]');
    const popup = library.waitForEvent('popup');
    await library.click('.tile[data-id="bdusk"] .tile-open');
    win = await popup;
    await win.waitForSelector('.chapter-list .side-row.selected');
  });

  after(async () => {
    await env?.close();
  });

  test('reusing About the Author replaces the book’s own, read-only, and it updates when the source changes', async () => {
    const errors = [];
    win.on('pageerror', (e) => errors.push(e.message));
    await menu(['Import', 'Reuse Elements From', 'Dawn Tide']);
    await win.waitForSelector('dialog.reuse-dialog[open]');
    assert.equal(await win.textContent('dialog.reuse-dialog .ov-dialog-title'), 'Reuse Elements From “Dawn Tide”');
    const ticked = await win.$$eval('dialog.reuse-dialog .reuse-tick', (rows) =>
      rows.map((r) => [r.querySelector('.reuse-title').textContent, r.querySelector('input').checked]),
    );
    assert.deepEqual(ticked, [
      ['About the Author', true],
      ['Chapter 1', false],
      ['Chapter 2', false],
    ]);
    await shoot(win, 'reuse-picker');
    assert.deepEqual(await axeProblems(win, { selector: 'dialog.reuse-dialog' }), []);
    await win.click('dialog.reuse-dialog [data-name="reuse"]');
    await win.waitForSelector('.message:has-text("Reused 1 element from “Dawn Tide”")');
    assert.match(await win.textContent('.message'), /take|takes the place of this book’s own page/);

    // The page took the place of the book's own, and shows read-only.
    await win.waitForSelector('.reuse-bar:not([hidden])');
    assert.match(await win.textContent('.reuse-bar'), /Reused from “Dawn Tide”/);
    assert.equal(await win.getAttribute('.editor-surface', 'contenteditable'), 'false');
    assert.equal(await win.textContent('.reuse-indicator'), '⟲ 1 reused');
    await shoot(win, 'reuse-bar');

    // The source changes in the library: the bar says so and Update brings it.
    await withBridge(library, async (bridge) => {
      const b = await bridge.deskCall('ov_store_load_book', { id: 'bdawn' });
      b.elements.find((e) => e.id === 'ab1').html = '<p>Jane moved inland.</p>';
      b.savedAt += 10;
      await bridge.deskCall('ov_store_put_book', { book: b });
    });
    await win.click('.chapter-list .side-row[data-index="0"]');
    await menu(['Import', 'Reuse Summary…']);
    await win.waitForSelector('dialog.reuse-dialog[open] .reuse-state.changed');
    await win.click('dialog.reuse-dialog button:text-is("Close")');
    const aboutRow = await win.$eval('.chapter-list .side-row:has(.side-reuse)', (r) => Number(r.dataset.index));
    await win.click(`.chapter-list .side-row[data-index="${aboutRow}"]`);
    await win.waitForSelector('.reuse-bar.changed');
    assert.equal(await win.textContent('.reuse-indicator'), '↻ 1 changed');
    await win.click('.reuse-bar button:text-is("Update")');
    await win.waitForSelector('.editor-surface:has-text("Jane moved inland.")');
    await win.waitForSelector('.reuse-bar.ok');

    // Detaching makes it an ordinary page again.
    await win.click('.reuse-bar button:text-is("Detach and Edit")');
    await win.waitForSelector('.message:text("Detached. This element is now an ordinary part of this book and can be edited.")');
    await win.waitForSelector('.reuse-bar[hidden]', { state: 'attached' });
    assert.equal(await win.getAttribute('.editor-surface', 'contenteditable'), 'true');
    assert.deepEqual(errors, []);
  });

  test('a sneak peek of the author’s other book goes after the last chapter, and a volume starts at the chosen chapter', async () => {
    await menu(['Chapter', 'Add Sneak Peek', 'Dawn Tide · Ebook edition']);
    await win.waitForSelector('dialog.reuse-dialog[open]');
    assert.equal(await win.textContent('dialog.reuse-dialog .ov-dialog-title'), 'Add a Sneak Peek of “Dawn Tide” (ebook edition)');
    assert.equal(await win.inputValue('dialog.reuse-dialog .reuse-field input'), 'A Preview of Dawn Tide');
    await shoot(win, 'reuse-sneak-peek');
    assert.deepEqual(await axeProblems(win, { selector: 'dialog.reuse-dialog' }), []);
    await win.click('dialog.reuse-dialog [data-name="add"]');
    await win.waitForSelector('.message:text("Added a sneak peek of “Dawn Tide” (2 chapters) after your last chapter.")');
    const peek = (await rowTitles()).slice(2, 6);
    assert.equal(peek[0], 'A Preview of Dawn Tide');

    // Create Volume from Selection on the second chapter.
    await win.click('.chapter-list .side-row[data-index="1"]');
    await menu(['Chapter', 'Create Volume from Selection']);
    await win.waitForSelector('.message:has-text("Volume added: a book of its own inside this one")');
    const deadline = Date.now() + 15000;
    let saved;
    do {
      saved = await stored('bdusk');
      if (saved.elements[1].type === 'volume') break;
      await new Promise((r) => setTimeout(r, 200));
    } while (Date.now() < deadline);
    assert.equal(saved.elements[1].type, 'volume');
    assert.equal(saved.elements[2].vol, saved.elements[1].id);
    assert.equal(saved.elements[0].vol, undefined);
  });
});
