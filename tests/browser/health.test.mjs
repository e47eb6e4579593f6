// The Manuscript Health Check and the Large Print Check as an author meets
// them: the corpus novel's figures in the Overview match the command line's
// report, the tabs answer the keyboard, a row finds its word in the text;
// the large print check warns about a small trim, applying it gives the book
// the large print settings, and a large print copy opens as a book of its own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ORVELLE, SOURCE, openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

describe('manuscript health and large print', { skip: skipReason || false }, () => {
  let opened;
  let server;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ server, library } = opened);
    mkdirSync(server.books, { recursive: true });
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  async function openBook(file) {
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
    return book;
  }

  const menu = async (page, top, label) => {
    await page.click(`.menu-bar .menu-title:text-is("${top}")`);
    await page.click(`.menu-layer .menu-label:text-is("${label}")`);
  };

  test('the health check of the corpus novel, its tabs, and a row found in the text', async () => {
    const file = path.join(server.books, 'Pride Health.orvelle');
    execFileSync(ORVELLE, ['import', path.join(SOURCE, '../shared/corpus/pride-and-prejudice.md'), '-o', file]);
    const report = JSON.parse(execFileSync(ORVELLE, ['health', file, '--json'], { maxBuffer: 64 << 20 }).toString());
    const book = await openBook(file);

    await menu(book, 'Edit', 'Manuscript Health Check…');
    const dialog = 'dialog.health-dialog';
    await book.waitForSelector(`${dialog} .health-figure`, { timeout: 20000 });
    const figures = await book.$$eval(`${dialog} .health-figure`, (items) => items.map((i) => [i.querySelector('dt').textContent, i.querySelector('dd').textContent]));
    assert.deepEqual(figures[0], [report.words.toLocaleString('en-US'), `words in ${report.elements} elements`]);
    assert.deepEqual(figures[1], [report.sentences.toLocaleString('en-US'), 'sentences']);
    assert.deepEqual(figures[4], [String(report.readingEase), `reading ease (${report.easeLabel})`]);
    assert.equal(await book.locator(`${dialog} .health-rows .health-row`).count(), 12, 'the first 12 crutch words');
    assert.equal(await book.textContent(`${dialog} .health-note`), 'Every book is different: treat these as places to look, not rules.');
    await shoot(book, 'health-overview');
    assert.deepEqual(await axeProblems(book, { selector: dialog }), []);

    // The tabs, by mouse and by keyboard.
    await book.click(`${dialog} [role=tab]:text-is("Overused Words")`);
    const first = book.locator(`${dialog} .health-row`).first();
    assert.equal(await first.locator('.health-text').textContent(), report.overused[0].text);
    assert.equal(await first.locator('.health-count').textContent(), report.overused[0].count.toLocaleString('en-US'));
    assert.equal(await first.locator('.health-fill').evaluate((n) => n.style.width), '100%');
    await shoot(book, 'health-overused');
    await book.focus(`${dialog} [role=tab][aria-selected=true]`);
    await book.keyboard.press('ArrowRight');
    assert.equal(await book.textContent(`${dialog} [role=tab][aria-selected=true]`), 'Repeated Phrases');
    assert.equal(await book.locator(`${dialog} .health-row`).count(), report.phrases.length);
    await shoot(book, 'health-phrases');
    await book.keyboard.press('ArrowRight');
    await book.selectOption(`${dialog} .health-hint select`, '50');
    await book.waitForFunction(
      (d) => {
        const counts = [...document.querySelectorAll(d + ' .health-row .health-count')].map((x) => Number(x.textContent.replace(/,/g, '')));
        return document.querySelector(d + ' [role=tab][aria-selected=true]')?.textContent === 'Long Sentences' && counts.length > 0 && counts.every((n) => n >= 50);
      },
      dialog,
    );
    const longest = await book.$$eval(`${dialog} .health-row .health-count`, (n) => n.map((x) => Number(x.textContent.replace(/,/g, ''))));
    assert.ok(longest.every((n) => n >= 50), 'only sentences of 50 words or more');
    assert.deepEqual(longest, [...longest].sort((a, b) => b - a), 'longest first');
    await shoot(book, 'health-long');
    // The threshold list had the focus: the tab row takes it back first.
    await book.focus(`${dialog} [role=tab][aria-selected=true]`);
    await book.keyboard.press('ArrowRight');
    assert.equal(await book.textContent(`${dialog} [role=tab][aria-selected=true]`), 'Adverbs');
    assert.match(await book.textContent(`${dialog} .health-total`), new RegExp('^' + report.adverbTotal.toLocaleString('en-US') + ' in all, '));

    // A row closes the box and finds its word in the text.
    await book.click(`${dialog} [role=tab]:text-is("Overused Words")`);
    const word = report.overused[1].text; // "darcy"
    await book.click(`${dialog} .health-row:has(.health-text:text-is("${word}"))`);
    await book.waitForSelector(dialog, { state: 'detached' });
    // The find bar opens on the word, which is selected in its chapter.
    await book.waitForSelector('.find-bar:not([hidden])', { timeout: 10000 });
    assert.equal((await book.inputValue('.find-bar .find-query')).toLowerCase(), word);
    assert.equal((await book.evaluate(() => window.getSelection().toString())).toLowerCase(), word);
    await book.waitForSelector('.find-bar .find-status:text-matches("found in the book")');
    await shoot(book, 'health-row-found');

    // This chapter: the one the row opened.
    await menu(book, 'Edit', 'Manuscript Health Check…');
    await book.waitForSelector(`${dialog} .health-figure`);
    await book.selectOption(`${dialog} .health-scope select`, 'chapter');
    await book.waitForFunction((d) => document.querySelector(d + ' .health-figure dd')?.textContent === 'words', dialog);
    const chapterWords = Number((await book.textContent(`${dialog} .health-figure dt`)).replace(/,/g, ''));
    assert.ok(chapterWords > 0 && chapterWords < report.words / 20, 'one chapter: ' + chapterWords);
    await book.keyboard.press('Escape');
    await book.close();
  });

  test('a German book gets no English checks', async () => {
    const md = path.join(server.books, 'hafen.md');
    writeFileSync(
      md,
      '---\ntitle: Der Hafen\nlang: de\n---\n\n# Kapitel 1\n\n' +
        'Der Hafen lag still in der Nacht, und die Boote schaukelten leise auf dem Wasser. ' +
        'Sie ging langsam über die Brücke und dachte an ihren Bruder, der nicht mehr nach Hause gekommen war. ' +
        'Es war kalt, aber sie wollte noch nicht zurück in das Haus, in dem alles an ihn erinnerte. ' +
        'Die Möwen schrien über den Dächern, und irgendwo schlug eine Tür im Wind.\n',
    );
    const file = path.join(server.books, 'Der Hafen.orvelle');
    execFileSync(ORVELLE, ['import', md, '-o', file]);
    const book = await openBook(file);
    await menu(book, 'Edit', 'Manuscript Health Check…');
    const dialog = 'dialog.health-dialog';
    await book.waitForSelector(`${dialog} .health-figure`);
    const tabs = await book.$$eval(`${dialog} [role=tab]`, (n) => n.map((x) => x.textContent));
    assert.deepEqual(tabs, ['Overview', 'Overused Words', 'Repeated Phrases', 'Long Sentences']);
    const labels = await book.$$eval(`${dialog} .health-figure dd`, (n) => n.map((x) => x.textContent));
    assert.ok(!labels.some((l) => /reading ease|adverbs/.test(l)), labels.join(', '));
    assert.equal(await book.locator(`${dialog} .health-sub`).count(), 0, 'no crutch words');
    assert.equal(
      await book.textContent(`${dialog} .health-note`),
      'Word lists (common words, adverbs, readability) are tuned for English, so some checks are hidden.',
    );
    await shoot(book, 'health-german');
    await book.keyboard.press('Escape');
    await book.close();
  });

  test('the large print check, applying it, and a large print copy', async () => {
    const book = await openBook(sampleBookFile(server, 'Large Print Book'));
    const before = await storedBook(book);
    await menu(book, 'Publish', 'Large Print Check…');
    const dialog = 'dialog.lp-dialog';
    await book.waitForSelector(`${dialog} .lp-check`);
    const warned = await book.$$eval(`${dialog} .lp-warn .lp-heading`, (n) => n.map((x) => x.textContent));
    assert.ok(warned.some((h) => /^Text is [\d.]+ pt$/.test(h)), 'a small text size is warned about: ' + warned);
    assert.ok(warned.includes('Trim size 5 × 8 in'), warned.join(', '));
    // The page count arrives from a layout made in the background.
    await book.waitForSelector(`${dialog} .lp-heading:text-matches("^\\\\d+ pages$")`, { timeout: 30000 });
    await shoot(book, 'large-print-check');
    assert.deepEqual(await axeProblems(book, { selector: dialog }), []);

    await book.click(`${dialog} button:text-is("Apply to This Book")`);
    await book.waitForSelector('text=Large print settings applied to this book.');
    await book.waitForTimeout(700);
    const applied = await storedBook(book);
    assert.equal(applied.print.trim, 'lp-5.5x8.5');
    assert.ok(applied.print.leadAdj >= 1);
    assert.equal(applied.opts.align, 'left');
    assert.equal(applied.opts.hyphenate, false);

    await menu(book, 'Publish', 'Large Print Check…');
    await book.waitForSelector(`${dialog} .lp-check`);
    const after = await book.$$eval(`${dialog} .lp-ok .lp-heading`, (n) => n.map((x) => x.textContent));
    assert.ok(after.includes('Text is 16 pt') || after.some((h) => /^Text is 1[6-9]/.test(h)), after.join(', '));
    assert.ok(after.includes('Trim size 5.5 × 8.5 in, large print'), after.join(', '));
    await shoot(book, 'large-print-applied');

    // Undo puts the book's own settings back in one step.
    await book.click(`${dialog} button:text-is("Done")`);
    await book.keyboard.press('Control+z');
    await book.waitForTimeout(700);
    assert.deepEqual((await storedBook(book)).print, before.print);

    await menu(book, 'Publish', 'Large Print Check…');
    await book.waitForSelector(`${dialog} .lp-check`);
    const popup = book.context().waitForEvent('page');
    await book.click(`${dialog} button:text-is("Make a Large Print Copy")`);
    await book.waitForSelector('text=Made a large print copy. It opens in its own window; your original is unchanged.');
    const copyWindow = await popup;
    await copyWindow.waitForFunction(() => document.documentElement.dataset.ready === '1');
    const books = await withBridge(library, async (bridge) => {
      const out = [];
      for (const entry of await bridge.deskCall('ov_store_index', {})) out.push(await bridge.deskCall('ov_store_load_book', { id: entry.id }));
      return out;
    });
    const copy = books.find((b) => b.editionLabel === 'Large Print');
    const original = books.find((b) => b.id === applied.id);
    assert.ok(copy, 'the copy is in the library');
    assert.notEqual(copy.id, original.id);
    assert.match(copy.subtitle, /Large Print Edition$/);
    assert.equal(copy.print.trim, 'lp-5.5x8.5');
    assert.equal(copy.isbn, '');
    assert.equal(copy.uuid, undefined);
    assert.deepEqual(original.print, before.print, 'the original is unchanged');
    await copyWindow.close();
    await book.close();
  });

  test('the library’s Duplicate makes a Large Print copy with the large print settings', async () => {
    const index = await withBridge(library, (bridge) => bridge.deskCall('ov_store_index', {}));
    const hafen = index.find((b) => b.title === 'Der Hafen');
    assert.ok(hafen, 'the German book is in the library');
    const tile = `.tile[data-id="${hafen.id}"]`;
    if (!(await library.locator(tile).count())) {
      await library.reload();
      await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    }
    await library.click(`${tile} .tile-menu`);
    await library.click('.popup-menu .menu-label:text-is("Duplicate…")');
    await library.selectOption('dialog .dup-form select >> nth=0', 'Large Print');
    const popup = library.waitForEvent('popup');
    await library.click('dialog .ov-dialog-buttons button:text-is("Duplicate")');
    await popup;
    const books = await withBridge(library, async (bridge) => {
      const out = [];
      for (const entry of await bridge.deskCall('ov_store_index', {})) out.push(await bridge.deskCall('ov_store_load_book', { id: entry.id }));
      return out;
    });
    const copy = books.find((b) => b.title === 'Der Hafen' && b.editionLabel === 'Large Print');
    assert.ok(copy, 'the copy is in the library');
    assert.equal(copy.print.trim, 'lp-5.5x8.5');
    assert.ok(copy.print.leadAdj >= 1);
    assert.equal(copy.opts.align, 'left');
    assert.equal(copy.opts.hyphenate, false);
    const original = books.find((b) => b.id === hafen.id);
    assert.notEqual((original.print || {}).trim, 'lp-5.5x8.5', 'the original keeps its trim');
  });
});
