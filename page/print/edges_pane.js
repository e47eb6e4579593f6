// The Special Edition pane (Publish › Printed Edges…): a picture or a colour
// printed on the edges of the pages, so the closed paperback shows it. The
// settings live in `book.edges`; the engine prepares the pictures
// (ov_edge_picture), measures the closed edge (ov_edges_info) and lays the
// strips into every page's outer bleed when it lays the book out, so the
// print preview shows them after each change.
//
// installEdgesPane(env): env = { doc, call, slot, actions, book(), change(fn, undoName),
//   saved?() (the saved styles), preview?: { isShowing(), show(on) }, closeOthers?() }
//   Sets actions.printedEdges; opening the pane closes the other side panels
//   and shows the print preview while it is open.

import { addStylesheet } from '../workspace/stylesheets.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';

export const EDGE_MODES = [
  ['single', 'One picture'],
  ['dual', 'Dual edge'],
  ['split', 'Two books in one'],
  ['series', 'Part of a series'],
];
export const EDGE_FITS = [
  ['fill', 'Fill the edge (crop to fit)'],
  ['stretch', 'Stretch to the edge'],
];
export const SE_PAPERS = [
  ['white', 'White paper'],
  ['cream', 'Cream paper'],
  ['color', 'Colour paper'],
];
export const EDGE_INSIDE = [
  ['0.0625', '1/16 in (usual)'],
  ['0.125', '1/8 in'],
  ['0.1875', '3/16 in'],
];
export const EDGE_COLOUR = '#8a2432';
export const SERIES_MAX = 20;

export const PANE_HINT = 'Extras for a print edition you sell as something special. Print only: ebooks don’t show them.';
export const EBOOK_HINT = ' This is the ebook edition; they go into its print PDF, or into a paperback edition made with Duplicate as Another Edition.';
export const GREY_NOTE = 'Edges print in grey on a black-and-white interior. Set Images to Color in Print Settings for a coloured edge.';

// The book's edge settings, made on first use.
export function bookEdges(book) {
  if (!book.edges || typeof book.edges !== 'object' || Array.isArray(book.edges)) book.edges = {};
  return book.edges;
}

// Switching edges on without a picture or a colour gives them the default
// colour, so the edge never prints blank while the switch says it prints.
export function switchEdges(edges, on) {
  if (!on) {
    delete edges.on;
    return;
  }
  edges.on = true;
  if (!edges.a && !edges.color) edges.color = EDGE_COLOUR;
}

export const modeOf = (edges) => (EDGE_MODES.some(([m]) => m === edges.mode) ? edges.mode : 'single');

// The picture slots a kind shows: key, label and hint.
export function pictureSlots(mode) {
  if (mode === 'dual')
    return [
      { key: 'a', label: 'Fanned one way', hint: 'Shows when the pages are fanned toward the front.' },
      { key: 'b', label: 'Fanned the other way', hint: 'Shows when the pages are fanned toward the back.' },
    ];
  if (mode === 'split')
    return [
      { key: 'a', label: 'First book', hint: '' },
      { key: 'b', label: 'Second book', hint: '' },
    ];
  return [{ key: 'a', label: mode === 'series' ? 'Series picture' : 'Edge picture', hint: '' }];
}

// "On the shelf", with the book's place in a series.
export function shelfTitle(edges) {
  if (modeOf(edges) !== 'series') return 'On the shelf';
  const { part, of } = seriesPlace(edges);
  return `On the shelf (book ${part} of ${of})`;
}

export function seriesPlace(edges) {
  const whole = (v, d) => (Number.isInteger(v) ? Math.min(SERIES_MAX, Math.max(1, v)) : d);
  const of = whole(edges.of, 2);
  return { part: Math.min(whole(edges.part, 1), of), of };
}

// The share of the book's words before the element where the second book
// starts (a half when it is not chosen), which is how much of the closed edge
// the first book's picture takes.
export function splitShare(book, splitAt) {
  const elements = (book && book.elements) || [];
  const at = elements.findIndex((x) => x.id === splitAt);
  if (at <= 0) return 0.5;
  const words = (x) => String(x.html || '').replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean).length;
  let before = 0;
  let after = 0;
  elements.forEach((x, i) => (i < at ? (before += words(x)) : (after += words(x))));
  return before + after > 0 ? Math.min(0.9, Math.max(0.1, before / (before + after))) : 0.5;
}

// A file's bytes as a data address for the engine, which decides whether
// it is a picture.
function bytesAddress(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
  let binary = '';
  for (let i = 0; i < b.length; i += 0x8000) binary += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
  return 'data:application/octet-stream;base64,' + btoa(binary);
}

