import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import {
  LAYING_OUT_FIRST,
  PREVIEW_DELAY,
  createPrintPreview,
  elementStep,
  elementAt,
  fitScale,
  infoParts,
  layoutView,
  pickSpread,
  placeOf,
  spreadCount,
  spreadOf,
  spreadPages,
} from '../../../page/print/preview.js';
import { fakeTimers, settle } from './fake_env.mjs';

// 12 pages: a title page, a blank, contents, a blank, then chapters opening
// on pages 4, 7 and 10; roman numbers before the first chapter.
const LAYOUT = {
  key: 'k1',
  pages: 12,
  W: 360,
  H: 576,
  trimText: '5 × 8 in',
  labels: ['i', 'ii', 'iii', 'iv', '1', '2', '3', '4', '5', '6', '7', '8'],
  elements: [
    { id: 'tp', title: 'Title Page', start: 0 },
    { id: 'toc', title: 'Contents', start: 2 },
    { id: 'c1', title: 'Chapter 1', start: 4 },
    { id: 'c2', title: 'Chapter 2', start: 7 },
    { id: 'c3', title: 'Chapter 3', start: 10 },
  ],
  missing: [],
  warnings: [],
};

// The same layout as ov_print_layout answers it.
const engineShape = (l) => ({
  key: l.key,
  pageCount: l.pages,
  pages: l.labels.map((label, i) => ({ label, el: 0, blank: false, first: l.elements.some((e) => e.start === i) })),
  labels: {},
  trim: { w: 5, h: 8, text: l.trimText },
  W: l.W,
  H: l.H,
  needsBleed: false,
  elements: l.elements.map((e) => ({ id: e.id, title: e.title, startPage: e.start, label: l.labels[e.start] })),
  missing: [],
  warnings: l.warnings,
});

test('the engine’s layout summary reads as the stage needs it', () => {
  assert.deepEqual(layoutView(engineShape(LAYOUT)), { ...LAYOUT, needsBleed: false });
  // An element the engine could not place has no opening page to jump to.
  const odd = engineShape(LAYOUT);
  odd.elements.push({ id: 'x', title: 'Lost', startPage: -1 });
  assert.deepEqual(layoutView(odd).elements.map((e) => e.id), ['tp', 'toc', 'c1', 'c2', 'c3']);
});

test('spreads pair a left and a right page, the first page alone', () => {
  assert.deepEqual(spreadPages(0, 12), [-1, 0]);
  assert.deepEqual(spreadPages(1, 12), [1, 2]);
  assert.deepEqual(spreadPages(6, 12), [11, -1]);
  assert.deepEqual(spreadPages(5, 11), [9, 10]);
  for (const [pages, spreads] of [
    [0, 0],
    [1, 1],
    [2, 2],
    [11, 6],
    [12, 7],
  ])
    assert.equal(spreadCount(pages), spreads, `${pages} pages`);
  for (const [page, spread] of [
    [0, 0],
    [1, 1],
    [2, 1],
    [3, 2],
    [11, 6],
  ])
    assert.equal(spreadOf(page), spread, `page ${page}`);
  assert.equal(elementAt(LAYOUT.elements, 3), 1);
  assert.equal(elementAt(LAYOUT.elements, 9), 3);
  assert.equal(elementAt([], 3), -1);
});

test('the information line names the element, the labels, the total and the pages before page 1', () => {
  assert.deepEqual(infoParts(LAYOUT, 0), [{ bold: 'Title Page' }, ' · Page i · 12 pages in all, 4 of them before page 1 · 5 × 8 in']);
  // A spread across two elements is named after its right-hand page.
  assert.deepEqual(infoParts(LAYOUT, 2), [{ bold: 'Chapter 1' }, ' · Pages iv and 1 · 12 pages in all, 4 of them before page 1 · 5 × 8 in']);
  const arabic = { ...LAYOUT, labels: LAYOUT.labels.map((_, i) => String(i + 1)) };
  assert.equal(infoParts(arabic, 6)[1], ' · Page 12 · 12 pages in all · 5 × 8 in');
});

