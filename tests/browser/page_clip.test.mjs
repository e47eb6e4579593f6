// The page clipboard between two book windows: pages copied in one chapter
// list are pasted into the other book with their notes, as one undo step;
// cutting a page takes it out until Undo.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBookFile, openLibrary, sampleBookFile, skipReason } from './serve_env.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the page clipboard', { skip: skipReason || false }, () => {
  let opened;
  let first;
  let second;

  before(async () => {
    opened = await openLibrary();
    const { server, library } = opened;
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    first = await openBookFile(library, sampleBookFile(server, 'First'));
    second = await openBookFile(library, sampleBookFile(server, 'Second'));
  });

  after(() => opened?.close());

  const rows = (page) => page.$$eval('.chapter-list .side-row', (r) => r.length);
  const rowIndex = (page, title) => page.$eval(`.chapter-list .side-row:has-text("${title}")`, (r) => Number(r.dataset.index));

  test('two pages copied in one book are pasted into another, and Undo takes them out', async () => {
    const errors = [];
    for (const p of [first, second]) p.on('pageerror', (e) => errors.push(e.message));
    await first.bringToFront();
    await first.click(`.chapter-list .side-row[data-index="${await rowIndex(first, 'The Keeper’s Kitchen')}"]`);
    await first.click(`.chapter-list .side-row[data-index="${await rowIndex(first, 'Never Before Dawn')}"]`, { modifiers: ['Control'] });
    await first.keyboard.press('Control+c');
    await first.waitForSelector('.message:text("Copied 2 pages. Click where they should go, in this book or another, and press Ctrl+V.")');

    await second.bringToFront();
    const before = await rows(second);
    const at = await rowIndex(second, 'Epilogue');
    await second.click(`.chapter-list .side-row[data-index="${at}"]`);
    await second.keyboard.press('Control+v');
    await second.waitForSelector('.message:text("Pasted 2 pages from “The Lighthouse Recipe”. Undo takes them out again.")');
    assert.equal(await rows(second), before + 2);
    assert.equal(await second.$eval(`.chapter-list .side-row[data-index="${at + 1}"]`, (r) => r.textContent.includes('The Keeper’s Kitchen')), true);
    await second.keyboard.press('Control+z');
    await second.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n, before);

    // Cutting takes the page out; Undo puts it back.
    await first.bringToFront();
    const count = await rows(first);
    await first.click(`.chapter-list .side-row[data-index="${await rowIndex(first, 'Epilogue')}"]`);
    await first.keyboard.press('Control+x');
    await first.waitForSelector('.message:text("Cut 1 page. Click where they should go and press Ctrl+V. Undo puts them back.")');
    assert.equal(await rows(first), count - 1);
    await first.keyboard.press('Control+z');
    await first.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n, count);
    assert.deepEqual(errors, []);
  });
});
