// An element's own settings in a book window: the Element Settings panel
// beside the text and the Chapter menu's settings change the element as the
// stored book shows, each as one undo step.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBookFile, openLibrary, sampleBookFile, skipReason } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';
import { chooseFiles } from './dialogs.mjs';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

if (skipReason) console.log('# ' + skipReason);

const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

describe('element settings', { skip: skipReason || false }, () => {
  let opened;
  let book;
  let server;

  before(async () => {
    opened = await openLibrary();
    ({ server } = opened);
    const { library } = opened;
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    book = await openBookFile(library, sampleBookFile(server, 'Settings'));
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
  });

  after(() => opened?.close());

  async function menu(path) {
    await book.click(`.menu-bar .menu-title:text-is("${path[0]}")`);
    for (const label of path.slice(1, -1)) await book.hover(`.menu-layer .menu-label:text-is("${label}")`);
    await book.click(`.menu-layer .menu-label:text-is("${path[path.length - 1]}")`);
  }
  async function stored(index, test) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const b = await storedBook(book);
      const el = b && b.elements[index];
      if (el && test(el)) return el;
      if (Date.now() > deadline) throw new Error('the change never reached the stored book: ' + JSON.stringify(el));
      await book.waitForTimeout(200);
    }
  }
  const rowNumber = (i) => book.$eval(`.chapter-list .side-row[data-index="${i}"]`, (r) => r.querySelector('.side-num')?.textContent || '');

  test('the panel and the Chapter menu change the selected chapter, and undo takes each back', async () => {
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    const at = await book.$eval('.chapter-list .side-row:has-text("The Keeper’s Kitchen")', (r) => Number(r.dataset.index));
    await book.click(`.chapter-list .side-row[data-index="${at}"]`);
    await menu(['Chapter', 'Element Settings…']);
    await book.waitForSelector('.element-panel:not([hidden]) .el-kind:text("Chapter")');
    await shoot(book, 'element-settings');
    assert.deepEqual(await axeProblems(book, { selector: '.element-panel' }), []);

    // Numbered off: the chapter leaves the numbering, and the stored book says so.
    await book.uncheck('.element-panel .el-tick:has-text("Numbered") input');
    await stored(at, (el) => el.numbered === false);
    await book.selectOption('.element-panel .el-row:has-text("Include in") select', 'ebook');
    await stored(at, (el) => el.includeIn === 'ebook');
    await book.fill('.element-panel .el-row:has-text("Subtitle") input', 'In Which Bread Rises');
    await book.keyboard.press('Enter');
    await stored(at, (el) => el.subtitle === 'In Which Bread Rises');

    // The Chapter menu reads and sets the same fields.
    await menu(['Chapter', 'Include In', 'All Editions']);
    await stored(at, (el) => !('includeIn' in el));
    await menu(['Chapter', 'Begin On', 'Left-Hand Page']);
    await stored(at, (el) => el.beginOn === 'left');
    assert.equal(await book.$eval('.element-panel .el-row:has-text("Begins on") select', (s) => s.value), 'left', 'the panel follows the menu');

    // Undo takes the steps back one by one.
    await book.keyboard.press('Control+z');
    await stored(at, (el) => !('beginOn' in el));
    await book.keyboard.press('Control+z');
    await stored(at, (el) => el.includeIn === 'ebook');
    await menu(['Chapter', 'Numbered']);
    await stored(at, (el) => !('numbered' in el));
    assert.notEqual(await rowNumber(at), '', 'numbered again');

    // The page's own heading look.
    await book.selectOption('.element-panel .el-group .el-row >> nth=0 >> select', 'center');
    await stored(at, (el) => el.headOwn && el.headOwn.align === 'center');
    await book.selectOption('.element-panel .el-group .el-row >> nth=0 >> select', '');
    await stored(at, (el) => !('headOwn' in el));

    // A heading picture from a file, kept among the book's heading pictures.
    const png = path.join(server.books, 'dot.png');
    writeFileSync(png, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
    await chooseFiles(book, png, () => book.click('.element-panel button:text-is("Add Picture…")'));
    const withPicture = await stored(at, (el) => typeof el.headImage === 'string' && el.headImage.startsWith('hi-'));
    const images = (await storedBook(book)).headImages;
    assert.match(images[withPicture.headImage].src, /^data:image\/png;base64,/);
    await book.selectOption('.element-panel .el-row:has-text("Picture place") select', 'below');
    await stored(at, (el) => el.headImagePos === 'below');
    await book.click('.element-panel button:text-is("Remove")');
    await stored(at, (el) => !('headImage' in el) && !('headImagePos' in el));
    assert.deepEqual(errors, []);
  });

  test('Split Chapter at Cursor makes a new chapter of the rest, and Merge with Next joins it back', async () => {
    const at = await book.$eval('.chapter-list .side-row:has-text("Never Before Dawn")', (r) => Number(r.dataset.index));
    await book.click(`.chapter-list .side-row[data-index="${at}"]`);
    const before = (await storedBook(book)).elements[at].html;
    const rows = await book.$$eval('.chapter-list .side-row', (r) => r.length);
    await book.click('.editor-surface[contenteditable="true"] p >> nth=1');
    await book.keyboard.press('Home');
    await menu(['Chapter', 'Split Chapter at Cursor']);
    await book.waitForSelector('.message:has-text("Split into a new chapter. Give it a title above.")');
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n + 1, rows);
    const split = await stored(at + 1, (el) => el.splitFrom && !el.splitFrom.mid);
    const first = (await storedBook(book)).elements[at];
    assert.equal(split.splitFrom.id, first.id);
    assert.equal(split.type, 'chapter');
    assert.equal(first.html + split.html, before, 'nothing is lost or doubled at the cut');
    await book.click(`.chapter-list .side-row[data-index="${at}"]`);
    await menu(['Chapter', 'Merge with Next Chapter']);
    await book.waitForSelector('.message:has-text("back into this chapter")');
    await stored(at, (el) => el.html === before);
  });
});
