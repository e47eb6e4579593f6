// An author with a library of 500 books, in the browser against `orvelle
// serve`: finding one by part of its title, narrowing to a pen name and a
// series, putting two books in that series, generating both as one zip,
// removing one with Undo; and the library's boxes (backups, settings) with
// their screenshots and accessibility checks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { openLibrary, skipReason, withBridge } from './serve_env.mjs';
import { acceptDialog, answerPrompt, saveDownload } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';
import { generatedBooks, seedLibrary } from './library_seed.mjs';

if (skipReason) console.log('# ' + skipReason);

// A 2 × 3 red picture, as a cover.
const RED_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==';

const shownIds = (page) => page.$$eval('.lib-main .tile[data-id]', (tiles) => tiles.map((t) => t.dataset.id));

describe('a library of 500 books', { skip: skipReason || false }, () => {
  let env;
  let library;

  before(async () => {
    env = await openLibrary();
    library = env.library;
    await library.waitForSelector('.tile.new-book');
    await seedLibrary(
      library,
      generatedBooks(500, [
        { id: 'bfind', title: 'The Lantern at Hollow Reach', author: 'Ann Ash', profileId: 'pann0001' },
        { id: 'bcover', title: 'A Book With a Cover', author: 'Ann Ash', profileId: 'pann0001', cover: RED_PNG },
        // Two books of Bo's not yet in a series; one has a title that would
        // climb out of a zip's folder if it were used as it is.
        { id: 'bsalt', title: '../Salt Road', author: 'Bo Birch', profileId: 'pbob0001', platforms: ['kindle'] },
        { id: 'bdrift', title: 'Drift Line', author: 'Bo Birch', profileId: 'pbob0001', platforms: ['kindle'] },
      ]),
    );
    await library.reload();
    await library.waitForSelector('.lib-main .tile[data-id]');
    // The background passes (cover pictures, languages) have had their turn.
    await library.waitForSelector('.library-window[data-passes="done"]', { timeout: 60000 });
  });

  after(async () => {
    await env?.close();
  });

  test('typing part of a title finds the book among 500', async () => {
    assert.match(await library.textContent('.lib-summary'), /^505 books · 7 series/);
    // A book's cover became its tile's picture once the library was drawn.
    await library.waitForSelector('.tile[data-id="bcover"] img.cover[src^="data:image/jpeg"]');
    await shoot(library, 'library-500');
    await library.fill('.lib-search', 'hollow rea');
    await library.waitForFunction(() => document.querySelectorAll('.lib-main .tile[data-id]').length === 1);
    assert.deepEqual(await shownIds(library), ['bfind']);
    await library.fill('.lib-search', 'no such book');
    assert.equal(await library.textContent('.lib-empty'), 'No books match “no such book”.');
    await library.fill('.lib-search', '');
    assert.deepEqual(await axeProblems(library), []);
  });

  test('narrowing to one pen name and one series, and back by the breadcrumbs', async () => {
    await library.click('.lib-side .side-item:has-text("Bo Birch")');
    assert.equal(await library.textContent('.lib-title'), 'Bo Birch');
    await library.click('.lib-side .side-item:has-text("Northbound")');
    assert.deepEqual(await library.$$eval('.lib-crumbs li', (li) => li.map((x) => x.textContent)), ['Library', 'Bo Birch', 'Northbound']);
    assert.equal(await library.textContent('.lib-title'), 'Northbound');
    const numbers = await library.$$eval('.lib-main .tile[data-id] .series-num', (n) => n.map((x) => Number(x.textContent)));
    assert.ok(numbers.length > 10);
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), 'a series shows in reading order');
    await shoot(library, 'library-series');
    await library.click('.lib-crumbs button:text-is("Bo Birch")');
    assert.equal(await library.textContent('.lib-title'), 'Bo Birch');
  });

  test('two books chosen together go into the series with consecutive numbers', async () => {
    const high = await library.$$eval('.lib-shelf:has(.shelf-title:text-is("Northbound")) .series-num', (n) => Math.max(...n.map((x) => Number(x.textContent))));
    await library.click('.select-button');
    await library.click('.tile[data-id="bdrift"] .tile-open');
    await library.click('.tile[data-id="bsalt"] .tile-open');
    assert.equal(await library.textContent('.choose-count'), '2 books chosen, numbered in the order you tapped them');
    await shoot(library, 'library-choosing');
    await library.click('.choose-series');
    // Typed in other case, the name joins the series as it is spelled.
    await answerPrompt(library, 'northbound');
    await library.waitForSelector('.message:has-text("2 books in “Northbound”")');
    await library.click('.lib-side .side-item:has-text("Northbound")');
    const num = (id) => library.textContent(`.tile[data-id="${id}"] .series-num`);
    assert.equal(await num('bdrift'), String(high + 1));
    assert.equal(await num('bsalt'), String(high + 2));
  });

  test('both books are generated as one zip whose entries stay in its top folder', async () => {
    await library.click('.select-button');
    await library.click('.tile[data-id="bdrift"] .tile-open');
    await library.click('.tile[data-id="bsalt"] .tile-open');
    await library.click('.choose-generate');
    await acceptDialog(library, 'Ebooks only');
    await library.waitForSelector('dialog.lib-generate .ov-dialog-title:text-is("Your files are ready")', { timeout: 60000 });
    const rows = await library.$$eval('.lib-gen-file', (li) => li.map((x) => [x.querySelector('.lib-gen-label').textContent, x.dataset.state]));
    assert.deepEqual(rows.map(([label, state]) => [label.split(' · ')[0], state]), [
      ['Drift Line', 'done'],
      ['../Salt Road', 'done'],
    ]);
    await shoot(library, 'library-generated');
    const out = path.join(env.server.home, 'out');
    mkdirSync(out, { recursive: true });
    const file = path.join(out, 'books.zip');
    const named = await saveDownload(library, file, () => library.click('.lib-gen-zip'));
    await library.waitForFunction((named) => document.querySelector('.lib-gen-status').textContent === 'Saved ' + named, named);
    assert.equal(readFileSync(file).subarray(0, 2).toString(), 'PK');
    const names = execFileSync('zipinfo', ['-1', file], { encoding: 'utf8' }).trim().split('\n');
    assert.equal(names.length, 2);
    for (const name of names) {
      assert.match(name, /^Orvelle Books\/[^/]+\/[^/]+\/[^/]+\.epub$/, name);
      assert.ok(!name.split('/').some((part) => part === '..' || part === '.' || part.startsWith('.')), name);
    }
    assert.deepEqual(names.map((n) => n.split('/')[1]), ['Drift Line', '-Salt Road']);
    await library.click('dialog.lib-generate .ov-dialog-buttons button:text-is("Close")');
  });

  test('a removed book comes back with Undo', async () => {
    await library.click('.tile[data-id="bdrift"] .tile-menu');
    await library.click('.popup-menu .menu-label:text-is("Remove from Library…")');
    await acceptDialog(library);
    await library.waitForSelector('.tile[data-id="bdrift"]', { state: 'detached' });
    assert.equal(await library.textContent('.message'), 'Removed “Drift Line” Undo');
    await library.click('.message button:text-is("Undo")');
    await library.waitForSelector('.tile[data-id="bdrift"]');
    assert.equal(await library.textContent('.message'), 'Put back “Drift Line”');
  });

  test('a change made on the tile of a book open in its window reaches that window, which saves it', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile[data-id="bsalt"] .tile-open');
    const book = await popup;
    await book.waitForSelector('.chapter-list .side-row');
    await library.waitForSelector('.tile.open[data-id="bsalt"]');
    await library.click('.tile[data-id="bsalt"] .tile-menu');
    await library.click('.popup-menu .menu-label:text-is("Edition Label…")');
    await answerPrompt(library, '  Large Print  ');
    // The library did not write the stored book itself: the window did.
    const stored = () => withBridge(library, (bridge) => bridge.deskCall('ov_store_load_book', { id: 'bsalt' }));
    const deadline = Date.now() + 15000;
    let label;
    while (Date.now() < deadline && (label = (await stored()).editionLabel) !== 'Large Print') await library.waitForTimeout(200);
    assert.equal(label, 'Large Print');
    await library.waitForSelector('.tile[data-id="bsalt"] .tile-band:text-is("English · Large Print")');
    // The window writes the book's file a moment after the save; the next
    // change then writes over it, which keeps a backup copy (seen below).
    const paths = () => withBridge(library, (bridge) => bridge.deskCall('ov_store_get_meta', { key: 'deskPaths' }));
    while (Date.now() < deadline && !((await paths()) || {}).bsalt) await library.waitForTimeout(200);

    await book.click('.menu-bar .menu-title:text-is("File")');
    await book.click('.menu-layer .menu-label:text-is("Book Settings…")');
    await book.waitForSelector('dialog.book-settings-dialog');
    await shoot(book, 'book-settings');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.book-settings-dialog' }), []);
    // Store links are edited from here, in their own box above this one.
    await book.click('dialog.book-settings-dialog button:text-is("Edit Store Links…")');
    await book.waitForSelector('dialog.pub-store-dialog[open]');
    await book.click('dialog.pub-store-dialog button:text-is("Cancel")');
    await book.waitForSelector('dialog.pub-store-dialog', { state: 'detached' });
    await book.fill('dialog.book-settings-dialog .settings-row:has(.settings-label:text-is("First chapter number")) input', '0');
    await book.press('dialog.book-settings-dialog .settings-row:has(.settings-label:text-is("First chapter number")) input', 'Tab');
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.book-settings-dialog', { state: 'detached' });
    while (Date.now() < deadline + 15000 && ((await stored()).numbering || {}).initial !== 0) await library.waitForTimeout(200);
    assert.equal((await stored()).numbering.initial, 0);
    await book.close();
  });

  test('the details table sorts by a column and is reachable by keyboard', async () => {
    await library.click('.lib-crumbs button:text-is("Library")');
    await library.click('.lib-views button:text-is("Details")');
    await library.click('button.sort[data-sort="title"]');
    const titles = await library.$$eval('tr.detail-row .row-title', (b) => b.slice(0, 3).map((x) => x.textContent));
    assert.deepEqual(titles, [...titles].sort((a, b) => a.localeCompare(b)));
    assert.equal(await library.textContent('button.sort[data-sort="title"]'), 'Title ▲');
    await shoot(library, 'library-details');
    assert.deepEqual(await axeProblems(library), []);
    await library.click('.lib-views button:text-is("Grid")');
  });

  test('Manage Backups and the settings box open from the menus', async () => {
    await library.click('.menu-bar .menu-title:text-is("File")');
    await library.click('.menu-layer .menu-label:text-is("Manage Backups…")');
    await library.waitForSelector('dialog.backups-dialog .backups-hint:not(:text-is("Looking for backups…"))');
    // The book window of an earlier test saved its book to a file, with a
    // backup copy beside it.
    assert.match(await library.textContent('.backups-hint'), /^\d+ backup cop(y|ies) of 1 book, /);
    assert.match(await library.textContent('.backup-folder b'), /Salt Road/);
    await shoot(library, 'library-backups');
    assert.deepEqual(await axeProblems(library, { selector: 'dialog.backups-dialog' }), []);
    await library.keyboard.press('Escape');
    await library.waitForSelector('dialog.backups-dialog', { state: 'detached' });
    await library.keyboard.press('Control+,');
    await library.waitForSelector('dialog.app-settings-dialog .settings-path:not(:text-is("…"))');
    await shoot(library, 'library-settings');
    assert.deepEqual(await axeProblems(library, { selector: 'dialog.app-settings-dialog' }), []);
    await library.keyboard.press('Escape');
  });
});
