import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import {
  bleedFieldText,
  bleedRegion,
  bleedTexts,
  fmtLen,
  hfPresetOf,
  hfSpread,
  marginFieldText,
  aimTarget,
  marginHint,
  mountPrintSettings,
  pageCountParts,
  sectionSummaries,
  showsMoreTrims,
  trimGroups,
  trimText,
} from '../../../page/book/print_settings.js';
import { settle } from './fake_env.mjs';

const table = (name) => JSON.parse(readFileSync(new URL('../../../data/' + name, import.meta.url), 'utf8'));
const PRINT = table('print.json');
const TRIMS = table('trims.json');
const trimRecords = TRIMS.TRIMS.flatMap((g) =>
  g.rows.map((r) => ({ id: r.id, w: r.w, h: r.h, label: r.label || `${r.w} × ${r.h} in`, large: r.id.startsWith('lp-') })),
);
const geometry = (over = {}) => ({
  trim: trimRecords[0],
  margins: { top: 0.7, bottom: 0.7, inside: 0.875, outside: 0.5 },
  fontSize: 11,
  leading: 14,
  summary: '11 pt text on 14 pt lines',
  ...over,
});

test('lengths, trims and margin fields read in the display unit', () => {
  assert.equal(fmtLen(0.5, true), '12.7 mm');
  assert.equal(fmtLen(0.125, false), '0.125 in');
  assert.equal(fmtLen(0.1234, false), '0.123 in');
  assert.equal(fmtLen(1, false), '1 in');
  const a5 = trimRecords.find((t) => t.id === 'a5');
  assert.equal(trimText(a5, false), '148 × 210 mm (A5)');
  assert.equal(trimText(trimRecords[0], true), '127 × 203 mm');
  assert.equal(trimText(trimRecords[0], false), '5 × 8 in');

  const g = geometry();
  // The inside margin shows always, the others only once set.
  for (const [settings, key, want] of [
    [{}, 'inside', '0.875'],
    [{ units: 'mm' }, 'inside', '22.2'],
    [{}, 'outside', ''],
    [{ top: 0.6 }, 'top', '0.6'],
    [{ top: 0.6, units: 'mm' }, 'top', '15.2'],
    [{ inside: 0.4 }, 'inside', '0.4'],
  ])
    assert.equal(marginFieldText(settings, g, key), want, `${key} of ${JSON.stringify(settings)}`);
  assert.match(marginHint(true), /can’t go below 13 mm while they’re on\.$/);
  assert.match(marginHint(false), /can’t go below 0\.5 in while/);
});

test('bleed region, field and texts', () => {
  for (const [settings, region] of [
    [{}, 'kdp'],
    [{ bleedSize: 0 }, 'kdp'],
    [{ bleedSize: 0.6 }, 'kdp'],
    [{ bleedCustom: true }, 'custom'],
    [{ bleedSize: 3 / 25.4 }, '3mm'],
    [{ bleedSize: 3 / 25.4, bleedCustom: true }, '3mm'],
    [{ bleedSize: 0.2 }, 'custom'],
  ])
    assert.equal(bleedRegion(settings), region, JSON.stringify(settings));
  assert.equal(bleedFieldText({ bleedSize: 0.2, units: 'mm' }), '5.08');
  assert.equal(bleedFieldText({ bleedSize: 0.2 }), '0.2');
  assert.equal(bleedFieldText({ bleedSize: 0 }), '0.125');

  assert.deepEqual(bleedTexts({ bleed: 'always' }, false), {
    summary: 'Bleed included: 0.125 in, outside edges',
    hint: 'No full-bleed content in book',
  });
  assert.deepEqual(bleedTexts({ units: 'mm' }, true), {
    summary: 'Bleed included: 3.2 mm, outside edges',
    hint: 'Full-bleed images in book, so bleed is included',
  });
  assert.equal(bleedTexts({}, false).summary, 'Full bleed not used in this book');
  // Before a layout has looked, the panel claims neither way.
  assert.deepEqual(bleedTexts({}, null), { summary: 'Only if Necessary', hint: '' });
});

