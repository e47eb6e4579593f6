// The print preview and the Generate dialog in a browser against `orvelle
// serve`: Print Settings shows the preview with the engine's pages and the
// page count, a new trim lays the book out again, the proof view opens and
// closes; Generate builds the print PDF, an EPUB and a Word file and saves them, alone and
// as one zip, through the save dialog.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { closeTitleInfo, saveDownload } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the print preview and the Generate dialog in the browser', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;
  let book;
  const errors = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    library = await (await browser.newContext()).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    book = await popup;
    await closeTitleInfo(book);
    book.on('pageerror', (e) => errors.push(e.message));
    await book.waitForSelector('.editor-surface[contenteditable="true"]');
  });

  // Windows a test opened besides the book window close with it.
  afterEach(async () => {
    for (const page of library.context().pages()) if (page !== library && page !== book) await page.close();
  });

  after(async () => {
    await book?.close();
    await browser?.close();
    await server?.stop();
  });

  const info = () => book.textContent('.print-preview .pp-info');
  const shownPages = () => book.$$eval('.print-preview .pp-stage .pp-page img', (imgs) => imgs.filter((i) => i.complete && i.naturalWidth > 0).length);

  test('Print Settings shows the laid-out pages and their count; a new trim lays them out again', async () => {
    assert.equal(await book.isVisible('.print-preview'), false, 'an ebook edition opens without the print preview');
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click('.menu-layer .menu-label:text-is("Print Settings…")');
    await book.waitForSelector('.print-preview .pp-stage .pp-page img');
    await book.waitForFunction(
      () => [...document.querySelectorAll('.print-preview .pp-stage .pp-page img')].some((i) => i.complete && i.naturalWidth > 0),
    );
    assert.ok((await shownPages()) >= 1);
    assert.match(await info(), /^.* · Pages? .+ · \d+ pages in all(, \d+ of them before page 1)? · 5 × 8 in$/);
    await book.waitForFunction(() => / pages in book$/.test(document.querySelector('.ps-page-count').textContent));
    const count = Number(await book.textContent('.ps-page-count b'));
    assert.ok(count >= 1);
    assert.match(await info(), new RegExp(` · ${count} pages in all`));

    await book.click('.ps-trim[data-trim="6x9"]');
    await book.waitForFunction(() => / · 6 × 9 in$/.test(document.querySelector('.print-preview .pp-info').textContent));
    // The count reached the stored book.
    await book.waitForFunction((n) => JSON.parse(localStorage.getItem('vamel-project-v3')).printPageCount >= 1, count);

    // Choosing an element in the chapter list turns the preview to its opening.
    await book.click('.chapter-list .side-row:has(.side-title:text-is("Chapter 1"))');
    await book.waitForFunction(() => document.querySelector('.print-preview .pp-info b').textContent === 'Chapter 1');

    // The proof view opens on a click and Escape closes it.
    await book.click('.print-preview .pp-stage .pp-page:not(.pp-none)');
    await book.waitForSelector('.print-proof .pp-back:text-is("Back to the Book (Esc)")');
    await book.waitForFunction(() => [...document.querySelectorAll('.print-proof img')].some((i) => i.complete && i.naturalWidth > 0));
    await book.keyboard.press('Escape');
    await book.waitForSelector('.print-proof', { state: 'detached' });
    assert.equal(await book.isVisible('.print-settings'), true, 'Escape closed the proof, not the panel');

    // Fitting: a target outside the printers' limits is refused; a short
    // book can't grow to 40 pages, and the panel says so and keeps the aim.
    await book.fill('.ps-aim', '23');
    await book.press('.ps-aim', 'Enter');
    await book.waitForFunction(
      () => document.querySelector('.ps-status').textContent === 'A number of pages between 24 and 828, please (KDP’s paperback limits).',
    );
    await book.fill('.ps-aim', '40');
    await book.click('.ps-fit-go');
    await book.waitForFunction(() => /as close as Orvelle gets to 40/.test(document.querySelector('.ps-status').textContent));
    assert.match(await book.textContent('.ps-status'), /^\d+ pages? is as close as Orvelle gets to 40 within the limits .*so nothing was changed\.$/);
    assert.equal(await book.isEnabled('.ps-fit-go'), true);
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).print.aimPages === 40);

    // Closing the panel puts the preview away again.
    await book.click('.print-settings .ps-done');
    await book.waitForSelector('.print-preview', { state: 'hidden' });
  });

  test('a paperback edition opens with its print preview', async () => {
    const id = await withBridge(library, async (bridge) => {
      const book = await bridge.deskCall('ov_blank_book', {});
      book.title = 'Harbour Lights';
      book.editionLabel = 'Paperback';
      const saved = await bridge.deskCall('ov_store_save_book', { book });
      return saved.id;
    });
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, id) => bridge.openSetupWindow({ book: id }), id);
    const paperback = await popup;
    await paperback.waitForSelector('.print-preview .pp-info b');
    assert.equal(await paperback.isVisible('.print-preview'), true);
    assert.match(await paperback.textContent('.print-preview .pp-info'), / pages in all/);
  });

  test('Generate builds the chosen files and saves them alone and as one zip', async () => {
    const out = path.join(server.home, 'out');
    let answer = '';
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click('.menu-layer .menu-label:text-is("Generate Books…")');
    await book.waitForSelector('.generate-dialog .gen-platforms');
    await book.click('.generate-dialog .gen-change');
    // Each tick redraws the list, so boxes are found afresh by their key.
    const keys = await book.$$eval('.generate-dialog .gen-list input[data-key^="platform:"]', (boxes) => boxes.map((b) => b.dataset.key));
    for (const key of keys) await book.uncheck(`.generate-dialog .gen-list input[data-key="${key}"]`);
    await book.check('.generate-dialog input[data-key="platform:kindle"]');
    await book.check('.generate-dialog .gen-list input[data-key="word"]');
    await book.check('.generate-dialog .gen-print input[data-key="print"]');
    assert.equal(await book.textContent('.generate-dialog .gen-platforms'), 'Kindle');
    await book.click('.generate-dialog .gen-go');
    await book.waitForSelector('.generate-dialog h2:text-is("Your files are ready")', { timeout: 60000 });
    const rows = await book.$$eval('.gen-file', (items) => items.map((li) => [li.querySelector('.gen-file-label').textContent, li.dataset.state]));
    assert.deepEqual(rows, [
      ['Print edition (6 × 9 in)', 'ready'],
      ['Kindle ebook', 'ready'],
      ['Word document', 'ready'],
    ]);
    assert.equal(await book.textContent('.generate-dialog .gen-tip'), 'Tip: this book has no cover yet. Add one in Title Info ▸ Ebook Cover so stores show it.');

    answer = path.join(out, 'kindle.epub');
    await saveDownload(book, answer, () => book.click('.gen-file:nth-child(2) .gen-save'));
    await book.waitForFunction(() => /^Saved /.test(document.querySelector('.generate-dialog .gen-status').textContent));
    assert.equal(readFileSync(answer).subarray(0, 2).toString(), 'PK');

    answer = path.join(out, 'all.zip');
    const named = await saveDownload(book, answer, () => book.click('.generate-dialog .gen-zip'));
    await book.waitForFunction((named) => document.querySelector('.generate-dialog .gen-status').textContent === 'Saved ' + named, named);
    const zip = readFileSync(answer);
    assert.equal(zip.subarray(0, 2).toString(), 'PK');
    // Each file under the top folder, in its store's folder.
    assert.match(zip.toString('latin1'), /\/Kindle\/[^/]+-Kindle\.epub/);
    assert.match(zip.toString('latin1'), /\/Word\/[^/]+\.docx/);
    assert.match(zip.toString('latin1'), /\/Print\/[^/]+-Print\.pdf/);
    assert.ok(existsSync(answer));

    // The choice is kept in the book for next time.
    await book.waitForFunction(() => JSON.stringify(JSON.parse(localStorage.getItem('vamel-project-v3')).platforms) === '["kindle"]');
    await book.click('.generate-dialog .gen-close');
    await book.waitForSelector('.generate-dialog', { state: 'detached' });
    assert.deepEqual(errors, [], 'the page ran without errors');
  });
});
