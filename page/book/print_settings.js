// The Print Settings panel (Publish › Print Settings…): trim size, margins,
// text adjustments, chapter starts, page numbering, pictures, bleed, running
// heads and footers, and the display unit. The rules that depend on the
// geometry (margins typed or stepped, choosing a trim, line spacing in points,
// the custom bleed) run in the engine, which answers the changed book with the
// geometry to show next; plain choices are set here and the engine is asked
// for the geometry they give. The texts drawn from the settings live in small
// functions so they can be checked without a page.
//
// mountPrintSettings(root, env): env = { call, book(), changed(book, undoName),
//   doc, table?(name), savedStyles?() (a list, or a promise of one), toast?(text), fullBleed?(), onClose?(),
//   onOpen?(), ask?(question, button) (a promise of true when the author chose the button),
//   wait?(ms) (a pause between reads of the fitter's notes) }
//   `changed` installs the answered book as one undo step named `undoName`
//   (steps of one name close together may merge, as slider drags do).
//   `table` loads a shared table from data/; `fullBleed` says whether the
//   layout found full-bleed content (unknown while no layout has run).

import { jobId, watchNotes } from '../print/job_notes.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { makeButton, makeEl } from '../workspace/dom.js';

export const TRIM_PX_PER_IN = 6.2;
export const MARGIN_KEYS = ['inside', 'outside', 'top', 'bottom'];
export const MARGIN_LABELS = { inside: 'Inside Margin', outside: 'Outside Margin', top: 'Top Margin', bottom: 'Bottom Margin' };
export const FONT_ADJ_RANGE = { min: -2, max: 2, step: 0.25 };
export const LEAD_ADJ_RANGE = { min: -5, max: 4, step: 0.25 };

export const BEGIN_CHOICES = [
  ['first', 'First chapter begins on right side'],
  ['every', 'Every chapter begins on right side'],
  ['any', 'Chapters begin on either side (no blank pages; for picture books)'],
];
export const NUMBERING_CHOICES = [
  ['initial', 'Initial Page'],
  ['first-chapter', 'First Chapter'],
];
export const IMAGE_CHOICES = [
  ['bw', 'Black & White'],
  ['color', 'Color'],
];
// How justified paragraphs are broken into lines: line by line (the
// default), or a whole paragraph at a time for even spacing.
export const LINE_BREAK_CHOICES = [
  ['first', 'Line by line'],
  ['even', 'Even spacing (whole paragraph)'],
];
export const BLEED_CHOICES = [
  ['auto', 'Only if Necessary'],
  ['always', 'Always'],
];
export const HF_NOTE =
  'Print only. Headers and footers never appear on a chapter’s first page. Front and back matter show their own title.';
export const BLEED_REGION_HINT =
  'Outside edges: top, bottom and the outer side of each page. Use your printer’s bleed: Bookvault and many UK and EU printers ask for 3 mm.';

const BLEED_KDP = 0.125;
const BLEED_3MM = 3 / 25.4;
const BLEED_MAX = 0.5;

const round = (value, places) => {
  const f = 10 ** places;
  return Math.round(value * f) / f;
};

export const usesMm = (settings) => !!settings && settings.units === 'mm';

// "12.7 mm" or "0.125 in".
export function fmtLen(inches, mm) {
  return mm ? (inches * 25.4).toFixed(1) + ' mm' : round(inches, 3) + ' in';
}

// "127 × 203 mm", or the trim's own label in inches.
export function trimText(trim, mm) {
  if (!mm) return trim.label;
  return `${Math.round(trim.w * 25.4)} × ${Math.round(trim.h * 25.4)} mm`;
}

// What a margin field shows: the inside margin always, the others only when
// set; an empty field reads "AUTO".
export function marginFieldText(settings, geometry, key) {
  const mm = usesMm(settings);
  const set = typeof settings[key] === 'number';
  if (!set && key !== 'inside') return '';
  const inches = set ? settings[key] : geometry.margins[key];
  return mm ? (inches * 25.4).toFixed(1) : String(round(inches, 3));
}