test('section summaries follow the settings', () => {
  const g = geometry();
  const plain = sectionSummaries({ chapterBegin: 'first', pageNumbering: 'first-chapter', images: 'bw' }, g, false);
  assert.deepEqual(plain, {
    text: '11 pt text on 14 pt lines',
    begin: 'First chapter begins on right side',
    numbering: 'Start numbering at first chapter',
    images: 'Include images in black & white',
    bleed: 'Full bleed not used in this book',
  });
  const other = sectionSummaries({ chapterBegin: 'any', pageNumbering: 'initial', images: 'color' }, g, false);
  assert.equal(other.begin, 'Chapters begin on either side');
  assert.equal(other.numbering, 'Start numbering at initial page');
  assert.equal(other.images, 'Include images in color');
  assert.equal(sectionSummaries({ chapterBegin: 'every' }, g).begin, 'Every chapter begins on right side');
});

test('header presets are found only when every field matches, and thumbnails place the words', () => {
  const presets = PRINT.HF_PRESETS;
  for (const p of presets) assert.equal(hfPresetOf({ ...p.settings }, presets), p.id);
  const centered = presets.find((p) => p.id === 'centered').settings;
  assert.equal(hfPresetOf({ ...centered, opening: false }, presets), null);
  assert.equal(hfPresetOf({ ...centered, vf: 'chapter' }, presets), null);

  assert.deepEqual(hfSpread(presets.find((p) => p.id === 'classic').settings), {
    left: { head: { text: 'AUTHOR', outside: '2', center: '' }, foot: { text: '', outside: '', center: '' } },
    right: { head: { text: 'TITLE', outside: '3', center: '' }, foot: { text: '', outside: '', center: '' } },
  });
  const footer = hfSpread(presets.find((p) => p.id === 'footer').settings);
  assert.deepEqual(footer.left.foot, { text: 'AUTHOR', outside: '2', center: '' });
  assert.deepEqual(footer.right.head, { text: '', outside: '', center: '' });
  assert.equal(hfSpread(centered).right.foot.center, '3');
});

test('trim groups keep the table order and the engine’s records', () => {
  const groups = trimGroups(TRIMS, trimRecords);
  assert.deepEqual(groups.map((g) => g.title), TRIMS.TRIMS.map((g) => g.title));
  assert.equal(groups.find((g) => g.title === 'International').trims.find((t) => t.id === 'a6').label, '105 × 148 mm (A6)');
  assert.equal(showsMoreTrims(TRIMS.POPULAR_TRIMS, '6x9'), false);
  assert.equal(showsMoreTrims(TRIMS.POPULAR_TRIMS, 'a5'), true);
});

// A panel over a fake engine: the print commands answer from the book they
// are given, the way the engine does (a copy, with defaults filled).
function setup({ book = { elements: [] }, handlers = {}, fullBleed, savedStyles, ask } = {}) {
  const dom = new JSDOM('<!DOCTYPE html><head></head><body><div id="root"></div></body>');
  const doc = dom.window.document;
  const state = { book, changes: [], calls: [], toasts: [], closed: 0 };
  const fill = (b) => {
    b.print = { trim: '5x8', chapterBegin: 'first', pageNumbering: 'first-chapter', images: 'bw', fontAdj: 0, leadAdj: 0, ...(b.print || {}) };
    b.print.header = b.print.header || { ...PRINT.HF_PRESETS[1].settings };
    return b;
  };
  const geom = (b) => geometry({ trim: trimRecords.find((t) => t.id === b.print.trim) });
  const engine = {
    ov_trims: () => ({ trims: trimRecords, popular: TRIMS.POPULAR_TRIMS }),
    ov_print_prefs: ({ book }) => {
      fill(book);
      return { book, geometry: geom(book), settings: book.print };
    },
    ov_choose_trim: ({ book, trim }) => {
      fill(book).print.trim = trim;
      return { book, geometry: geom(book), toast: trimText(trimRecords.find((t) => t.id === trim), false) + ': text 11 pt' };
    },
    ov_set_print_margin: ({ book, key, text, step }) => {
      fill(book);
      if (step) book.print[key] = (book.print[key] || 0.5) + step * 0.125;
      else if (text === 'x') throw new Error('The ' + key + ' margin needs a number, or “auto” for the usual one.');
      else book.print[key] = Math.max(0.375, Number(text));
      return { book, geometry: geom(book), toast: Number(text) < 0.375 ? 'The inside margin can’t be less than 0.375 in' : '' };
    },
    ov_set_bleed: ({ book, region }) => {
      fill(book);
      if (region === 'custom') book.print.bleedCustom = true;
      return { book, geometry: geom(book), region, bleed: 0.125 };
    },
    ...handlers,
  };
  const env = {
    doc,
    call: async (name, args) => {
      state.calls.push({ name, args });
      if (!engine[name]) throw new Error('Orvelle doesn’t know the command “' + name + '”.');
      return structuredClone(await engine[name](structuredClone(args)));
    },
    book: () => state.book,
    changed: (b, undoName) => {
      state.book = b;
      state.changes.push(undoName);
    },
    table: async (name) => table(name),
    toast: (t) => state.toasts.push(t),
    fullBleed: fullBleed === undefined ? undefined : () => fullBleed,
    onClose: () => state.closed++,
    savedStyles,
    ask,
    wait: () => new Promise((resolve) => setImmediate(resolve)),
  };
  const panel = mountPrintSettings(doc.getElementById('root'), env);
  const $ = (sel) => doc.querySelector(sel);
  const $$ = (sel) => [...doc.querySelectorAll(sel)];
  const fire = (node, type) => {
    // A radio reports its change once it is the checked one, as in a browser.
    if (node.type === 'radio') node.checked = true;
    return node.dispatchEvent(new dom.window.Event(type, { bubbles: true }));
  };
  return { dom, doc, panel, state, $, $$, fire, env };
}

