// The chapter list beside the editor: the book card, one row per element, the
// selection and the choice of several rows, keys, dragging, the list menu and
// removing. The rules live in plain functions over a small state record so
// they can be checked without a page; mountChapterList draws the list and
// wires the events.
//
// Selection state (per window): { selIndex, chosen: Set of ids, anchor }.
// A choice counts only with two or more members.

import { askDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { ICONS, icon } from '../workspace/icons.js';

export const BARS_KEY = 'orvelle-chapter-bars';
export const PAGE_CLIP_KEY = 'orvelle-page-clip';
export const DRAG_START_PX = 6;
export const DRAG_EDGE_PX = 30;
export const DRAG_SCROLL_PX = 12;
export const DRAG_SCROLL_EVERY_MS = 40;
export const CLICK_AFTER_DRAG_MS = 300;
export const BAR_REFRESH_MS = 400;
export const UNDO_KEY = 'Ctrl+Z';
export const PART_ADDED = 'Added a part. The chapters that follow it belong to it, up to the next part.';
export const KEEP_ONE = 'A book needs at least one element: keep one of them.';

// The planning fields the rows show: status names and label colours. The
// label colours are the book's own (the board shows the same ones), so they
// do not follow the interface theme.
export const EL_STATUS = { todo: 'To Do', draft: 'First Draft', revised: 'Revised', final: 'Final' };
export const EL_LABELS = {
  red: ['Red', '#d0543f'],
  orange: ['Orange', '#e08a2e'],
  yellow: ['Yellow', '#d4b33a'],
  green: ['Green', '#4f9a5b'],
  blue: ['Blue', '#3f78c4'],
  purple: ['Purple', '#8a5cc2'],
  gray: ['Gray', '#8b8f94'],
};

// Types that belong to the part before them.
const PART_MEMBERS = ['chapter', 'uncategorized', 'fullimage'];

export function barsOn(storage) {
  const v = storage ? storage.getItem(BARS_KEY) : null;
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

// The volume element `i` belongs to: the one its `vol` names, when that is
// the nearest volume before it. Answers the volume's index or -1.
export function volumeIndexOf(els, i) {
  const vol = els[i] && els[i].vol;
  if (!vol) return -1;
  for (let j = i - 1; j >= 0; j--) if (els[j].type === 'volume') return els[j].id === vol ? j : -1;
  return -1;
}

// Whether element `i` belongs to the part before it: it is a chapter,
// uncategorized page or full-page picture, and only such elements stand
// between it and that part.
export function underPart(els, i) {
  if (!els[i] || !PART_MEMBERS.includes(els[i].type)) return false;
  for (let j = i - 1; j >= 0; j--) {
    if (els[j].type === 'part') return true;
    if (!PART_MEMBERS.includes(els[j].type)) return false;
  }
  return false;
}

// The editions an element is limited to ('ebook' or 'print'), or '' for all:
// its volume's setting when that is not "all", else its own, else its type's.
export function editionOf(els, i, types = {}) {
  const v = volumeIndexOf(els, i);
  const fromVolume = v >= 0 ? els[v].includeIn : null;
  if (fromVolume && fromVolume !== 'all') return fromVolume;
  const own = els[i].includeIn || (types[els[i].type] && types[els[i].type].include) || 'all';
  return own === 'all' ? '' : own;
}

const EDITION_TIPS = { ebook: 'Only in the ebook', print: 'Only in print' };
const READINESS = { ready: 'Ready', found: 'Import check found something here', unchecked: 'Not checked yet' };

// The reuse tag of a reused element: its text and tip, by the status the
// window found for it ('ok', 'changed' or 'missing').
export function reuseTag(el, status = 'ok') {
  if (!el.reuse) return null;
  const title = el.reuse.bookTitle || 'Untitled';
  if (status === 'changed') return { text: 'changed', tip: `Changed in “${title}”: Update or Detach`, status };
  if (status === 'missing') return { text: 'reused', tip: `The source book “${title}” isn’t in Orvelle any more`, status };
  return { text: 'reused', tip: `Reused from “${title}”`, status: 'ok' };
}

// The rows of the list. `info[i]` = { number, title, words, label, zone,
// untitled } comes from the engine (numbers and display titles follow the
// book's numbering and placeholders); `state` is the selection state.
// opts = { barsOn, locale, types, matches (list of counts while finding, else
// null), reuseStatus(el), readiness(el) ('ready'|'found'|'unchecked', only
// when the design shows readiness marks) }.
export function sideRows(book, info, state, opts = {}) {
  const els = book.elements || [];
  const types = opts.types || {};
  const counts = info.map((x) => (x && x.words) || 0).filter((n) => n > 0);
  const lo = counts.length ? Math.min(...counts) : 0;
  const hi = counts.length ? Math.max(...counts) : 0;
  const choosing = state.chosen && state.chosen.size >= 2;
  const finding = Array.isArray(opts.matches);
  const rows = [];
  for (let i = 0; i < els.length; i++) {
    const el = els[i];
    const x = info[i] || {};
    const type = el.type;
    const t = types[type] || {};
    const untitled = x.untitled != null ? !!x.untitled : type === 'chapter' && !String(x.title || '').trim();
    const status = EL_STATUS[el.status] || '';
    let tip = x.label || t.label || type;
    if (untitled) tip += ' with no title: its heading shows only the number';
    if (status) tip += ' · ' + status;
    tip += ' (drag to move)';
    const zone = x.zone || t.zone || '';
    const classes = [];
    if (i === state.selIndex) classes.push('selected');
    if (choosing && state.chosen.has(el.id)) classes.push('chosen');
    if (el.auto || t.kind === 'auto') classes.push('generated');
    if (type === 'part') classes.push('part');
    if (type === 'volume') classes.push('volume');
    if (zone) classes.push(zone);
    if (underPart(els, i)) classes.push('nested');
    if (volumeIndexOf(els, i) >= 0) classes.push('in-volume');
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
      matches: null,
      status: el.status && status ? { value: el.status, name: status } : null,
      label: EL_LABELS[el.label] ? { value: el.label, name: EL_LABELS[el.label][0], colour: EL_LABELS[el.label][1] } : null,
      reuse: reuseTag(el, opts.reuseStatus ? opts.reuseStatus(el) : 'ok'),
      edition: null,
      ready: null,
    };
    if (finding) {
      row.matches = opts.matches[i] || 0;
      classes.push(row.matches ? 'has-matches' : 'no-matches');
    } else if (opts.barsOn && x.words > 0) {
      row.bar = barWidth(x.words, lo, hi);
      row.barTip = countWith(x.words, 'word', opts.locale);
    }
    const edition = editionOf(els, i, types);
    if (edition) row.edition = { value: edition, text: edition === 'print' ? 'print' : 'ebook', tip: EDITION_TIPS[edition] || '' };
    if (opts.readiness && (t.kind === 'text' || (!t.kind && el.html != null))) {
      const r = opts.readiness(el);
      if (READINESS[r]) row.ready = { value: r, text: READINESS[r] };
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
    const from = anchor != null && anchor < els.length ? anchor : (state.selIndex ?? index);
    const [a, b] = from <= index ? [from, index] : [index, from];
    chosen = new Set();
    for (let i = a; i <= b; i++) chosen.add(idAt(i));
    anchor = from;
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

// The indices the list acts on: the choice in book order when there is one,
// else the selected element.
export function chosenIndices(book, state) {
  const els = book.elements || [];
  if (state.chosen && state.chosen.size >= 2) return els.map((e, i) => (state.chosen.has(e.id) ? i : -1)).filter((i) => i >= 0);
  return state.selIndex != null && els[state.selIndex] ? [state.selIndex] : [];
}

// Keys in the list. Returns { state } for a selection change, { move: -1|1 }
// for Alt+Up/Down, { enter: true }, { renameTitle: true }, { menu: true },
// { action: name } for the page clipboard, or null.
export function keyInSide(book, state, key, mods = {}) {
  const n = (book.elements || []).length;
  if (!n) return null;
  const plain = !mods.shift && !mods.alt && !mods.ctrl && !mods.meta;
  const sel = Math.max(0, Math.min(n - 1, state.selIndex ?? 0));
  if (key === 'ContextMenu' || (key === 'F10' && mods.shift && !mods.alt && !mods.ctrl && !mods.meta)) return { menu: true };
  if (mods.alt && !mods.shift && !mods.ctrl && !mods.meta && (key === 'ArrowUp' || key === 'ArrowDown')) {
    const dir = key === 'ArrowUp' ? -1 : 1;
    if (sel + dir < 0 || sel + dir >= n) return null;
    return { move: dir };
  }
  if (mods.shift && !mods.alt && !mods.ctrl && !mods.meta && (key === 'ArrowUp' || key === 'ArrowDown')) {
    const to = Math.max(0, Math.min(n - 1, sel + (key === 'ArrowUp' ? -1 : 1)));
    const anchor = state.anchor != null ? state.anchor : sel;
    return { state: chooseInSide(book, { ...state, anchor }, to, { shift: true }) };
  }
  if ((mods.ctrl || mods.meta) && !mods.alt && !mods.shift) {
    const k = String(key).toLowerCase();
    if (k === 'x') return { action: 'cutPages' };
    if (k === 'c') return { action: 'copyPages' };
    if (k === 'v') return { action: 'pastePages' };
  }
  if (plain) {
    let to = null;
    if (key === 'ArrowUp') to = Math.max(0, sel - 1);
    else if (key === 'ArrowDown') to = Math.min(n - 1, sel + 1);
    else if (key === 'Home') to = 0;
    else if (key === 'End') to = n - 1;
    if (to != null) return { state: chooseInSide(book, state, to) };
    if (key === 'Enter') return { enter: true };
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
// Returns { refuse }, { ask, title, text, button } or { ask: null } (remove
// at once). `title` and `text` are the question split for a dialog: its
// first sentence and the rest.
export function removalQuestion(book, indices, titles, words, undoKey = UNDO_KEY) {
  const n = (book.elements || []).length;
  if (n < 2 || indices.length >= n) return { refuse: KEEP_ONE };
  const undo = `You can undo this with ${undoKey}.`;
  let title;
  let rest;
  if (indices.length >= 2) {
    const total = indices.reduce((s, i) => s + (words[i] || 0), 0);
    title = `Remove ${countWith(indices.length, 'element')} (${ellipsisTitles(indices.map((i) => titles[i]))})?`;
    rest = total > 0 ? `Their text (${countWith(total, 'word')}) will be deleted. ${undo}` : undo;
  } else {
    const i = indices[0];
    if (!(words[i] > 0)) return { ask: null };
    title = `Remove “${titles[i]}”?`;
    rest = `Its text will be deleted. ${undo}`;
  }
  return { ask: `${title} ${rest}`, title, text: rest, button: 'Remove' };
}

export function removedMessage(indices, titles) {
  if (indices.length === 1) return `Removed “${titles[indices[0]]}”`;
  return `Removed ${countWith(indices.length, 'element')}`;
}

// The removal question as a dialog: "Remove" answers true, Cancel and Escape
// false.
export function askRemoval(doc, q) {
  return askDialog({
    doc,
    title: q.title,
    text: q.text,
    buttons: [
      { label: 'Cancel', value: false, cancel: true },
      { label: q.button || 'Remove', value: true, default: true, danger: true },
    ],
  }).then((v) => v === true);
}

// The element "Create Part from Selection" puts the part before: the
// selected element, or the first chosen one. Answers its index, or -1 when a
// part cannot go there (it is not a body element, is a part or volume, or
// already belongs to a part).
export function partTarget(book, state, zones = []) {
  const els = book.elements || [];
  const at = chosenIndices(book, state)[0];
  const el = els[at];
  if (!el || zones[at] !== 'body' || el.type === 'part' || el.type === 'volume' || underPart(els, at)) return -1;
  return at;
}

// The page clipboard's mark: { n, title } or null.
export function pageClipMark(storage) {
  try {
    const mark = JSON.parse((storage && storage.getItem(PAGE_CLIP_KEY)) || 'null');
    return mark && mark.n > 0 ? mark : null;
  } catch {
    return null;
  }
}

const plural = (n, noun) => (n === 1 ? noun : `${n} ${noun}s`);

// The list menu (gear button or right-click), in its fixed order. Every
// entry stays in the model and is hidden until the window offers its action,
// as in the menu bar. ctx = { actions, book, state, titles, info (per-element
// { zone }), types (the element type table), storage, addItems (the add-menu
// submenu), peekItems, reuseItems }.
export function listMenuItems(ctx) {
  const a = ctx.actions || {};
  const els = ctx.book.elements || [];
  const n = els.length;
  const sel = ctx.state.selIndex;
  const types = ctx.types || {};
  const zones = els.map((e, i) => (ctx.info && ctx.info[i] && ctx.info[i].zone) || (types[e.type] && types[e.type].zone) || '');
  const kindAt = (i) => els[i] && types[els[i].type] && types[els[i].type].kind;
  const chosen = ctx.state.chosen && ctx.state.chosen.size >= 2 ? ctx.state.chosen.size : 0;
  const pages = chosen || 1;
  const item = (label, action, extra = {}) => {
    const { args = [], hidden, ...rest } = extra;
    return { label, action, run: () => a[action](...args), ...rest, hidden: () => !a[action] || (hidden ? hidden() : false) };
  };
  const sub = (label, action, list) => ({ label, action, sub: () => list || [], hidden: () => !a[action] });
  const first = () => chosenIndices(ctx.book, ctx.state)[0];
  const mark = pageClipMark(ctx.storage);
  const type = els[sel] && els[sel].type;
  const styleFeature = type === 'toc' ? 'toc' : type === 'title' ? 'titlePage' : 'heading';
  return [
    item('Add Chapter', 'addChapter'),
    sub('Add Element', 'addElement', ctx.addItems),
    sub('Add Sneak Peek', 'addSneakPeek', ctx.peekItems),
    item('Add Multiple Elements…', 'addMultipleElements'),
    sub('Reuse Elements From…', 'reuseElements', ctx.reuseItems),
    '-',
    item('Create Part from Selection', 'createPart', { disabled: () => partTarget(ctx.book, ctx.state, zones) < 0 }),
    item('Create Volume from Selection', 'createVolume', {
      disabled: () => !(zones[first()] === 'body' && els[first()].type !== 'volume'),
    }),
    '-',
    item('Move Up', 'moveUp', { disabled: () => !(sel > 0) }),
    item('Move Down', 'moveDown', { disabled: () => !(sel < n - 1) }),
    '-',
    item('Open Beside', 'openBeside', { hidden: () => kindAt(sel) !== 'text' }),
    item('Edit This Style…', 'bookStyle', { args: [styleFeature] }),
    '-',
    item(`Cut ${plural(pages, 'Page')}`, 'cutPages', { key: 'x', disabled: () => pages >= n }),
    item(`Copy ${plural(pages, 'Page')}`, 'copyPages', { key: 'c' }),
    item(mark ? `Paste ${plural(mark.n, 'Page')} from “${mark.title || 'Untitled'}”` : 'Paste Pages', 'pastePages', {
      key: 'v',
      disabled: () => !mark,
    }),
    '-',
    item(chosen ? `Remove ${countWith(chosen, 'Element')}` : `Remove “${(ctx.titles || [])[sel] || 'Untitled'}”`, 'removeElement', {
      disabled: () => n < 2 || (chosen && chosen >= n),
    }),
    '-',
    item('Numbering…', 'numbering'),
    item('Printed Labels (Terminology)…', 'printedLabels'),
  ];
}

// The entries the list menu shows now, for a menu that draws every entry it
// is given: hidden ones and empty submenus left out, separators tidied.
export function shownListItems(items) {
  const isHidden = (it) => it !== '-' && typeof it.hidden === 'function' && it.hidden();
  const out = [];
  for (const it of items) {
    if (it === '-') {
      if (out.length && out[out.length - 1] !== '-') out.push('-');
      continue;
    }
    if (isHidden(it)) continue;
    if (it.sub && !it.sub().some((s) => s && s !== '-' && !s.heading && !isHidden(s))) continue;
    out.push(it);
  }
  while (out.length && out[out.length - 1] === '-') out.pop();
  return out;
}

// The book card's lines: title, author and edition.
export function bookCardLines(book, editionKind) {
  const title = String(book.title || '').trim() || 'Untitled';
  const author = String(book.author || '').trim();
  const label = String(book.editionLabel || '').trim();
  const edition = label || (editionKind === 'print' ? 'Print edition' : editionKind === 'ebook' ? 'Ebook edition' : '');
  return { title, author, edition };
}

let listCount = 0;

// The chapter list in a window. env = {
//   doc                 the document
//   book()              the open book
//   info()              per-element { number, title, words, label, zone, untitled }
//   types()             the element type table (labels, zones, kinds, editions)
//   state() / setState(s)
//   select(index)       show the element in the editor
//   move(ids, to)       move elements before index `to` (one undo step)
//   edit(name, args)    an engine edit of the book, as one undo step begun
//   afterEdit(reply, index)  closes that step and selects `index`
//   say(text)           the message line
//   ask(question)       → Promise<boolean>; the removal question
//   call(name, args)    the command bridge (edition kind of the book card)
//   storage             key-value storage (chapter bars, page clipboard mark)
//   now()               milliseconds
//   locale              for digit grouping
//   menu(index, x, y)   open the list menu at the row
//   focusEditor(), renameTitle()
//   actions()           the window's actions (Title Info, the page clipboard)
//   titleInfo()         opens Title Info (else actions().titleInfo); without
//                       either the card is no button
//   matches()           match counts while the find bar has matches, else null
//   reuseStatus(el), readiness(el)   optional
// }
export function mountChapterList(root, env) {
  const doc = env.doc || root.ownerDocument;
  addStylesheet(doc, 'chapter_list.css');
  const win = doc.defaultView || globalThis;
  const listId = 'side-list-' + ++listCount;
  let lastDragEnd = -Infinity;
  let drag = null;
  let lastSelectedId = null;
  let keyMenuAt = -Infinity;
  const editionKinds = new Map();

  const make = (tag, cls, text) => {
    const n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (text != null) n.textContent = text;
    return n;
  };

  // The list is one stop for Tab: the row box holds the focus and names its
  // active row, so redrawing the rows never loses the focus.
  root.removeAttribute('tabindex');
  root.classList.add('chapter-list');
  let card = make('div', 'book-card');
  const head = make('div', 'side-head');
  const headLabel = make('span', 'side-head-label', 'Contents');
  headLabel.id = listId + '-label';
  const gear = make('button', 'side-gear');
  gear.type = 'button';
  gear.setAttribute('aria-label', 'Chapter list menu');
  gear.setAttribute('aria-haspopup', 'menu');
  gear.title = 'Chapter list menu';
  head.append(headLabel, gear);
  const box = make('div', 'side-rows');
  box.id = listId;
  box.tabIndex = 0;
  box.setAttribute('role', 'listbox');
  box.setAttribute('aria-multiselectable', 'true');
  box.setAttribute('aria-labelledby', headLabel.id);
  root.replaceChildren(card, head, box);

  // A gear where the icon set has one, else the set's "more" dots.
  gear.replaceChildren(icon(doc, ICONS.includes('settings') ? 'settings' : 'dots'));

  const types = () => (env.types ? env.types() || {} : {});
  // The window's actions; the list may draw before the window has built them.
  const actionsNow = () => {
    try {
      return (env.actions && env.actions()) || {};
    } catch {
      return {};
    }
  };
  const titleInfo = () => env.titleInfo || actionsNow().titleInfo || null;
  const kindOf = (el) => (el && types()[el.type] && types()[el.type].kind) || '';

  function drawCard(book) {
    const lines = bookCardLines(book, editionKinds.get(String(book.editionLabel || '')));
    const label = String(book.editionLabel || '');
    if (!editionKinds.has(label) && env.call) {
      editionKinds.set(label, null);
      Promise.resolve(env.call('ov_edition_kind', { label }))
        .then((kind) => {
          editionKinds.set(label, kind);
          if (env.book() === book) drawCard(book);
        })
        .catch(() => {});
    }
    const clickable = typeof titleInfo() === 'function';
    const want = clickable ? 'BUTTON' : 'DIV';
    let node = card;
    if (card.tagName !== want) {
      node = make(clickable ? 'button' : 'div', 'book-card');
      if (clickable) {
        node.type = 'button';
        node.addEventListener('click', () => {
          const open = titleInfo();
          if (open) open();
        });
      }
      card.replaceWith(node);
      card = node;
    }
    if (clickable) node.title = 'Title Info';
    const parts = [];
    if (book.cover && /^data:image\//.test(book.cover)) {
      const img = make('img', 'book-card-cover');
      img.src = book.cover;
      img.alt = '';
      parts.push(img);
    }
    const text = make('span', 'book-card-text');
    text.append(make('span', 'book-card-title', lines.title));
    if (lines.author) text.append(make('span', 'book-card-author', lines.author));
    if (lines.edition) text.append(make('span', 'book-card-edition', lines.edition));
    parts.push(text);
    node.replaceChildren(...parts);
  }

  function rowNode(r) {
    const row = make('div', 'side-row ' + r.classes.join(' '));
    row.id = `${listId}-${r.index}`;
    row.setAttribute('role', 'option');
    row.dataset.index = String(r.index);
    row.title = r.tip;
    if (r.label) {
      row.classList.add('labelled');
      row.style.setProperty('--side-label', r.label.colour);
    }
    const num = make('span', 'side-num', r.number);
    const title = make('span', 'side-title', r.title);
    row.append(num, title);
    const meta = make('span', 'side-meta');
    if (r.reuse) {
      const tag = make('span', 'side-tag side-reuse ' + r.reuse.status, r.reuse.text);
      tag.title = r.reuse.tip;
      meta.append(tag);
    }
    if (r.edition) {
      const tag = make('span', 'side-tag side-edition ' + r.edition.value, r.edition.text);
      tag.title = r.edition.tip;
      meta.append(tag);
    }
    if (r.matches != null) {
      const m = make('span', 'side-matches', r.matches ? String(r.matches) : '');
      if (r.matches) m.title = r.matches === 1 ? '1 match' : `${new Intl.NumberFormat(env.locale).format(r.matches)} matches`;
      meta.append(m);
    } else if (r.bar) {
      const bar = make('span', 'side-bar');
      bar.style.width = r.bar + 'px';
      bar.title = r.barTip;
      bar.setAttribute('role', 'img');
      bar.setAttribute('aria-label', r.barTip);
      meta.append(bar);
    }
    if (r.status) {
      const dot = make('span', 'side-status ' + r.status.value);
      dot.title = r.status.name;
      dot.setAttribute('role', 'img');
      dot.setAttribute('aria-label', r.status.name);
      meta.append(dot);
    }
    if (r.label) {
      const swatch = make('span', 'side-label');
      swatch.title = r.label.name;
      meta.append(swatch);
    }
    if (r.ready) {
      const mark = make('span', 'side-ready ' + r.ready.value);
      mark.title = r.ready.text;
      mark.setAttribute('role', 'img');
      mark.setAttribute('aria-label', r.ready.text);
      meta.append(mark);
    }
    if (meta.childNodes.length) row.append(meta);
    return row;
  }

  function render() {
    const book = env.book();
    if (!book) {
      box.replaceChildren();
      box.removeAttribute('aria-activedescendant');
      card.replaceChildren();
      return;
    }
    drawCard(book);
    const state = clearStaleChoice(book, env.state());
    if (state !== env.state()) env.setState(state);
    const rows = sideRows(book, env.info() || [], state, {
      barsOn: barsOn(env.storage),
      locale: env.locale,
      types: types(),
      matches: env.matches ? env.matches() : null,
      reuseStatus: env.reuseStatus,
      readiness: env.readiness,
    });
    const keep = box.scrollTop;
    const choosing = rows.some((r) => r.classes.includes('chosen'));
    const frag = doc.createDocumentFragment();
    for (const r of rows) {
      const row = rowNode(r);
      row.setAttribute('aria-selected', String(choosing ? r.classes.includes('chosen') : r.classes.includes('selected')));
      frag.append(row);
    }
    box.replaceChildren(frag);
    box.scrollTop = keep;
    const sel = box.querySelector('.side-row.selected');
    if (sel) box.setAttribute('aria-activedescendant', sel.id);
    else box.removeAttribute('aria-activedescendant');
    const selId = sel ? book.elements[Number(sel.dataset.index)].id : null;
    if (sel && selId !== lastSelectedId && sel.scrollIntoView) sel.scrollIntoView({ block: 'nearest' });
    lastSelectedId = selId;
  }

  function rowOf(target) {
    const row = target && target.closest ? target.closest('.side-row') : null;
    return row && box.contains(row) ? Number(row.dataset.index) : -1;
  }
  const rowAt = (i) => box.querySelector(`.side-row[data-index="${i}"]`);
  const focusList = () => box.focus({ preventScroll: true });

  // The menu opens at a row: where the pointer is, or under the row's start
  // when a key asked.
  function openMenuAtRow(i) {
    const row = rowAt(i);
    const r = row ? row.getBoundingClientRect() : box.getBoundingClientRect();
    env.menu(i, Math.round(r.left + 16), Math.round(r.bottom));
  }

  // Enter: into the text, or to the title for an element without text.
  function enter() {
    const el = env.book().elements[env.state().selIndex];
    if (kindOf(el) && kindOf(el) !== 'text') env.renameTitle();
    else env.focusEditor();
  }

  box.addEventListener('click', (e) => {
    if (env.now() - lastDragEnd < CLICK_AFTER_DRAG_MS) return;
    const i = rowOf(e.target);
    if (i < 0) return;
    const s = chooseInSide(env.book(), env.state(), i, { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
    env.setState(s);
    env.select(s.selIndex);
    focusList();
  });
  box.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    // The context-menu key has already opened the menu from keydown.
    let i = rowOf(e.target);
    if (i < 0) {
      if (env.now() - keyMenuAt < 500) return;
      i = env.state().selIndex;
      if (!env.book() || !env.book().elements[i]) return;
      openMenuAtRow(i);
      return;
    }
    const st = env.state();
    const el = env.book().elements[i];
    if (!(st.chosen.size >= 2 && st.chosen.has(el.id))) {
      const s = chooseInSide(env.book(), st, i);
      env.setState(s);
      env.select(i);
    }
    focusList();
    env.menu(i, e.clientX, e.clientY);
  });
  box.addEventListener('keydown', (e) => {
    if (!env.book()) return;
    const r = keyInSide(env.book(), env.state(), e.key, { shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey });
    if (!r) return;
    const actions = actionsNow();
    if (r.action && !actions[r.action]) return;
    e.preventDefault();
    e.stopPropagation();
    if (r.state) {
      env.setState(r.state);
      env.select(r.state.selIndex);
    } else if (r.move) {
      const book = env.book();
      const sel = env.state().selIndex;
      env.move([book.elements[sel].id], r.move < 0 ? sel - 1 : sel + 2);
    } else if (r.menu) {
      keyMenuAt = env.now();
      openMenuAtRow(env.state().selIndex);
    } else if (r.action) actions[r.action]();
    else if (r.enter) enter();
    else if (r.renameTitle) env.renameTitle();
  });
  gear.addEventListener('click', () => {
    const r = gear.getBoundingClientRect();
    env.menu(env.state().selIndex, Math.round(r.left), Math.round(r.bottom));
  });

  // Dragging: a press that moves 6 pixels or more starts it; the rows show
  // where the drop goes, and the list scrolls near its edges.
  function clearMarks() {
    box.querySelectorAll('.drop-before,.drop-after').forEach((n) => n.classList.remove('drop-before', 'drop-after'));
  }
  function stopScrolling() {
    if (drag && drag.timer) win.clearInterval(drag.timer);
    if (drag) drag.timer = null;
  }
  function markDrop(x, y) {
    const over = rowOf(doc.elementFromPoint(x, y));
    clearMarks();
    if (over < 0) return;
    const row = rowAt(over);
    const r = row.getBoundingClientRect();
    const to = dropIndexAt(over, y, r.top, r.height);
    row.classList.add(to === over ? 'drop-before' : 'drop-after');
    drag.to = to;
  }
  box.addEventListener('pointerdown', (e) => {
    const i = rowOf(e.target);
    if (i < 0 || e.button !== 0) return;
    drag = { index: i, x: e.clientX, y: e.clientY, on: false, timer: null, lastY: e.clientY, lastX: e.clientX };
  });
  box.addEventListener('pointermove', (e) => {
    if (!drag) return;
    if (!drag.on && !dragStarted(e.clientX - drag.x, e.clientY - drag.y)) return;
    if (!drag.on) {
      drag.on = true;
      box.classList.add('dragging');
      if (box.setPointerCapture && e.pointerId != null) {
        try {
          box.setPointerCapture(e.pointerId);
        } catch {}
      }
    }
    drag.lastX = e.clientX;
    drag.lastY = e.clientY;
    const bounds = box.getBoundingClientRect();
    const step = edgeScroll(e.clientY, bounds.top, bounds.bottom);
    if (step && !drag.timer) {
      drag.timer = win.setInterval(() => {
        if (!drag) return;
        const b = box.getBoundingClientRect();
        const s = edgeScroll(drag.lastY, b.top, b.bottom);
        if (!s) return stopScrolling();
        box.scrollTop += s;
        markDrop(drag.lastX, drag.lastY);
      }, DRAG_SCROLL_EVERY_MS);
    } else if (!step) stopScrolling();
    if (step) box.scrollTop += step;
    markDrop(e.clientX, e.clientY);
  });
  const endDrag = (e) => {
    if (!drag) return;
    const d = drag;
    stopScrolling();
    drag = null;
    box.classList.remove('dragging');
    clearMarks();
    if (!d.on) return;
    lastDragEnd = env.now();
    if (e && e.type === 'pointercancel') return;
    if (d.to == null) return;
    env.move(movingIds(env.book(), env.state(), d.index), d.to);
  };
  box.addEventListener('pointerup', endDrag);
  box.addEventListener('pointercancel', endDrag);
  box.addEventListener('lostpointercapture', () => {
    if (drag && drag.on) endDrag({ type: 'pointercancel' });
  });

  // Removing the selected element or the choice, after the question.
  async function remove() {
    if (!env.book()) return;
    if (env.settle) await env.settle();
    const book = env.book();
    const info = env.info() || [];
    const state = env.state();
    const indices = chosenIndices(book, state);
    if (!indices.length) return;
    const titles = book.elements.map((e, i) => (info[i] && info[i].title) || e.title || 'Untitled');
    const words = book.elements.map((e, i) => (info[i] && info[i].words) || 0);
    const q = removalQuestion(book, indices, titles, words);
    if (q.refuse) return env.say(q.refuse);
    if (q.ask) {
      const yes = await (env.ask ? env.ask(q) : askRemoval(doc, q));
      if (!yes) return;
    }
    const reply = await env.edit('ov_remove_elements', { indices });
    if (!reply) return;
    env.setState({ ...env.state(), chosen: new Set() });
    await env.afterEdit(null, reply.selected ?? Math.min(indices[0], env.book().elements.length - 1));
    env.say(removedMessage(indices, titles));
    focusList();
  }

  // Create Part from Selection: an empty part before the selected element
  // (or the first chosen one), as one undo step, with its title selected.
  async function createPart() {
    const book = env.book();
    if (!book) return;
    const info = env.info() || [];
    const zones = book.elements.map((e, i) => (info[i] && info[i].zone) || (types()[e.type] && types()[e.type].zone) || '');
    const at = partTarget(book, env.state(), zones);
    if (at < 0) return;
    // A body element goes right after the one selected, so asking for a place
    // after the element before the target puts the part at the target.
    const reply = await env.edit('ov_add_element', { type: 'part', selected: at - 1 });
    if (!reply) return;
    env.setState({ ...env.state(), chosen: new Set() });
    await env.afterEdit(null, reply.index);
    env.say(PART_ADDED);
    env.renameTitle();
  }

  return { render, remove, createPart, focus: focusList, element: box };
}
