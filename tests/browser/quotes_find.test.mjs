// Quotes as they are typed in English, German and French books, and the find
// bar: stepping through matches across chapters, Replace All undone by one
// Ctrl+Z, and how the bar looks and reads in both themes.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ORVELLE, launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const NNBSP = '\u202F';
const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

describe('quotes as typed, find and replace', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    library = await (await browser.newContext({ viewport: { width: 1280, height: 820 } })).newPage();
    await library.goto(server.address);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  afterEach(async () => {
    for (const page of library.context().pages()) if (page !== library) await page.close();
  });

  // A book file of three chapters in `language`, made from the sample book.
  function bookFile(name, language, chapters) {
    mkdirSync(server.books, { recursive: true });
    const json = path.join(server.books, name + '.json');
    execFileSync(ORVELLE, ['sample', '-o', json]);
    const book = JSON.parse(readFileSync(json, 'utf8'));
    book.language = language;
    book.title = name;
    book.smartQuotes = true;
    const first = book.elements.find((e) => e.type === 'chapter');
    book.elements = chapters.map((html, i) => ({ ...first, id: 'ch' + (i + 1), title: 'Chapter ' + (i + 1), html }));
    // A book file may hold the book's JSON as it is.
    const file = path.join(server.books, name + '.orvelle');
    writeFileSync(file, JSON.stringify(book));
    return file;
  }

  async function openBook(file) {
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
    return book;
  }

  test('typing quotes gives each language’s marks', async () => {
    // 'Tis is an elision: once the word is typed its mark is an apostrophe.
    const cases = [
      ['en', '’Tis the “season”', '’Tis the “season"'],
      ['de', '’Tis the „season“', '’Tis the „season"'],
      ['fr', `’Tis the «${NNBSP}season${NNBSP}»`, `’Tis the «${NNBSP}season"`],
    ];
    for (const [language, expect, straight] of cases) {
      const book = await openBook(bookFile('Quotes ' + language, language, ['<p>First line.</p>']));
      const errors = [];
      book.on('pageerror', (e) => errors.push(e.message));
      await book.click('.editor-surface p');
      await book.keyboard.press('End');
      await book.keyboard.press('Enter');
      await book.keyboard.type(`'Tis the "season"`, { delay: 20 });
      const text = await book.$eval('.editor-surface p:last-of-type', (p) => p.textContent);
      assert.equal(text, expect, language);
      // Backspace right after a conversion gives back the straight quote.
      await book.keyboard.press('Backspace');
      assert.equal(await book.$eval('.editor-surface p:last-of-type', (p) => p.textContent), straight, language);
      assert.deepEqual(errors, []);
      await book.close();
    }
  });

  const menu = async (page, top, sub, label) => {
    await page.click(`.menu-bar .menu-title:text-is("${top}")`);
    await page.hover(`.menu-layer .menu-label:text-is("${sub}")`);
    await page.click(`.menu-layer .menu-list[aria-label="${sub}"] .menu-label:text-is("${label}")`);
  };
  const message = (page, re) => page.waitForFunction((re) => new RegExp(re).test(document.querySelector('.message').textContent), re);

  test('capitals as typed, the quotation-mark menu and the fix-quotes pass', async () => {
    const book = await openBook(bookFile('Marks', 'en', [`<p>'tis "odd" and 'twas so</p>`, '<p>“Plain” text.</p>']));
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    await book.click('.editor-surface p');
    await book.keyboard.press('End');
    await book.keyboard.press('Enter');
    await book.keyboard.type('it ended. then e.g. this', { delay: 15 });
    assert.equal(await book.$eval('.editor-surface p:last-of-type', (p) => p.textContent), 'It ended. Then e.g. this');
    const lastLine = () => book.$eval('.editor-surface p:last-of-type', (p) => p.textContent);
    await book.keyboard.press('Shift+Home');
    await menu(book, 'Edit', 'Transformations', 'Make Upper Case');
    assert.equal(await lastLine(), 'IT ENDED. THEN E.G. THIS');
    await menu(book, 'Edit', 'Transformations', 'Capitalize');
    assert.equal(await lastLine(), 'It Ended. Then E.G. This');

    await menu(book, 'Edit', 'Transformations', 'Fix Quotation Marks in Whole Book…');
    await message(book, '^Fixed 4 quotation marks in 1 chapter or page\\. Undo puts them back\\.');
    // The editor shows the fixed chapter once it has taken the new text in.
    await book
      .waitForFunction((want) => document.querySelector('.editor-surface p').textContent === want, '’tis “odd” and ’twas so', { timeout: 5000 })
      .catch(() => {});
    assert.equal(await book.$eval('.editor-surface p', (p) => p.textContent), '’tis “odd” and ’twas so');

    // Another style: asked first, then every mark of the book changes.
    await menu(book, 'Edit', 'Substitutions', '„…“ ‚…‘ (German)');
    await book.waitForSelector('dialog.ov-dialog[open]');
    assert.match(await book.textContent('dialog.ov-dialog[open]'), /Quotes you type from now on are „…“\. Change the quotation marks already in the book to „…“ too\?/);
    await shoot(book, 'quote-style-question');
    await book.click('dialog.ov-dialog[open] button:text-is("Change Them")');
    await message(book, '^Changed 4 quotation marks\\. Undo puts them back\\.');
    await book.waitForTimeout(700);
    const stored = await storedBook(book);
    assert.equal(stored.quoteStyle, 'low');
    assert.equal(stored.elements[0].html.split('</p>')[0], '<p>’tis „odd“ and ’twas so');
    assert.equal(stored.elements[1].html, '<p>„Plain“ text.</p>');
    assert.deepEqual(errors, []);
  });

  test('Replace changes the marked match and moves on to the next', async () => {
    const book = await openBook(bookFile('Replacing', 'en', ['<p>a cat, a cat.</p>', '<p>one cat</p>']));
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+h');
    await book.waitForSelector('.find-bar:not([hidden])');
    await book.fill('.find-query', 'cat');
    await book.waitForFunction(() => /^1 of 3 · /.test(document.querySelector('.find-status').textContent));
    await book.fill('.find-replacement', 'dog');
    await book.click('.find-bar button:text-is("Replace")');
    await book.waitForFunction(() => /^1 of 2 · /.test(document.querySelector('.find-status').textContent));
    assert.equal(await book.$eval('.editor-surface p', (p) => p.textContent), 'a dog, a cat.');
    assert.equal(await book.textContent('.editor-surface .find-hit'), 'cat');
  });

  test('find steps across chapters; Replace All is undone by one Ctrl+Z', async () => {
    const chapters = [
      '<p>Elizabeth smiled. Nobody else did.</p>',
      '<p>No one here.</p>',
      '<p>Then Elizabeth laughed, and elizabeth again; Elizabethan times.</p>',
    ];
    const book = await openBook(bookFile('Finding', 'en', chapters));
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+f');
    await book.waitForSelector('.find-bar:not([hidden]) .find-query');
    await book.check('.find-bar .find-tick:has-text("Whole words") input');
    await book.focus('.find-query');
    await book.keyboard.type('Elizabeth');
    // The count at once, and the first hit 400 ms after the last keystroke.
    await book.waitForFunction(() => /found in the book/.test(document.querySelector('.find-status').textContent), null, { polling: 'raf' });
    assert.equal(await book.textContent('.find-status'), '3 found in the book (2 places)');
    // The chapter list shows each chapter's count.
    assert.deepEqual(
      await book.$$eval('.chapter-list .side-row', (rows) => rows.map((r) => r.querySelector('.side-matches')?.textContent ?? null)),
      ['1', '', '2'],
    );
    await book.waitForFunction(() => /^1 of 3 · /.test(document.querySelector('.find-status').textContent));

    const selectedIndex = () => book.$eval('.chapter-list .side-row.selected', (r) => Number(r.dataset.index));
    const step = async (key) => {
      await book.focus('.find-query');
      await book.keyboard.press(key);
      await book.waitForFunction(() => / of 3 · /.test(document.querySelector('.find-status').textContent));
      await book.waitForSelector('.editor-surface .find-hit');
    };
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await step('Enter');
      await book.waitForTimeout(150);
      seen.push([await book.textContent('.find-status'), await selectedIndex(), await book.textContent('.editor-surface .find-hit')]);
    }
    assert.deepEqual(
      seen.map((s) => s[0].split(' · ')[0]),
      ['2 of 3', '3 of 3', '1 of 3', '2 of 3'],
      'steps wrap around the book',
    );
    assert.deepEqual(
      seen.map((s) => s[1]),
      [2, 2, 0, 2],
      'each hit shows its chapter',
    );
    assert.ok(seen.every((s) => /^elizabeth$/i.test(s[2])), 'the current hit is marked in the text');
    await step('Shift+Enter');
    assert.equal((await book.textContent('.find-status')).split(' · ')[0], '1 of 3');
    assert.equal(await selectedIndex(), 0);
    assert.equal(await book.$$eval('.editor-surface .find-all', (n) => n.length), 1);

    await shoot(book, 'find-bar');
    assert.deepEqual(await axeProblems(book, { selector: '.find-bar' }), []);

    // Nothing of the search is written into the text.
    await book.waitForTimeout(600);
    const before = await storedBook(book);
    assert.ok(before.elements.every((e) => !e.html.includes('find-')), 'no highlight reaches the content');

    // "$&" goes in literally.
    await book.fill('.find-replacement', 'Eliza$&');
    await book.click('.find-bar button:text-is("Replace all")');
    await book.waitForFunction(() => /Replaced 3 matches in the whole book\./.test(document.querySelector('.message').textContent));
    await book.waitForTimeout(700);
    let after = await storedBook(book);
    assert.equal(after.elements[0].html, '<p>Eliza$&amp; smiled. Nobody else did.</p>');
    assert.equal(after.elements[2].html, '<p>Then Eliza$&amp; laughed, and Eliza$&amp; again; Elizabethan times.</p>');
    assert.equal(await book.textContent('.find-status'), 'No matches in the book');

    // One Ctrl+Z in the text puts every chapter back.
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+z');
    await book.waitForTimeout(700);
    after = await storedBook(book);
    assert.deepEqual(
      after.elements.map((e) => e.html),
      before.elements.map((e) => e.html),
    );
    assert.deepEqual(errors, []);
  });
});