test('opening shows the settings without changing the book', async () => {
  const t = setup({ book: { elements: [], print: { trim: 'a5', units: 'mm', top: 0.6 } } });
  await t.panel.open();
  assert.equal(t.panel.isOpen, true);
  assert.deepEqual(t.state.changes, [], 'reading the settings is no change');
  assert.equal(t.state.book.print.header, undefined);
  // A trim beyond the popular ones opens with every group showing.
  assert.equal(t.$('.ps-more').textContent, 'Fewer Options');
  assert.equal(t.$('.ps-trim[aria-pressed="true"]').dataset.trim, 'a5');
  assert.equal(t.$('.ps-trim[data-trim="a5"] .ps-trim-label').textContent, '148 × 210 mm');
  assert.equal(t.$$('.ps-trim-group h4').map((h) => h.textContent).join('|'), 'More sizes|Mass market|International|Full size|Square (picture books)|Large print');
  assert.equal(t.$('.ps-trim[data-trim="lp-6x9"] .ps-lp').textContent, 'LP');
  assert.equal(t.$('.ps-trim[data-trim="6x9"] .ps-trim-shape').style.width, '37.2px');
  assert.deepEqual(t.$$('.ps-margin-input').map((i) => i.value), ['22.2', '', '15.2', '']);
  assert.equal(t.$('.ps-margin-input').placeholder, 'AUTO');
  assert.equal(t.$('details[data-section="text"]').open, true);
  assert.equal(t.$('details[data-section="bleed"]').open, false);
  assert.equal(t.$('details[data-section="headers"] .ps-summary').textContent, 'Names on top, number below');
  assert.match(t.$('.ps-margin-hint').textContent, /13 mm/);
  t.fire(t.$('.ps-more'), 'click');
  assert.equal(t.$$('.ps-trim-group').length, 0);
  assert.equal(t.$('.ps-more').textContent, 'More Options…');
});

test('typed and stepped margins go through the engine; its toast shows and its book is installed', async () => {
  const t = setup();
  await t.panel.open();
  const inside = t.$('.ps-margin[data-margin="inside"] input');
  inside.value = '0.2';
  t.fire(inside, 'change');
  await t.panel.settled();
  const call = t.state.calls.at(-1);
  assert.equal(call.name, 'ov_set_print_margin');
  assert.deepEqual({ key: call.args.key, text: call.args.text }, { key: 'inside', text: '0.2' });
  assert.equal(t.state.book.print.inside, 0.375);
  assert.deepEqual(t.state.changes, ['Margins']);
  assert.equal(t.$('.ps-status').textContent, 'The inside margin can’t be less than 0.375 in');
  assert.deepEqual(t.state.toasts, ['The inside margin can’t be less than 0.375 in']);

  // Two quick steps: the second starts from the book the first left.
  t.fire(t.$('.ps-margin[data-margin="top"] .ps-step'), 'click');
  t.fire(t.$('.ps-margin[data-margin="top"] .ps-step'), 'click');
  await t.panel.settled();
  assert.equal(t.state.book.print.top, 0.75);
  assert.equal(t.$('.ps-margin[data-margin="top"] input').value, '0.75');

  // A refusal keeps the book and says why.
  const before = structuredClone(t.state.book);
  const outside = t.$('.ps-margin[data-margin="outside"] input');
  outside.value = 'x';
  t.fire(outside, 'change');
  await t.panel.settled();
  assert.deepEqual(t.state.book, before);
  assert.equal(t.$('.ps-status').textContent, 'The outside margin needs a number, or “auto” for the usual one.');
  assert.equal(t.state.changes.length, 3);
});

