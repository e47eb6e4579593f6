// The print preview: the book's paperback pages, two at a time as they lie
// open, beside the editor. The engine lays the book out (ov_print_layout) and
// paints each page as a picture (ov_print_page); the page only decides which
// spread to show and what the stage says about it.
//
// Spread s shows the pages with index 2s − 1 (left) and 2s (right), counting
// from 0, so spread 0 is the first page alone on the right, as a printed book
// opens.
//
// createPrintPreview(root, env): env = {
//   call(name, args)      the engine
//   doc                   the document
//   timers                { set(fn, ms), clear(handle) }
//   book()                the open book
//   selectedId()          the id of the element selected in the editor
//   saved?()              the saved styles (a list or a promise of one), since
//                         a book may be dressed in one of them
//   laidOut?(layout)      every layout that reached the stage (as layoutView reads it)
//   failed?(message)      a layout that could not be made
//   pageUrl?(bytes)       a displayable address for PNG bytes (tests)
// }

import { addStylesheet } from '../workspace/stylesheets.js';
import { makeButton, makeEl } from '../workspace/dom.js';

export const PREVIEW_DELAY = 500;
export const LAYING_OUT = 'Laying out pages…';
export const LAYING_OUT_FIRST = 'Laying out pages… (the first time takes a few seconds)';
export const PREVIEW_FAILED = 'The print preview couldn’t be built. ';
export const PROOF_BACK = 'Back to the Book (Esc)';
// Room the stage keeps around the spread for its controls.
const STAGE_SIDE = 60;
const STAGE_TOP_BOTTOM = 160;
const STAGE_LEAST = 200;

// The engine's layout summary as the stage reads it: the page count, each
// page's printed label, the printed elements with their opening pages, the
// page size in points and the trim as the author's unit writes it.
export function layoutView(reply) {
  const pages = Array.isArray(reply.pages) ? reply.pages : [];
  return {
    key: reply.key,
    pages: Number.isInteger(reply.pageCount) ? reply.pageCount : pages.length,
    labels: pages.map((p) => (p && typeof p.label === 'string' ? p.label : '')),
    elements: (Array.isArray(reply.elements) ? reply.elements : [])
      .filter((e) => e && Number.isInteger(e.startPage) && e.startPage >= 0)
      .map((e) => ({ id: e.id, title: e.title || '', start: e.startPage })),
    W: reply.W,
    H: reply.H,
    trimText: (reply.trim && reply.trim.text) || '',
    needsBleed: !!reply.needsBleed,
    missing: Array.isArray(reply.missing) ? reply.missing : [],
    warnings: Array.isArray(reply.warnings) ? reply.warnings.filter((w) => typeof w === 'string' && w) : [],
  };
}

export const spreadCount = (pages) => (pages > 0 ? Math.floor(pages / 2) + 1 : 0);
export const spreadOf = (page) => Math.floor((page + 1) / 2);

// The page indices a spread shows; -1 where there is no page.
export function spreadPages(spread, pages) {
  const left = 2 * spread - 1;
  const right = 2 * spread;
  return [left >= 0 && left < pages ? left : -1, right >= 0 && right < pages ? right : -1];
}

// The printed element a page belongs to: the last one opening at or before it.
export function elementAt(elements, page) {
  let found = -1;
  for (let i = 0; i < elements.length; i++) if (elements[i].start <= page) found = i;
  return found;
}

// The last page of printed element i.
function lastPageOf(layout, i) {
  const next = layout.elements[i + 1];
  return (next ? next.start : layout.pages) - 1;
}

// Where a spread stands in the book, so the same place can be found in the
// next layout: the element of its first page and the page's offset within it.
export function placeOf(layout, spread) {
  if (!layout || !layout.pages) return null;
  const [left, right] = spreadPages(Math.min(spread, spreadCount(layout.pages) - 1), layout.pages);
  const page = left >= 0 ? left : right;
  const i = elementAt(layout.elements, page);
  if (i < 0) return { id: null, offset: page };
  return { id: layout.elements[i].id, offset: page - layout.elements[i].start };
}

// The spread to show after a layout. `place` is where the stage stood before
// (placeOf the old layout and spread); `jumpId` an element to open at;
// `styleJump` asks for the opening of the remembered element (after a style
// change, whose effect shows at a chapter's start).
export function pickSpread(layout, { place = null, jumpId = null, styleJump = false, spread = 0 } = {}) {
  const count = spreadCount(layout.pages);
  if (!count) return 0;
  const clamp = (s) => Math.max(0, Math.min(count - 1, s));
  const find = (id) => (id == null ? -1 : layout.elements.findIndex((e) => e.id === id));
  if (styleJump && place) {
    const i = find(place.id);
    if (i >= 0) return clamp(spreadOf(layout.elements[i].start));
  }
  if (jumpId != null) {
    const i = find(jumpId);
    if (i >= 0) return clamp(spreadOf(layout.elements[i].start));
  }
  if (place) {
    const i = find(place.id);
    if (i >= 0) {
      const start = layout.elements[i].start;
      return clamp(spreadOf(Math.min(start + place.offset, lastPageOf(layout, i))));
    }
    if (place.id === null) return clamp(spreadOf(place.offset));
  }
  return clamp(spread);
}

