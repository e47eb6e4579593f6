// Check Before Publishing, the store listing with the Amazon fetch, and the
// publishing sheet, in a book window against `orvelle serve`. There is no
// network here: the two fetch commands are answered by the test with a saved
// store page and a picture, and everything after them (reading the page,
// the ticks, bringing details in) is the app's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { SOURCE, launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { closeTitleInfo } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const STORE_PAGE = readFileSync(path.join(SOURCE, 'tests/publish/fixtures/amazon/com_series.html'), 'utf8');
// A 60 × 90 PNG.
const COVER = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAADwAAABaCAIAAABrM6JiAAABPUlEQVR42tXCaToQAABF0bucZiUSCVGkSYPC1aQ0mTULlf9v0dbxznc4Y+py1tTlnKnLeVOXC6YuF01dLpm6DJi6XDZ1uWLqMmjqctXUZcjUZdjU5Zqpy4ipy3VTl1FTlzFTlxumLuOmLjdNXSZMXSZNXaZMXW6ZukybusyYutw2dblj6jJr6jJn6nLX1GXe1OWeqct9U5cHpi4PTV0embosmLo8NnV5Yury1NTlmanLoqnLc1OXF6YuS6Yuy6YuK6Yumrqsmrq8NHV5Zery2tTljanLW1OXNVOXd6Yu701d1k1dPpi6fDR1+WTq8tnU5Yupy4apy6apy5apy7apy46py66py56py76py1dTl2+mLt9NXX6Yuvw0dfll6vLb1OXA1OWPqcuhqcuRqcuxqctfU5d/pi7/TV1OTN1TkOfrdIZ6KGIAAAAASUVORK5CYII=',
  'base64',
);

