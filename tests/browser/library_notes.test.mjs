// The notes over the library's books: release reminders for pre-orders and the
// offer to sort books whose titles name a series, in a browser against
// `orvelle serve`.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const day = (offset) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
};
const book = (id, title, extra = {}) => ({
  id,
  title,
  author: 'Jane Quill',
  language: 'en',
  savedAt: 1795000000000,
  elements: [{ id: 'c' + id, type: 'chapter', title: '', html: '<p>Words.</p>' }],
  ...extra,
});

describe('library notes', { skip: skipReason || false }, () => {
  let env;
  let library;

  before(async () => {
    env = await openLibrary();
    library = env.library;
    await library.waitForSelector('.tile[data-id]');
    await withBridge(
      library,
      async (bridge, books) => {
        for (const b of books) {
          await bridge.deskCall('ov_store_put_book', { book: b });
        }
      },
      [
        book('bsoon', 'Harbour Lights', { pubStatus: 'preorder', releaseDate: day(1) }),
        book('bnodate', 'Quiet Water', { pubStatus: 'preorder' }),
        book('bt1', 'Dawn (Tides, Book 1)'),
        book('bt2', 'Dusk (Tides, Book 2)'),
      ],
    );
    await library.reload();
    await library.waitForSelector('.lib-notes:not([hidden]) .lib-note');
  });

  after(async () => {
    await env?.close();
  });

  const notes = () => library.$$eval('.lib-note .lib-note-text', (els) => els.map((e) => e.textContent));

  test('pre-orders are reminded, a hidden note stays hidden, and titles naming a series are sorted into it', async () => {
    const shown = await notes();
    assert.ok(shown.some((t) => t.startsWith('Release week! “Harbour Lights” (ebook) goes live tomorrow.')), shown.join('\n'));
    assert.ok(shown.includes('“Quiet Water” is on pre-order without a release date.'));
    assert.ok(shown.includes('2 books look like they are part of a series (Tides) but are not in one yet.'));
    await shoot(library, 'library-notes');
    assert.deepEqual(await axeProblems(library, { selector: '.lib-notes' }), []);

    // Hiding a reminder keeps it hidden after the window is drawn again.
    await library.click('.lib-note:has-text("Quiet Water") .lib-note-hide');
    await library.waitForSelector('.lib-note:has-text("Quiet Water")', { state: 'detached' });
    await library.reload();
    await library.waitForSelector('.lib-note:has-text("Harbour Lights")');
    assert.ok(!(await notes()).some((t) => t.includes('Quiet Water')));

    // Sort Into Series: both ticked; the series, the number and the title
    // read from each title land in the stored books.
    await library.click('.lib-note button:text-is("Sort Into Series…")');
    await library.waitForSelector('dialog.lib-sort-dialog[open]');
    await library.click('dialog.lib-sort-dialog button:text-is("Sort Into Series")');
    await library.waitForSelector('.message:text("Sorted 2 books into 1 series")');
    const stored = await withBridge(library, (bridge) => bridge.deskCall('ov_store_load_book', { id: 'bt2' }));
    assert.equal(stored.seriesName, 'Tides');
    assert.equal(stored.seriesNumber, '2');
    assert.equal(stored.title, 'Dusk');
    await library.waitForSelector('.lib-note:has-text("look like they are part of a series")', { state: 'detached' });
  });
});