// The spread of the next element's opening after the right-hand page (dir 1),
// or of the last opening before the left-hand page (dir −1); the same spread
// when there is none.
export function elementStep(layout, spread, dir) {
  const [left, right] = spreadPages(spread, layout.pages);
  const starts = layout.elements.map((e) => e.start);
  if (dir > 0) {
    const from = right >= 0 ? right : left;
    const next = starts.filter((p) => p > from).sort((a, b) => a - b)[0];
    return next === undefined ? spread : spreadOf(next);
  }
  const from = left >= 0 ? left : right;
  const before = starts.filter((p) => p < from).sort((a, b) => b - a)[0];
  return before === undefined ? spread : spreadOf(before);
}

// The page information line as parts: a text, or { bold } for the title.
// "Chapter 3 · Pages 12 and 13 · 240 pages in all, 8 of them before page 1 · 5 × 8 in"
export function infoParts(layout, spread) {
  const [left, right] = spreadPages(spread, layout.pages);
  const shown = [left, right].filter((p) => p >= 0);
  const labels = Array.isArray(layout.labels) ? layout.labels : [];
  const pageLabels = shown.map((p) => labels[p] || String(p + 1));
  const i = elementAt(layout.elements, right >= 0 ? right : left);
  const title = i >= 0 ? layout.elements[i].title || '' : '';
  let text = ' · ' + (shown.length > 1 ? 'Pages ' : 'Page ') + pageLabels.join(' and ');
  text += ' · ' + layout.pages + ' pages in all';
  const before = labels.indexOf('1');
  if (before > 0) text += ', ' + before + ' of them before page 1';
  if (layout.trimText) text += ' · ' + layout.trimText;
  return [{ bold: title }, text];
}

// The scale (screen pixels per point) that fits a spread of two pages into a
// stage of that size.
export function fitScale(layout, width, height) {
  const w = Math.max(STAGE_LEAST, width - STAGE_SIDE);
  const h = Math.max(STAGE_LEAST, height - STAGE_TOP_BOTTOM);
  return Math.min(w / (2 * layout.W), h / layout.H);
}

// ---------------------------------------------------------------------------

