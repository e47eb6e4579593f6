// The menus in the browser against `orvelle serve`: every menu of a book
// window opens and reads well, the keyboard works the bar, the command search
// finds and runs commands, chapters and styles, and the shortcut sheet lists
// the keys.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, skipReason, startServer } from './serve_env.mjs';
import { closeTitleInfo } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the menus in the browser', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;
  let book;
  const errors = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    library = await (await browser.newContext({ viewport: { width: 1280, height: 820 } })).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    book = await popup;
    await book.setViewportSize({ width: 1280, height: 820 });
    await closeTitleInfo(book);
    book.on('pageerror', (e) => errors.push(e.message));
    await book.waitForSelector('.chapter-list .side-row.selected');
    await book.waitForSelector('.menu-bar [role="menubar"] .menu-title');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const titles = (page) => page.$$eval('.menu-bar .menu-title', (els) => els.map((e) => e.textContent));
  const openList = (page) => page.$$eval('.menu-layer .menu-list', (els) => els.map((e) => e.getAttribute('aria-label')));
  const focusedLabel = (page) => page.evaluate(() => document.activeElement.querySelector('.menu-label')?.textContent ?? document.activeElement.textContent);

  test('every menu of a book window opens, one at a time, and reads well', async () => {
    const shown = await titles(book);
    for (const name of ['Orvelle', 'File', 'Edit', 'Chapter', 'Preview', 'Publish', 'View', 'Help']) assert.ok(shown.includes(name), `${name} is shown`);
    assert.deepEqual(await axeProblems(book, { selector: '.menu-bar' }), []);
    for (const name of shown) {
      await book.click(`.menu-bar .menu-title:text-is("${name}")`);
      await book.waitForSelector(`.menu-layer .menu-list[aria-label="${name}"]`);
      assert.deepEqual(await openList(book), [name]);
      await shoot(book, 'menu-' + name.toLowerCase());
      assert.deepEqual(await axeProblems(book, { selector: '.menu-layer' }), [], name);
      await book.keyboard.press('Escape');
      await book.waitForSelector('.menu-layer .menu-list', { state: 'detached' });
    }
    // Moving across the titles while one is open switches menus.
    await book.click('.menu-bar .menu-title:text-is("File")');
    await book.hover('.menu-bar .menu-title:text-is("Edit")');
    await book.waitForSelector('.menu-layer .menu-list[aria-label="Edit"]');
    assert.deepEqual(await openList(book), ['Edit']);
    await book.mouse.click(640, 600);
    await book.waitForSelector('.menu-layer .menu-list', { state: 'detached' });
    assert.deepEqual(errors, []);
  });

  test('the keyboard works the bar: F10, arrows, a submenu, Enter runs the item', async () => {
    await book.locator('.chapter-list .side-row').last().click();
    await book.click('.editor-surface');
    await book.keyboard.press('F10');
    assert.equal(await book.evaluate(() => document.activeElement.dataset.menu), 'Orvelle');
    await book.keyboard.press('ArrowRight');
    assert.equal(await book.evaluate(() => document.activeElement.dataset.menu), 'File');
    await book.keyboard.press('ArrowDown');
    assert.deepEqual(await openList(book), ['File']);
    await book.keyboard.press('ArrowLeft');
    assert.deepEqual(await openList(book), ['Orvelle']);
    // The look: Orvelle › Appearance › Dark, by type-ahead and arrows.
    await book.keyboard.type('ap');
    assert.equal(await focusedLabel(book), 'Appearance');
    await book.keyboard.press('ArrowRight');
    assert.deepEqual(await openList(book), ['Orvelle', 'Appearance']);
    await shoot(book, 'menu-submenu');
    await book.keyboard.type('d');
    assert.equal(await focusedLabel(book), 'Dark');
    await book.keyboard.press('Enter');
    await book.waitForSelector('.menu-layer .menu-list', { state: 'detached' });
    assert.equal(await book.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.ok(await book.evaluate(() => document.activeElement.closest('.editor-surface') !== null), 'the focus is back in the text');
    // The tick follows, in this window and the library.
    await book.click('.menu-bar .menu-title:text-is("View")');
    await book.hover('.menu-layer .menu-label:text-is("Appearance")');
    await book.waitForSelector('.menu-layer .menu-list[aria-label="Appearance"]');
    assert.equal(await book.getAttribute('.menu-list[aria-label="Appearance"] .menu-item:has(.menu-label:text-is("Dark"))', 'aria-checked'), 'true');
    await book.click('.menu-layer .menu-list[aria-label="View"] .menu-label:text-is("Match My Computer (Light or Dark)")');
    await library.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  });

  test('Search Orvelle finds and runs a command, a chapter and a style', async () => {
    const rows = () => book.$$eval('.chapter-list .side-row', (els) => els.length);
    const before = await rows();
    await book.click('.tool-bar .search-button');
    await book.waitForSelector('dialog.command-search[open] .cmd-entry');
    await book.keyboard.type('add chapter');
    await book.waitForSelector('.cmd-entry .cmd-label:text-is("Add Chapter")');
    const selected = () => book.textContent('.cmd-entry[aria-selected="true"] .cmd-label');
    // "Add Chapters From File…" ranks first: its ellipsis gives it half a point.
    assert.equal(await selected(), 'Add Chapters From File…');
    await book.keyboard.press('ArrowDown');
    assert.equal(await selected(), 'Add Chapter');
    assert.equal(await book.textContent('.cmd-entry[aria-selected="true"] .cmd-path'), 'Chapter');
    await shoot(book, 'command-search');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.command-search' }), []);
    await book.keyboard.press('Enter');
    await book.waitForSelector('dialog.command-search', { state: 'detached' });
    await book.waitForFunction((n) => document.querySelectorAll('.chapter-list .side-row').length === n + 1, before);

    // The same key opens and closes it; a query with no match says so.
    await book.keyboard.press('Control+k');
    await book.waitForSelector('dialog.command-search[open]');
    await book.keyboard.type('zqxjv');
    assert.equal(await book.textContent('.cmd-empty'), 'Nothing matches “zqxjv”.');
    await shoot(book, 'command-search-empty');
    await book.keyboard.press('Control+k');
    await book.waitForSelector('dialog.command-search', { state: 'detached' });

    // A chapter by its number, then a style by its name.
    await book.keyboard.press('Control+k');
    await book.keyboard.type('chapter 2');
    await book.waitForFunction(() => [...document.querySelectorAll('.cmd-entry .cmd-path')].some((p) => p.textContent === 'Chapter'));
    const chapter = await book.$$eval('.cmd-entry', (els) => els.findIndex((e) => e.querySelector('.cmd-path').textContent === 'Chapter'));
    for (let i = 0; i < chapter; i++) await book.keyboard.press('ArrowDown');
    await book.keyboard.press('Enter');
    await book.waitForSelector('dialog.command-search', { state: 'detached' });
    const second = await book.$$eval('.chapter-list .side-row', (els) => els.findIndex((e) => e.classList.contains('selected')));
    assert.ok(second >= 0);

    await book.keyboard.press('Control+k');
    await book.keyboard.type('harbor');
    await book.waitForFunction(() => document.querySelector('.cmd-entry[aria-selected="true"] .cmd-label')?.textContent === 'Harbor');
    assert.equal(await book.textContent('.cmd-entry[aria-selected="true"] .cmd-path'), 'Styles');
    await book.keyboard.press('Enter');
    await book.waitForFunction(() => /^Style set to Harbor/.test(document.querySelector('.message').textContent));
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).styleId === 'harbor');
    // Escape and a press outside close it too.
    await book.keyboard.press('Control+k');
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.command-search', { state: 'detached' });
    await book.keyboard.press('Control+k');
    await book.waitForSelector('dialog.command-search[open]');
    await book.mouse.click(20, 790);
    await book.waitForSelector('dialog.command-search', { state: 'detached' });
    assert.deepEqual(errors, []);
  });

  test('the keyboard shortcuts sheet lists the keys the menus offer', async () => {
    await book.keyboard.press('Control+/');
    await book.waitForSelector('dialog.shortcut-sheet[open]');
    const text = await book.textContent('dialog.shortcut-sheet');
    assert.match(text, /Search Orvelle…\s*Ctrl\+K/);
    assert.match(text, /Save\s*Ctrl\+S/);
    await shoot(book, 'keyboard-shortcuts');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.shortcut-sheet' }), []);
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.shortcut-sheet', { state: 'detached' });
  });

  test('the chapter list’s menu opens at the pointer and answers the keys', async () => {
    await book.click('.chapter-list .side-row.selected', { button: 'right' });
    await book.waitForSelector('.popup-menu [role="menu"]');
    await shoot(book, 'menu-chapter-list');
    assert.deepEqual(await axeProblems(book, { selector: '.popup-menu' }), []);
    await book.keyboard.press('Escape');
    await book.waitForSelector('.popup-menu', { state: 'detached' });
  });

  test('the library window has the same menu bar for what it offers', async () => {
    const shown = await titles(library);
    assert.ok(shown.includes('File') && shown.includes('View') && shown.includes('Help'));
    assert.ok(!shown.includes('Chapter'), 'no book menus in the library');
    await library.click('.menu-bar .menu-title:text-is("View")');
    await library.waitForSelector('.menu-layer .menu-list[aria-label="View"]');
    // The open book window is listed under View.
    assert.ok(await library.$('.menu-layer .menu-list[aria-label="View"] .menu-label:text-is("Orvelle Library")'));
    await shoot(library, 'menu-library-view');
    assert.deepEqual(await axeProblems(library, { selector: '.menu-layer' }), []);
    await library.keyboard.press('Escape');
  });
});