test('plain choices are set on a copy and the engine gives the geometry', async () => {
  const t = setup();
  await t.panel.open();
  const original = t.state.book;
  t.fire(t.$('input[data-key="chapterBegin:any"]'), 'change');
  await t.panel.settled();
  assert.equal(t.state.book.print.chapterBegin, 'any');
  assert.equal(original.print, undefined, 'the open record is only replaced through changed()');
  assert.equal(t.$('details[data-section="begin"] .ps-summary').textContent, 'Chapters begin on either side');

  t.fire(t.$('input[data-key="images:color"]'), 'change');
  t.fire(t.$('input[data-key="pageNumbering:initial"]'), 'change');
  await t.panel.settled();
  assert.equal(t.state.book.print.images, 'color');
  assert.equal(t.state.book.print.pageNumbering, 'initial');

  const bleed = t.$('select[data-key="bleed"]');
  bleed.value = 'always';
  t.fire(bleed, 'change');
  await t.panel.settled();
  assert.equal(t.state.book.print.bleed, 'always');
  assert.equal(t.$('details[data-section="bleed"] .ps-summary').textContent, 'Bleed included: 0.125 in, outside edges');
  const again = t.$('select[data-key="bleed"]');
  again.value = 'auto';
  t.fire(again, 'change');
  await t.panel.settled();
  assert.equal('bleed' in t.state.book.print, false, 'automatic bleed is the absent field');

  const breaks = t.$('select[data-key="lineBreaks"]');
  assert.deepEqual([...breaks.options].map((o) => o.textContent), ['Line by line', 'Even spacing (whole paragraph)']);
  assert.equal(breaks.value, 'first');
  breaks.value = 'even';
  t.fire(breaks, 'change');
  await t.panel.settled();
  assert.equal(t.state.book.print.lineBreaks, 'even');
  const breaksAgain = t.$('select[data-key="lineBreaks"]');
  assert.equal(breaksAgain.value, 'even');
  breaksAgain.value = 'first';
  t.fire(breaksAgain, 'change');
  await t.panel.settled();
  assert.equal('lineBreaks' in t.state.book.print, false, 'line by line is the absent field');

  t.fire(t.$('button[data-key="units:mm"]'), 'click');
  await t.panel.settled();
  assert.equal(t.state.book.print.units, 'mm');
  assert.equal(t.$('.ps-margin[data-margin="inside"] input').value, '22.2');
  assert.equal(t.$('select[data-key="bleedRegion"] option').textContent, '3.2 mm (KDP, IngramSpark, Lulu)');
  assert.deepEqual(t.state.changes, [
    'Chapter begin',
    'Images',
    'Page numbering',
    'Bleed',
    'Bleed',
    'Line breaks',
    'Line breaks',
    'Units',
  ]);
});

test('a custom bleed region shows its field; a trim choice installs the engine’s book and toast', async () => {
  const t = setup({ fullBleed: false });
  await t.panel.open();
  assert.equal(t.$('.ps-bleed-hint').textContent, 'No full-bleed content in book');
  assert.equal(t.$('.ps-bleed-size'), null);
  const region = t.$('select[data-key="bleedRegion"]');
  region.value = 'custom';
  t.fire(region, 'change');
  await t.panel.settled();
  assert.deepEqual(t.state.calls.at(-1).args.region, 'custom');
  assert.equal(t.$('.ps-bleed-size').value, '0.125');

  t.fire(t.$('.ps-trim[data-trim="6x9"]'), 'click');
  await t.panel.settled();
  assert.equal(t.state.book.print.trim, '6x9');
  assert.equal(t.$('.ps-trim[aria-pressed="true"]').dataset.trim, '6x9');
  assert.equal(t.$('.ps-status').textContent, '6 × 9 in: text 11 pt');
  // Pressing the current trim again asks nothing.
  const n = t.state.calls.length;
  t.fire(t.$('.ps-trim[data-trim="6x9"]'), 'click');
  await t.panel.settled();
  assert.equal(t.state.calls.length, n);
});