export function createPrintPreview(root, env) {
  const doc = env.doc || root.ownerDocument;
  const view = doc.defaultView || globalThis;
  const state = {
    showing: false,
    layout: null, // printLayout: the last layout the stage shows
    spread: 0, // printSpread
    job: 0, // printJob: a layout whose number is no longer current is dropped
    timer: null,
    laidOutOnce: false,
    message: '',
    proof: false,
  };
  const urls = new Map(); // page pictures by layout key, index and scale
  let pending = { jump: false, styleJump: false };

  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const button = (text, cls, run) => makeButton(doc, text, cls, run);

  const pane = el('section', 'print-preview');
  pane.setAttribute('aria-label', 'Print preview');
  pane.hidden = true;
  const top = el('div', 'pp-top');
  const jumpList = el('select', 'pp-elements');
  jumpList.setAttribute('aria-label', 'Go to');
  jumpList.addEventListener('change', () => {
    const e = state.layout && state.layout.elements[Number(jumpList.value)];
    if (e) go(spreadOf(e.start));
  });
  top.append(jumpList);
  const stage = el('div', 'pp-stage');
  stage.addEventListener('click', (e) => {
    if (e.target.closest('.pp-spread')) toggleProof();
  });
  const info = el('p', 'pp-info');
  const controls = el('div', 'pp-controls');
  const prev = button('‹', 'pp-prev', () => go(state.spread - 1));
  prev.setAttribute('aria-label', 'Previous pages');
  const next = button('›', 'pp-next', () => go(state.spread + 1));
  next.setAttribute('aria-label', 'Next pages');
  const slider = el('input', 'pp-slider');
  slider.type = 'range';
  slider.min = '0';
  slider.step = '1';
  slider.setAttribute('aria-label', 'Spread');
  slider.addEventListener('input', () => go(Number(slider.value)));
  controls.append(prev, slider, next);
  // The controls and the line about the spread sit above it, where a tall
  // spread can't push them out of the window.
  top.append(controls);
  // What the layout found that a printer would reject (pictures too coarse
  // for print), above the pages so the author sees it before ordering.
  const warnings = el('div', 'pp-warnings');
  warnings.setAttribute('role', 'status');
  pane.append(top, info, warnings, stage);
  root.append(pane);

  let proof = null;
  const onKey = (e) => {
    if (e.key === 'Escape' && state.proof) {
      e.preventDefault();
      e.stopPropagation();
      closeProof();
    }
  };
  doc.addEventListener('keydown', onKey, true);

  const withSaved = async (args) => {
    let saved = null;
    try {
      saved = env.saved ? await env.saved() : null;
    } catch {}
    return Array.isArray(saved) ? { ...args, saved } : args;
  };

  function pictureUrl(bytes) {
    if (env.pageUrl) return env.pageUrl(bytes);
    return URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
  }
  function forgetPictures() {
    if (!env.pageUrl) for (const url of urls.values()) url.then((u) => u && URL.revokeObjectURL(u));
    urls.clear();
  }
  function picture(layout, index, scale) {
    const key = layout.key + ':' + index + ':' + scale;
    if (!urls.has(key))
      urls.set(
        key,
        env.call('ov_print_page', { key: layout.key, index, scale }).then(
          (bytes) => pictureUrl(bytes),
          () => null,
        ),
      );
    return urls.get(key);
  }

  function say(text) {
    state.message = text;
    stage.replaceChildren(el('p', 'pp-message', text));
  }

  // Two empty pages the size of the trim while the first layout runs.
  async function placeholder() {
    let trim = null;
    try {
      const reply = await env.call('ov_print_prefs', await withSaved({ book: env.book() }));
      trim = reply && reply.geometry && reply.geometry.trim;
    } catch {}
    if (!trim || state.layout || !state.message.startsWith(LAYING_OUT)) return;
    const scale = fitScale({ W: trim.w * 72, H: trim.h * 72 }, stage.clientWidth || 600, pane.clientHeight || 600);
    const spread = el('div', 'pp-spread pp-empty');
    for (let i = 0; i < 2; i++) {
      const frame = el('div', 'pp-page');
      frame.style.width = Math.round(trim.w * 72 * scale) + 'px';
      frame.style.height = Math.round(trim.h * 72 * scale) + 'px';
      spread.append(frame);
    }
    stage.append(spread);
  }

  function schedule(jump = false, { styleJump = false } = {}) {
    pending = { jump: pending.jump || jump, styleJump: pending.styleJump || styleJump };
    if (!state.showing) return;
    if (state.timer !== null) env.timers.clear(state.timer);
    state.timer = env.timers.set(() => {
      state.timer = null;
      const asked = pending;
      pending = { jump: false, styleJump: false };
      render(asked.jump, asked);
    }, PREVIEW_DELAY);
  }

  async function render(jump = false, { styleJump = false } = {}) {
    const job = ++state.job;
    const place = placeOf(state.layout, state.spread);
    if (!state.layout) {
      say(state.laidOutOnce ? LAYING_OUT : LAYING_OUT_FIRST);
      placeholder();
    } else {
      info.textContent = LAYING_OUT;
    }
    let layout;
    try {
      layout = layoutView(await env.call('ov_print_layout', await withSaved({ book: env.book() })));
    } catch (error) {
      if (job !== state.job) return;
      const message = error && error.message ? error.message : String(error);
      state.layout = null;
      controls.hidden = true;
      info.textContent = '';
      say(PREVIEW_FAILED + message);
      if (env.failed) env.failed(message);
      return;
    }
    if (job !== state.job) return;
    if (!state.layout || state.layout.key !== layout.key) forgetPictures();
    state.layout = layout;
    warnings.replaceChildren(...layout.warnings.map((w) => el('p', 'pp-warning', w)));
    state.laidOutOnce = true;
    state.message = '';
    fillElementList(layout);
    state.spread = pickSpread(layout, {
      place,
      styleJump,
      jumpId: jump ? env.selectedId() : null,
      spread: state.spread,
    });
    if (env.laidOut) env.laidOut(layout);
    await draw();
  }

  function fillElementList(layout) {
    jumpList.replaceChildren();
    layout.elements.forEach((e, i) => {
      const o = el('option', '', e.title || '');
      o.value = String(i);
      jumpList.append(o);
    });
  }

  async function drawSpreadInto(box, layout, spread, scale) {
    const [left, right] = spreadPages(spread, layout.pages);
    const row = el('div', 'pp-spread');
    const ratio = view.devicePixelRatio || 1;
    const frames = [];
    for (const [index, side] of [
      [left, 'left'],
      [right, 'right'],
    ]) {
      const frame = el('div', 'pp-page pp-' + side);
      frame.style.width = Math.round(layout.W * scale) + 'px';
      frame.style.height = Math.round(layout.H * scale) + 'px';
      if (index < 0) frame.classList.add('pp-none');
      else frame.dataset.page = String(index);
      row.append(frame);
      frames.push([frame, index]);
    }
    box.replaceChildren(row);
    // The picture is asked for at the screen's own pixel density so the
    // text stays sharp; a page that can't be painted stays an empty frame.
    const pixelScale = Math.min(8, Math.round(scale * ratio * 1000) / 1000);
    await Promise.all(
      frames.map(async ([frame, index]) => {
        if (index < 0) return;
        const url = await picture(layout, index, pixelScale);
        if (!url || !frame.isConnected) return;
        const img = el('img');
        img.alt = 'Page ' + ((layout.labels && layout.labels[index]) || index + 1);
        img.src = url;
        frame.append(img);
      }),
    );
  }

  // drawSpread: the current spread on the stage, the information line and
  // the controls.
  async function draw() {
    const layout = state.layout;
    if (!layout || !state.showing) return;
    const count = spreadCount(layout.pages);
    state.spread = Math.max(0, Math.min(count - 1, state.spread));
    controls.hidden = false;
    prev.disabled = state.spread <= 0;
    next.disabled = state.spread >= count - 1;
    slider.max = String(Math.max(0, count - 1));
    slider.value = String(state.spread);
    const [left, right] = spreadPages(state.spread, layout.pages);
    const i = elementAt(layout.elements, right >= 0 ? right : left);
    if (i >= 0) jumpList.value = String(i);
    info.replaceChildren();
    for (const part of infoParts(layout, state.spread)) info.append(typeof part === 'string' ? part : el('b', '', part.bold));
    const scale = fitScale(layout, stage.clientWidth || 600, pane.clientHeight || 600);
    const spread = state.spread;
    await drawSpreadInto(stage, layout, spread, scale);
    if (state.proof && proof) await drawProof();
  }

  function go(spread) {
    if (!state.layout) return;
    const count = spreadCount(state.layout.pages);
    const to = Math.max(0, Math.min(count - 1, spread));
    if (to === state.spread && stage.querySelector('.pp-spread')) return;
    state.spread = to;
    draw();
  }

  async function drawProof() {
    const layout = state.layout;
    const box = proof.querySelector('.pp-proof-stage');
    const scale = Math.min((view.innerWidth - 40) / (2 * layout.W), (view.innerHeight - 80) / layout.H);
    await drawSpreadInto(box, layout, state.spread, Math.max(scale, 0.1));
  }

  function toggleProof() {
    if (state.proof) closeProof();
    else openProof();
  }
  function openProof() {
    if (!state.layout) return;
    state.proof = true;
    proof = el('div', 'print-proof');
    proof.setAttribute('role', 'dialog');
    proof.setAttribute('aria-label', 'Proof');
    const back = button(PROOF_BACK, 'pp-back', closeProof);
    const box = el('div', 'pp-proof-stage');
    box.addEventListener('click', closeProof);
    proof.append(back, box);
    doc.body.append(proof);
    back.focus();
    drawProof();
  }
  function closeProof() {
    state.proof = false;
    if (proof) proof.remove();
    proof = null;
  }

  function show() {
    addStylesheet(doc, 'print_preview.css');
    if (state.showing) return;
    state.showing = true;
    pane.hidden = false;
    if (state.layout) draw();
    schedule(true);
  }
  function hide() {
    state.showing = false;
    pane.hidden = true;
    if (state.timer !== null) env.timers.clear(state.timer);
    state.timer = null;
    state.job++;
    closeProof();
  }

  // The editor selected an element: the stage turns to its opening.
  function showElement(id) {
    if (!state.layout || !state.showing) return;
    const e = state.layout.elements.find((x) => x.id === id);
    if (e) go(spreadOf(e.start));
  }

  return {
    show,
    hide,
    schedule,
    render,
    showElement,
    nextPage: () => go(state.spread + 1),
    previousPage: () => go(state.spread - 1),
    nextElement: () => state.layout && go(elementStep(state.layout, state.spread, 1)),
    previousElement: () => state.layout && go(elementStep(state.layout, state.spread, -1)),
    get isShowing() {
      return state.showing;
    },
    get layout() {
      return state.layout;
    },
    get spread() {
      return state.spread;
    },
    get pane() {
      return pane;
    },
    dispose() {
      hide();
      forgetPictures();
      doc.removeEventListener('keydown', onKey, true);
      pane.remove();
    },
  };
}