test('the spread after a new layout keeps the place, jumps when asked and opens a restyled element', () => {
  // Chapter 2's third page was showing; chapter 2 now starts later.
  const place = placeOf(LAYOUT, 5); // pages 9 and 10: page 9 is chapter 2's third
  assert.deepEqual(place, { id: 'c2', offset: 2 });
  const later = {
    ...LAYOUT,
    pages: 14,
    elements: [
      { id: 'tp', start: 0 },
      { id: 'toc', start: 2 },
      { id: 'c1', start: 4 },
      { id: 'c2', start: 8 },
      { id: 'c3', start: 11 },
    ],
  };
  for (const [why, options, spread] of [
    ['same offset within the element', { place }, spreadOf(10)],
    ['an offset past the element stops at its last page', { place: { id: 'c1', offset: 6 } }, spreadOf(7)],
    ['a jump to the selected element', { place, jumpId: 'c3' }, spreadOf(11)],
    ['a jump to an element that does not print keeps the place', { place, jumpId: 'gone' }, spreadOf(10)],
    ['a style change opens the remembered element', { place, styleJump: true, jumpId: 'c3' }, spreadOf(8)],
    ['an element that no longer prints keeps the spread number', { place: { id: 'gone', offset: 0 }, spread: 3 }, 3],
    ['beyond the end is the last spread', { spread: 40 }, spreadCount(14) - 1],
  ])
    assert.equal(pickSpread(later, options), spread, why);
  assert.equal(pickSpread({ ...LAYOUT, pages: 0, elements: [] }, { place }), 0);
});

test('element steps go to the next opening after the right page and the last before the left', () => {
  assert.equal(elementStep(LAYOUT, 0, 1), spreadOf(2));
  assert.equal(elementStep(LAYOUT, 2, 1), spreadOf(7)); // pages 3 and 4: chapter 1 opens on 4
  assert.equal(elementStep(LAYOUT, 4, -1), spreadOf(4)); // pages 7 and 8: back to chapter 1
  assert.equal(elementStep(LAYOUT, 2, -1), spreadOf(2));
  assert.equal(elementStep(LAYOUT, 0, -1), 0);
  assert.equal(elementStep(LAYOUT, 6, 1), 6);
});

test('a spread fits the stage, never smaller than the least stage', () => {
  assert.equal(fitScale({ W: 360, H: 576 }, 780, 2000), 1);
  assert.equal(fitScale({ W: 360, H: 576 }, 2000, 736), 1);
  assert.equal(fitScale({ W: 100, H: 100 }, 0, 0), 1);
});

// A stage over a fake engine whose layouts are answered by hand.
function stage({ layouts = [LAYOUT], selected = 'c1' } = {}) {
  const dom = new JSDOM('<!DOCTYPE html><head></head><body><div id="root"></div></body>');
  const doc = dom.window.document;
  const timers = fakeTimers();
  const calls = [];
  const queue = [...layouts];
  const answers = [];
  const t = {
    dom,
    doc,
    timers,
    calls,
    laidOut: [],
    failures: [],
    selected,
    // Layout requests wait until released, so tests can overlap them.
    hold: false,
    release() {
      while (answers.length) answers.shift()();
    },
  };
  const engine = {
    ov_print_prefs: () => ({ geometry: { trim: { w: 5, h: 8 } } }),
    ov_print_layout: () =>
      new Promise((resolve, reject) => {
        const next = queue.length > 1 ? queue.shift() : queue[0];
        const answer = () => (next instanceof Error ? reject(next) : resolve(engineShape(next)));
        if (t.hold) answers.push(answer);
        else answer();
      }),
    ov_print_page: ({ index }) => new Uint8Array([index]).buffer,
  };
  t.preview = createPrintPreview(doc.getElementById('root'), {
    doc,
    timers,
    call: async (name, args) => {
      calls.push({ name, args });
      if (!engine[name]) throw new Error('Orvelle doesn’t know the command “' + name + '”.');
      return engine[name](args);
    },
    book: () => ({ id: 'b', elements: [] }),
    selectedId: () => t.selected,
    laidOut: (l) => t.laidOut.push(l),
    failed: (m) => t.failures.push(m),
    pageUrl: (bytes) => 'page:' + new Uint8Array(bytes)[0],
  });
  t.$ = (s) => doc.querySelector(s);
  t.$$ = (s) => [...doc.querySelectorAll(s)];
  t.click = (node) => node.dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true }));
  t.pages = () => t.$$('.pp-stage .pp-page img').map((i) => i.getAttribute('src'));
  return t;
}