test('header presets and the custom grid', async () => {
  const t = setup();
  await t.panel.open();
  assert.equal(t.$('.ps-hf-grid'), null, 'a preset in use shows no grid');
  t.fire(t.$('.ps-hf-preset[data-preset="none"]'), 'click');
  await t.panel.settled();
  assert.deepEqual(t.state.book.print.header, PRINT.HF_PRESETS.find((p) => p.id === 'none').settings);
  assert.equal(t.$('.ps-hf-preset[aria-pressed="true"]').dataset.preset, 'none');

  t.fire(t.$('.ps-hf-custom'), 'click');
  const opening = t.$('input[data-key="hf:opening"]');
  assert.equal(opening.disabled, true, 'no page number, nothing to number on openings');
  const vh = t.$('select[data-key="hf:vh"]');
  vh.value = 'chapter';
  t.fire(vh, 'change');
  await t.panel.settled();
  assert.equal(t.state.book.print.header.vh, 'chapter');
  assert.equal(t.$('details[data-section="headers"] .ps-summary').textContent, 'Custom');
  assert.ok(t.$('.ps-hf-grid'), 'settings of no preset keep the grid');
  const number = t.$('select[data-key="hf:number"]');
  number.value = 'foot-outside';
  t.fire(number, 'change');
  await t.panel.settled();
  assert.equal(t.$('input[data-key="hf:opening"]').disabled, false);
  assert.deepEqual(t.state.changes, ['Header & footer', 'Header & footer', 'Header & footer']);
});

test('text adjustments: sliders keep the panel, the points field asks the engine, a wrong number asks nothing', async () => {
  const t = setup({
    handlers: {
      ov_lead_adj_for: ({ book, leading }) => {
        book.print.leadAdj = 1.5;
        return { book, geometry: geometry({ leading }), toast: 'The closest line spacing for this text size is 15.1 pt.' };
      },
    },
  });
  await t.panel.open();
  const slider = t.$('input[data-key="fontAdj"]');
  slider.value = '0.75';
  t.fire(slider, 'input');
  await t.panel.settled();
  assert.equal(t.state.book.print.fontAdj, 0.75);
  assert.equal(t.$('input[data-key="fontAdj"]'), slider, 'a slider drag does not redraw the panel under the pointer');
  t.fire(t.$('button[data-key="fontReset"]'), 'click');
  await t.panel.settled();
  assert.equal(t.state.book.print.fontAdj, 0);

  const points = t.$('input[data-key="leading"]');
  assert.equal(points.min, '11');
  const n = t.state.calls.length;
  points.value = '-3';
  t.fire(points, 'change');
  await t.panel.settled();
  assert.equal(t.state.calls.length, n);
  const again = t.$('input[data-key="leading"]');
  again.value = '15';
  t.fire(again, 'change');
  await t.panel.settled();
  assert.deepEqual(t.state.calls.at(-1).args.leading, 15);
  assert.equal(t.state.book.print.leadAdj, 1.5);
  assert.equal(t.$('.ps-status').textContent, 'The closest line spacing for this text size is 15.1 pt.');
  const low = t.$('input[data-key="leading"]');
  low.value = '5';
  t.fire(low, 'change');
  await t.panel.settled();
  assert.equal(t.state.calls.at(-1).args.leading, 11, 'no spacing below the type size is asked for');
});

