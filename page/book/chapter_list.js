// The chapter list beside the editor: one row per element, the selection and
// the choice of several rows, keys, dragging, and removing. The rules live in
// plain functions over a small state record so they can be checked without a
// page; mountChapterList draws the rows and wires the events.
//
// Selection state (per window): { selIndex, chosen: Set of ids, anchor }.
// A choice counts only with two or more members.

export const BARS_KEY = 'orvelle-chapter-bars';
export const DRAG_START_PX = 6;
export const DRAG_EDGE_PX = 30;
export const DRAG_SCROLL_PX = 12;
export const CLICK_AFTER_DRAG_MS = 300;
export const BAR_REFRESH_MS = 400;

export function barsOn(storage) {
  const v = storage.getItem(BARS_KEY);
  return v !== '0';
}

// The width of a word-count bar: 8 to 48 pixels between the smallest and the
// largest counts above zero; 48 when they are equal.
export function barWidth(n, lo, hi) {
  if (!(n > 0)) return 0;
  if (hi === lo) return 48;
  return Math.round(8 + (40 * (n - lo)) / (hi - lo));
}

export function countWith(n, noun, locale) {
  const num = new Intl.NumberFormat(locale).format(n);
  return `${num} ${noun}${n === 1 ? '' : 's'}`;
}

// The rows of the list. `info[i]` = { number, title, words, label } comes
// from the engine (numbers and display titles follow the book's numbering
// and placeholders); `state` is the selection state.
export function sideRows(book, info, state, opts = {}) {
  const els = book.elements || [];
  const counts = info.map((x) => x.words || 0).filter((n) => n > 0);
  const lo = counts.length ? Math.min(...counts) : 0;
  const hi = counts.length ? Math.max(...counts) : 0;
  const choosing = state.chosen && state.chosen.size >= 2;
  const rows = [];
  let underPart = false;
  for (let i = 0; i < els.length; i++) {
    const el = els[i];
    const x = info[i] || {};
    const type = el.type;
    const untitled = x.untitled != null ? !!x.untitled : type === 'chapter' && !String(x.title || '').trim();
    let tip = x.label || type;
    if (untitled) tip += ' with no title: its heading shows only the number';
    if (el.status) tip += ' · ' + el.status;
    tip += ' (drag to move)';
    const classes = [];
    if (i === state.selIndex) classes.push('selected');
    if (choosing && state.chosen.has(el.id)) classes.push('chosen');
    if (type === 'part') classes.push('part');
    if (type === 'volume') classes.push('volume');
    if (el.auto) classes.push('generated');
    if (x.zone) classes.push(x.zone);
    if (el.vol) classes.push('in-volume');
    if (type === 'part') underPart = true;
    else if (type === 'volume') underPart = false;
    else if (underPart && ['chapter', 'uncategorized', 'fullpage'].includes(type)) classes.push('nested');
    else underPart = false;
    if (untitled) classes.push('untitled');
    const row = {
      id: el.id,
      index: i,
      number: x.number == null ? '' : String(x.number),
      title: x.title || '',
      untitled,
      tip,
      classes,
      bar: 0,
      barTip: '',
    };
    if (opts.barsOn && x.words > 0) {
      row.bar = barWidth(x.words, lo, hi);
      row.barTip = countWith(x.words, 'word', opts.locale);
    }
    rows.push(row);
  }
  return rows;
}

// Clicking a row. mods = { ctrl, shift }. Returns the new state.
export function chooseInSide(book, state, index, mods = {}) {
  const els = book.elements || [];
  const idAt = (i) => els[i] && els[i].id;
  let chosen = new Set(state.chosen || []);
  let selIndex = index;
  let anchor = state.anchor;
  if (mods.shift) {
    const from = anchor != null && anchor < els.length ? anchor : state.selIndex;
    const [a, b] = from <= index ? [from, index] : [index, from];
    chosen = new Set();
    for (let i = a; i <= b; i++) chosen.add(idAt(i));
  } else if (mods.ctrl) {
    if (chosen.size === 0 && state.selIndex != null && idAt(state.selIndex)) chosen.add(idAt(state.selIndex));
    const id = idAt(index);
    if (chosen.has(id) && chosen.size > 1) {
      chosen.delete(id);
      // The last remaining chosen element, in book order, is shown.
      let last = -1;
      for (let i = 0; i < els.length; i++) if (chosen.has(els[i].id)) last = i;
      selIndex = last;
    } else {
      chosen.add(id);
    }
    anchor = index;
  } else {
    chosen = new Set();
    anchor = index;
  }
  return clearStaleChoice(book, { selIndex, chosen, anchor });
}

// A choice is dropped when the selected element is not among its members.
export function clearStaleChoice(book, state) {
  const els = book.elements || [];
  const sel = els[state.selIndex];
  if (state.chosen.size && (!sel || !state.chosen.has(sel.id))) return { ...state, chosen: new Set() };
  return state;
}

