// The ebook preview beside the editor: the book paginated inside the frame of
// a reading device, in the reader markup (ov_preview_parts) and the book
// stylesheet (ov_build_css) of the device's store, with the reader's own text
// size, font and page colour. It shares the preview column with the print
// preview: the "Print (paperback)" device, and any print side panel while it
// is open, show the print preview instead.
//
// Each page is one column of a multi-column flow as wide as the device's
// text area; only three parts (elements) are in the flow at a time, and the
// pages of the others are estimated (devices.js).
//
// installDevicePreview(env): env = {
//   doc, call(name, args), timers { set, clear }, storage (key-value),
//   slot                 the preview column
//   printPreview         the print preview (page/print/preview.js); its
//                        methods become the column's, routed to whichever
//                        preview shows
//   actions              the window's actions; sets setDevice
//   book()               the open book
//   saved?()             the saved styles
//   openLink?(url)       an outside address, for the system browser
// }
// Answers { menuDevices(), setDevice(key), pane, state }.

import { addStylesheet } from '../workspace/stylesheets.js';
import { previewHyphens } from './hyphens.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import {
  COLUMN_GAP,
  DEVICES,
  READER_FONTS,
  READER_THEMES,
  columnPitch,
  createMeasureCache,
  deviceOf,
  fitScale,
  frameOf,
  isPocket,
  menuDevices,
  pageLine,
  pageOfPlace,
  pageStarts,
  pagesOf,
  partAt,
  partChars,
  placeOf,
  readerEm,
  stepSize,
  windowAround,
} from './devices.js';

export const READER_KEY = 'orvelle-reader';
export const BOOK_SCOPE = '.dp-book';
export const RENDER_DELAY = 300;
export const PICTURE_DELAY = 60;
export const PREVIEW_FAILED = 'The ebook preview couldn’t be built. ';
const SWIPE = 40; // pixels a swipe must travel

// The reader's choices, kept for the next window (not in the book).
export function readReader(storage) {
  let stored = {};
  try {
    stored = JSON.parse(storage.getItem(READER_KEY) || '{}') || {};
  } catch {}
  return {
    device: DEVICES.some((d) => d.key === stored.device) ? stored.device : 'print',
    size: typeof stored.size === 'number' ? stored.size : 1,
    font: READER_FONTS.some(([f]) => f === stored.font) ? stored.font : 'original',
    theme: READER_THEMES.some((t) => t.key === stored.theme) ? stored.theme : 'paper',
  };
}

const OPENING_TYPES = ['chapter', 'prologue', 'epilogue'];

// The part whose opening shows a chapter's look: the selected element when
// it is a chapter, prologue or epilogue, else the first chapter; -1 for none.
export function openingPart(parts, selectedId) {
  const selected = parts.findIndex((p) => p.id === selectedId);
  if (selected >= 0 && OPENING_TYPES.includes(parts[selected].type)) return selected;
  return parts.findIndex((p) => p.type === 'chapter');
}