export function installEdgesPane(env) {
  const doc = env.doc;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  let pane = null;
  let info = null; // ov_edges_info's answer for the book as it is now
  let kind = 'print';
  let previewBefore = false;
  let status = '';
  let serial = 0;

  const edges = () => bookEdges(env.book());
  const savedStyles = async () => {
    try {
      const saved = env.saved ? await env.saved() : null;
      return Array.isArray(saved) ? saved : null;
    } catch {
      return null;
    }
  };

  // One change of the edge settings, as one undo step; the book saves and
  // the print preview lays the book out again.
  function change(undoName, fn) {
    env.change((book) => fn(bookEdges(book)), undoName);
    draw();
    measure();
  }

  async function measure() {
    const mine = ++serial;
    try {
      const saved = await savedStyles();
      const reply = await env.call('ov_edges_info', saved ? { book: env.book(), saved } : { book: env.book() });
      if (mine !== serial || !pane) return;
      info = reply;
      draw();
    } catch (error) {
      say(error.message);
    }
  }

  function say(text) {
    status = text || '';
    if (pane) pane.querySelector('.se-status').textContent = status;
  }

  async function choosePicture(key, undoName) {
    say('');
    let paths;
    try {
      paths = await env.call('ov_pick_open', {});
    } catch (error) {
      say(error.message);
      return;
    }
    const path = Array.isArray(paths) ? paths[0] : null;
    if (!path) return;
    try {
      const bytes = await env.call('ov_read', { path });
      const reply = await env.call('ov_edge_picture', { picture: bytesAddress(bytes) });
      change(undoName, (e) => {
        e[key] = reply.picture;
        // A picture replaces the plain colour the switch may have given.
        if (key === 'a') delete e.color;
      });
    } catch (error) {
      say(error.message);
    }
  }

  function field(label, control, hint = '') {
    const row = el('label', 'se-field');
    row.append(el('span', 'se-label', label), control);
    if (hint) row.append(el('small', 'se-hint', hint));
    return row;
  }

  function colourInput(value, name, onChange) {
    const input = el('input', 'se-colour');
    input.type = 'color';
    input.value = value;
    input.setAttribute('aria-label', name);
    input.addEventListener('change', () => onChange(input.value));
    return input;
  }

  // The edge as the reader sees it: the picture squeezed to the edge's
  // proportions, with faint lines every 3 px for the pages.
  function edgePicture(address, width, height, part = null, cls = '') {
    const box = el('div', 'se-edge' + (cls ? ' ' + cls : ''));
    box.style.width = Math.round(width) + 'px';
    box.style.height = Math.round(height) + 'px';
    if (address) {
      const img = el('div', 'se-edge-picture');
      img.style.backgroundImage = `url("${address}")`;
      const stretch = edges().fit === 'stretch';
      if (part) {
        // A series book shows only its share of the picture's width.
        img.style.backgroundSize = `${(100 * part.of).toFixed(3)}% 100%`;
        img.style.backgroundPosition = `${part.of > 1 ? ((100 * (part.part - 1)) / (part.of - 1)).toFixed(3) : 0}% 50%`;
      } else img.style.backgroundSize = stretch ? '100% 100%' : 'cover';
      box.append(img);
    } else box.style.background = edges().color || EDGE_COLOUR;
    return box;
  }

  function previews(e, mode) {
    const wrap = el('div', 'se-previews');
    const grey = !(env.book().print && env.book().print.images === 'color');
    if (grey) wrap.classList.add('se-grey');
    const aspect = info ? info.thickness / info.height : 0.5 / 9;
    const H = 200;
    const shelfW = Math.min(260, Math.max(12, H * aspect));
    const card = (title, body) => {
      const c = el('figure', 'se-preview');
      c.append(body, el('figcaption', '', title));
      return c;
    };
    if (mode === 'split' && e.a && e.b) {
      const split = el('div', 'se-split');
      const first = splitShare(env.book(), e.splitAt);
      split.append(edgePicture(e.a, shelfW * first, H), edgePicture(e.b, shelfW * (1 - first), H));
      wrap.append(card(shelfTitle(e), split));
    } else if (mode === 'dual' && e.a && e.b) {
      const both = el('div', 'se-dual');
      both.append(edgePicture(e.a, shelfW, H), edgePicture(e.b, shelfW, H, null, 'se-alternate'));
      wrap.append(card(shelfTitle(e), both));
      wrap.append(card('Fanned one way', edgePicture(e.a, shelfW, H)));
      wrap.append(card('Fanned the other way', edgePicture(e.b, shelfW, H)));
    } else if (mode === 'series' && e.a) {
      const place = seriesPlace(e);
      wrap.append(card(shelfTitle(e), edgePicture(e.a, shelfW, H, place)));
      wrap.append(card('The whole series picture', edgePicture(e.a, Math.min(260, shelfW * place.of), H)));
    } else {
      wrap.append(card(shelfTitle(e), edgePicture(e.a, shelfW, H)));
    }
    return wrap;
  }

  function draw() {
    if (!pane) return;
    const focused = doc.activeElement && pane.contains(doc.activeElement) ? doc.activeElement.dataset.focusKey : null;
    const e = edges();
    const mode = modeOf(e);
    const body = pane.querySelector('.se-body');
    body.replaceChildren();
    body.append(el('p', 'se-hint', PANE_HINT + (kind === 'ebook' ? EBOOK_HINT : '')));

    const box = el('section', 'se-box');
    box.setAttribute('aria-labelledby', 'se-edges-title');
    const title = el('h3', '', 'Printed Edges');
    title.id = 'se-edges-title';
    const on = el('input');
    on.type = 'checkbox';
    on.checked = !!e.on;
    on.dataset.focusKey = 'on';
    on.addEventListener('change', () => change(on.checked ? 'Printed Edges On' : 'Printed Edges Off', (x) => switchEdges(x, on.checked)));
    const onRow = el('label', 'se-check');
    onRow.append(on, ' Print a picture or colour on the page edges');
    box.append(title, onRow);
    body.append(box);
    if (!e.on) return restoreFocus(focused);

    const kindSelect = makeSelect(doc, EDGE_MODES, mode, (v) => change('Edge Kind', (x) => (x.mode = v)));
    kindSelect.dataset.focusKey = 'mode';
    box.append(field('Kind', kindSelect));

    for (const slot of pictureSlots(mode)) {
      const row = el('div', 'se-picture');
      row.append(el('span', 'se-label', slot.label));
      const has = !!e[slot.key];
      const thumb = el('div', 'se-thumb');
      if (has) thumb.style.backgroundImage = `url("${e[slot.key]}")`;
      else thumb.textContent = 'No picture';
      const choose = makeButton(doc, has ? 'Replace Picture…' : 'Choose Picture…', 'ov-button', () =>
        choosePicture(slot.key, slot.label),
      );
      choose.dataset.focusKey = 'choose-' + slot.key;
      const remove = makeButton(doc, 'Remove', 'ov-button', () => change('Remove ' + slot.label, (x) => delete x[slot.key]));
      remove.disabled = !has;
      remove.dataset.focusKey = 'remove-' + slot.key;
      const buttons = el('div', 'se-buttons');
      buttons.append(choose, remove);
      row.append(thumb, buttons);
      if (slot.hint) row.append(el('small', 'se-hint', slot.hint));
      box.append(row);
    }

    if (mode === 'split') {
      const elements = env.book().elements || [];
      const choices = [['', 'Choose a page…'], ...elements.map((x) => [x.id, (x.title || '').trim() || x.type])];
      const at = makeSelect(doc, choices, e.splitAt || '', (v) =>
        change('Second Book Start', (x) => {
          if (v) x.splitAt = v;
          else delete x.splitAt;
        }),
      );
      at.dataset.focusKey = 'splitAt';
      box.append(field('Second book starts at', at));
    }
    if (mode === 'series') {
      const place = seriesPlace(e);
      const numbers = (n) => Array.from({ length: n }, (_, i) => [String(i + 1), String(i + 1)]);
      const part = makeSelect(doc, numbers(place.of), String(place.part), (v) => change('Book in Series', (x) => (x.part = Number(v))));
      part.setAttribute('aria-label', 'Book');
      part.dataset.focusKey = 'part';
      const of = makeSelect(doc, numbers(SERIES_MAX), String(place.of), (v) =>
        change('Series Length', (x) => {
          x.of = Number(v);
          if ((x.part || 1) > x.of) x.part = x.of;
        }),
      );
      of.setAttribute('aria-label', 'Books in the series');
      of.dataset.focusKey = 'of';
      const row = el('div', 'se-field se-series');
      row.append(el('span', 'se-label', 'This book'), 'Book ', part, ' of ', of);
      box.append(row);
    }

    if (!e.a) {
      const colour = colourInput(e.color || EDGE_COLOUR, 'Edge colour', (v) => change('Edge Colour', (x) => (x.color = v)));
      colour.dataset.focusKey = 'color';
      box.append(field('Or a colour', colour, 'A plain coloured edge, no picture needed.'));
    } else {
      const fit = makeSelect(doc, EDGE_FITS, e.fit === 'stretch' ? 'stretch' : 'fill', (v) => change('Edge Picture Fit', (x) => (x.fit = v)));
      fit.dataset.focusKey = 'fit';
      box.append(field('Picture', fit));
    }

    const tbRow = el('div', 'se-field se-tb');
    const tbOn = el('input');
    tbOn.type = 'checkbox';
    tbOn.checked = !!e.tbOn;
    tbOn.dataset.focusKey = 'tbOn';
    tbOn.addEventListener('change', () =>
      change('Top and Bottom', (x) => {
        if (tbOn.checked) {
          x.tbOn = true;
          if (!x.tb) x.tb = EDGE_COLOUR;
        } else delete x.tbOn;
      }),
    );
    const tbLabel = el('label', 'se-check');
    tbLabel.append(tbOn, ' Plain colour');
    tbRow.append(el('span', 'se-label', 'Top and bottom'), tbLabel);
    if (e.tbOn) {
      const tb = colourInput(e.tb || EDGE_COLOUR, 'Top and bottom colour', (v) => change('Top and Bottom Colour', (x) => (x.tb = v)));
      tb.dataset.focusKey = 'tb';
      tbRow.append(tb);
    }
    box.append(tbRow);

    const paper = makeSelect(doc, SE_PAPERS, SE_PAPERS.some(([p]) => p === e.paper) ? e.paper : 'white', (v) =>
      change('Edge Paper', (x) => (x.paper = v)),
    );
    paper.dataset.focusKey = 'paper';
    box.append(field('Paper', paper));
    const insideValue = EDGE_INSIDE.some(([v]) => Number(v) === e.inside) ? String(e.inside) : '0.0625';
    const inside = makeSelect(doc, EDGE_INSIDE, insideValue, (v) => change('Edge Reach', (x) => (x.inside = Number(v))));
    inside.dataset.focusKey = 'inside';
    box.append(field('Reaches onto the page', inside));

    box.append(previews(e, mode));
    if (info) box.append(el('p', 'se-note', info.note));
    if (!(env.book().print && env.book().print.images === 'color')) box.append(el('p', 'se-note', GREY_NOTE));
    restoreFocus(focused);
  }

  function restoreFocus(key) {
    if (!key || !pane) return;
    const again = pane.querySelector(`[data-focus-key="${key}"]`);
    if (again) again.focus();
  }

  async function open() {
    if (pane) return pane.focus();
    if (env.closeOthers) env.closeOthers();
    addStylesheet(doc, 'edges_pane.css');
    pane = el('div', 'special-edition');
    pane.setAttribute('role', 'dialog');
    pane.setAttribute('aria-label', 'Special Edition');
    pane.tabIndex = -1;
    pane.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    });
    const head = el('div', 'se-head');
    head.append(el('h2', '', 'Special Edition'), makeButton(doc, 'Done', 'ov-button se-done', close));
    const statusLine = el('p', 'se-status');
    statusLine.setAttribute('role', 'status');
    pane.append(head, el('div', 'se-body'), statusLine);
    env.slot.append(pane);
    try {
      kind = await env.call('ov_edition_kind', { book: env.book() });
    } catch {
      kind = 'print';
    }
    draw();
    pane.focus();
    if (env.preview) {
      previewBefore = env.preview.isShowing();
      env.preview.show(true);
    }
    measure();
  }

  function close() {
    if (!pane) return;
    pane.remove();
    pane = null;
    info = null;
    if (env.preview && !previewBefore) env.preview.show(false);
  }

  env.actions.printedEdges = open;
  // Another side panel takes the place: this one gives way.
  for (const name of ['printSettings', 'bookStyle']) {
    const run = env.actions[name];
    if (typeof run === 'function')
      env.actions[name] = (...args) => {
        close();
        return run(...args);
      };
  }
  // Undo and redo may change the edges under the open pane.
  for (const name of ['undo', 'redo']) {
    const run = env.actions[name];
    if (typeof run === 'function')
      env.actions[name] = (...args) => {
        const out = run(...args);
        if (pane) {
          draw();
          measure();
        }
        return out;
      };
  }
  return {
    open,
    close,
    get isOpen() {
      return !!pane;
    },
    // The book changed outside the pane (undo, another window).
    update: () => {
      if (!pane) return;
      draw();
      measure();
    },
  };
}