test('showing lays the book out after the quiet spell and opens at the selected element', async () => {
  const t = stage();
  t.preview.show();
  assert.equal(t.calls.filter((c) => c.name === 'ov_print_layout').length, 0, 'nothing before the timer');
  t.hold = true;
  await t.timers.advance(PREVIEW_DELAY);
  assert.equal(t.$('.pp-message').textContent, LAYING_OUT_FIRST);
  assert.equal(t.$$('.pp-empty .pp-page').length, 2, 'two empty pages the size of the trim');
  t.release();
  await settle();
  assert.equal(t.preview.spread, spreadOf(4));
  assert.deepEqual(t.pages(), ['page:3', 'page:4']);
  assert.equal(t.$('.pp-info').textContent, 'Chapter 1 · Pages iv and 1 · 12 pages in all, 4 of them before page 1 · 5 × 8 in');
  assert.equal(t.$('.pp-info b').textContent, 'Chapter 1');
  assert.deepEqual(
    t.$$('.pp-elements option').map((o) => o.textContent),
    LAYOUT.elements.map((e) => e.title),
  );
  assert.equal(t.laidOut.length, 1);

  // Next and previous stop at the ends; the slider scrubs.
  t.click(t.$('.pp-prev'));
  t.click(t.$('.pp-prev'));
  await settle();
  assert.equal(t.preview.spread, 0);
  assert.equal(t.$('.pp-prev').disabled, true);
  assert.deepEqual(t.pages(), ['page:0']);
  const slider = t.$('.pp-slider');
  slider.value = '6';
  slider.dispatchEvent(new t.dom.window.Event('input'));
  await settle();
  assert.equal(t.$('.pp-next').disabled, true);
  assert.deepEqual(t.pages(), ['page:11']);
  // Choosing an element in the list opens it.
  const list = t.$('.pp-elements');
  list.value = '3';
  list.dispatchEvent(new t.dom.window.Event('change'));
  await settle();
  assert.equal(t.preview.spread, spreadOf(7));
  t.preview.showElement('c3');
  await settle();
  assert.equal(t.preview.spread, spreadOf(10));
});

test('changes close together make one layout, and an answer overtaken by a newer job is dropped', async () => {
  const shorter = { ...LAYOUT, key: 'k2', pages: 5, elements: LAYOUT.elements.slice(0, 3), labels: LAYOUT.labels.slice(0, 5) };
  const t = stage({ layouts: [LAYOUT, shorter] });
  t.preview.show();
  t.preview.schedule();
  await t.timers.advance(PREVIEW_DELAY - 100);
  t.preview.schedule();
  await t.timers.advance(PREVIEW_DELAY - 100);
  assert.equal(t.calls.filter((c) => c.name === 'ov_print_layout').length, 0, 'each change restarts the timer');
  t.hold = true;
  await t.timers.advance(100);
  // A second job starts before the first answers: the first answer (the
  // longer book) must not reach the stage after the newer one.
  const second = t.preview.render();
  await settle();
  t.release();
  await second;
  await settle();
  assert.equal(t.laidOut.length, 1);
  assert.equal(t.preview.layout.key, 'k2');
  assert.match(t.$('.pp-info').textContent, / · 5 pages in all,/);
});

test('a failed layout says why, and the next layout shows pages again', async () => {
  const t = stage({ layouts: [new Error('The font “x” is missing.'), LAYOUT] });
  t.preview.show();
  await t.timers.advance(PREVIEW_DELAY);
  await settle();
  assert.equal(t.$('.pp-message').textContent, 'The print preview couldn’t be built. The font “x” is missing.');
  assert.deepEqual(t.failures, ['The font “x” is missing.']);
  assert.equal(t.$('.pp-controls').hidden, true);
  t.preview.schedule();
  await t.timers.advance(PREVIEW_DELAY);
  await settle();
  assert.equal(t.$('.pp-message'), null);
  assert.deepEqual(t.pages(), ['page:0']);
  assert.equal(t.$('.pp-controls').hidden, false);
});

test('clicking the spread opens the proof view, Escape and its button close it', async () => {
  const t = stage();
  t.preview.show();
  await t.timers.advance(PREVIEW_DELAY);
  await settle();
  t.click(t.$('.pp-stage .pp-page'));
  await settle();
  assert.equal(t.$('.print-proof .pp-back').textContent, 'Back to the Book (Esc)');
  assert.deepEqual(
    t.$$('.print-proof img').map((i) => i.getAttribute('src')),
    ['page:3', 'page:4'],
  );
  t.doc.dispatchEvent(new t.dom.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(t.$('.print-proof'), null);
  t.click(t.$('.pp-stage .pp-page'));
  t.click(t.$('.print-proof .pp-back'));
  assert.equal(t.$('.print-proof'), null);
});

test('a hidden preview lays nothing out', async () => {
  const t = stage();
  t.preview.schedule(true);
  await t.timers.advance(PREVIEW_DELAY * 4);
  assert.equal(t.calls.length, 0);
  t.preview.show();
  t.preview.hide();
  await t.timers.advance(PREVIEW_DELAY * 4);
  assert.equal(t.calls.filter((c) => c.name === 'ov_print_layout').length, 0);
});

test('what the layout warns of shows above the pages until a layout without it', async () => {
  const coarse = '“Map” (element 3) is printed at 60 ppi: print needs 300 ppi for a sharp picture.';
  const t = stage({ layouts: [{ ...LAYOUT, warnings: [coarse] }, LAYOUT] });
  t.preview.show();
  await t.timers.advance(PREVIEW_DELAY);
  assert.deepEqual(t.$$('.pp-warnings .pp-warning').map((p) => p.textContent), [coarse]);
  t.preview.schedule();
  await t.timers.advance(PREVIEW_DELAY);
  assert.equal(t.$$('.pp-warnings .pp-warning').length, 0);
});
