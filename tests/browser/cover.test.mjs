// The Print Cover dialog in a book window on the sample book: the Template tab
// shows the cover's facts and the engine's guide picture and follows the
// binding and printer; the Full Cover tab draws the wrap live as the design
// changes (a chosen front picture, the back colour, the blurb), saves the PDF,
// and Done keeps the design in the book. Both themes and the accessibility
// check.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { chooseFiles, saveDownload } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';
import { makePng } from './pngs.mjs';

if (skipReason) console.log('# ' + skipReason);

// An RGB PNG in one colour.
function flatPng(width, height, rgb) {
  return makePng(width, height, () => rgb);
}

describe('the Print Cover dialog', { skip: skipReason || false }, () => {
  let opened;
  let library;
  let book;
  let dir;
  const errors = [];
  const box = 'dialog.cover-dialog';

  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'orvelle-cover-'));
    opened = await openLibrary();
    ({ library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    const file = sampleBookFile(opened.server, 'Cover Book');
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    book = await popup;
    book.on('pageerror', (e) => errors.push(e.message));
    await book.setViewportSize({ width: 1400, height: 1000 });
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(async () => {
    await opened?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The colour of the drawn picture at a fraction of its width and height.
  const colourAt = (selector, fx, fy) =>
    book.evaluate(
      ({ selector, fx, fy }) => {
        const img = document.querySelector(selector);
        if (!img || !img.complete || !img.naturalWidth) return null;
        const c = document.createElement('canvas');
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return [...g.getImageData(Math.round(c.width * fx), Math.round(c.height * fy), 1, 1).data].slice(0, 3);
      },
      { selector, fx, fy },
    );
  const factValue = (label) =>
    book.evaluate(
      ({ box, label }) => {
        const dt = [...document.querySelectorAll(`${box} .cover-facts dt`)].find((d) => d.textContent === label);
        return dt ? dt.nextElementSibling.textContent : null;
      },
      { box, label },
    );

  test('Publish › Print Cover Template… shows the facts and the template, and follows the binding and printer', async () => {
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click('.menu-layer .menu-label:text-is("Print Cover Template…")');
    await book.waitForSelector(`${box}[open] h2:text-is("Print Cover Template")`);
    await book.waitForFunction((box) => document.querySelectorAll(`${box} .cover-facts dt`).length === 6, box);
    assert.match(await factValue('Full cover size'), /^\d+(\.\d+)? × 8\.25 in$/);
    assert.match(await factValue('At 300 dpi'), /^\d+ × 2475 px/);
    await book.waitForFunction((box) => document.querySelector(`${box} .cover-picture`).naturalWidth > 0, box);
    // The bleed of the template is tinted red.
    const bleed = await colourAt(`${box} .cover-picture`, 0.002, 0.5);
    assert.ok(bleed[0] > 240 && bleed[1] < 245 && bleed[1] > 220, 'red-tinted bleed: ' + bleed);

    await book.selectOption(`${box} select[name="binding"]`, 'hardcover');
    await book.waitForFunction((box) => /, with the case$/.test([...document.querySelectorAll(`${box} .cover-facts dd`)][1].textContent), box);
    const papers = await book.$$eval(`${box} select[name="paper"] option`, (o) => o.map((n) => n.value));
    assert.deepEqual(papers, ['white', 'cream', 'premium']);
    // A 5 × 8 in book has no 5 × 8 hardcover: the cover says the trims differ.
    await book.waitForSelector(`${box} .cover-warnings li:has-text("The cover must have the same trim size as the pages inside")`);
    await book.selectOption(`${box} select[name="binding"]`, 'paperback');
    await book.selectOption(`${box} select[name="printer"]`, 'ingram');
    await book.waitForFunction((box) => !document.querySelector(`${box} .cover-barcode input`).disabled, box);
    assert.match(await book.textContent(`${box} .cover-barcode .cover-hint`), /^Outer edge ← → spine\./);
    assert.ok(await book.isDisabled(`${box} select[name="binding"]`));
    await book.selectOption(`${box} select[name="printer"]`, 'kdp');
    await book.waitForFunction((box) => document.querySelector(`${box} .cover-barcode input`).disabled, box);
    await shoot(book, 'cover-template');
    assert.deepEqual(await axeProblems(book, { selector: box }), []);
  });

  test('the Full Cover tab draws the wrap live, saves the PDF, and Done keeps the design', async () => {
    await book.click(`${box} [role="tab"]:text-is("Full Cover")`);
    await book.waitForSelector(`${box} .cover-advice li:text-is("Add your front cover first (Title Info › Ebook Cover tab): the full cover is made around it.")`);
    // The front picture: a green one of our own.
    const green = path.join(dir, 'green.png');
    writeFileSync(green, flatPng(400, 600, [20, 160, 60]));
    await chooseFiles(book, green, () => book.click(`${box} .cover-group[data-group="front"] button:text-is("Choose Picture…")`));
    await book.waitForFunction(async (box) => {
      const img = document.querySelector(`${box} .cover-live`);
      if (!img.complete || !img.naturalWidth) return false;
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      c.getContext('2d').drawImage(img, 0, 0);
      const [r, g] = c.getContext('2d').getImageData(c.width - 3, Math.round(c.height * 0.1), 1, 1).data;
      return g > 140 && r < 60;
    }, box);
    await book.waitForSelector(`${box} .cover-advice li:has-text("Your cover picture is 400 pixels wide.")`);
    // Half the covering size leaves the front's edges white, with the advice; Fill the Front undoes it.
    await book.fill(`${box} .cover-field:has-text("Size (%)") input`, '50');
    await book.waitForSelector(`${box} .cover-advice li:text-is("The front picture doesn’t cover the whole front and its bleed: make it bigger or press Fill the Front, or those edges print white.")`);
    const edge = await colourAt(`${box} .cover-live`, 0.995, 0.5);
    assert.ok(edge[0] > 240 && edge[1] > 240 && edge[2] > 240, 'white beyond the picture: ' + edge);
    await book.click(`${box} .cover-group[data-group="front"] button:text-is("Fill the Front")`);
    await book.waitForSelector(`${box} .cover-advice li:has-text("doesn’t cover the whole front")`, { state: 'detached' });
    // The back colour follows the colour field.
    await book.evaluate((box) => {
      const input = document.querySelector(`${box} .cover-group[data-group="back"] input[type="color"]`);
      input.value = '#c03020';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, box);
    await book.waitForFunction(async (box) => {
      const img = document.querySelector(`${box} .cover-live`);
      if (!img.complete || !img.naturalWidth) return false;
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      c.getContext('2d').drawImage(img, 0, 0);
      const [r, g, b] = c.getContext('2d').getImageData(3, Math.round(c.height * 0.05), 1, 1).data;
      return Math.abs(r - 0xc0) < 4 && Math.abs(g - 0x30) < 4 && Math.abs(b - 0x20) < 4;
    }, box);
    // A blurb too long for its box is cut, with the advice.
    await book.fill(`${box} .cover-field:has-text("Blurb") textarea`, 'A long story told at length. '.repeat(200));
    await book.waitForSelector(`${box} .cover-advice li:text-is("The back cover text doesn’t all fit in its box. Shorten it, make it smaller, or make the box bigger.")`);
    await book.fill(`${box} .cover-field:has-text("Blurb") textarea`, 'When **Nell** inherits a lighthouse, she finds a _recipe_ book.\n\nA warm novel about bread and the sea.');
    await book.waitForSelector(`${box} .cover-advice li:has-text("doesn’t all fit")`, { state: 'detached' });
    // The text box moves with the arrow keys (0.05 in a press).
    await book.waitForSelector(`${box} .cover-box:not([hidden])`);
    await book.focus(`${box} .cover-box`);
    await book.keyboard.press('ArrowRight');
    await book.keyboard.press('ArrowRight');
    await book.keyboard.press('Shift+ArrowUp');
    await shoot(book, 'cover-full');
    assert.deepEqual(await axeProblems(book, { selector: box }), []);

    // Save Cover PDF…: a PDF whose page is the whole wrap.
    const target = path.join(dir, 'wrap.pdf');
    const named = await saveDownload(book, target, () => book.click(`${box} button:text-is("Save Cover PDF…")`));
    assert.match(named, / cover .*\.pdf$/);
    await book.waitForSelector(`${box} .cover-status:has-text("Saved ${named}")`);
    assert.ok(existsSync(target));
    assert.equal(readFileSync(target).subarray(0, 5).toString(), '%PDF-');

    await book.click(`${box} .ov-dialog-buttons button:text-is("Done")`);
    await book.waitForSelector(box, { state: 'detached' });
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).coverCreator?.bg === '#c03020');
    const stored = await book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')));
    assert.equal(stored.coverCreator.frontMode, 'own');
    assert.match(stored.coverCreator.frontImg, /^data:image\/png;base64,/);
    assert.match(stored.coverCreator.blurb, /^When \*\*Nell\*\*/);
    assert.equal(stored.print.coverPrinter, 'kdp');
    // The automatic box of a 5 × 8 in back starts 0.375 in from the back's trim edge.
    assert.equal(stored.coverCreator.box.x, 0.475);
    assert.equal(stored.coverCreator.box.y, 0.575);
    assert.deepEqual(errors, []);
  });

  test('Cancel leaves the book as it was', async () => {
    await book.click('.menu-bar .menu-title:text-is("Publish")');
    await book.click('.menu-layer .menu-label:text-is("Print Cover Template…")');
    await book.waitForSelector(`${box}[open]`);
    await book.selectOption(`${box} select[name="printer"]`, 'ingram');
    await book.keyboard.press('Escape');
    await book.waitForSelector(box, { state: 'detached' });
    const stored = await book.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3')));
    assert.equal(stored.print.coverPrinter, 'kdp');
    assert.deepEqual(errors, []);
  });
});
