// The Print Settings panel in a browser against `orvelle serve`: opened from
// Publish, margins typed and stepped with the engine's messages, a trim
// chosen, the unit switched, the settings reaching the stored book, Undo
// putting them back and Escape closing the panel.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { closeTitleInfo } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('print settings in the browser', { skip: skipReason || false }, () => {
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
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const status = () => book.textContent('.print-settings .ps-status');
  const field = (key) => book.inputValue(`.ps-margin[data-margin="${key}"] input`);
  // The stored book once it satisfies `ok` (the local save follows a change
  // within a moment).
  const storedWhen = async (ok) => {
    const id = await book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')).id);
    let saved = null;
    for (let i = 0; i < 40; i++) {
      saved = await withBridge(book, (bridge, id) => bridge.deskCall('ov_store_load_book', { id }), id);
      if (saved.print && ok(saved.print)) return saved;
      await book.waitForTimeout(250);
    }
    assert.fail('the stored book never took the settings: ' + JSON.stringify(saved.print));
  };

  test('margins, trim and unit change through the panel and reach the stored book', async () => {
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click('.menu-layer .menu-label:text-is("Print Settings…")');
    await book.waitForSelector('.print-settings .ps-trim[aria-pressed="true"]');
    assert.equal(await book.getAttribute('.ps-trim[aria-pressed="true"]', 'data-trim'), '5x8');
    assert.equal(await field('inside'), '0.875');
    assert.equal(await field('outside'), '');

    // Too small a margin is raised to the least one, with the reason.
    await book.fill('.ps-margin[data-margin="inside"] input', '0.2');
    await book.press('.ps-margin[data-margin="inside"] input', 'Enter');
    await book.waitForFunction(() => document.querySelector('.ps-margin[data-margin="inside"] input').value === '0.375');
    assert.equal(
      await status(),
      'The inside margin can’t be less than 0.375 in: KDP and IngramSpark need at least that, so it’s set to that.',
    );
    await book.fill('.ps-margin[data-margin="top"] input', '2');
    await book.press('.ps-margin[data-margin="top"] input', 'Enter');
    await book.waitForFunction(() => document.querySelector('.ps-margin[data-margin="top"] input').value === '1.5');
    assert.equal(await status(), 'The top margin can be at most 1.5 in, so it’s set to that.');
    // ▴ steps the automatic outside margin by an eighth of an inch.
    await book.click('.ps-margin[data-margin="outside"] button[aria-label="Outside Margin up"]');
    await book.waitForFunction(() => document.querySelector('.ps-margin[data-margin="outside"] input').value !== '');
    assert.equal(await field('outside'), '0.625');
    await storedWhen((p) => p.inside === 0.375 && p.top === 1.5 && p.outside === 0.625);

    // A new trim makes the margins automatic again and says what it did.
    await book.click('.ps-trim[data-trim="6x9"]');
    await book.waitForFunction(() => document.querySelector('.ps-trim[aria-pressed="true"]').dataset.trim === '6x9');
    assert.match(await status(), /^6 × 9 in: text [\d.]+ pt.*; your margin and text adjustments were reset to suit it\. Text Adjustments changes it\.$/);
    assert.equal(await field('outside'), '');
    assert.equal(await field('inside'), '0.875');

    // Millimetres: the fields and the bleed choices follow.
    await book.click('.ps-unit-choice:text-is("Millimetres")');
    await book.waitForFunction(() => document.querySelector('.ps-margin[data-margin="inside"] input').value === '22.2');
    assert.match(await book.textContent('.ps-margin-hint'), /13 mm/);
    await storedWhen((p) => p.trim === '6x9' && p.units === 'mm' && !('inside' in p) && !('top' in p));

    // A custom bleed of 13 mm is refused in the author's unit.
    await book.click('details[data-section="bleed"] summary');
    await book.selectOption('select[data-key="bleedRegion"]', 'custom');
    await book.waitForSelector('.ps-bleed-size');
    await book.fill('.ps-bleed-size', '13');
    await book.press('.ps-bleed-size', 'Enter');
    await book.waitForFunction(() => document.querySelector('.ps-status').textContent !== '');
    assert.equal(await status(), 'A bleed between 0.3 mm and 12.7 mm, please.');
    await book.fill('.ps-bleed-size', '3,5');
    await book.press('.ps-bleed-size', 'Enter');
    await book.waitForFunction(() => document.querySelector('.ps-status').textContent === '');
    // The preview's layout found no full-bleed content.
    await book.waitForFunction(
      () => document.querySelector('details[data-section="bleed"] .ps-summary').textContent === 'Full bleed not used in this book',
    );
    await book.selectOption('select[data-key="bleed"]', 'always');
    await book.waitForFunction(() => /^Bleed included/.test(document.querySelector('details[data-section="bleed"] .ps-summary').textContent));
    assert.equal(await book.textContent('details[data-section="bleed"] .ps-summary'), 'Bleed included: 3.5 mm, outside edges');
    await storedWhen((p) => Math.abs(p.bleedSize - 3.5 / 25.4) < 1e-9 && p.bleedCustom === true && p.bleed === 'always');
  });

  test('Undo puts the settings back into the open panel, and Escape closes it', async () => {
    await book.click('.ps-unit-choice:text-is("Inches")');
    await book.waitForFunction(() => document.querySelector('.ps-margin[data-margin="inside"] input').value === '0.875');
    await book.keyboard.press('Control+z');
    await book.waitForFunction(() => document.querySelector('.ps-margin[data-margin="inside"] input').value === '22.2');
    assert.equal(await book.getAttribute('.ps-unit-choice:text-is("Millimetres")', 'aria-pressed'), 'true');
    await book.focus('.print-settings .ps-done');
    await book.keyboard.press('Escape');
    await book.waitForSelector('.print-settings', { state: 'detached' });
    assert.deepEqual(errors, [], 'the page ran without errors');
  });
});
