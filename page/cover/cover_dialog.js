// The Print Cover dialog (Publish › Print Cover Template…): the Template tab
// computes the full-wrap cover's size from printer, binding, trim, pages and
// paper and saves a guide picture for a designer; the Full Cover tab designs
// the whole cover round the ebook cover and saves it ready to upload. Every
// picture is drawn by the engine (ov_cover_template, ov_cover_preview,
// ov_cover_export), so what the author sees is what the file holds.
//
// installCoverActions(env): env = { doc, call, callBody(name, bytes, headers), actions, book(),
//   change(fn, undoName), saved?() (the saved styles, or a promise of them), timers? }
//   Sets actions.coverTemplate. The choices and the design are kept in the
//   book (print.cover…, coverCreator) as one undo step when the author
//   presses Done; Cancel leaves the book as it was.

import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { coverAddress } from '../book/title_info.js';

export const PRINTERS = [
  ['kdp', 'Amazon KDP'],
  ['ingram', 'IngramSpark'],
];
export const BINDINGS = [
  ['paperback', 'Paperback'],
  ['hardcover', 'Hardcover'],
];
export const UNITS = [
  ['in', 'Inches'],
  ['mm', 'Millimetres'],
];
export const BG_MODES = [
  ['color', 'A colour'],
  ['blur', 'My cover picture, blurred'],
  ['picture', 'A picture of my own'],
];
export const FRONT_MODES = [
  ['ebook', 'Same as the ebook cover'],
  ['own', 'A picture of my own'],
];
export const ALIGNS = [
  ['left', 'Left'],
  ['center', 'Centre'],
  ['right', 'Right'],
  ['justify', 'Justify'],
];
export const CC_BADGES = [
  ['circle', 'Circle'],
  ['ring', 'Ring'],
  ['square', 'Square'],
  ['shield', 'Shield'],
  ['book', 'Book №'],
  ['mine', 'My Picture'],
];
export const BARCODE_HINT_INGRAM =
  'Outer edge ← → spine. IngramSpark lets you move its barcode anywhere along the back cover; by the spine is the usual place. Other printers may want another size or place: check their own cover template.';
export const BARCODE_HINT_KDP =
  'Amazon KDP prints its barcode here, by the spine (2 × 1.2 in), so it stays put. For IngramSpark you can move it. Other printers may want another size or place: check their own cover template.';
export const CUSTOM_TRIM = 'custom';
// The live picture follows the last change after this pause.
export const PREVIEW_DELAY = 60;

// `trimShort` of a size: "6 × 9".
export const trimShort = (t) => `${+t.w.toFixed(3)} × ${+t.h.toFixed(3)}`;

// The cover choices stored in the print settings, with the book's own trim.
export function coverChoices(book) {
  const p = (book && book.print) || {};
  const out = {
    printer: p.coverPrinter === 'ingram' ? 'ingram' : 'kdp',
    binding: p.coverBinding === 'hardcover' ? 'hardcover' : 'paperback',
    paper: p.coverPaper || '',
    rtl: p.coverRtl === true,
    barcodeAt: typeof p.coverBarcodeAt === 'number' ? p.coverBarcodeAt : 1,
    units: p.units === 'mm' ? 'mm' : 'in',
  };
  return out;
}

// What the engine reads of the book for the cover: everything but the
// chapters, with the dialog's choices and design laid over it.
export function coverBook(book, choices, design) {
  const print = { ...(book.print || {}) };
  print.coverPrinter = choices.printer;
  print.coverBinding = choices.binding;
  if (choices.paper) print.coverPaper = choices.paper;
  else delete print.coverPaper;
  if (choices.rtl) print.coverRtl = true;
  else delete print.coverRtl;
  if (choices.barcodeAt >= 1) delete print.coverBarcodeAt;
  else print.coverBarcodeAt = choices.barcodeAt;
  print.units = choices.units;
  return { ...book, elements: [], print, coverCreator: { ...design } };
}

// The arguments of every cover command for the dialog's state.
export function coverArgs(book, state) {
  const args = { book: coverBook(book, state.choices, state.design), cover: { ...state.choices } };
  if (state.trim) args.cover.trim = state.trim;
  if (state.pages) args.pages = state.pages;
  return args;
}

