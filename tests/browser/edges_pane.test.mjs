// The Special Edition pane in a book window on the sample book: switching
// printed edges on gives the default colour and the print preview draws it at
// the fore-edge; a chosen picture is kept, a file that is no picture gets the
// pane's sentence; the kinds show their own pictures; the size note; both
// themes and the accessibility check.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { chooseFiles } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';
import { makePng } from './pngs.mjs';

if (skipReason) console.log('# ' + skipReason);

// An RGB PNG of a horizontal colour ramp.
function rampPng(width, height) {
  return makePng(width, height, (x) => [Math.round((255 * x) / width), 60, 255 - Math.round((255 * x) / width)]);
}

describe('the Special Edition pane', { skip: skipReason || false }, () => {
  let opened;
  let library;
  let book;
  let dir;
  const errors = [];

  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orvelle-edges-'));
    opened = await openLibrary();
    ({ library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    const file = sampleBookFile(opened.server, 'Special Edition');
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    book = await popup;
    book.on('pageerror', (e) => errors.push(e.message));
    await book.setViewportSize({ width: 1400, height: 900 });
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(async () => {
    await opened?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const stored = () => book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')).edges || null);

  // The colour at the fore-edge of a page the print preview shows, halfway
  // down: the right edge of a recto, the left edge of a verso.
  const foreEdge = () =>
    book.evaluate(async () => {
      const img = [...document.querySelectorAll('.print-preview .pp-page img')].find((i) => i.complete && i.naturalWidth > 0);
      if (!img) return null;
      const verso = img.closest('.pp-page').classList.contains('pp-left');
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return [...g.getImageData(verso ? 1 : c.width - 2, Math.round(c.height / 2), 1, 1).data].slice(0, 3);
    });

  test('Publish › Printed Edges… opens the pane; switching edges on prints the default colour on the fore-edge', async () => {
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click('.menu-layer .menu-label:text-is("Printed Edges…")');
    await book.waitForSelector('.special-edition h2:text-is("Special Edition")');
    assert.match(await book.textContent('.special-edition .se-hint'), /^Extras for a print edition you sell as something special\. Print only: ebooks don’t show them\./);
    await book.waitForSelector('.print-preview:not([hidden])');
    await book.check('.special-edition input[type="checkbox"]');
    await book.waitForSelector('.special-edition .se-colour');
    assert.equal(await book.inputValue('.special-edition .se-colour'), '#8a2432');
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).edges?.on === true);
    assert.deepEqual(await stored(), { on: true, color: '#8a2432' });
    await book.waitForFunction(() =>
      [...document.querySelectorAll('.special-edition .se-note')].some((n) =>
        /^Edge picture size for a designer: \d\.\d{3} × \d\.\d{3} in \(\d+ × \d+ px\), for \d+ pages on white paper\.$/.test(n.textContent),
      ),
    );
    // A black-and-white interior: the wine red prints as a dark grey.
    await book.waitForFunction(async () => {
      const img = [...document.querySelectorAll('.print-preview .pp-page img')].find((i) => i.complete && i.naturalWidth > 0);
      return !!img;
    });
    let edge = null;
    for (let i = 0; i < 40 && !(edge && edge[0] < 120); i++) {
      await book.waitForTimeout(250);
      edge = await foreEdge();
    }
    assert.ok(edge && edge[0] < 120 && Math.abs(edge[0] - edge[1]) < 12, 'the preview page has a dark grey fore-edge: ' + edge);
  });

  test('a picture is chosen, a file that is no picture is refused in words; the kinds show their pictures', async () => {
    const bad = path.join(dir, 'notes.txt');
    writeFileSync(bad, 'not a picture at all');
    await chooseFiles(book, bad, () => book.click('.special-edition button:text-is("Choose Picture…")'));
    await book.waitForSelector('.special-edition .se-status:text-is("That picture couldn’t be read. Try a JPEG or PNG.")');

    const good = path.join(dir, 'ramp.png');
    writeFileSync(good, rampPng(300, 400));
    await chooseFiles(book, good, () => book.click('.special-edition button:text-is("Choose Picture…")'));
    await book.waitForSelector('.special-edition button:text-is("Replace Picture…")');
    await book.waitForFunction(() => !!(JSON.parse(localStorage.getItem('vamel-project-v3')).edges || {}).a);
    const edges = await stored();
    assert.match(edges.a, /^data:image\/jpeg;base64,/);
    assert.equal(edges.color, undefined, 'the picture replaces the plain colour');
    await book.waitForSelector('.special-edition select >> nth=0');
    await book.selectOption('.special-edition select >> nth=0', 'dual');
    await book.waitForSelector('.special-edition .se-label:text-is("Fanned the other way")');
    await book.selectOption('.special-edition select >> nth=0', 'series');
    await book.waitForSelector('.special-edition figcaption:text-is("On the shelf (book 1 of 2)")');
    await book.check('.special-edition .se-tb input[type="checkbox"]');
    await book.waitForSelector('.special-edition .se-tb .se-colour');
    await shoot(book, 'special-edition');
    assert.deepEqual(await axeProblems(book, { selector: '.special-edition' }), []);
    await book.focus('.special-edition');
    await book.keyboard.press('Escape');
    await book.waitForSelector('.special-edition', { state: 'detached' });
    assert.deepEqual(errors, []);
  });
});