test('Escape and Done close the panel; a failed start says why', async () => {
  const t = setup();
  await t.panel.open();
  t.$('.print-settings').dispatchEvent(new t.dom.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(t.panel.isOpen, false);
  assert.equal(t.$('.print-settings'), null);
  await t.panel.open();
  t.fire(t.$('.ps-done'), 'click');
  assert.equal(t.state.closed, 2);

  const broken = setup({
    handlers: {
      ov_print_prefs: () => {
        throw new Error('That isn’t a book Orvelle can read.');
      },
    },
  });
  await broken.panel.open();
  assert.equal(broken.$('.ps-status').textContent, 'That isn’t a book Orvelle can read.');
  broken.fire(broken.$('.ps-done'), 'click');
  assert.equal(broken.panel.isOpen, false);
  await settle();
});

test('the saved styles go with every geometry request, so a saved style’s body font counts', async () => {
  const list = [{ id: 'saved-1', name: 'Mine' }];
  const t = setup({ savedStyles: async () => list });
  await t.panel.open();
  t.fire(t.$('.ps-margin[data-margin="top"] .ps-step'), 'click');
  t.fire(t.$('input[data-key="images:color"]'), 'change');
  await t.panel.settled();
  const asked = t.state.calls.filter((c) => c.name !== 'ov_trims');
  assert.deepEqual(asked.map((c) => c.name), ['ov_print_prefs', 'ov_set_print_margin', 'ov_print_prefs']);
  for (const c of asked) assert.deepEqual(c.args.saved, list, c.name);
});

test('the page count line and the fitting row’s number', () => {
  assert.deepEqual(pageCountParts(212), [{ bold: '212' }, ' pages in book']);
  assert.deepEqual(pageCountParts(null), ['Counting pages…']);
  for (const [text, target] of [
    ['300', 300],
    ['299.6', 300],
    ['299,4', 299],
    [' 24 ', 24],
    ['', 0],
    ['many', 0],
  ])
    assert.equal(aimTarget(text), target, JSON.stringify(text));
});

// The engine's fit answers, as ov_fit_page_count gives them.
const fitAnswer = (kind, over = {}) => ({
  kind,
  before: 310,
  pages: kind === 'unchanged' ? 310 : kind === 'reached' ? 300 : 302,
  settings: { trim: '5x8', fontAdj: -0.5, aimPages: 300, inside: 0.5 },
  unchanged: { trim: '5x8', aimPages: 300 },
  change: 'Font 10.5 pt, inside margin 0.5 in',
  message:
    kind === 'closer'
      ? '302 pages is as close as Orvelle gets to 300 while the text stays between 9 and 13 pt and the margins stay within what printers accept (310 now). Keep these settings? Font 10.5 pt, inside margin 0.5 in.'
      : '310 pages is as close as Orvelle gets to 300 within the limits (font between 9 and 13 pt, margins printers accept), so nothing was changed.',
  announcement: 'Font 10.5 pt, inside margin 0.5 in: ' + (kind === 'reached' ? '300' : '302') + ' pages. Undo puts it back.',
  ...over,
});

test('fitting: the target reached installs the settings as one step and announces them', async () => {
  let release;
  const t = setup({
    book: { elements: [], printPageCount: 310 },
    handlers: {
      ov_fit_page_count: () => new Promise((resolve) => (release = () => resolve(fitAnswer('reached')))),
      ov_print_progress: ({ job }) => ({ note: job.startsWith('fit-') ? 'Fitting: font size (3)…' : '' }),
    },
  });
  await t.panel.open();
  assert.equal(t.$('.ps-page-count').textContent, '310 pages in book');
  assert.equal(t.$('.ps-aim').value, '310');
  const aim = t.$('.ps-aim');
  aim.value = '299.7';
  aim.dispatchEvent(new t.dom.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await settle();
  assert.equal(t.$('.ps-fit-go').disabled, true, 'a fit under way can’t be started again');
  assert.equal(t.$('.ps-fit-note').textContent, 'Fitting: font size (3)…');
  t.fire(t.$('.ps-fit-go'), 'click');
  await settle();
  assert.equal(t.state.calls.filter((c) => c.name === 'ov_fit_page_count').length, 1);
  assert.equal(t.state.calls.find((c) => c.name === 'ov_fit_page_count').args.target, 300);
  release();
  await settle();
  assert.deepEqual(t.state.changes, ['Fit to page count']);
  assert.equal(t.state.book.print.fontAdj, -0.5);
  assert.equal(t.state.book.print.aimPages, 300);
  assert.deepEqual(t.state.toasts, ['Font 10.5 pt, inside margin 0.5 in: 300 pages. Undo puts it back.']);
  assert.equal(t.$('.ps-fit-go').disabled, false);
  assert.equal(t.$('.ps-fit-note').textContent, '');
  assert.equal(t.$('.ps-page-count').textContent, 'Counting pages…', 'the new settings are being counted');
  t.panel.setPageCount(300);
  assert.equal(t.$('.ps-page-count b').textContent, '300');
});

test('fitting: a closer count asks, Keep installs it, declining keeps the old settings with the aim', async () => {
  for (const [answer, want] of [
    [true, { trim: '5x8', fontAdj: -0.5, aimPages: 300, inside: 0.5 }],
    [false, { trim: '5x8', aimPages: 300, fontAdj: 0, inside: undefined }],
  ]) {
    const asked = [];
    const t = setup({
      book: { elements: [], print: { trim: '5x8' } },
      handlers: { ov_fit_page_count: () => fitAnswer('closer') },
      ask: async (question, button) => {
        asked.push([question, button]);
        return answer;
      },
    });
    await t.panel.open();
    t.$('.ps-aim').value = '300';
    t.fire(t.$('.ps-fit-go'), 'click');
    await settle();
    await t.panel.settled();
    assert.deepEqual(asked, [[fitAnswer('closer').message, 'Keep']]);
    for (const [key, value] of Object.entries(want)) assert.equal(t.state.book.print[key], value, `${answer}: ${key}`);
    assert.deepEqual(t.state.toasts, answer ? [fitAnswer('closer').announcement] : []);
  }
});

test('fitting: nothing closer, a refusal and a failed count leave the settings and say why', async () => {
  const t = setup({ book: { elements: [], print: { trim: '5x8', fontAdj: 0.25 } }, handlers: { ov_fit_page_count: () => fitAnswer('unchanged') } });
  await t.panel.open();
  t.$('.ps-aim').value = '300';
  t.fire(t.$('.ps-fit-go'), 'click');
  await settle();
  await t.panel.settled();
  assert.equal(t.state.toasts.at(-1), fitAnswer('unchanged').message);
  assert.equal(t.state.book.print.aimPages, 300);

  for (const sentence of [
    'A number of pages between 24 and 828, please (KDP’s paperback limits).',
    'The pages couldn’t be counted: the font “x” is missing.',
  ]) {
    const failing = setup({
      book: { elements: [], print: { trim: '5x8', fontAdj: 0.25 } },
      handlers: {
        ov_fit_page_count: () => {
          throw new Error(sentence);
        },
      },
    });
    await failing.panel.open();
    const before = structuredClone(failing.state.book);
    failing.$('.ps-aim').value = '';
    failing.fire(failing.$('.ps-fit-go'), 'click');
    await settle();
    assert.equal(failing.state.calls.find((c) => c.name === 'ov_fit_page_count').args.target, 0);
    assert.deepEqual(failing.state.book, before);
    assert.deepEqual(failing.state.changes, []);
    assert.equal(failing.$('.ps-status').textContent, sentence);
    assert.equal(failing.$('.ps-fit-go').disabled, false);
  }
});

test('without a window of its own to ask in, the panel asks with the named button', async () => {
  const t = setup({ handlers: { ov_fit_page_count: () => fitAnswer('closer') } });
  await t.panel.open();
  t.$('.ps-aim').value = '300';
  t.fire(t.$('.ps-fit-go'), 'click');
  await settle();
  assert.equal(t.$('.ps-ask p').textContent, fitAnswer('closer').message);
  t.fire(t.$('.ps-ask .ps-ask-yes'), 'click');
  await settle();
  await t.panel.settled();
  assert.equal(t.$('.ps-ask'), null);
  assert.equal(t.state.book.print.inside, 0.5);
});

test('a layout that finds full-bleed content updates the Bleed texts of the open panel', async () => {
  const t = setup();
  let finding = null;
  t.env.fullBleed = () => finding;
  await t.panel.open();
  assert.equal(t.$('details[data-section="bleed"] .ps-summary').textContent, 'Only if Necessary');
  finding = true;
  t.panel.setPageCount(40);
  assert.equal(t.$('details[data-section="bleed"] .ps-summary').textContent, 'Bleed included: 0.125 in, outside edges');
  assert.equal(t.$('.ps-bleed-hint').textContent, 'Full-bleed images in book, so bleed is included');
  assert.equal(t.$('.ps-page-count').textContent, '40 pages in book');
});