// Writes the dialog's choices and design into the book (on Done).
export function storeCover(book, choices, design) {
  const merged = coverBook(book, choices, design);
  book.print = merged.print;
  if (Object.keys(design).length) book.coverCreator = { ...design };
  else delete book.coverCreator;
}

let serial = 0;

export function installCoverActions(env) {
  env.actions.coverTemplate = () => openCoverDialog(env);
}

function fromBase64(text) {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export async function openCoverDialog(env) {
  const doc = env.doc;
  addStylesheet(doc, 'cover.css');
  const book = env.book();
  const id = 'cover' + ++serial;
  const timers = env.timers || globalThis;
  const state = {
    choices: coverChoices(book),
    design: { ...(book.coverCreator || {}) },
    trim: null,
    pages: typeof book.printPageCount === 'number' && book.printPageCount > 0 ? Math.round(book.printPageCount) : 0,
    tab: 'template',
    guides: true,
    info: null,
  };

  const body = makeEl(doc, 'div', 'cover');
  const status = makeEl(doc, 'p', 'cover-status');
  status.setAttribute('role', 'status');

  // A labelled control in a row.
  const field = (label, control, cls = '') => {
    const wrap = makeEl(doc, 'label', 'ov-field cover-field' + (cls ? ' ' + cls : ''));
    wrap.append(makeEl(doc, 'span', '', label), control);
    return wrap;
  };
  const checkbox = (label, checked, onChange) => {
    const wrap = makeEl(doc, 'label', 'cover-check');
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.checked = !!checked;
    box.addEventListener('change', () => onChange(box.checked));
    wrap.append(box, makeEl(doc, 'span', '', label));
    return { wrap, box };
  };

  // ---- the choices shared by both tabs ----
  const choicesRow = makeEl(doc, 'div', 'cover-choices');
  const printer = makeSelect(doc, PRINTERS, state.choices.printer, (v) => {
    state.choices.printer = v;
    if (v === 'ingram') state.choices.binding = 'paperback';
    refresh();
  });
  const binding = makeSelect(doc, BINDINGS, state.choices.binding, (v) => {
    state.choices.binding = v;
    state.trim = null;
    refresh();
  });
  const paper = makeSelect(doc, [], '', (v) => {
    state.choices.paper = v;
    refresh();
  });
  const trim = makeSelect(doc, [], '', (v) => {
    if (v === CUSTOM_TRIM) {
      customRow.hidden = false;
      customW.focus();
      return;
    }
    customRow.hidden = true;
    const [w, h] = v.split('x').map(Number);
    state.trim = { w, h };
    refresh();
  });
  const customRow = makeEl(doc, 'div', 'cover-custom');
  customRow.hidden = true;
  const number = (value, step) => {
    const n = doc.createElement('input');
    n.type = 'number';
    n.step = step;
    n.value = value;
    return n;
  };
  const customW = number('', '0.01');
  const customH = number('', '0.01');
  const customSet = makeButton(doc, 'Use Size', 'ov-button', () => {
    const mm = state.choices.units === 'mm';
    const read = (n) => Number(String(n.value).replace(',', '.')) / (mm ? 25.4 : 1);
    state.trim = { w: read(customW), h: read(customH) };
    refresh();
  });
  customRow.append(field('Width', customW), field('Height', customH), customSet);
  const pagesOut = makeEl(doc, 'output', 'cover-pages');
  const rtl = checkbox('Right to left', state.choices.rtl, (on) => {
    state.choices.rtl = on;
    refresh();
  });
  const units = makeSelect(doc, UNITS, state.choices.units, (v) => {
    state.choices.units = v;
    refresh();
  });
  for (const [node, name] of [
    [printer, 'printer'],
    [binding, 'binding'],
    [paper, 'paper'],
    [trim, 'trim'],
    [units, 'units'],
  ])
    node.name = name;
  choicesRow.append(
    field('Printer', printer),
    field('Binding', binding),
    field('Paper', paper),
    field('Trim size', trim),
    field('Pages', pagesOut),
    field('Units', units),
    rtl.wrap,
  );

  // ---- tabs ----
  const tabs = makeEl(doc, 'div', 'cover-tabs');
  tabs.setAttribute('role', 'tablist');
  const tabButtons = {};
  const panels = {};
  for (const [key, label] of [
    ['template', 'Template'],
    ['full', 'Full Cover'],
  ]) {
    const b = makeButton(doc, label, 'cover-tab', () => showTab(key));
    b.id = `${id}-tab-${key}`;
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-controls', `${id}-panel-${key}`);
    tabButtons[key] = b;
    tabs.append(b);
    const panel = makeEl(doc, 'section', 'cover-panel cover-panel-' + key);
    panel.id = `${id}-panel-${key}`;
    panel.setAttribute('role', 'tabpanel');
    panel.setAttribute('aria-labelledby', b.id);
    panels[key] = panel;
  }
  tabs.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = state.tab === 'template' ? 'full' : 'template';
    showTab(next);
    tabButtons[next].focus();
  });

  // ---- Template tab ----
  const facts = makeEl(doc, 'dl', 'cover-facts');
  const warnings = makeEl(doc, 'ul', 'cover-warnings');
  const barcodeRow = makeEl(doc, 'div', 'cover-barcode');
  const barcode = doc.createElement('input');
  barcode.type = 'range';
  barcode.min = '0';
  barcode.max = '100';
  barcode.addEventListener('input', () => {
    state.choices.barcodeAt = Number(barcode.value) / 100;
    schedule();
  });
  barcode.addEventListener('change', () => refresh());
  const barcodeHint = makeEl(doc, 'small', 'cover-hint');
  barcodeRow.append(field('Barcode place', barcode), barcodeHint);
  const templatePicture = doc.createElement('img');
  templatePicture.className = 'cover-picture';
  templatePicture.alt = 'The cover template: bleed in red, trim dashed, safe areas in blue, spine in purple.';
  const templateButtons = makeEl(doc, 'div', 'cover-actions');
  templateButtons.append(
    makeButton(doc, 'Save PNG Template…', 'ov-button', () => saveFile('ov_cover_template', 'png')),
    makeButton(doc, 'Save PDF Template…', 'ov-button', () => saveFile('ov_cover_template', 'pdf')),
  );
  panels.template.append(facts, warnings, barcodeRow, templatePicture, templateButtons);

  // ---- Full Cover tab ----
  const fonts = [
    ['head', 'Heading font'],
    ['body', 'Body font'],
  ];
  const controls = makeEl(doc, 'div', 'cover-controls');
  const value = (key) => (key in state.design ? state.design[key] : state.info ? state.info.settings[key] : undefined);
  const set = (key, v) => {
    state.design[key] = v;
    schedule();
  };
  const group = (title, name) => {
    const g = makeEl(doc, 'fieldset', 'cover-group');
    g.dataset.group = name;
    g.append(makeEl(doc, 'legend', '', title));
    controls.append(g);
    return g;
  };
  const bound = [];
  const colourInput = (key) => {
    const c = doc.createElement('input');
    c.type = 'color';
    c.addEventListener('input', () => set(key, c.value));
    bound.push(() => (c.value = /^#[0-9a-f]{6}$/i.test(value(key) || '') ? value(key) : '#1d2a33'));
    return c;
  };
  const rangeInput = (key, min, max, step) => {
    const r = doc.createElement('input');
    r.type = 'range';
    Object.assign(r, { min: String(min), max: String(max), step: String(step) });
    r.addEventListener('input', () => set(key, Number(r.value)));
    bound.push(() => (r.value = String(value(key) ?? min)));
    return r;
  };
  const textInput = (key, lines = 0) => {
    const t = doc.createElement(lines ? 'textarea' : 'input');
    if (lines) t.rows = lines;
    else t.type = 'text';
    t.addEventListener('input', () => set(key, t.value));
    bound.push(() => (t.value = value(key) ?? ''));
    return t;
  };
  const choice = (key, list) => {
    const s = makeSelect(doc, list, '', (v) => set(key, v));
    bound.push(() => {
      if (key === 'headFont' || key === 'font' || key === 'spineFont') {
        s.replaceChildren(...fonts.map(([v, text]) => Object.assign(makeEl(doc, 'option', '', text), { value: v })));
      }
      s.value = value(key) ?? list[0][0];
    });
    return s;
  };
  const pictureButton = (label, key, after) =>
    makeButton(doc, label, 'ov-button', async () => {
      try {
        const paths = await env.call('ov_pick_open', {});
        const path = Array.isArray(paths) ? paths[0] : null;
        if (!path) return;
        const bytes = await env.call('ov_read', { path });
        set(key, coverAddress(bytes, String(path).split('/').pop()));
        if (after) after();
      } catch (error) {
        status.textContent = error && error.message ? error.message : String(error);
      }
    });

  const back = group('Back cover', 'back');
  back.append(
    field('Fill', choice('bgMode', BG_MODES)),
    field('Colour', colourInput('bg')),
    field('Colour over the picture', rangeInput('tint', 0, 1, 0.05)),
    field('How blurred', rangeInput('blur', 0, 0.5, 0.01)),
    pictureButton('Choose Back Picture…', 'backImg', () => set('bgMode', 'picture')),
    makeButton(doc, 'Fill the Back', 'ov-button', () => {
      delete state.design.backPic;
      schedule();
    }),
  );
  const text = group('Back cover text', 'text');
  text.append(
    field('Headline', textInput('headline')),
    field('Headline font', choice('headFont', fonts)),
    field('Headline size (pt)', rangeInput('headSize', 10, 40, 1)),
    field('Blurb', textInput('blurb', 6)),
    makeEl(doc, 'small', 'cover-hint', '** for bold, _ for italic, a blank line starts a paragraph.'),
    field('Font', choice('font', fonts)),
    field('Size (pt)', rangeInput('size', 7, 18, 0.5)),
    field('Line spacing', rangeInput('lead', 1, 2, 0.02)),
    field('Alignment', choice('align', ALIGNS)),
    makeButton(doc, 'Reset Text Box', 'ov-button', () => {
      delete state.design.box;
      schedule();
    }),
  );
  const spine = group('Spine', 'spine');
  const caps = checkbox('Capitals', true, (on) => set('spineCaps', on));
  bound.push(() => (caps.box.checked = value('spineCaps') !== false));
  spine.append(
    field('Title', textInput('title')),
    field('Author', textInput('author')),
    field('Font', choice('spineFont', fonts)),
    field('Text size', rangeInput('spineScale', 0.5, 1.5, 0.05)),
    caps.wrap,
    field('Spine colour', colourInput('spineBg')),
    pictureButton('Choose Spine Picture…', 'spineImg'),
  );
  const badge = group('Series badge', 'badge');
  const badgeOn = checkbox('Show a series badge', false, (on) => set('badgeOn', on));
  bound.push(() => (badgeOn.box.checked = value('badgeOn') === true));
  badge.append(
    badgeOn.wrap,
    field('Style', choice('badgeStyle', CC_BADGES)),
    field('Badge colour', colourInput('badgeColor')),
    field('Number', textInput('badgeNo')),
    pictureButton('Choose Badge Picture…', 'badgeImg', () => set('badgeStyle', 'mine')),
  );
  const front = group('Front cover', 'front');
  // The picture's size in percent of the width that just covers the front.
  const frontSize = doc.createElement('input');
  frontSize.type = 'range';
  Object.assign(frontSize, { min: '25', max: '400', step: '1', value: '100' });
  frontSize.addEventListener('input', () => {
    const f = drawnBox.front;
    if (!f || !f.coverW) return;
    const w = (f.coverW * Number(frontSize.value)) / 100;
    const h = (w * f.h) / f.w;
    const r = (v) => Math.round(v * 1000) / 1000;
    set('frontPic', { x: r(f.x + f.w / 2 - w / 2), y: r(f.y + f.h / 2 - h / 2), w: r(w) });
    drawnBox.front = { ...f, x: f.x + f.w / 2 - w / 2, y: f.y + f.h / 2 - h / 2, w, h };
  });
  front.append(
    field('Picture', choice('frontMode', FRONT_MODES)),
    pictureButton('Choose Picture…', 'frontImg', () => set('frontMode', 'own')),
    field('Size (%)', frontSize),
    field('Fade into the spine (in)', rangeInput('fade', 0, 1.5, 0.05)),
    makeButton(doc, 'Fill the Front', 'ov-button', () => {
      delete state.design.frontPic;
      schedule();
    }),
  );

  const stage = makeEl(doc, 'div', 'cover-stage');
  const frame = makeEl(doc, 'div', 'cover-frame');
  const live = doc.createElement('img');
  live.className = 'cover-live';
  live.alt = 'The full cover: back, spine and front.';
  // The back text box over the picture: dragged by its body or its corner,
  // or moved with the arrow keys (Shift+arrows change its size).
  const textBox = makeEl(doc, 'div', 'cover-box');
  textBox.tabIndex = 0;
  textBox.setAttribute('role', 'group');
  textBox.setAttribute('aria-label', 'Back cover text box. Arrow keys move it, Shift and arrow keys change its size.');
  textBox.hidden = true;
  const grip = makeEl(doc, 'div', 'cover-box-grip');
  textBox.append(grip);
  // The front picture, dragged (or moved with the arrow keys) to place it.
  const frontBox = makeEl(doc, 'div', 'cover-front');
  frontBox.tabIndex = 0;
  frontBox.setAttribute('role', 'group');
  frontBox.setAttribute('aria-label', 'Front picture. Drag it, or use the arrow keys, to move it on the front.');
  frontBox.hidden = true;
  frame.append(live, frontBox, textBox);
  const drawnBox = { box: null, geometry: null, front: null };
  // The front region (bleed included) in cover inches.
  const frontRegion = () => {
    const g = drawnBox.geometry;
    return g.rtl ? { x: 0, w: g.sx } : { x: g.ex, w: g.w - g.ex };
  };
  const placeFront = (f) => {
    const g = drawnBox.geometry;
    if (!g || !f) {
      frontBox.hidden = true;
      return;
    }
    const region = frontRegion();
    // Only the part over the front region shows; the picture is clipped there.
    const x0 = Math.max(region.x, region.x + f.x);
    const x1 = Math.min(region.x + region.w, region.x + f.x + f.w);
    const y0 = Math.max(0, f.y);
    const y1 = Math.min(g.h, f.y + f.h);
    Object.assign(frontBox.style, {
      left: (x0 / g.w) * 100 + '%',
      top: (y0 / g.h) * 100 + '%',
      width: (Math.max(0, x1 - x0) / g.w) * 100 + '%',
      height: (Math.max(0, y1 - y0) / g.h) * 100 + '%',
    });
    frontBox.hidden = false;
  };
  const keepFront = (f) => {
    const r = (v) => Math.round(v * 1000) / 1000;
    set('frontPic', { x: r(f.x), y: r(f.y), w: r(f.w) });
  };
  frontBox.addEventListener('pointerdown', (e) => {
    const start = drawnBox.front;
    if (!start || !drawnBox.geometry) return;
    e.preventDefault();
    const perPx = drawnBox.geometry.w / (live.clientWidth || 1);
    const x0 = e.clientX;
    const y0 = e.clientY;
    let now = start;
    const move = (m) => {
      now = { ...start, x: start.x + (m.clientX - x0) * perPx, y: start.y + (m.clientY - y0) * perPx };
      placeFront(now);
    };
    const up = () => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      if (now !== start) {
        drawnBox.front = now;
        keepFront(now);
      }
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  });
  frontBox.addEventListener('keydown', (e) => {
    const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
    if (!step || !drawnBox.front) return;
    e.preventDefault();
    const f = { ...drawnBox.front, x: drawnBox.front.x + step[0] * 0.05, y: drawnBox.front.y + step[1] * 0.05 };
    drawnBox.front = f;
    placeFront(f);
    keepFront(f);
  });
  const placeBox = (b) => {
    const g = drawnBox.geometry;
    if (!g || !b) return;
    Object.assign(textBox.style, {
      left: (b.x / g.w) * 100 + '%',
      top: (b.y / g.h) * 100 + '%',
      width: (b.w / g.w) * 100 + '%',
      height: (b.h / g.h) * 100 + '%',
    });
    textBox.hidden = false;
  };
  // Keeps a box (cover inches) as the design's, relative to the back panel's trim corner.
  const keepBox = (b) => {
    const g = drawnBox.geometry;
    const r = (v) => Math.round(v * 1000) / 1000;
    set('box', { x: r(b.x - g.backX), y: r(b.y - g.E), w: r(b.w), h: r(b.h) });
  };
  textBox.addEventListener('pointerdown', (e) => {
    if (!drawnBox.box || !drawnBox.geometry) return;
    e.preventDefault();
    const resize = e.target === grip;
    const start = { ...drawnBox.box };
    const perPx = drawnBox.geometry.w / (live.clientWidth || 1);
    const x0 = e.clientX;
    const y0 = e.clientY;
    let now = start;
    const move = (m) => {
      const dx = (m.clientX - x0) * perPx;
      const dy = (m.clientY - y0) * perPx;
      now = resize ? { ...start, w: start.w + dx, h: start.h + dy } : { ...start, x: start.x + dx, y: start.y + dy };
      placeBox(now);
    };
    const up = () => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      if (now !== start) keepBox(now);
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  });
  textBox.addEventListener('keydown', (e) => {
    const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
    if (!step || !drawnBox.box) return;
    e.preventDefault();
    const b = { ...drawnBox.box };
    const d = 0.05;
    if (e.shiftKey) {
      b.w += step[0] * d;
      b.h += step[1] * d;
    } else {
      b.x += step[0] * d;
      b.y += step[1] * d;
    }
    drawnBox.box = b;
    placeBox(b);
    keepBox(b);
  });
  const guides = checkbox('Show guides (trim, safe area, barcode)', true, (on) => {
    state.guides = on;
    schedule();
  });
  const advice = makeEl(doc, 'ul', 'cover-advice');
  advice.setAttribute('aria-live', 'polite');
  const fullButtons = makeEl(doc, 'div', 'cover-actions');
  fullButtons.append(
    makeButton(doc, 'Save Cover PNG…', 'ov-button', () => saveFile('ov_cover_export', 'png')),
    makeButton(doc, 'Save Cover PDF…', 'ov-button primary', () => saveFile('ov_cover_export', 'pdf')),
  );
  stage.append(frame, guides.wrap, advice, fullButtons);
  const fullGrid = makeEl(doc, 'div', 'cover-full');
  fullGrid.append(controls, stage);
  panels.full.append(fullGrid);

  body.append(choicesRow, customRow, tabs, panels.template, panels.full, status);

  // ---- drawing ----
  let timer = null;
  let drawn = 0;
  function schedule() {
    if (timer) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      draw();
    }, PREVIEW_DELAY);
  }

  async function draw() {
    const mine = ++drawn;
    const args = coverArgs(book, state);
    try {
      if (state.tab === 'template') {
        const reply = await env.call('ov_cover_template', { ...args, format: 'png', dpi: 60, withCover: true });
        if (mine !== drawn) return;
        templatePicture.src = 'data:image/png;base64,' + reply.data;
      } else {
        const width = Math.max(300, Math.round(live.clientWidth || 640));
        const reply = await env.call('ov_cover_preview', { ...args, width, guides: state.guides });
        if (mine !== drawn) return;
        live.src = 'data:image/png;base64,' + reply.data;
        drawnBox.box = reply.box;
        drawnBox.geometry = reply.geometry;
        drawnBox.front = reply.front || null;
        placeBox(reply.box);
        placeFront(drawnBox.front);
        if (drawnBox.front && drawnBox.front.coverW && doc.activeElement !== frontSize)
          frontSize.value = String(Math.round((drawnBox.front.w / drawnBox.front.coverW) * 100));
        advice.replaceChildren(...reply.advice.map((a) => makeEl(doc, 'li', '', a)));
      }
      status.textContent = '';
    } catch (error) {
      if (mine === drawn) status.textContent = error && error.message ? error.message : String(error);
    }
  }

  // The geometry and facts for the current choices, then the pictures.
  async function refresh() {
    let info;
    try {
      info = await env.call('ov_cover_geometry', coverArgs(book, state));
    } catch (error) {
      status.textContent = error && error.message ? error.message : String(error);
      return;
    }
    state.info = info;
    state.choices.paper = info.state.paper;
    state.choices.binding = info.state.binding;
    printer.value = state.choices.printer;
    binding.value = state.choices.binding;
    binding.disabled = state.choices.printer === 'ingram';
    paper.replaceChildren(...info.papers.map((p) => Object.assign(makeEl(doc, 'option', '', p.label), { value: p.id })));
    paper.value = info.state.paper;
    const t = info.state.trim;
    const trims = info.trims.map((o) => [`${o.w}x${o.h}`, trimShort(o) + ' in']);
    if (!trims.some(([v]) => v === `${t.w}x${t.h}`)) trims.unshift([`${t.w}x${t.h}`, trimShort(t) + ' in']);
    if (info.customTrim) trims.push([CUSTOM_TRIM, 'Custom size…']);
    trim.replaceChildren(...trims.map(([v, label]) => Object.assign(makeEl(doc, 'option', '', label), { value: v })));
    trim.value = `${t.w}x${t.h}`;
    const mm = state.choices.units === 'mm';
    customW.value = (mm ? t.w * 25.4 : t.w).toFixed(2);
    customH.value = (mm ? t.h * 25.4 : t.h).toFixed(2);
    pagesOut.textContent = `${info.geometry.pages} pages`;
    facts.replaceChildren();
    for (const f of info.facts) {
      const dt = makeEl(doc, 'dt', '', f.label);
      const dd = makeEl(doc, 'dd', '', f.value);
      if (f.note) dd.append(makeEl(doc, 'small', '', f.note));
      facts.append(dt, dd);
    }
    warnings.replaceChildren(...info.warnings.map((w) => makeEl(doc, 'li', '', w)));
    const ingram = state.choices.printer === 'ingram';
    barcode.disabled = !ingram;
    barcode.value = String(Math.round((ingram ? state.choices.barcodeAt : 1) * 100));
    barcodeHint.textContent = ingram ? BARCODE_HINT_INGRAM : BARCODE_HINT_KDP;
    if (!fonts.length || fonts.length === 2) await loadFonts();
    for (const b of bound) b();
    schedule();
  }

  async function loadFonts() {
    try {
      const list = await env.call('ov_font_list', { role: 'head', cat: 'all', search: '' });
      for (const f of list) if (f.id && !fonts.some(([v]) => v === f.id)) fonts.push([f.id, f.name]);
    } catch {
      // The book's own heading and body fonts are always there.
    }
  }

  function showTab(key) {
    state.tab = key;
    for (const [k, b] of Object.entries(tabButtons)) {
      b.setAttribute('aria-selected', String(k === key));
      b.tabIndex = k === key ? 0 : -1;
      panels[k].hidden = k !== key;
    }
    schedule();
  }

  async function saveFile(command, format) {
    status.textContent = format === 'pdf' ? 'Making the PDF…' : 'Making the picture…';
    try {
      const reply = await env.call(command, { ...coverArgs(book, state), format });
      const path = await env.call('ov_pick_save', { name: reply.name });
      if (!path) {
        status.textContent = '';
        return;
      }
      await env.callBody('ov_write', fromBase64(reply.data), {
        'x-path': encodeURIComponent(path),
        'x-backup': 'none',
        'x-expect': '',
      });
      status.textContent = 'Saved ' + String(path).split('/').pop() + (reply.advice.length ? '. ' + reply.advice[0] : '');
    } catch (error) {
      status.textContent = error && error.message ? error.message : String(error);
    }
  }

  const dialog = openDialog({
    doc,
    title: 'Print Cover Template',
    body,
    className: 'cover-dialog',
    buttons: [
      { label: 'Cancel', value: null, cancel: true, name: 'cancel' },
      { label: 'Done', value: 'done', default: true, name: 'done' },
    ],
  });
  showTab('template');
  refresh();
  // A fresh page count replaces the last one kept in the book.
  Promise.resolve(env.saved ? env.saved() : [])
    .then((saved) => env.call('ov_print_page_count', { book, saved }))
    .then((reply) => {
      if (reply && reply.pages > 0 && reply.pages !== state.pages) {
        state.pages = reply.pages;
        refresh();
      }
    })
    .catch(() => {});

  const answer = await dialog.answer;
  if (timer) timers.clearTimeout(timer);
  drawn++;
  if (answer !== 'done') return false;
  env.change((b) => storeCover(b, state.choices, state.design), 'Print Cover');
  return true;
}
