// A tour of the interface as an author meets it: the library, a new book's
// Title Info, the book window with each of its panels and dialogs. Every
// stop is saved as a picture in both themes (build/screens/) and checked by
// axe; on the way the shell's own promises are checked: only panes scroll,
// the look follows every window, and a book opens as it was left.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, skipReason, startServer } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const VIEW = { width: 1280, height: 800 };

describe('a tour of the windows', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let context;
  let library;
  let book;
  let bookId;
  const errors = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: VIEW });
    library = await context.newPage();
    library.on('pageerror', (e) => errors.push('library: ' + e.message));
    await library.goto(server.address);
    await library.waitForSelector('.tile[data-id]');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const noProblems = async (page, what) => assert.deepEqual(await axeProblems(page), [], what);
  // Only panes scroll: the window itself never does.
  const bodyStill = (page) =>
    page.evaluate(() => {
      const s = document.scrollingElement;
      return s.scrollHeight <= s.clientHeight + 1 && s.scrollWidth <= s.clientWidth + 1;
    });
  const iconsDrawn = (page) => page.waitForFunction(() => [...document.querySelectorAll('.tool-bar svg.icon')].every((s) => s.childElementCount > 0));

  test('the library: tiles, search, the New menu', async () => {
    await iconsDrawn(library);
    await library.evaluate(() => document.fonts.ready);
    assert.ok(await library.evaluate(() => document.fonts.check('500 14px Inter')), 'the interface font is served');
    await shoot(library, 'library');
    await noProblems(library, 'library');
    assert.ok(await bodyStill(library));

    await library.fill('.lib-search', 'lighthouse');
    await library.waitForFunction(() => document.querySelectorAll('.tile[data-id]').length === 1);
    await library.fill('.lib-search', 'no such book at all');
    await library.waitForSelector('.lib-empty:text-is("No books match “no such book at all”.")');
    await library.fill('.lib-search', '');
    await library.waitForSelector('.tile[data-id]');

    await library.click('.tool-bar .new-button');
    await library.waitForSelector('.popup-menu .menu-label:text-is("New Book")');
    await shoot(library, 'library-new-menu');
    await noProblems(library, 'New menu');
    await library.keyboard.press('Escape');

    // The book menu of a tile is reachable from the keyboard.
    await library.focus('.tile[data-id] .tile-open');
    await library.keyboard.press('Shift+F10');
    await library.waitForSelector('.popup-menu .menu-label:text-is("Remove from Library…")');
    await shoot(library, 'library-book-menu');
    await library.keyboard.press('Escape');
    await library.waitForSelector('.popup-menu', { state: 'hidden' });
  });

  test('a new book opens Title Info, and what it says reaches the book', async () => {
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    book = await popup;
    book.on('pageerror', (e) => errors.push('book: ' + e.message));
    await book.waitForSelector('dialog.title-info[open]');
    await book.waitForSelector('.chapter-list .side-row.selected');
    await iconsDrawn(book);
    assert.equal(await book.evaluate(() => document.activeElement.name), 'title');
    await shoot(book, 'title-info-new');
    await noProblems(book, 'Title Info of a new book');
    await book.keyboard.type('The Salt Road');
    await book.fill('dialog.title-info [name="author"]', 'Mara Quill');
    await book.fill('dialog.title-info [name="seriesName"]', 'Coastlines');
    await book.fill('dialog.title-info [name="seriesNumber"]', '1');
    await book.click('dialog.title-info button:text-is("Save")');
    await book.waitForSelector('dialog.title-info', { state: 'detached' });
    await library.waitForSelector('.tile[data-id] .tile-name:text-is("The Salt Road")');
    bookId = await library.getAttribute('.tile[data-id]:has(.tile-name:text-is("The Salt Road"))', 'data-id');
    await book.keyboard.press('Control+z');
    await library.waitForSelector('.tile-name:text-is("The Salt Road")', { state: 'detached' });
    await book.keyboard.press('Control+Shift+Z');
    await library.waitForSelector('.tile-name:text-is("The Salt Road")');
  });

  test('the book window: panes, not the page, scroll; the text sits at a reading measure', async () => {
    await book.setViewportSize(VIEW);
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.click('.editor-surface');
    for (let i = 0; i < 30; i++) await book.keyboard.type('The tide came in over the salt flats and nobody moved. ');
    assert.ok(await bodyStill(book));
    const measure = await book.evaluate(() => {
      const c = document.querySelector('.editor-column');
      return c.getBoundingClientRect().width / parseFloat(getComputedStyle(c).fontSize);
    });
    assert.ok(measure <= 38.5, `the editor column is ${measure}em wide`);
    await shoot(book, 'book-window');
    await noProblems(book, 'book window');
  });

  test('Title Info from the tool bar, on its cover tab', async () => {
    await book.click('.tool-bar .tool-titleInfo');
    await book.waitForSelector('dialog.title-info[open]');
    assert.equal(await book.inputValue('dialog.title-info [name="title"]'), 'The Salt Road');
    await book.click('dialog.title-info [role="tab"]:text-is("Ebook Cover")');
    await shoot(book, 'title-info-cover');
    await noProblems(book, 'Title Info, cover tab');
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.title-info', { state: 'detached' });
  });

  test('the side panels sit beside the text, one at a time', async () => {
    await book.click('.tool-bar .style-button');
    await book.waitForSelector('.style-panel:not([hidden]) .style-card');
    const beside = () =>
      book.evaluate((sel) => {
        const panel = document.querySelector(sel).getBoundingClientRect();
        const text = document.querySelector('.editor-pane').getBoundingClientRect();
        return panel.left >= text.right - 1;
      }, '.style-panel');
    assert.ok(await beside(), 'the style panel does not cover the editor');
    await shoot(book, 'style-panel');
    await noProblems(book, 'style panel');

    await book.click('.tool-bar .tool-printSettings');
    await book.waitForSelector('.print-settings .ps-head');
    assert.equal(await book.isVisible('.style-panel'), false, 'opening print settings closes the style panel');
    await book.waitForSelector('.print-preview:not([hidden])');
    await book.waitForSelector('.print-preview .pp-page img', { timeout: 20000 });
    await shoot(book, 'print-settings');
    await noProblems(book, 'print settings');
    await book.focus('.print-settings');
    await book.keyboard.press('Escape');
    await book.waitForSelector('.print-settings', { state: 'detached' });
  });

  test('the Generate dialog and the version history', async () => {
    await book.click('.tool-bar .tool-generate');
    await book.waitForSelector('.generate-dialog:not([hidden])');
    await shoot(book, 'generate-dialog');
    await noProblems(book, 'Generate dialog');
    await book.click('.generate-dialog button:text-is("Cancel")');
    await book.waitForSelector('.generate-dialog', { state: 'detached' });

    await book.click('.menu-bar .menu-title:text-is("File")');
    await book.click('[role="menu"] .menu-label:text-is("Revert to Saved / Version History…")');
    await book.waitForSelector('dialog.history[open] .history-tabs button');
    await shoot(book, 'version-history');
    await noProblems(book, 'version history');
    await book.click('dialog.history button:text-is("Save Version")');
    await book.waitForSelector('dialog.ov-prompt[open]');
    await shoot(book, 'dialog-prompt');
    await noProblems(book, 'a question with a field');
    await book.keyboard.press('Escape');
    await book.click('dialog.history button:text-is("Close")');
  });

  test('a question: the named button answers, Escape cancels', async () => {
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`, { button: 'right' });
    await book.click('.popup-menu .menu-label:text-matches("^Remove ")');
    await book.waitForSelector('dialog.ov-dialog[open] .ov-dialog-buttons button.danger');
    assert.equal(await book.evaluate(() => document.activeElement.textContent), 'Remove', 'the named button has the focus');
    await shoot(book, 'dialog-question');
    await noProblems(book, 'a question');
    const rows = (await book.$$('.chapter-list .side-row')).length;
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.ov-dialog', { state: 'detached' });
    assert.equal((await book.$$('.chapter-list .side-row')).length, rows, 'Escape removes nothing');
  });

  test('the look: designs, colours and size follow every window at once', async () => {
    const look = (page) => page.evaluate(() => [document.documentElement.dataset.design, document.documentElement.dataset.theme, getComputedStyle(document.documentElement).getPropertyValue('--ov-scale').trim()]);
    const theme = (page, fn) => page.evaluate(async (source) => {
      const { themeActions } = await import(new URL('workspace/theme.js', location.href).href);
      // eslint-disable-next-line no-new-func
      return new Function('a', `return (${source})(a)`)(themeActions());
    }, fn.toString());
    await theme(library, (a) => a.setDesign('paper'));
    await theme(library, (a) => a.setColours('dark'));
    await book.waitForFunction(() => document.documentElement.dataset.design === 'paper' && document.documentElement.dataset.theme === 'dark');
    await theme(book, (a) => a.bigger());
    await library.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--ov-scale').trim() === '1.15');
    assert.deepEqual(await look(library), ['paper', 'dark', '1.15']);
    await shoot(library, 'library-paper');
    await shoot(book, 'book-window-paper');
    await noProblems(book, 'paper design');

    const shown = theme(book, (a) => a.makeBigger());
    await book.waitForSelector('dialog.size-dialog[open] input[type="range"]');
    await shoot(book, 'interface-size');
    await noProblems(book, 'Make Everything Bigger');
    await book.click('dialog.size-dialog button:text-is("Cancel")');
    await shown;
    await theme(book, (a) => a.actualSize());
    await theme(book, (a) => a.setColours('system'));
    await theme(book, (a) => a.setDesign('studio'));
    await library.waitForFunction(() => document.documentElement.dataset.design === 'studio');
    assert.ok(await bodyStill(book), 'no size or design makes the window scroll');
  });

  test('the book opens again with the panes as they were left', async () => {
    const sideWidth = (page) => page.evaluate(() => Math.round(document.querySelector('.chapter-list').getBoundingClientRect().width));
    const before = await sideWidth(book);
    await book.focus('.side-resizer');
    for (let i = 0; i < 3; i++) await book.keyboard.press('ArrowRight');
    await book.click('.tool-bar .tool-togglePreview');
    await book.waitForSelector('.print-preview:not([hidden])');
    assert.equal(await sideWidth(book), before + 48);
    await book.focus('.preview-resizer');
    await book.keyboard.press('ArrowLeft');
    const previewWidth = await book.evaluate(() => Math.round(document.querySelector('.preview-slot').getBoundingClientRect().width));

    const closed = book.waitForEvent('close');
    await book.evaluate(async () => (await import(new URL('bridge.js', location.href).href)).closeThisWindow('close'));
    await closed;
    const popup = library.waitForEvent('popup');
    await library.click(`.tile[data-id="${bookId}"] .tile-open`);
    book = await popup;
    await book.waitForSelector('.print-preview:not([hidden])');
    assert.equal(await sideWidth(book), before + 48);
    assert.equal(await book.evaluate(() => Math.round(document.querySelector('.preview-slot').getBoundingClientRect().width)), previewWidth);
    assert.equal(await book.isVisible('dialog.title-info'), false, 'a book opened again asks nothing');
    await book.click('.tool-bar .tool-togglePreview');
    await book.waitForSelector('.print-preview', { state: 'hidden' });
    assert.deepEqual(errors, []);
  });
});