describe('publishing checklist, store listing and sheet', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let book;
  const errors = [];
  const fetched = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    const context = await browser.newContext();
    await context.route('**/ov/ov_fetch_listing', async (route) => {
      fetched.push(JSON.parse(route.request().postData()));
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(STORE_PAGE) });
    });
    await context.route('**/ov/ov_fetch_image', (route) =>
      route.fulfill({ status: 200, headers: { 'content-type': 'image/png', 'x-orvelle-reply': 'bytes' }, body: COVER }),
    );
    const library = await context.newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    book = await popup;
    await closeTitleInfo(book);
    book.on('pageerror', (e) => errors.push(e.message));
    await book.waitForSelector('.editor-surface[contenteditable="true"]');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const menu = async (label) => {
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click(`.menu-layer .menu-label:text-is("${label}")`);
  };
  const quickCopy = () => book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')));
  // The stored book once it satisfies `ok` (the local save follows a change
  // within a moment).
  const storedWhen = async (ok) => {
    const { id } = await quickCopy();
    let saved = null;
    for (let i = 0; i < 40; i++) {
      saved = await withBridge(book, (bridge, id) => bridge.deskCall('ov_store_load_book', { id }), id);
      if (ok(saved)) return saved;
      await book.waitForTimeout(250);
    }
    assert.fail('the stored book never took the change: ' + JSON.stringify({ pubStatus: saved.pubStatus, title: saved.title }));
  };

  test('the checklist lists what a new book lacks and jumps to the empty chapter', async () => {
    await book.click('.side-row[data-index="0"]');
    await book.waitForSelector('.side-row.selected[data-index="0"]');
    await menu('Check Before Publishing…');
    await book.waitForSelector('.pub-check-dialog .pub-check li');
    assert.equal(await book.textContent('.pub-check-headline'), '3 things to look at before you upload:');
    assert.deepEqual(await book.$$eval('.pub-check .pub-check-text', (n) => n.map((x) => x.textContent)), [
      'There’s no cover yet. Stores need one for the ebook.',
      '“Chapter 1” is empty.',
      'No store description written yet (the text readers see on the store page).',
    ]);
    await shoot(book, 'publish-checklist');
    assert.deepEqual(await axeProblems(book, { selector: '.pub-check-dialog' }), []);
    // The first fix button has the focus; Tab reaches the next one.
    assert.equal(await book.evaluate(() => document.activeElement.textContent), 'Add Cover');
    await book.keyboard.press('Tab');
    assert.equal(await book.evaluate(() => document.activeElement.textContent), 'Open');
    await book.keyboard.press('Enter');
    await book.waitForSelector('.pub-check-dialog', { state: 'detached' });
    await book.waitForSelector('.side-row.selected[data-index="3"]');
  });

  test('the store listing takes keywords and fills the book from a fetched store page', async () => {
    await menu('Store Listing (Description, Keywords)…');
    await book.waitForSelector('.pub-listing-dialog');
    await book.fill('#pub-kw-0', 'k'.repeat(51));
    assert.equal(await book.textContent('#pub-kw-0 + .pub-kw-count'), '51/50');
    assert.equal(await book.getAttribute('#pub-kw-0 + .pub-kw-count', 'class'), 'pub-kw-count over');
    assert.equal(await book.inputValue('#pub-kw-0'), 'k'.repeat(51));

    // A pasted link that isn't Amazon's gets the box's own sentence.
    await book.fill('.pub-fetch-asin', 'https://www.goodreads.com/book/show/1');
    await book.click('.pub-fetch-go');
    await book.waitForSelector('.pub-fetch-result .pub-warning');
    assert.equal(
      await book.textContent('.pub-fetch-result .pub-warning'),
      'Type the book’s ASIN (10 letters and numbers) or paste its Amazon link.',
    );
    assert.equal(fetched.length, 0);

    await book.fill('.pub-fetch-asin', ' b0d1qz8z2y ');
    await book.click('.pub-fetch-go');
    await book.waitForSelector('.pub-found tr[data-row="title"]');
    assert.deepEqual(fetched, [{ asin: 'B0D1QZ8Z2Y', store: 'com' }]);
    const ticked = await book.$$eval('.pub-found tbody tr', (rows) =>
      Object.fromEntries(rows.map((r) => [r.dataset.row, r.querySelector('input').checked])),
    );
    assert.equal(ticked.title, true);
    assert.equal(ticked.seriesName, true);
    assert.equal(ticked.description, true);
    assert.equal(ticked.categories, true);
    assert.equal(ticked.cover, true);
    assert.match(await book.textContent('.pub-found tr[data-row="title"] .pub-found-amazon'), /^Night Tide$/);
    assert.match(await book.textContent('.pub-fetch-result'), /Also on the listing: published June 1, 2024 · 312 pages\./);
    await book.uncheck('#pub-found-publisher');
    await shoot(book, 'publish-listing-fetched');
    assert.deepEqual(await axeProblems(book, { selector: '.pub-listing-dialog' }), []);

    await book.click('.pub-bring-in');
    await book.waitForFunction(() => /^Brought in \d+ details from Amazon\.$/.test(document.querySelector('p.message').textContent));
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).title === 'Night Tide');
    const saved = await quickCopy();
    assert.equal(saved.subtitle, 'A Harbour Mystery');
    assert.equal(saved.seriesName, 'Harbour Lights');
    assert.equal(saved.seriesNumber, '2.5');
    assert.equal(saved.author, 'Jane Roe');
    assert.deepEqual(saved.authorParts, { first: 'Jane', middle: '', last: 'Roe' });
    assert.equal(saved.publisher || '', '');
    assert.equal(saved.storeIds.kindle.id, 'B0D1QZ8Z2Y');
    assert.equal(saved.listing.ebookPrice, 4.99);
    assert.deepEqual(saved.listing.categories, ['Cozy Culinary Mysteries', 'Women Sleuths', 'Small Town Mysteries']);
    assert.equal(saved.listing.keywords[0], 'k'.repeat(51));
    assert.match(saved.cover, /^data:image\/jpeg;base64,/);
    assert.match(saved.listing.description, /^A storm, a lighthouse/);
    // The editor shows what came in.
    assert.equal(await book.inputValue('#pub-cat-1'), 'Women Sleuths');
    await book.click('.pub-listing-dialog .ov-dialog-buttons button:text-is("Done")');
    await book.waitForSelector('.pub-listing-dialog', { state: 'detached' });
  });

  test('the publishing sheet lists the store’s answers and keeps the status', async () => {
    await menu('Publishing Details (KDP)…');
    await book.waitForSelector('.pub-sheet-dialog .pub-sheet-section');
    assert.match(await book.textContent('dd[data-label="Book Title"]'), /Night Tide/);
    assert.match(await book.textContent('dd[data-label="Keyword 1"]'), /51\/50/);
    assert.match(await book.textContent('dd[data-label="Release option"]'), /I’m ready to release my book now/);

    // Cancelling the release date leaves the book a draft.
    await book.selectOption('dd[data-label="Status"] select', 'preorder');
    await book.waitForSelector('.pub-preorder-dialog');
    await book.click('.pub-preorder-dialog .ov-dialog-buttons button:text-is("Cancel")');
    await book.waitForSelector('.pub-preorder-dialog', { state: 'detached' });
    await book.waitForFunction(() => document.querySelector('dd[data-label="Status"] select').value === 'draft');
    assert.equal((await storedWhen(() => true)).pubStatus, undefined);

    await book.selectOption('dd[data-label="Status"] select', 'preorder');
    await book.waitForSelector('.pub-preorder-dialog');
    await book.fill('#pub-preorder-date', '2031-03-03');
    await book.click('.pub-preorder-dialog [data-name="set"]');
    await book.waitForSelector('dd[data-label="Release date"] input');
    assert.match(await book.textContent('dd[data-label="Release option"]'), /Make it available for pre-order: Monday, 3 March 2031/);
    assert.match(await book.textContent('p.message'), /^“Night Tide” is on pre-order for /);
    const saved = await storedWhen((b) => b.pubStatus === 'preorder');
    assert.equal(saved.releaseDate, '2031-03-03');
    await shoot(book, 'publish-sheet');
    assert.deepEqual(await axeProblems(book, { selector: '.pub-sheet-dialog' }), []);

    // Another store shows the generic sheet with the same texts.
    await book.selectOption('#pub-sheet-store', 'kobo');
    await book.waitForSelector('dd[data-label="Keywords"]');
    assert.match(await book.textContent('dd[data-label="Categories"]'), /Cozy Culinary Mysteries; Women Sleuths; Small Town Mysteries/);
    await shoot(book, 'publish-sheet-kobo');
    await book.click('.pub-sheet-dialog .ov-dialog-buttons button:text-is("Done")');
    await book.waitForSelector('.pub-sheet-dialog', { state: 'detached' });
  });

  test('the release plan warns of a week over the weekly limit', async () => {
    // Three more ebooks on pre-order in the same week as this one.
    await withBridge(book, async (bridge) => {
      for (const [id, title] of [['rp1', 'Gull Bay'], ['rp2', 'Storm Light'], ['rp3', 'Low Water']])
        await bridge.deskCall('ov_store_put_book', {
          book: { id, title, pubStatus: 'preorder', releaseDate: '2031-03-04', elements: [] },
        });
    });
    await menu('Release Plan…');
    await book.waitForSelector('.pub-plan-dialog .pub-plan-week');
    assert.equal(await book.inputValue('#pub-plan-limit'), '2');
    const week = '.pub-plan-week.over';
    assert.match(await book.textContent(`${week} .pub-section-title`), /^Week of Mon, 3 Mar 4 ebooks, 0 prints$/);
    assert.equal(await book.textContent(`${week} .pub-warning`), 'More than KDP takes in one week (2 of each kind): 4 ebooks.');
    assert.match(await book.textContent(`${week} .pub-plan-books`), /Night Tide · ebook · Jane Roe · out Mon, 3 Mar · final file by Fri, 28 Feb/);
    await shoot(book, 'publish-release-plan');
    assert.deepEqual(await axeProblems(book, { selector: '.pub-plan-dialog' }), []);
    // A higher limit is kept and the week is no longer over.
    await book.fill('#pub-plan-limit', '4');
    await book.press('#pub-plan-limit', 'Tab');
    await book.waitForSelector('.pub-plan-week.over', { state: 'detached' });
    assert.equal(await book.evaluate(() => localStorage.getItem('orvelle-week-limit')), '4');
    await book.click('.pub-plan-dialog .ov-dialog-buttons button:text-is("Done")');
    await book.waitForSelector('.pub-plan-dialog', { state: 'detached' });
    assert.deepEqual(errors, []);
  });
});
