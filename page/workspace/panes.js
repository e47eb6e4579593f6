// The panes of a window and the handles between them: a pane's width is
// dragged with the pointer or moved with the arrow keys on its handle, and a
// book window remembers its layout (the chapter list's width and whether it
// shows, whether the print preview shows and its width) per book in the
// key-value storage, so the book opens again as the author left it.

export const LAYOUT_KEY = 'orvelle-book-layout';
// Books remembered at most; the least recently opened are forgotten first.
export const LAYOUT_BOOKS = 100;

export const SIDE = { min: 180, max: 520, start: 260 };
export const PREVIEW = { min: 280, max: 1100, start: 460 };
const KEY_STEP = 16;

export function clampWidth(value, { min, max, start }) {
  const n = Number(value);
  if (!Number.isFinite(n)) return start;
  return Math.round(Math.min(max, Math.max(min, n)));
}

function readAll(storage) {
  try {
    const rec = JSON.parse(storage.getItem(LAYOUT_KEY) || 'null');
    return rec && typeof rec === 'object' && !Array.isArray(rec) ? rec : {};
  } catch {
    return {};
  }
}

// The layout a book was left in; `preview` is null when the author never
// chose, so the window may decide (a print edition opens with it).
export function readLayout(storage, id) {
  const rec = (id && readAll(storage)[id]) || {};
  return {
    side: clampWidth(rec.side, SIDE),
    sideShown: rec.sideShown !== false,
    preview: typeof rec.preview === 'boolean' ? rec.preview : null,
    previewW: clampWidth(rec.previewW, PREVIEW),
  };
}

export function storeLayout(storage, id, layout, now = Date.now()) {
  if (!id) return;
  const all = readAll(storage);
  all[id] = {
    side: clampWidth(layout.side, SIDE),
    sideShown: layout.sideShown !== false,
    ...(typeof layout.preview === 'boolean' ? { preview: layout.preview } : {}),
    previewW: clampWidth(layout.previewW, PREVIEW),
    at: now,
  };
  const ids = Object.keys(all).sort((a, b) => (all[b].at || 0) - (all[a].at || 0));
  for (const gone of ids.slice(LAYOUT_BOOKS)) delete all[gone];
  try {
    storage.setItem(LAYOUT_KEY, JSON.stringify(all));
  } catch {}
}

// A handle between two panes. `edge` says on which side of the handle the
// sized pane lies ('before': dragging right widens it; 'after': dragging
// left widens it). get() / set(width) read and change the width; done()
// runs once a drag or a key press has settled it.
export function makeResizer(doc, { label, controls, limits, edge = 'before', get, set, done = () => {} }) {
  const handle = doc.createElement('div');
  handle.className = 'pane-resizer';
  handle.setAttribute('role', 'separator');
  handle.setAttribute('aria-orientation', 'vertical');
  handle.setAttribute('aria-label', label);
  if (controls) handle.setAttribute('aria-controls', controls);
  handle.setAttribute('aria-valuemin', String(limits.min));
  handle.setAttribute('aria-valuemax', String(limits.max));
  handle.tabIndex = 0;
  const sign = edge === 'before' ? 1 : -1;
  const put = (w) => {
    const width = clampWidth(w, limits);
    set(width);
    handle.setAttribute('aria-valuenow', String(width));
    return width;
  };
  handle.addEventListener('keydown', (e) => {
    let width = null;
    if (e.key === 'ArrowLeft') width = get() - sign * KEY_STEP;
    else if (e.key === 'ArrowRight') width = get() + sign * KEY_STEP;
    else if (e.key === 'Home') width = limits.min;
    else if (e.key === 'End') width = limits.max;
    if (width === null) return;
    e.preventDefault();
    put(width);
    done();
  });
  handle.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startW = get();
    handle.classList.add('dragging');
    doc.documentElement.classList.add('resizing');
    if (handle.setPointerCapture) handle.setPointerCapture(e.pointerId);
    const move = (m) => put(startW + sign * (m.clientX - startX));
    const up = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', up);
      handle.removeEventListener('pointercancel', up);
      handle.classList.remove('dragging');
      doc.documentElement.classList.remove('resizing');
      done();
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', up);
    handle.addEventListener('pointercancel', up);
  });
  return { handle, sync: () => handle.setAttribute('aria-valuenow', String(get())) };
}