export function marginHint(mm) {
  return (
    'The running heads sit in the top margin and the page numbers in the bottom one (or top), so those margins can’t go below ' +
    (mm ? '13 mm' : '0.5 in') +
    ' while they’re on.'
  );
}

// The bleed width: `bleedSize` when above 0 and at most 0.5 in, else 0.125.
export function bleedIn(settings) {
  const size = settings && settings.bleedSize;
  return typeof size === 'number' && size > 0 && size <= BLEED_MAX ? size : BLEED_KDP;
}

export function bleedRegion(settings) {
  const bleed = bleedIn(settings);
  if (!settings.bleedCustom && bleed === BLEED_KDP) return 'kdp';
  if (Math.abs(bleed - BLEED_3MM) < 1e-6) return '3mm';
  return 'custom';
}

export function bleedRegionChoices(mm) {
  return [
    ['kdp', (mm ? '3.2 mm' : '0.125 in') + ' (KDP, IngramSpark, Lulu)'],
    ['3mm', (mm ? '3 mm' : '0.118 in') + ' (Bookvault)'],
    ['custom', 'Custom'],
  ];
}

// The custom bleed field: two decimals in millimetres, three in inches.
export function bleedFieldText(settings) {
  const bleed = bleedIn(settings);
  return usesMm(settings) ? String(round(bleed * 25.4, 2)) : String(round(bleed, 3));
}

// The Bleed section's summary and the hint under its select. Whether the book
// has full-bleed content is the layout's finding; before any layout it is
// unknown (null), and the panel claims neither way.
export function bleedTexts(settings, fullBleed) {
  const always = settings.bleed === 'always';
  const included = 'Bleed included: ' + fmtLen(bleedIn(settings), usesMm(settings)) + ', outside edges';
  let summary;
  if (always || fullBleed === true) summary = included;
  else if (fullBleed === false) summary = 'Full bleed not used in this book';
  else summary = 'Only if Necessary';
  const hint =
    fullBleed === true ? 'Full-bleed images in book, so bleed is included' : fullBleed === false ? 'No full-bleed content in book' : '';
  return { summary, hint };
}

// One-line summaries of the collapsible sections.
export function sectionSummaries(settings, geometry, fullBleed = null) {
  const begin = settings.chapterBegin || 'first';
  const beginText =
    begin === 'any' ? 'Chapters begin on either side' : (BEGIN_CHOICES.find(([id]) => id === begin) || BEGIN_CHOICES[0])[1];
  return {
    text: geometry.summary,
    begin: beginText,
    numbering: settings.pageNumbering === 'initial' ? 'Start numbering at initial page' : 'Start numbering at first chapter',
    images: settings.images === 'color' ? 'Include images in color' : 'Include images in black & white',
    bleed: bleedTexts(settings, fullBleed).summary,
  };
}

// The preset whose every field equals the header settings, else null.
export function hfPresetOf(header, presets) {
  for (const preset of presets) {
    if (Object.keys(preset.settings).every((key) => header[key] === preset.settings[key])) return preset.id;
  }
  return null;
}

// A two-page thumbnail of header settings: the words in place of the texts,
// "2" and "3" as page numbers. Each band has its text and where the number
// sits (`outside` corner or `center`).
const HF_WORD = { author: 'AUTHOR', title: 'TITLE', chapter: 'CHAPTER' };
export function hfSpread(header) {
  const page = (headKey, footKey, number) => ({
    head: { text: HF_WORD[header[headKey]] || '', outside: header.number === 'head-outside' ? number : '', center: '' },
    foot: {
      text: HF_WORD[header[footKey]] || '',
      outside: header.number === 'foot-outside' ? number : '',
      center: header.number === 'foot-center' ? number : '',
    },
  });
  return { left: page('vh', 'vf', '2'), right: page('rh', 'rf', '3') };
}

// The trim groups of the shared table with the engine's trim records, the
// popular ones first; whether the panel opens with every group showing.
export function trimGroups(table, trims) {
  const byId = new Map(trims.map((t) => [t.id, t]));
  return (table.TRIMS || []).map((group) => ({
    title: group.title,
    trims: group.rows.map((row) => byId.get(row.id)).filter(Boolean),
  }));
}
export const showsMoreTrims = (popular, trimId) => !popular.includes(trimId);