// Keys in the list. Returns { state } for a selection change, { move: -1|1 }
// for Alt+Up/Down, { focusEditor: true }, { renameTitle: true } or null.
export function keyInSide(book, state, key, mods = {}) {
  const n = (book.elements || []).length;
  if (!n) return null;
  const plain = !mods.shift && !mods.alt && !mods.ctrl && !mods.meta;
  const sel = state.selIndex ?? 0;
  if (mods.alt && !mods.shift && !mods.ctrl && (key === 'ArrowUp' || key === 'ArrowDown')) {
    const dir = key === 'ArrowUp' ? -1 : 1;
    if (sel + dir < 0 || sel + dir >= n) return null;
    return { move: dir };
  }
  if (mods.shift && !mods.alt && !mods.ctrl && (key === 'ArrowUp' || key === 'ArrowDown')) {
    const to = Math.max(0, Math.min(n - 1, sel + (key === 'ArrowUp' ? -1 : 1)));
    const anchor = state.anchor != null ? state.anchor : sel;
    return { state: chooseInSide(book, { ...state, anchor }, to, { shift: true }) };
  }
  if (plain) {
    let to = null;
    if (key === 'ArrowUp') to = Math.max(0, sel - 1);
    else if (key === 'ArrowDown') to = Math.min(n - 1, sel + 1);
    else if (key === 'Home') to = 0;
    else if (key === 'End') to = n - 1;
    if (to != null) return { state: chooseInSide(book, state, to) };
    if (key === 'Enter') return { focusEditor: true };
    if (key === 'F2') return { renameTitle: true };
  }
  return null;
}

// Where a drop goes: before the row under the pointer, or after it when the
// pointer is in its lower half. Returns the drop index.
export function dropIndexAt(rowIndex, pointerY, rowTop, rowHeight) {
  return pointerY - rowTop < rowHeight / 2 ? rowIndex : rowIndex + 1;
}

export function dragStarted(dx, dy) {
  return Math.abs(dx) + Math.abs(dy) >= DRAG_START_PX;
}

// How far the list scrolls while dragging near an edge (negative = up).
export function edgeScroll(pointerY, top, bottom) {
  if (pointerY - top < DRAG_EDGE_PX) return -DRAG_SCROLL_PX;
  if (bottom - pointerY < DRAG_EDGE_PX) return DRAG_SCROLL_PX;
  return 0;
}

// The ids that move when the row `index` is dropped: the whole choice when
// the row is chosen, else the row alone.
export function movingIds(book, state, index) {
  const el = (book.elements || [])[index];
  if (!el) return [];
  if (state.chosen && state.chosen.size >= 2 && state.chosen.has(el.id))
    return book.elements.filter((e) => state.chosen.has(e.id)).map((e) => e.id);
  return [el.id];
}

function ellipsisTitles(titles) {
  const shown = titles.slice(0, 4).join(', ');
  return titles.length > 4 ? shown + '…' : shown;
}

// Removing: what to say before removing the elements at `indices`.
// titles[i] and words[i] are the display title and word count of element i.
// Returns { refuse }, { ask, button } or { ask: null } (remove at once).
export function removalQuestion(book, indices, titles, words, undoKey = 'Ctrl+Z') {
  const n = (book.elements || []).length;
  if (n < 2 || indices.length >= n) return { refuse: 'A book needs at least one element: keep one of them.' };
  const undo = ` You can undo this with ${undoKey}.`;
  if (indices.length >= 2) {
    const total = indices.reduce((s, i) => s + (words[i] || 0), 0);
    let ask = `Remove ${countWith(indices.length, 'element')} (${ellipsisTitles(indices.map((i) => titles[i]))})?`;
    if (total > 0) ask += ` Their text (${countWith(total, 'word')}) will be deleted.`;
    return { ask: ask + undo, button: 'Remove' };
  }
  const i = indices[0];
  if (!(words[i] > 0)) return { ask: null };
  return { ask: `Remove “${titles[i]}”? Its text will be deleted.${undo}`, button: 'Remove' };
}

export function removedMessage(indices, titles) {
  if (indices.length === 1) return `Removed “${titles[indices[0]]}”`;
  return `Removed ${countWith(indices.length, 'element')}`;
}