export function installDevicePreview(env) {
  const doc = env.doc;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const reader = readReader(env.storage);
  const cache = createMeasureCache();
  const state = {
    showing: false,
    parts: [], // { i, id, title, html, chars, key }
    counts: [],
    starts: [],
    total: 1,
    page: 0,
    layoutKey: '',
    mounted: null, // { from, to, first: [column of each mounted part], pitch }
    place: null, // kept across re-renders and devices
    job: 0,
    timer: null,
    scale: 1,
    jumpTo: null, // an element id to show once the parts arrive
    selected: null, // the element selected in the editor
    styleJump: false, // a new look: show a chapter's opening next
    error: '',
  };

  // ---- markup ----------------------------------------------------------------
  const pane = el('section', 'device-preview');
  pane.hidden = true;
  pane.setAttribute('aria-label', 'Ebook preview');
  // The device list, grouped by store; one in each preview.
  function deviceChoice(cls) {
    const select = doc.createElement('select');
    select.className = cls;
    select.setAttribute('aria-label', 'Device');
    const groups = new Map();
    for (const d of DEVICES) {
      const option = el('option', '', d.label);
      option.value = d.key;
      if (!d.group) {
        select.append(option);
        continue;
      }
      if (!groups.has(d.group)) {
        const g = doc.createElement('optgroup');
        g.label = d.group;
        groups.set(d.group, g);
        select.append(g);
      }
      groups.get(d.group).append(option);
    }
    select.addEventListener('change', () => setDevice(select.value));
    return select;
  }
  const deviceSelect = deviceChoice('dp-device-choice');
  // The print preview offers the devices too, above its own controls.
  const printDevices = deviceChoice('dp-device-choice pp-device-choice');
  const printRow = el('div', 'dp-print-device');
  printRow.append(printDevices);
  addStylesheet(doc, 'device_preview.css');
  if (env.printPreview.pane) env.printPreview.pane.prepend(printRow);
  const fontSelect = makeSelect(doc, READER_FONTS, reader.font, (v) => setReader({ font: v }));
  fontSelect.className = 'dp-font-choice';
  fontSelect.setAttribute('aria-label', 'Reader font');
  // The buttons read "A−" and "A+"; their names say what they do.
  const sizeButton = (sign, words, cls, dir) => {
    const b = makeButton(doc, 'A' + sign, 'ov-button ' + cls, () => setReader({ size: stepSize(reader.size, dir) }));
    b.append(el('span', 'visually-hidden', ' ' + words));
    b.title = words;
    return b;
  };
  const smaller = sizeButton('−', 'smaller text', 'dp-smaller', -1);
  const larger = sizeButton('+', 'larger text', 'dp-larger', 1);
  const themes = el('div', 'dp-themes');
  themes.setAttribute('role', 'group');
  themes.setAttribute('aria-label', 'Page colour');
  const themeButtons = READER_THEMES.map((t) => {
    const b = makeButton(doc, t.label, 'ov-button dp-theme dp-theme-' + t.key, () => setReader({ theme: t.key }));
    b.dataset.theme = t.key;
    themes.append(b);
    return b;
  });
  const top = el('div', 'dp-top');
  top.append(deviceSelect, fontSelect, smaller, larger, themes);

  const jump = doc.createElement('select');
  jump.className = 'dp-jump';
  jump.setAttribute('aria-label', 'Go to chapter');
  jump.addEventListener('change', () => {
    const k = Number(jump.value);
    if (Number.isInteger(k) && state.starts[k] !== undefined) turnTo(state.starts[k]);
  });
  const prevChapter = makeButton(doc, '«', 'ov-button dp-prev-chapter', () => previousElement());
  prevChapter.setAttribute('aria-label', 'Previous chapter');
  prevChapter.title = 'Previous chapter';
  const prevPage = makeButton(doc, '‹', 'ov-button dp-prev', () => turnBy(-1));
  prevPage.setAttribute('aria-label', 'Previous page');
  prevPage.title = 'Previous page';
  const nextPage = makeButton(doc, '›', 'ov-button dp-next', () => turnBy(1));
  nextPage.setAttribute('aria-label', 'Next page');
  nextPage.title = 'Next page';
  const nextChapter = makeButton(doc, '»', 'ov-button dp-next-chapter', () => nextElement());
  nextChapter.setAttribute('aria-label', 'Next chapter');
  nextChapter.title = 'Next chapter';
  const nav = el('div', 'dp-nav');
  nav.append(jump, prevChapter, prevPage, nextPage, nextChapter);

  const stage = el('div', 'dp-stage');
  stage.tabIndex = 0;
  stage.setAttribute('aria-label', 'Pages: the arrow keys turn them');
  const device = el('div', 'dp-device');
  const screen = el('div', 'dp-screen');
  const viewport = el('div', 'dp-viewport');
  const bookBox = el('div', 'dp-book');
  viewport.append(bookBox);
  screen.append(viewport);
  device.append(el('span', 'dp-camera'), screen, el('span', 'dp-button'));
  stage.append(device);
  const info = el('p', 'dp-info');
  info.setAttribute('role', 'status');
  pane.append(top, nav, stage, info);
  env.slot.append(pane);

  const styleNode = doc.createElement('style');
  styleNode.id = 'device-preview-style';

  // ---- reader choices ------------------------------------------------------------
  function saveReader() {
    try {
      env.storage.setItem(READER_KEY, JSON.stringify(reader));
    } catch {}
  }

  function drawChoices() {
    deviceSelect.value = reader.device;
    printDevices.value = reader.device;
    fontSelect.value = reader.font;
    smaller.disabled = stepSize(reader.size, -1) === reader.size;
    larger.disabled = stepSize(reader.size, 1) === reader.size;
    for (const b of themeButtons) b.setAttribute('aria-pressed', String(b.dataset.theme === reader.theme));
  }

  function setReader(change) {
    Object.assign(reader, change);
    saveReader();
    drawChoices();
    if (state.showing) render();
  }

  // ---- the frame ------------------------------------------------------------------
  function frameClasses(d) {
    const frame = frameOf(d);
    device.className = `dp-device frame-${d.frame} device-${d.key}` + (d.marks.includes('e-ink') ? ' e-ink' : '') + (isPocket(d) ? ' pocket' : '');
    device.style.width = frame.w + 'px';
    device.style.height = frame.h + 'px';
    viewport.style.width = frame.text.w + 'px';
    viewport.style.height = frame.text.h + 'px';
    bookBox.style.width = frame.text.w + 'px';
    bookBox.style.height = frame.text.h + 'px';
    bookBox.style.columnWidth = frame.text.w + 'px';
    bookBox.style.columnGap = COLUMN_GAP + 'px';
    screen.className = 'dp-screen theme-' + reader.theme;
    bookBox.className = 'dp-book font-' + reader.font;
    bookBox.style.fontSize = readerEm(d, reader.size) + 'em';
  }

  function fit() {
    const d = deviceOf(reader.device);
    const frame = frameOf(d);
    const k = fitScale(d, stage.clientWidth, stage.clientHeight);
    state.scale = k;
    device.style.transform = `scale(${k})`;
    // The scaled frame takes its scaled room, so the stage centres it.
    device.style.margin = `${((k - 1) * frame.h) / 2}px ${((k - 1) * frame.w) / 2}px`;
  }

  // ---- parts and pages ------------------------------------------------------------------
  const savedStyles = async () => {
    try {
      const saved = env.saved ? await env.saved() : null;
      return Array.isArray(saved) ? saved : null;
    } catch {
      return null;
    }
  };

  function schedule() {
    if (!state.showing) return;
    if (state.timer !== null) env.timers.clear(state.timer);
    state.timer = env.timers.set(() => {
      state.timer = null;
      render();
    }, RENDER_DELAY);
  }

  async function render() {
    if (!state.showing) return;
    const job = ++state.job;
    const d = deviceOf(reader.device);
    const book = env.book();
    if (!book) return;
    const saved = await savedStyles();
    let css;
    let reply;
    try {
      const withSaved = (args) => (saved ? { ...args, saved } : args);
      [css, reply] = await Promise.all([
        env.call('ov_build_css', withSaved({ book, scope: BOOK_SCOPE, platform: d.platform, kindleDevice: d.platform === 'kindle', pages: true })),
        env.call('ov_preview_parts', withSaved({ book, platform: d.platform, theme: reader.theme })),
      ]);
    } catch (error) {
      if (job !== state.job) return;
      state.error = PREVIEW_FAILED + (error && error.message ? error.message : String(error));
      info.textContent = state.error;
      return;
    }
    if (job !== state.job || !state.showing) return;
    state.error = '';
    // Kindle, Kobo and Nook show emoji as the engine's pictures.
    const emoji = ['kindle', 'kobo', 'nook'].includes(d.platform) ? 'emoji-pictures' : 'emoji-text';
    const layoutKey = [css, reader.size, reader.font, reader.theme, d.key, emoji].join('\u0001');
    const parts = (reply.parts || []).map((p) => ({
      i: p.i,
      id: p.id,
      type: p.type || '',
      title: p.title,
      html: p.html,
      chars: partChars(p.html),
      key: cache.partKey(layoutKey, p.html),
    }));
    const same =
      layoutKey === state.layoutKey && parts.length === state.parts.length && parts.every((p, n) => p.html === state.parts[n].html);
    if (same) return;
    if (state.parts.length) state.place = placeOf(state.parts, state.counts, state.starts, state.page) || state.place;
    if (styleNode.textContent !== css) styleNode.textContent = css;
    if (!styleNode.isConnected) doc.head.append(styleNode);
    frameClasses(d);
    fit();
    state.parts = parts;
    state.layoutKey = layoutKey;
    state.mounted = null;
    recount();
    fillJump();
    let page = pageOfPlace(parts, state.counts, state.starts, state.place);
    if (state.styleJump) {
      // A new look shows at a chapter's opening: the selected one when it
      // opens like a chapter, else the first chapter.
      const k = openingPart(parts, state.selected);
      if (k >= 0) page = state.starts[k];
      state.styleJump = false;
    } else if (state.jumpTo) {
      const k = parts.findIndex((p) => p.id === state.jumpTo);
      if (k >= 0) page = state.starts[k];
      state.jumpTo = null;
    }
    turnTo(page, { remeasure: true });
    // Web fonts still loading change every measure: paginate again when ready.
    if (doc.fonts && doc.fonts.status !== 'loaded')
      doc.fonts.ready.then(() => {
        if (job === state.job && state.showing) turnTo(state.page, { remeasure: true, keep: true });
      });
  }

  function recount() {
    state.counts = state.parts.map((p) => pagesOf(p, cache, state.layoutKey));
    const { starts, total } = pageStarts(state.counts);
    state.starts = starts;
    state.total = total;
  }

  function fillJump() {
    jump.replaceChildren(
      ...state.parts.map((p, k) => {
        const o = el('option', '', p.title || 'Cover');
        o.value = String(k);
        return o;
      }),
    );
  }

  // The left edge of a node in the flow, in unscaled pixels from the flow's
  // own left edge.
  function leftOf(node, origin) {
    const rect = node.getClientRects()[0] || node.getBoundingClientRect();
    return (rect.left - origin) / (state.scale || 1);
  }

  // Break points by language, word by word, as the engine answers them; a
  // word is asked once (a language without patterns answers none).
  const hyphenPoints = new Map();
  const asking = new Set();
  function pointsFor(lang) {
    if (!hyphenPoints.has(lang)) hyphenPoints.set(lang, new Map());
    return hyphenPoints.get(lang);
  }
  function hyphenate() {
    const book = env.book() || {};
    const lang = String(book.language || 'en').split('-')[0] || 'en';
    const caps = !(book.opts && book.opts.hyphenateCaps === false);
    const points = pointsFor(lang);
    const missing = previewHyphens(bookBox, { points, caps, view: doc.defaultView }).filter((w) => !asking.has(lang + ':' + w));
    if (!missing.length) return;
    for (const w of missing) asking.add(lang + ':' + w);
    env
      .call('ov_hyphen_points', { lang, words: missing })
      .then((found) => missing.forEach((w, i) => points.set(w, Array.isArray(found) && Array.isArray(found[i]) ? found[i] : [])))
      .catch(() => missing.forEach((w) => points.set(w, [])))
      .then(() => {
        for (const w of missing) asking.delete(lang + ':' + w);
        // The words break now: the pages change.
        if (state.showing && state.parts.length) turnTo(state.page, { remeasure: true, keep: true });
      });
  }

  // Places parts k − 1 … k + 1 in the flow and measures them.
  function mountWindow(k) {
    const d = deviceOf(reader.device);
    const width = frameOf(d).text.w;
    const { from, to } = windowAround(k, state.parts.length);
    bookBox.style.transform = 'translateX(0px)';
    bookBox.innerHTML = state.parts.slice(from, to + 1).map((p) => p.html).join('') + '<div class="dp-end"></div>';
    hyphenate();
    const origin = bookBox.getBoundingClientRect().left;
    const end = bookBox.querySelector('.dp-end');
    const pitch = columnPitch(leftOf(end, origin), width, COLUMN_GAP);
    const sections = [...bookBox.children].filter((n) => n.classList.contains('pv-part'));
    const first = sections.map((s) => Math.max(0, Math.round(leftOf(s, origin) / pitch)));
    const endPage = Math.round(leftOf(end, origin) / pitch);
    for (let n = 0; n < first.length; n++) {
      const next = n + 1 < first.length ? first[n + 1] : endPage + 1;
      const part = state.parts[from + n];
      cache.store(state.layoutKey, part.key, part.chars, Math.max(1, next - first[n]));
    }
    state.mounted = { from, to, first, pitch };
    recount();
  }

  function turnTo(target, { remeasure = false, keep = false } = {}) {
    if (!state.parts.length) return;
    let p = Math.min(Math.max(0, Math.round(target) || 0), state.total - 1);
    let k = partAt(state.starts, p);
    let local = p - state.starts[k];
    const m = state.mounted;
    if (remeasure || !m || k < m.from || k > m.to) {
      // Measuring may move the starts: the reader keeps the place within
      // the part (or, after fonts arrive, the same place in the book).
      const place = keep ? placeOf(state.parts, state.counts, state.starts, p) : null;
      mountWindow(k);
      if (place) {
        p = pageOfPlace(state.parts, state.counts, state.starts, place);
        k = partAt(state.starts, p);
        local = p - state.starts[k];
      }
      local = Math.min(local, state.counts[k] - 1);
      p = state.starts[k] + local;
    }
    const mounted = state.mounted;
    const column = mounted.first[k - mounted.from] + local;
    bookBox.style.transform = `translateX(${-column * mounted.pitch}px)`;
    state.page = p;
    state.place = placeOf(state.parts, state.counts, state.starts, p);
    drawPage();
  }

  function drawPage() {
    const k = partAt(state.starts, state.page);
    const part = state.parts[k];
    info.textContent = pageLine(part && part.i >= 0 ? part.title : 'Cover', state.page, state.total);
    prevPage.disabled = prevChapter.disabled = state.page <= 0;
    nextPage.disabled = nextChapter.disabled = state.page >= state.total - 1;
    jump.value = String(k);
    pane.dataset.page = String(state.page);
    pane.dataset.pages = String(state.total);
  }

  const turnBy = (dir) => turnTo(state.page + dir);
  function nextElement() {
    const k = partAt(state.starts, state.page);
    if (k + 1 < state.parts.length) turnTo(state.starts[k + 1]);
  }
  function previousElement() {
    const k = partAt(state.starts, state.page);
    if (state.page > state.starts[k]) turnTo(state.starts[k]);
    else if (k > 0) turnTo(state.starts[k - 1]);
  }
  function showElement(id) {
    const k = state.parts.findIndex((p) => p.id === id);
    if (k >= 0) turnTo(state.starts[k]);
    else state.jumpTo = id;
  }

  // ---- turning by hand; links never leave the preview ---------------------------------------
  function followLink(a) {
    const href = a.getAttribute('href') || '';
    if (href.startsWith('#')) {
      const id = decodeURIComponent(href.slice(1));
      if (id.startsWith('pv-')) {
        const k = state.parts.findIndex((p) => 'pv-' + p.id === id);
        if (k >= 0) turnTo(state.starts[k]);
        return;
      }
      // A note or an anchor in the mounted parts: the page that holds it.
      const target = [...bookBox.querySelectorAll('[id]')].find((n) => n.id === id);
      if (target && state.mounted) {
        // Both rectangles move with the flow's shift, so the difference is
        // the place in the unshifted flow.
        const m = state.mounted;
        const column = Math.floor((leftOf(target, bookBox.getBoundingClientRect().left) + 1) / m.pitch);
        // Which mounted part holds that column.
        let n = 0;
        for (let j = 0; j < m.first.length; j++) if (m.first[j] <= column) n = j;
        turnTo(state.starts[m.from + n] + column - m.first[n]);
      }
      return;
    }
    if (/^(https?:|mailto:)/i.test(href) && env.openLink) env.openLink(href);
  }

  let swipe = null;
  let swallowClick = false;
  screen.addEventListener('pointerdown', (e) => {
    swipe = { x: e.clientX, y: e.clientY };
  });
  screen.addEventListener('pointerup', (e) => {
    if (!swipe) return;
    const dx = e.clientX - swipe.x;
    const dy = e.clientY - swipe.y;
    swipe = null;
    if (Math.abs(dx) >= SWIPE && Math.abs(dx) > Math.abs(dy)) {
      swallowClick = true;
      turnBy(dx < 0 ? 1 : -1);
    }
  });
  screen.addEventListener('click', (e) => {
    const a = e.target.closest && e.target.closest('a');
    if (a) e.preventDefault();
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    if (a) return followLink(a);
    if (e.target.closest && e.target.closest('button')) return;
    const r = screen.getBoundingClientRect();
    turnBy(e.clientX - r.left >= r.width / 2 ? 1 : -1);
  });
  // Middle clicks and drags of a link would open it in the web view too.
  screen.addEventListener('auxclick', (e) => e.preventDefault());
  screen.addEventListener('dragstart', (e) => e.preventDefault());
  stage.addEventListener('keydown', (e) => {
    const keys = { ArrowRight: 1, PageDown: 1, ' ': 1, ArrowLeft: -1, PageUp: -1 };
    if (e.key in keys) {
      e.preventDefault();
      turnBy(keys[e.key]);
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      turnTo(e.key === 'Home' ? 0 : state.total - 1);
    }
  });
  // A picture that arrives late changes its part's pages.
  bookBox.addEventListener(
    'load',
    (e) => {
      if (e.target.tagName !== 'IMG') return;
      env.timers.set(() => state.showing && turnTo(state.page, { remeasure: true, keep: true }), PICTURE_DELAY);
    },
    true,
  );
  if (typeof ResizeObserver === 'function')
    new ResizeObserver(() => {
      if (!state.showing || !state.parts.length) return;
      fit();
    }).observe(stage);

  function showDevice() {
    addStylesheet(doc, 'device_preview.css');
    const wasShowing = state.showing;
    state.showing = true;
    pane.hidden = false;
    drawChoices();
    if (!wasShowing) {
      state.layoutKey = '';
      render();
    }
  }
  function hideDevice() {
    if (state.showing && state.parts.length) state.place = placeOf(state.parts, state.counts, state.starts, state.page);
    state.showing = false;
    pane.hidden = true;
    state.job++;
    if (state.timer !== null) env.timers.clear(state.timer);
    state.timer = null;
  }

  // ---- one column, two previews ---------------------------------------------------------------
  const pp = env.printPreview;
  const printShowing = Object.getOwnPropertyDescriptor(pp, 'isShowing').get.bind(pp);
  const print = {};
  for (const name of ['show', 'hide', 'schedule', 'showElement', 'nextPage', 'previousPage', 'nextElement', 'previousElement'])
    print[name] = pp[name];
  let columnOn = false;
  // A print edition opens on its paperback until a device is chosen in its
  // window; a print side panel shows what it changes: the paperback.
  let chosenHere = false;
  // The engine knows which edition labels are print editions; each label is
  // asked once. While it is unknown the paperback shows.
  const kinds = new Map();
  const labelOf = () => String((env.book() && env.book().editionLabel) || '');
  function learnKind() {
    const book = env.book();
    if (!book || kinds.has(labelOf())) return Promise.resolve();
    const label = labelOf();
    return env
      .call('ov_edition_kind', { book })
      .then((kind) => kinds.set(label, kind))
      .catch(() => kinds.set(label, 'ebook'));
  }
  const printWanted = () =>
    reader.device === 'print' ||
    (!chosenHere && kinds.get(labelOf()) !== 'ebook') ||
    !!doc.querySelector('.print-settings, .special-edition');
  pp.show = () => {
    columnOn = true;
    if (printWanted()) {
      hideDevice();
      print.show();
      if (!kinds.has(labelOf()))
        learnKind().then(() => {
          if (columnOn && !printWanted() && !state.showing) pp.show();
        });
    } else {
      print.hide();
      showDevice();
    }
  };
  pp.hide = () => {
    columnOn = false;
    print.hide();
    hideDevice();
  };
  pp.schedule = (...args) => {
    print.schedule(...args);
    if (args[1] && args[1].styleJump) state.styleJump = true;
    schedule();
    learnKind();
  };
  pp.showElement = (id) => {
    state.selected = id;
    print.showElement(id);
    if (state.showing) showElement(id);
    else state.jumpTo = id;
  };
  const routed = {
    nextPage: () => turnBy(1),
    previousPage: () => turnBy(-1),
    nextElement,
    previousElement,
  };
  for (const [name, run] of Object.entries(routed)) pp[name] = (...args) => (state.showing ? run() : print[name](...args));
  Object.defineProperty(pp, 'isShowing', { configurable: true, get: () => printShowing() || state.showing });

  // Choosing a device shows it, in the column.
  function setDevice(key) {
    if (!DEVICES.some((d) => d.key === key)) return;
    reader.device = key;
    chosenHere = true;
    saveReader();
    drawChoices();
    if (!columnOn && env.actions.togglePreview) return env.actions.togglePreview();
    if (state.showing && key !== 'print') render();
    else pp.show();
  }
  env.actions.setDevice = setDevice;
  drawChoices();

  return {
    pane,
    state,
    setDevice,
    menuDevices: () => {
      learnKind();
      return menuDevices(reader.device);
    },
    turnTo,
  };
}