// The page count under the settings: the number in bold once a layout gave
// it, "Counting pages…" while one is under way.
export const COUNTING_PAGES = 'Counting pages…';
export function pageCountParts(count) {
  return Number.isInteger(count) ? [{ bold: String(count) }, ' pages in book'] : [COUNTING_PAGES];
}

// The fitting row's number: Enter and Fit round it; anything that is not a
// number goes to the engine as 0, which it refuses with the page limits.
export function aimTarget(text) {
  const n = Number(String(text).trim().replace(',', '.'));
  return Number.isFinite(n) && String(text).trim() !== '' ? Math.round(n) : 0;
}

// ---------------------------------------------------------------------------

export function mountPrintSettings(root, env) {
  const doc = env.doc || root.ownerDocument;
  const call = env.call;
  const state = {
    open: false,
    settings: null,
    geometry: null,
    tables: null,
    trims: null,
    popular: [],
    moreTrims: false,
    customHeaders: false,
    sections: { text: true, begin: false, numbering: false, images: false, bleed: false, headers: false },
    status: '',
    pageCount: null, // the count of the newest layout, null while counting
    fitting: false,
    fitNote: '',
  };
  let panel = null;
  let queue = Promise.resolve();

  const loadTable =
    env.table ||
    (async (name) => {
      const response = await fetch(new URL('../data/' + name, import.meta.url));
      if (!response.ok) throw new Error('Orvelle couldn’t read its table ' + name + '.');
      return response.json();
    });

  // The geometry follows the book's style, which may be one of the saved
  // styles kept outside the book.
  const withSaved = async (args) => {
    let saved = null;
    try {
      saved = env.savedStyles ? await env.savedStyles() : null;
    } catch {}
    return Array.isArray(saved) ? { ...args, saved } : args;
  };

  function say(text) {
    state.status = text || '';
    if (panel) panel.querySelector('.ps-status').textContent = state.status;
    if (text && env.toast) env.toast(text);
  }

  async function loadOnce() {
    if (state.tables) return;
    const [trimTable, printTable, trims] = await Promise.all([loadTable('trims.json'), loadTable('print.json'), call('ov_trims', {})]);
    state.tables = { trims: trimTable, print: printTable };
    state.trims = trimGroups(trimTable, trims.trims);
    state.popular = trims.popular;
  }

  async function refresh() {
    const reply = await call('ov_print_prefs', await withSaved({ book: env.book() }));
    state.settings = reply.settings;
    state.geometry = reply.geometry;
  }

  // One change of the print settings, run after any still under way so each
  // starts from the book as the one before left it. `run(copy)` answers the
  // engine's reply { book, geometry, toast? }.
  function edit(undoName, run, { redraw = true } = {}) {
    queue = queue
      .then(async () => {
        const reply = await run(structuredClone(env.book()));
        if (!reply || !reply.book) return;
        state.settings = reply.book.print;
        state.geometry = reply.geometry;
        env.changed(reply.book, undoName);
        // The preview lays the book out again; its count arrives by setPageCount.
        state.pageCount = null;
        if (redraw) draw();
        else drawSummaries();
        say(reply.toast || '');
      })
      .catch((error) => {
        say(error && error.message ? error.message : String(error));
        if (state.open) draw();
      });
    return queue;
  }

  // A plain setting: set on a copy, then the geometry it gives.
  function setField(undoName, change, opts) {
    return edit(
      undoName,
      async (book) => {
        book.print = book.print && typeof book.print === 'object' ? book.print : {};
        change(book.print);
        return call('ov_print_prefs', await withSaved({ book }));
      },
      opts,
    );
  }
  const engineEdit = (undoName, name, args, opts) =>
    edit(undoName, async (book) => call(name, await withSaved({ book, ...args })), opts);

  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const button = (text, cls, run) => makeButton(doc, text, cls, run);
  function radios(name, choices, current, onPick) {
    const box = el('div', 'ps-radios');
    for (const [id, label] of choices) {
      const row = el('label', 'ps-radio');
      const input = el('input');
      input.type = 'radio';
      input.name = 'ps-' + name;
      input.value = id;
      input.checked = id === current;
      input.dataset.key = name + ':' + id;
      input.addEventListener('change', () => input.checked && onPick(id));
      row.append(input, doc.createTextNode(' ' + label));
      box.append(row);
    }
    return box;
  }
  function select(key, choices, current, onPick) {
    const s = el('select', 'ps-select');
    s.dataset.key = key;
    for (const [id, label] of choices) {
      const o = el('option', '', label);
      o.value = id;
      o.selected = id === current;
      s.append(o);
    }
    s.addEventListener('change', () => onPick(s.value));
    return s;
  }
  function section(id, title, body) {
    const d = el('details', 'ps-section');
    d.dataset.section = id;
    d.open = !!state.sections[id];
    const summary = el('summary');
    summary.append(el('span', 'ps-title', title), el('span', 'ps-summary'));
    d.append(summary, ...body);
    d.addEventListener('toggle', () => (state.sections[id] = d.open));
    return d;
  }

  function drawTrim(trim, mm) {
    const current = state.settings.trim === trim.id;
    const b = button('', 'ps-trim', () => {
      if (state.settings.trim !== trim.id) engineEdit('Trim size', 'ov_choose_trim', { trim: trim.id });
    });
    b.dataset.trim = trim.id;
    b.dataset.key = 'trim:' + trim.id;
    b.setAttribute('aria-pressed', current ? 'true' : 'false');
    const shape = el('span', 'ps-trim-shape');
    shape.style.width = round(trim.w * TRIM_PX_PER_IN, 1) + 'px';
    shape.style.height = round(trim.h * TRIM_PX_PER_IN, 1) + 'px';
    const label = el('span', 'ps-trim-label', trimText(trim, mm));
    b.append(shape, label);
    if (trim.large) b.append(el('span', 'ps-lp', 'LP'));
    return b;
  }

  function drawMargins(mm) {
    const box = el('div', 'ps-margins');
    for (const key of MARGIN_KEYS) {
      const row = el('label', 'ps-margin');
      row.dataset.margin = key;
      const input = el('input', 'ps-margin-input');
      input.type = 'text';
      input.inputMode = 'decimal';
      input.placeholder = 'AUTO';
      input.value = marginFieldText(state.settings, state.geometry, key);
      input.dataset.key = 'margin:' + key;
      input.setAttribute('aria-label', MARGIN_LABELS[key] + (mm ? ' (mm)' : ' (in)'));
      input.addEventListener('change', () => engineEdit('Margins', 'ov_set_print_margin', { key, text: input.value }));
      const up = button('▴', 'ps-step', () => engineEdit('Margins', 'ov_set_print_margin', { key, step: 1 }));
      const down = button('▾', 'ps-step', () => engineEdit('Margins', 'ov_set_print_margin', { key, step: -1 }));
      up.dataset.key = 'up:' + key;
      down.dataset.key = 'down:' + key;
      up.setAttribute('aria-label', MARGIN_LABELS[key] + ' up');
      down.setAttribute('aria-label', MARGIN_LABELS[key] + ' down');
      row.append(el('span', 'ps-margin-label', MARGIN_LABELS[key]), input, el('span', 'ps-unit', mm ? 'mm' : 'in'), up, down);
      box.append(row);
    }
    return box;
  }

  function drawText() {
    const s = state.settings;
    const g = state.geometry;
    const font = el('input', 'ps-font-adj');
    font.type = 'range';
    Object.assign(font, { min: FONT_ADJ_RANGE.min, max: FONT_ADJ_RANGE.max, step: FONT_ADJ_RANGE.step });
    font.value = String(s.fontAdj || 0);
    font.dataset.key = 'fontAdj';
    font.setAttribute('aria-label', 'Font Size');
    font.addEventListener('input', () => setField('Text adjustments', (p) => (p.fontAdj = Number(font.value)), { redraw: false }));
    font.addEventListener('change', () => queue.then(() => state.open && draw()));
    const reset = button('↺', 'ps-reset', () => setField('Text adjustments', (p) => (p.fontAdj = 0)));
    reset.title = 'Back to the usual size';
    reset.dataset.key = 'fontReset';
    const lead = el('input', 'ps-lead-adj');
    lead.type = 'range';
    Object.assign(lead, { min: LEAD_ADJ_RANGE.min, max: LEAD_ADJ_RANGE.max, step: LEAD_ADJ_RANGE.step });
    lead.value = String(s.leadAdj || 0);
    lead.dataset.key = 'leadAdj';
    lead.setAttribute('aria-label', 'Line Spacing');
    lead.addEventListener('input', () => setField('Text adjustments', (p) => (p.leadAdj = Number(lead.value)), { redraw: false }));
    lead.addEventListener('change', () => queue.then(() => state.open && draw()));
    const points = el('input', 'ps-leading');
    points.type = 'number';
    points.min = String(g.fontSize);
    points.step = '0.1';
    points.value = String(round(g.leading, 1));
    points.dataset.key = 'leading';
    points.setAttribute('aria-label', 'Line spacing in points');
    points.addEventListener('change', () => {
      const wanted = Number(String(points.value).replace(',', '.'));
      if (!(wanted > 0)) return;
      // Lines closer than the type size would overlap: the field's least value.
      engineEdit('Text adjustments', 'ov_lead_adj_for', { leading: Math.max(wanted, state.geometry.fontSize) });
    });
    const fontRow = el('div', 'ps-row');
    fontRow.append(el('span', 'ps-label', 'Font Size'), font, reset);
    const leadRow = el('div', 'ps-row');
    leadRow.append(el('span', 'ps-label', 'Line Spacing'), lead, points, el('span', 'ps-unit', 'pt'));
    const breaks = select('lineBreaks', LINE_BREAK_CHOICES, state.settings.lineBreaks === 'even' ? 'even' : 'first', (v) =>
      setField('Line breaks', (p) => (v === 'even' ? (p.lineBreaks = 'even') : delete p.lineBreaks)),
    );
    breaks.setAttribute('aria-label', 'Line breaks');
    const breakRow = el('div', 'ps-row');
    breakRow.append(el('span', 'ps-label', 'Line breaks'), breaks);
    return [fontRow, leadRow, breakRow];
  }

  function drawBleed(mm) {
    const s = state.settings;
    const fullBleed = env.fullBleed ? env.fullBleed() : null;
    const include = select('bleed', BLEED_CHOICES, s.bleed === 'always' ? 'always' : 'auto', (v) =>
      setField('Bleed', (p) => (v === 'always' ? (p.bleed = 'always') : delete p.bleed)),
    );
    const includeRow = el('div', 'ps-row');
    includeRow.append(el('span', 'ps-label', 'Include Bleed'), include);
    const out = [includeRow];
    const hint = bleedTexts(s, fullBleed).hint;
    if (hint) out.push(el('p', 'ps-hint ps-bleed-hint', hint));
    const region = bleedRegion(s);
    const regionSelect = select('bleedRegion', bleedRegionChoices(mm), region, (v) => engineEdit('Bleed', 'ov_set_bleed', { region: v }));
    const regionRow = el('div', 'ps-row');
    regionRow.append(el('span', 'ps-label', 'Bleed Region'), regionSelect);
    if (region === 'custom') {
      const field = el('input', 'ps-bleed-size');
      field.type = 'text';
      field.inputMode = 'decimal';
      field.value = bleedFieldText(s);
      field.dataset.key = 'bleedSize';
      field.setAttribute('aria-label', 'Bleed' + (mm ? ' (mm)' : ' (in)'));
      field.addEventListener('change', () => engineEdit('Bleed', 'ov_set_bleed', { text: field.value }));
      regionRow.append(field, el('span', 'ps-unit', mm ? 'mm' : 'in'));
    }
    out.push(regionRow, el('p', 'ps-hint', BLEED_REGION_HINT));
    return out;
  }

  function drawHeaders() {
    const header = state.settings.header;
    const table = state.tables.print;
    const preset = hfPresetOf(header, table.HF_PRESETS);
    const setHeader = (next) => setField('Header & footer', (p) => (p.header = next));
    const out = [el('p', 'ps-hint', HF_NOTE)];
    const presets = el('div', 'ps-hf-presets');
    for (const p of table.HF_PRESETS) {
      const b = button('', 'ps-hf-preset', () => {
        state.customHeaders = false;
        setHeader({ ...p.settings });
      });
      b.dataset.preset = p.id;
      b.dataset.key = 'preset:' + p.id;
      b.setAttribute('aria-pressed', p.id === preset ? 'true' : 'false');
      b.append(drawSpread(hfSpread(p.settings)), el('span', 'ps-hf-label', p.label));
      presets.append(b);
    }
    out.push(presets);
    const custom = button('Create Custom', 'ps-hf-custom', () => {
      state.customHeaders = true;
      draw();
    });
    custom.dataset.key = 'hfCustom';
    out.push(custom);
    if (state.customHeaders || !preset) {
      const grid = el('div', 'ps-hf-grid');
      const textChoices = Object.entries(table.HF_TEXT);
      grid.append(el('span'), el('span', 'ps-hf-col', 'Left page'), el('span', 'ps-hf-col', 'Right page'));
      for (const [row, left, right] of [
        ['Header', 'vh', 'rh'],
        ['Footer', 'vf', 'rf'],
      ]) {
        grid.append(el('span', 'ps-hf-row', row));
        for (const key of [left, right]) {
          const s = select('hf:' + key, textChoices, header[key], (v) => setHeader({ ...header, [key]: v }));
          s.setAttribute('aria-label', row + ', ' + (key === left ? 'left page' : 'right page'));
          grid.append(s);
        }
      }
      out.push(grid);
      const numberRow = el('div', 'ps-row');
      numberRow.append(
        el('span', 'ps-label', 'Page number'),
        select('hf:number', Object.entries(table.HF_NUMBER), header.number, (v) => setHeader({ ...header, number: v })),
      );
      const opening = el('input');
      opening.type = 'checkbox';
      opening.checked = header.opening !== false;
      opening.disabled = header.number === 'none';
      opening.dataset.key = 'hf:opening';
      opening.addEventListener('change', () => setHeader({ ...header, opening: opening.checked }));
      const openingRow = el('label', 'ps-check');
      openingRow.append(opening, doc.createTextNode(' Number chapter opening pages too'));
      out.push(numberRow, openingRow);
    }
    return out;
  }

  function drawSpread(spread) {
    const box = el('span', 'ps-spread');
    for (const side of ['left', 'right']) {
      const page = el('span', 'ps-page ps-page-' + side);
      for (const band of ['head', 'foot']) {
        const b = spread[side][band];
        const line = el('span', 'ps-band ps-' + band);
        line.append(el('span', 'ps-out', b.outside), el('span', 'ps-mid', [b.text, b.center].filter(Boolean).join(' ')));
        page.append(line);
      }
      box.append(page);
    }
    return box;
  }

  function drawPageCount() {
    const line = panel && panel.querySelector('.ps-page-count');
    if (!line) return;
    line.replaceChildren();
    for (const part of pageCountParts(state.pageCount)) line.append(typeof part === 'string' ? part : el('b', '', part.bold));
  }

  // Fitting to a page count: the engine searches the type size, line spacing
  // and margins with real layouts and answers what it found; the panel asks
  // the author when the target itself can't be reached.
  function drawFit() {
    const row = el('div', 'ps-fit');
    const aim = el('input', 'ps-aim');
    aim.type = 'number';
    aim.min = '24';
    aim.max = '828';
    aim.step = '1';
    aim.dataset.key = 'aim';
    aim.setAttribute('aria-label', 'Aim for pages');
    const aimed = state.settings.aimPages;
    aim.value = Number.isInteger(aimed) ? String(aimed) : Number.isInteger(state.pageCount) ? String(state.pageCount) : '';
    aim.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      fit(aim.value);
    });
    const go = button('Fit', 'ps-fit-go', () => fit(aim.value));
    go.dataset.key = 'fit';
    go.disabled = state.fitting;
    const note = el('span', 'ps-fit-note', state.fitNote);
    note.setAttribute('role', 'status');
    row.append(el('span', 'ps-label', 'Aim for'), aim, el('span', 'ps-unit', 'pages'), go, note);
    const count = el('p', 'ps-page-count');
    return [row, count];
  }

  async function fit(text) {
    if (state.fitting) return;
    const target = aimTarget(text);
    state.fitting = true;
    state.fitNote = 'Fitting…';
    if (state.open) draw();
    // The fitter's notes ("Fitting: font size (3)…") show while it searches.
    const job = jobId('fit');
    let done = false;
    const showNote = (text) => {
      state.fitNote = text;
      const line = panel && panel.querySelector('.ps-fit-note');
      if (line) line.textContent = text;
    };
    const watching = watchNotes(call, job, showNote, () => done, env.wait || ((ms) => new Promise((r) => setTimeout(r, ms))));
    try {
      await queue;
      let reply;
      try {
        reply = await call('ov_fit_page_count', await withSaved({ book: env.book(), target, job }));
      } finally {
        done = true;
        await watching;
      }
      let settings = reply.unchanged;
      let announce = reply.message || '';
      if (reply.kind === 'reached') {
        settings = reply.settings;
        announce = reply.announcement || '';
      } else if (reply.kind === 'closer') {
        const keep = await ask(reply.message, 'Keep');
        settings = keep ? reply.settings : reply.unchanged;
        announce = keep ? reply.announcement || '' : '';
      }
      if (settings && typeof settings === 'object') {
        await edit('Fit to page count', async (book) => {
          book.print = settings;
          return call('ov_print_prefs', await withSaved({ book }));
        });
      }
      say(announce);
    } catch (error) {
      say(error && error.message ? error.message : String(error));
    } finally {
      state.fitting = false;
      state.fitNote = '';
      if (state.open) draw();
    }
  }

  // A question with one named button, answered in the panel unless the
  // window has its own way to ask.
  function ask(question, label) {
    if (env.ask) return env.ask(question, label);
    return new Promise((resolve) => {
      const box = el('div', 'ps-ask');
      box.setAttribute('role', 'alertdialog');
      const done = (answer) => {
        box.remove();
        resolve(answer);
      };
      const yes = button(label, 'ps-ask-yes', () => done(true));
      const no = button('Cancel', 'ps-ask-no', () => done(false));
      box.append(el('p', '', question), no, yes);
      (panel || root).append(box);
      yes.focus();
    });
  }

  function drawSummaries() {
    if (!panel) return;
    drawPageCount();
    const sums = sectionSummaries(state.settings, state.geometry, env.fullBleed ? env.fullBleed() : null);
    for (const d of panel.querySelectorAll('details.ps-section')) {
      const id = d.dataset.section;
      if (id in sums) d.querySelector('.ps-summary').textContent = sums[id];
    }
    const preset = hfPresetOf(state.settings.header, state.tables.print.HF_PRESETS);
    const headers = panel.querySelector('details[data-section="headers"] .ps-summary');
    if (headers) {
      const found = state.tables.print.HF_PRESETS.find((p) => p.id === preset);
      headers.textContent = found ? found.label : 'Custom';
    }
  }

  function draw() {
    if (!state.open || !state.settings) return;
    const focused = doc.activeElement && panel && panel.contains(doc.activeElement) ? doc.activeElement.dataset.key : null;
    const s = state.settings;
    const mm = usesMm(s);
    const body = el('div', 'ps-body');

    const head = el('header', 'ps-head');
    const units = el('div', 'ps-units');
    for (const [id, label] of [
      ['in', 'Inches'],
      ['mm', 'Millimetres'],
    ]) {
      const b = button(label, 'ps-unit-choice', () => {
        if ((mm ? 'mm' : 'in') !== id) setField('Units', (p) => (p.units = id));
      });
      b.dataset.key = 'units:' + id;
      b.setAttribute('aria-pressed', (mm ? 'mm' : 'in') === id ? 'true' : 'false');
      units.append(b);
    }
    const done = button('Done', 'ps-done', close);
    done.dataset.key = 'done';
    head.append(el('h2', '', 'Print Settings'), units, done);

    const trims = el('section', 'ps-trims');
    trims.append(el('h3', '', 'Popular Trim Sizes'));
    const popularRow = el('div', 'ps-trim-row');
    const all = state.trims.flatMap((g) => g.trims);
    for (const id of state.popular) {
      const t = all.find((x) => x.id === id);
      if (t) popularRow.append(drawTrim(t, mm));
    }
    trims.append(popularRow);
    const more = button(state.moreTrims ? 'Fewer Options' : 'More Options…', 'ps-more', () => {
      state.moreTrims = !state.moreTrims;
      draw();
    });
    more.dataset.key = 'more';
    trims.append(more);
    if (state.moreTrims) {
      for (const group of state.trims) {
        const rest = group.trims.filter((t) => !state.popular.includes(t.id));
        if (!rest.length) continue;
        const g = el('div', 'ps-trim-group');
        g.append(el('h4', '', group.title));
        const row = el('div', 'ps-trim-row');
        for (const t of rest) row.append(drawTrim(t, mm));
        g.append(row);
        trims.append(g);
      }
    }

    body.append(
      trims,
      drawMargins(mm),
      el('p', 'ps-hint ps-margin-hint', marginHint(mm)),
      section('text', 'Text Adjustments', drawText()),
      section('begin', 'Chapter Begin', [
        radios('chapterBegin', BEGIN_CHOICES, s.chapterBegin, (v) => setField('Chapter begin', (p) => (p.chapterBegin = v))),
      ]),
      section('numbering', 'Page Numbering', [
        el('p', 'ps-label', 'Start Numbering at'),
        radios('pageNumbering', NUMBERING_CHOICES, s.pageNumbering, (v) => setField('Page numbering', (p) => (p.pageNumbering = v))),
      ]),
      section('images', 'Images', [
        el('p', 'ps-label', 'Include Images in'),
        radios('images', IMAGE_CHOICES, s.images, (v) => setField('Images', (p) => (p.images = v))),
      ]),
      section('bleed', 'Bleed', drawBleed(mm)),
      section('headers', 'Header & Footer', drawHeaders()),
      ...drawFit(),
    );
    const status = el('p', 'ps-status', state.status);
    status.setAttribute('role', 'status');
    panel.replaceChildren(head, body, status);
    drawSummaries();
    if (focused) {
      const again = panel.querySelector(`[data-key="${attrValue(focused)}"]`);
      if (again) again.focus();
    }
  }

  async function open() {
    if (state.open) return;
    addStylesheet(doc, 'print_settings.css');
    state.status = '';
    panel = el('div', 'print-settings');
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-label', 'Print Settings');
    panel.tabIndex = -1;
    panel.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    });
    root.append(panel);
    state.open = true;
    try {
      await loadOnce();
      await refresh();
    } catch (error) {
      panel.replaceChildren(el('p', 'ps-status', error && error.message ? error.message : String(error)));
      panel.append(button('Done', 'ps-done', close));
      return;
    }
    state.moreTrims = showsMoreTrims(state.popular, state.settings.trim);
    state.customHeaders = false;
    const known = env.book().printPageCount;
    state.pageCount = Number.isInteger(known) ? known : null;
    draw();
    panel.focus();
    if (env.onOpen) env.onOpen();
  }

  function close() {
    if (!state.open) return;
    state.open = false;
    panel.remove();
    panel = null;
    if (env.onClose) env.onClose();
  }

  // The book changed outside the panel (undo, another window): show it.
  async function update() {
    if (!state.open) return;
    await queue;
    try {
      await refresh();
      draw();
    } catch (error) {
      say(error.message);
    }
  }

  // A layout arrived (the preview's): its count, or null while one runs.
  // The same layout tells whether the book has full-bleed content, which the
  // Bleed section's texts follow.
  let bleedFinding = null;
  function setPageCount(count) {
    state.pageCount = Number.isInteger(count) ? count : null;
    const finding = env.fullBleed ? env.fullBleed() : null;
    if (finding !== bleedFinding && state.open && state.settings) {
      bleedFinding = finding;
      draw();
    } else {
      drawPageCount();
    }
  }

  return {
    open,
    close,
    update,
    setPageCount,
    get isOpen() {
      return state.open;
    },
    settled: () => queue,
  };
}

// Only ids and simple keys are looked up, but a key holds a trim id with dots.
function attrValue(text) {
  return String(text).replace(/["\\]/g, '\\$&');
}
