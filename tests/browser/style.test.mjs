// Dressing a book in the browser against `orvelle serve`: open the Book Style
// panel, pick a style, see the editor take its stylesheet, undo it, and
// choose a heading font.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, skipReason, startServer } from './serve_env.mjs';
import { closeTitleInfo } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the book style in the browser', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let book;
  const errors = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    const library = await (await browser.newContext()).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    book = await popup;
    await closeTitleInfo(book);
    book.on('pageerror', (e) => errors.push(e.message));
    await book.waitForSelector('.editor-surface[contenteditable="true"]');
    await book.waitForFunction(() => document.getElementById('book-style')?.textContent.length > 0);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const editorFont = () => book.evaluate(() => getComputedStyle(document.querySelector('.editor-surface')).fontFamily);
  const sheet = () => book.evaluate(() => document.getElementById('book-style').textContent);

  test('picking a style changes the editor’s stylesheet; undo brings the old one back', async () => {
    const before = await sheet();
    const beforeFont = await editorFont();
    assert.match(before, /^\.editor-surface/);

    await book.click('.tool-bar .style-button');
    await book.waitForSelector('.style-panel .style-card.current');
    await book.click('.style-panel .style-cats button[data-cat="accessible"]');
    await book.click('.style-panel .style-card[data-id="dyslexic"] .style-pick');
    await book.waitForFunction(() => document.getElementById('book-style').dataset.styleId === 'dyslexic');
    assert.match(await sheet(), /OpenDyslexic/);
    assert.match(await editorFont(), /OpenDyslexic/);
    await book.waitForSelector('.style-panel .style-card.current[data-id="dyslexic"]');
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).styleId === 'dyslexic');

    await book.click('.editor-surface');
    await book.keyboard.press('Control+z');
    await book.waitForFunction((id) => document.getElementById('book-style').dataset.styleId !== 'dyslexic');
    assert.equal(await sheet(), before);
    assert.equal(await editorFont(), beforeFont);
    // The undone choice reaches the local save too.
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).styleId !== 'dyslexic');
  });

  test('a heading font chosen by role reaches the stylesheet', async () => {
    if (!(await book.isVisible('.style-panel'))) await book.click('.tool-bar .style-button');
    await book.click('.style-panel .style-tabs button[data-tab="fonts"]');
    await book.click('.style-panel .font-role[data-role="head"] button');
    await book.waitForSelector('.style-panel .font-entry[data-id="cinzel"]');
    await book.click('.style-panel .font-entry[data-id="cinzel"]');
    await book.waitForFunction(() => /Cinzel/.test(document.getElementById('book-style').textContent));
    assert.equal(await book.textContent('.style-panel .style-message'), 'Headings now use Cinzel');
    assert.equal(await book.textContent('.message'), 'Headings now use Cinzel');
    assert.deepEqual(errors, [], 'the page ran without errors');
  });
});