// The chapter list in a window. env = {
//   doc                 the document
//   book()              the open book
//   info()              per-element { number, title, words, label, zone }
//   state() / setState(s)
//   select(index)       show the element in the editor
//   move(ids, to)       move elements before index `to` (one undo step)
//   storage             key-value storage (chapter bars)
//   now()               milliseconds
//   menu(index, x, y)   open the list menu
//   focusEditor(), renameTitle()
// }
export function mountChapterList(root, env) {
  const doc = env.doc || root.ownerDocument;
  let lastDragEnd = -Infinity;
  let drag = null;

  function render() {
    const book = env.book();
    if (!book) {
      root.replaceChildren();
      return;
    }
    const rows = sideRows(book, env.info(), env.state(), { barsOn: barsOn(env.storage), locale: env.locale });
    const frag = doc.createDocumentFragment();
    for (const r of rows) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'side-row ' + r.classes.join(' ');
      b.dataset.index = String(r.index);
      b.title = r.tip;
      const num = doc.createElement('span');
      num.className = 'side-num';
      num.textContent = r.number;
      const title = doc.createElement('span');
      title.className = 'side-title';
      title.textContent = r.title;
      b.append(num, title);
      if (r.bar) {
        const bar = doc.createElement('span');
        bar.className = 'side-bar';
        bar.style.width = r.bar + 'px';
        bar.title = r.barTip;
        b.append(bar);
      }
      frag.append(b);
    }
    root.replaceChildren(frag);
    const sel = root.querySelector('.selected');
    if (sel && sel.scrollIntoView) sel.scrollIntoView({ block: 'nearest' });
  }

  function rowOf(target) {
    const row = target && target.closest ? target.closest('.side-row') : null;
    return row ? Number(row.dataset.index) : -1;
  }

  root.addEventListener('click', (e) => {
    if (env.now() - lastDragEnd < CLICK_AFTER_DRAG_MS) return;
    const i = rowOf(e.target);
    if (i < 0) return;
    const s = chooseInSide(env.book(), env.state(), i, { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
    env.setState(s);
    env.select(s.selIndex);
    root.focus();
  });
  root.addEventListener('contextmenu', (e) => {
    const i = rowOf(e.target);
    if (i < 0) return;
    e.preventDefault();
    const st = env.state();
    const el = env.book().elements[i];
    if (!(st.chosen.size >= 2 && st.chosen.has(el.id))) {
      const s = chooseInSide(env.book(), st, i);
      env.setState(s);
      env.select(i);
    }
    env.menu(i, e.clientX, e.clientY);
  });
  root.addEventListener('keydown', (e) => {
    const r = keyInSide(env.book(), env.state(), e.key, { shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey });
    if (!r) return;
    e.preventDefault();
    if (r.state) {
      env.setState(r.state);
      env.select(r.state.selIndex);
    } else if (r.move) {
      const book = env.book();
      const sel = env.state().selIndex;
      const id = book.elements[sel].id;
      env.move([id], r.move < 0 ? sel - 1 : sel + 2);
    } else if (r.focusEditor) env.focusEditor();
    else if (r.renameTitle) env.renameTitle();
  });
  root.addEventListener('pointerdown', (e) => {
    const i = rowOf(e.target);
    if (i < 0 || e.button !== 0) return;
    drag = { index: i, x: e.clientX, y: e.clientY, on: false };
  });
  root.addEventListener('pointermove', (e) => {
    if (!drag) return;
    if (!drag.on && !dragStarted(e.clientX - drag.x, e.clientY - drag.y)) return;
    drag.on = true;
    const box = root.getBoundingClientRect();
    root.scrollTop += edgeScroll(e.clientY, box.top, box.bottom);
    const over = rowOf(doc.elementFromPoint(e.clientX, e.clientY));
    root.querySelectorAll('.drop-before,.drop-after').forEach((n) => n.classList.remove('drop-before', 'drop-after'));
    if (over >= 0) {
      const row = root.children[over];
      const r = row.getBoundingClientRect();
      const to = dropIndexAt(over, e.clientY, r.top, r.height);
      row.classList.add(to === over ? 'drop-before' : 'drop-after');
      drag.to = to;
    }
  });
  const endDrag = () => {
    if (!drag) return;
    const d = drag;
    drag = null;
    root.querySelectorAll('.drop-before,.drop-after').forEach((n) => n.classList.remove('drop-before', 'drop-after'));
    if (!d.on) return;
    lastDragEnd = env.now();
    if (d.to == null) return;
    env.move(movingIds(env.book(), env.state(), d.index), d.to);
  };
  root.addEventListener('pointerup', endDrag);
  root.addEventListener('pointercancel', () => {
    drag = null;
  });

  return { render };
}

// The list menu (gear button or right-click), in its fixed order; an entry
// appears once the window offers its action. ctx = { actions, book, state,
// titles, addItems (the add-menu submenu) }.
export function listMenuItems(ctx) {
  const a = ctx.actions || {};
  const n = (ctx.book.elements || []).length;
  const sel = ctx.state.selIndex;
  const chosen = ctx.state.chosen && ctx.state.chosen.size >= 2 ? ctx.state.chosen.size : 0;
  const items = [];
  const add = (label, action, extra = {}) => a[action] && items.push({ label, run: a[action], ...extra });
  add('Add Chapter', 'addChapter');
  if (a.addElement && ctx.addItems) items.push({ label: 'Add Element', sub: () => ctx.addItems });
  items.push('-');
  add('Move Up', 'moveUp', { disabled: () => sel <= 0 });
  add('Move Down', 'moveDown', { disabled: () => sel >= n - 1 });
  items.push('-');
  const removeLabel = chosen ? `Remove ${countWith(chosen, 'Element')}` : `Remove “${(ctx.titles || [])[sel] || 'Untitled'}”`;
  add(removeLabel, 'removeElement', { disabled: () => n < 2 || (chosen && chosen >= n) });
  const out = [];
  for (const it of items) {
    if (it === '-' && (!out.length || out[out.length - 1] === '-')) continue;
    out.push(it);
  }
  while (out.length && out[out.length - 1] === '-') out.pop();
  return out;
}
