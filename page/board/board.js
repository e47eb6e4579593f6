// The planning board: the book's elements as scene cards (Corkboard), as rows
// (Outliner) or along the story's time (Timeline). The author writes the
// planning fields here (synopsis, status, label, point of view, story time),
// renames chapters, adds them and drags them into a new order. None of the
// planning fields ever reaches an edition.
//
// The rules (which elements show, the tally, where a drop goes) are plain
// functions; mountBoard draws the board and wires it to the window.

import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { wsShows } from '../workspace/workspaces.js';
import { codexCharacters, mentionCount, plainText, povFromTitles } from '../codex/codex.js';

export const BOARD_KEY = 'vamel-board';
export const BOARD_VIEWS = [
  ['cards', 'Corkboard'],
  ['outline', 'Outliner'],
  ['timeline', 'Timeline'],
];
export const EL_STATUS = [
  ['', 'No Status'],
  ['todo', 'To Do'],
  ['draft', 'First Draft'],
  ['revised', 'Revised'],
  ['final', 'Final'],
];
// The label colours are the book's own, the same in light and dark.
export const EL_LABELS = [
  ['', 'None', ''],
  ['red', 'Red', '#d0543f'],
  ['orange', 'Orange', '#e08a2e'],
  ['yellow', 'Yellow', '#d4b33a'],
  ['green', 'Green', '#4f9a5b'],
  ['blue', 'Blue', '#3f78c4'],
  ['purple', 'Purple', '#8a5cc2'],
  ['gray', 'Gray', '#8b8f94'],
];
const SHOW = [
  ['chapters', 'Chapters and parts'],
  ['text', 'All text elements'],
  ['all', 'Everything'],
];
const STATUS_FILTER = [['any', 'Any'], ['none', 'No status'], ...EL_STATUS.slice(1)];
export const CLICK_WAIT_MS = 250;
export const DRAG_START_PX = 6;

const isDivider = (el) => el && (el.type === 'part' || el.type === 'volume');
const typeOf = (types, el) => (types && el && types[el.type]) || {};

// The board's view as asked: without the corkboard tool every view but the
// Outliner becomes the Outliner.
export function boardView(view, shows = wsShows) {
  const known = BOARD_VIEWS.some(([v]) => v === view) ? view : 'cards';
  return known !== 'outline' && !shows('tool', 'corkboard') ? 'outline' : known;
}

// The indices of the elements the board shows for `filter` ({ show, status }).
export function boardItems(book, types, filter = {}) {
  const show = filter.show || 'chapters';
  const status = filter.status || 'any';
  const out = [];
  (book.elements || []).forEach((el, i) => {
    const t = typeOf(types, el);
    if (show === 'chapters' && !(t.zone === 'body' || isDivider(el))) return;
    if (show === 'text' && !(t.kind === 'text' || isDivider(el))) return;
    if (status === 'none' && el.status) return;
    if (status !== 'any' && status !== 'none' && el.status !== status) return;
    out.push(i);
  });
  return out;
}

// The tally of the body's text elements by status: "3 To Do · 1 Final".
export function boardTally(book, types) {
  const counts = new Map(EL_STATUS.map(([v]) => [v, 0]));
  for (const el of book.elements || []) {
    const t = typeOf(types, el);
    if (t.zone !== 'body' || t.kind !== 'text') continue;
    const s = counts.has(el.status || '') ? el.status || '' : '';
    counts.set(s, counts.get(s) + 1);
  }
  return EL_STATUS.filter(([v]) => counts.get(v) > 0)
    .map(([v, name]) => counts.get(v) + ' ' + name)
    .join(' · ');
}

// Where a drop on item `index` goes: before it or after it, by which half of
// the item is under the pointer (left and right halves for cards, upper and
// lower for rows). Answers the index to move before.
export function dropTarget(index, pointer, start, size) {
  return pointer - start < size / 2 ? index : index + 1;
}

// The hint under the board.
export function boardHint(view) {
  return (
    'Click a title to open it; double-click it to rename it. Drag ' +
    (view === 'cards' ? 'cards' : 'rows') +
    ' to reorder the book. Status, labels and synopses are notes for you; they never appear in the book.'
  );
}

export const TIMELINE_HINT =
  'When each chapter happens and whose point of view it is told from. Dots show which characters appear (a ringed dot is the point of view character).';

export function romanNumeral(n) {
  const digits = [
    [1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'],
    [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I'],
  ];
  let out = '';
  for (const [value, text] of digits) for (; n >= value; n -= value) out += text;
  return out;
}

// Sets or removes a planning field: a blank text or the empty choice removes it.
export function setPlanningField(el, key, value) {
  const text = typeof value === 'string' ? value : '';
  if ((key === 'synopsis' || key === 'when' ? text.trim() : text) === '') delete el[key];
  else el[key] = text;
}

// mountBoard(root, env): env = {
//   doc, call, storage, locale, book(), types(), selected(), select(index)
//   edit(fn, group)         a change of the book as one undo step (group merges typing)
//   editQuiet(fn)           a change saved without an undo step of the board's own
//   move(id, to)            moves an element before index `to`; answers whether it moved
//   add()                   adds a chapter where addElement places it; answers its index
//   openElement(index)      back to the editor at that element
//   close()                 back to the editor
//   changedTitles()         the chapter list and preview follow a renamed title
//   changedMarks()          the chapter list follows a status or label
// }
export function mountBoard(root, env) {
  const doc = env.doc;
  addStylesheet(doc, 'board.css');
  root.classList.add('board');
  root.setAttribute('role', 'region');
  root.setAttribute('aria-label', 'Planning board');
  let view = 'cards';
  try {
    view = env.storage.getItem(BOARD_KEY) || 'cards';
  } catch {}
  const filter = { show: 'chapters', status: 'any' };
  let info = [];
  let drawing = 0;
  let editingId = null;
  let rebuilding = false;

  const book = () => env.book();
  const types = () => env.types() || {};

  // Draws the board afresh. Drawings overlap (each waits for the engine's
  // numbers and titles): only the newest draws, it keeps a focus an older
  // one was asked for, and every caller waits for it.
  let newest = Promise.resolve();
  let wantFocus = null;
  function render(focus = null) {
    if (focus) wantFocus = focus;
    const mine = ++drawing;
    const drawn = draw(mine);
    newest = drawn;
    return drawn;
  }
  async function draw(mine) {
    let fresh;
    try {
      fresh = (await env.call('ov_element_list', { book: book() })) || [];
    } catch {
      fresh = [];
    }
    if (mine !== drawing) return newest;
    info = fresh;
    const keep = wantFocus || focusKey();
    wantFocus = null;
    view = boardView(view);
    // A focused title box taken away by the redraw must not end its editing:
    // the new box takes the focus back.
    rebuilding = true;
    try {
      root.replaceChildren(head(), ...povOffer(), body(), makeEl(doc, 'p', 'board-hint', boardHint(view)));
    } finally {
      rebuilding = false;
    }
    restoreFocus(keep);
  }

  // Chapters titled with a character's name: their point of view, once asked.
  function povOffer() {
    const found = povFromTitles(book());
    if (!found.length) return [];
    const bar = makeEl(doc, 'div', 'board-pov-offer');
    bar.setAttribute('role', 'group');
    bar.setAttribute('aria-label', 'Point of view from titles');
    const answer = (fill) => {
      env.edit(() => {
        if (fill) for (const f of found) setPlanningField(els()[f.index], 'pov', f.pov);
        book().povFillAsked = true;
      });
      env.changedMarks();
      render();
    };
    bar.append(
      makeEl(doc, 'span', '', found.length + ' chapters are titled with a character’s name. Tell from each title whose point of view it is?'),
      makeButton(doc, 'Fill In POV', 'ov-button primary', () => answer(true)),
      makeButton(doc, 'No Thanks', 'ov-button', () => answer(false)),
    );
    return [bar];
  }

  // Which control had the focus, so a redraw puts it back.
  function focusKey() {
    const a = doc.activeElement;
    if (!a || !root.contains(a)) return null;
    const item = a.closest('[data-id]');
    return item ? { id: item.dataset.id, part: a.dataset.part || '' } : { part: a.dataset.part || '' };
  }
  function restoreFocus(key) {
    if (!key) return;
    const scope = key.id ? root.querySelector(`[data-id="${CSS.escape(key.id)}"]`) : root;
    const target = scope && (key.part ? scope.querySelector(`[data-part="${key.part}"]`) : scope);
    if (target) target.focus();
  }

  function head() {
    const h = makeEl(doc, 'div', 'board-head');
    const views = makeEl(doc, 'div', 'board-views');
    views.setAttribute('role', 'group');
    views.setAttribute('aria-label', 'View');
    for (const [id, label] of BOARD_VIEWS) {
      if (id !== 'outline' && !wsShows('tool', id === 'cards' ? 'corkboard' : 'timeline')) continue;
      const b = makeButton(doc, label, 'board-view', () => open(id));
      b.dataset.part = 'view-' + id;
      b.setAttribute('aria-pressed', String(id === view));
      views.append(b);
    }
    const show = labelled('Show', makeSelect(doc, SHOW, filter.show, (v) => ((filter.show = v), render())), 'show');
    const status = labelled('Status', makeSelect(doc, STATUS_FILTER, filter.status, (v) => ((filter.status = v), render())), 'status');
    const add = makeButton(doc, '+ New Chapter', 'board-add ov-button', () => addChapter());
    add.dataset.part = 'add';
    const tally = makeEl(doc, 'span', 'board-tally', boardTally(book(), types()));
    const close = makeButton(doc, '×', 'board-close', () => env.close());
    close.title = 'Back to the editor (Esc)';
    close.setAttribute('aria-label', 'Back to the editor (Esc)');
    h.append(views, show, status, add, tally, close);
    return h;
  }

  function labelled(text, control, part) {
    const l = makeEl(doc, 'label', 'board-filter');
    control.dataset.part = part;
    l.append(makeEl(doc, 'span', '', text), control);
    return l;
  }

  function body() {
    const items = boardItems(book(), types(), filter);
    if (!items.length) return makeEl(doc, 'p', 'board-empty', 'Nothing matches these filters.');
    if (view === 'cards') {
      const grid = makeEl(doc, 'div', 'board-cards');
      grid.setAttribute('role', 'list');
      for (const i of items) grid.append(card(i));
      const more = makeEl(doc, 'div', 'board-card-add-slot');
      more.setAttribute('role', 'listitem');
      more.append(makeButton(doc, '+ New Chapter', 'board-card board-card-add', () => addChapter()));
      grid.append(more);
      return grid;
    }
    return view === 'outline' ? outline(items) : timeline(items);
  }

  const els = () => book().elements || [];
  const numberOf = (i) => (info[i] && info[i].number) || '';
  const displayTitle = (i) => (info[i] && info[i].title) || els()[i].title || 'Untitled';
  const labelColour = (el) => (EL_LABELS.find(([v]) => v && v === el.label) || [])[2] || '';
  const hasText = (el) => typeOf(types(), el).kind === 'text';
  const wordsText = (i) => new Intl.NumberFormat(env.locale).format((info[i] && info[i].words) || 0);

  // The title box: read-only until double-clicked or F2; a click (when no
  // second click follows) or Enter opens the element in the editor.
  function titleBox(i) {
    const el = els()[i];
    const input = doc.createElement('input');
    input.type = 'text';
    input.className = 'board-title';
    input.dataset.part = 'title';
    input.value = el.title || '';
    input.placeholder = displayTitle(i);
    input.readOnly = editingId !== el.id;
    input.setAttribute('aria-label', 'Title of ' + displayTitle(i));
    const generated = ['auto'].includes(typeOf(types(), el).kind);
    let clickTimer = null;
    const startEditing = () => {
      if (generated) return;
      editingId = el.id;
      input.readOnly = false;
      input.select();
    };
    const stopEditing = () => {
      editingId = null;
      input.readOnly = true;
    };
    input.addEventListener('focus', () => env.select(i));
    input.addEventListener('click', () => {
      if (!input.readOnly) return;
      clearTimeout(clickTimer);
      clickTimer = setTimeout(() => env.openElement(i), CLICK_WAIT_MS);
    });
    input.addEventListener('dblclick', () => {
      clearTimeout(clickTimer);
      startEditing();
    });
    input.addEventListener('keydown', (e) => {
      if (input.readOnly) {
        if (e.key === 'F2') {
          e.preventDefault();
          startEditing();
        } else if (e.key === 'Enter') {
          e.preventDefault();
          env.openElement(i);
        }
        return;
      }
      if (e.key === 'Enter' || e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        stopEditing();
      }
    });
    input.addEventListener('blur', () => {
      if (!rebuilding) stopEditing();
    });
    input.addEventListener('input', () => {
      env.edit(() => {
        el.title = input.value;
        if (el.reuse && typeof el.reuse === 'object') el.reuse.ownTitle = true;
      }, 'title:' + el.id);
      env.changedTitles();
    });
    const wrap = makeEl(doc, 'div', 'board-title-row');
    const openIt = makeButton(doc, '↗', 'board-open', () => env.openElement(i));
    openIt.title = 'Open in the editor';
    openIt.setAttribute('aria-label', 'Open ' + displayTitle(i) + ' in the editor');
    wrap.append(input, openIt);
    return wrap;
  }

  function textField(i, key, placeholder, multi) {
    const el = els()[i];
    const f = doc.createElement(multi ? 'textarea' : 'input');
    if (!multi) f.type = 'text';
    else f.rows = 3;
    f.className = 'board-' + key;
    f.dataset.part = key;
    f.value = el[key] || '';
    f.placeholder = placeholder;
    f.setAttribute('aria-label', (key === 'when' ? 'When: ' : 'Synopsis: ') + displayTitle(i));
    f.addEventListener('input', () => env.edit(() => setPlanningField(el, key, f.value), key + ':' + el.id));
    f.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        f.blur();
        root.querySelector(`[data-id="${CSS.escape(el.id)}"]`)?.focus();
      }
    });
    return f;
  }

  function statusChoice(i) {
    const el = els()[i];
    const s = makeSelect(doc, EL_STATUS, el.status || '', (v) => {
      env.edit(() => setPlanningField(el, 'status', v));
      env.changedMarks();
      render();
    });
    s.className = 'board-status';
    s.dataset.part = 'status';
    s.setAttribute('aria-label', 'Status of ' + displayTitle(i));
    return s;
  }

  function setLabel(el, v) {
    env.edit(() => setPlanningField(el, 'label', v));
    env.changedMarks();
    render();
  }

  function swatches(i) {
    const el = els()[i];
    const row = makeEl(doc, 'div', 'board-swatches');
    row.setAttribute('role', 'radiogroup');
    row.setAttribute('aria-label', 'Label of ' + displayTitle(i));
    for (const [v, name, colour] of EL_LABELS) {
      const b = makeButton(doc, '', 'board-swatch' + (v ? '' : ' none'), () => setLabel(el, v));
      b.setAttribute('role', 'radio');
      b.setAttribute('aria-checked', String((el.label || '') === v));
      b.setAttribute('aria-label', name);
      b.title = name;
      b.dataset.part = 'label-' + (v || 'none');
      if (colour) b.style.setProperty('--swatch', colour);
      row.append(b);
    }
    return row;
  }

  function labelChoice(i) {
    const el = els()[i];
    const s = makeSelect(
      doc,
      EL_LABELS.map(([v, name]) => [v, name]),
      el.label || '',
      (v) => setLabel(el, v),
    );
    s.className = 'board-label';
    s.dataset.part = 'label';
    s.setAttribute('aria-label', 'Label of ' + displayTitle(i));
    return s;
  }

  // A chapter's number or a part's from the engine; a volume's is its place
  // among the volumes, in Roman numerals as a part's.
  function numberText(i) {
    const el = els()[i];
    if (el.type !== 'volume') return numberOf(i);
    return romanNumeral(els().slice(0, i + 1).filter((e) => e.type === 'volume').length);
  }
  const isGenerated = (el) => typeOf(types(), el).kind === 'auto';

  function card(i) {
    const el = els()[i];
    const c = makeEl(doc, 'div', 'board-card' + (isDivider(el) ? ' divider' : ''));
    c.setAttribute('role', 'listitem');
    c.tabIndex = 0;
    c.dataset.id = el.id;
    c.dataset.index = String(i);
    c.setAttribute('aria-label', displayTitle(i));
    const colour = labelColour(el);
    if (colour) c.style.setProperty('--label', colour);
    const top = makeEl(doc, 'div', 'board-card-top');
    top.append(makeEl(doc, 'span', 'board-number', numberText(i)), titleBox(i));
    const foot = makeEl(doc, 'div', 'board-card-foot');
    const words = makeEl(doc, 'span', 'board-words', hasText(el) ? wordsText(i) + ' words' : typeOf(types(), el).label || '');
    foot.append(statusChoice(i), words);
    // A page the book makes itself shows only its title.
    if (isGenerated(el)) c.append(top, makeEl(doc, 'span', 'board-words', typeOf(types(), el).label || ''));
    else
      c.append(
        top,
        textField(i, 'synopsis', isDivider(el) ? 'What this part is about…' : 'Synopsis: what happens here…', true),
        foot,
        swatches(i),
      );
    dragSource(c, i, 'x');
    return c;
  }

  function table(headings) {
    const t = makeEl(doc, 'table', 'board-table');
    const tr = makeEl(doc, 'tr');
    for (const h of headings) tr.append(makeEl(doc, 'th', '', h));
    const thead = makeEl(doc, 'thead');
    thead.append(tr);
    const tbody = makeEl(doc, 'tbody');
    t.append(thead, tbody);
    return { t, tbody };
  }

  function row(i) {
    const el = els()[i];
    const r = makeEl(doc, 'tr', 'board-row' + (isDivider(el) ? ' divider' : ''));
    r.tabIndex = 0;
    r.dataset.id = el.id;
    r.dataset.index = String(i);
    r.setAttribute('aria-label', displayTitle(i));
    const colour = labelColour(el);
    if (colour) r.style.setProperty('--label', colour);
    dragSource(r, i, 'y');
    return r;
  }
  const cell = (...nodes) => {
    const td = makeEl(doc, 'td');
    td.append(...nodes);
    return td;
  };

  // The Codex's characters: with none the Outliner has no POV column and the
  // Timeline says how to get its character columns.
  const characters = () => codexCharacters(book());
  function povChoice(i, chars) {
    const el = els()[i];
    const s = makeSelect(doc, [['', '—'], ...chars.map((c) => [c.id, c.name.trim()])], chars.some((c) => c.id === el.pov) ? el.pov : '', (v) => {
      env.edit(() => setPlanningField(el, 'pov', v));
      env.changedMarks();
      render();
    });
    s.className = 'board-pov';
    s.setAttribute('aria-label', 'Point of view of ' + displayTitle(i));
    return s;
  }

  function outline(items) {
    const chars = characters();
    const withPov = chars.length > 0;
    const { t, tbody } = table(['#', 'Title', 'Synopsis', 'Status', 'Label', ...(withPov ? ['POV'] : []), 'Words']);
    for (const i of items) {
      const el = els()[i];
      const r = row(i);
      const title = cell(titleBox(i), makeEl(doc, 'span', 'board-type', typeOf(types(), el).label || ''));
      const own = !isGenerated(el);
      r.append(
        cell(makeEl(doc, 'span', 'board-number', numberText(i))),
        title,
        cell(own ? textField(i, 'synopsis', 'What happens here…', false) : ''),
        cell(own ? statusChoice(i) : ''),
        cell(own ? labelChoice(i) : ''),
        ...(withPov ? [cell(own && hasText(el) ? povChoice(i, chars) : '')] : []),
        cell(makeEl(doc, 'span', 'board-words', hasText(el) ? wordsText(i) : '')),
      );
      tbody.append(r);
    }
    return t;
  }

  function timeline(items) {
    const wrap = makeEl(doc, 'div', 'board-timeline');
    const chars = characters();
    wrap.append(makeEl(doc, 'p', 'board-timeline-hint', TIMELINE_HINT + (chars.length ? '' : ' Add characters to see who appears where.')));
    const { t, tbody } = table(['#', 'Title', 'When', ...chars.map((c) => c.name.trim()), 'Words']);
    for (const i of items) {
      const el = els()[i];
      const r = row(i);
      const n = numberText(i);
      const text = chars.length && hasText(el) ? plainText(doc, el.html) : '';
      const num = makeButton(doc, n || '↗', 'board-number-button', () => env.openElement(i));
      // The visible number leads the name, as the button is read.
      num.setAttribute('aria-label', n ? n + ' ' + displayTitle(i) + ': open' : 'Open ' + displayTitle(i));
      num.title = 'Open in the editor';
      r.append(
        cell(num),
        cell(titleBox(i)),
        cell(isDivider(el) || isGenerated(el) ? '' : textField(i, 'when', 'e.g. Day 1, dawn', false)),
        ...chars.map((c) => cell(castDot(el, c, text))),
        cell(makeEl(doc, 'span', 'board-words', hasText(el) ? wordsText(i) : '')),
      );
      tbody.append(r);
    }
    wrap.append(t);
    return wrap;
  }

  // A character's dot in a timeline row: filled where they are mentioned,
  // ringed where the chapter is told from their point of view.
  function castDot(el, c, text) {
    const pov = el.pov === c.id;
    const n = text ? mentionCount(text, c) : 0;
    if (!pov && !n) return '';
    const dot = makeEl(doc, 'span', 'board-dot' + (pov ? ' pov' : ''));
    dot.style.setProperty('--dot', c.color || '#8b8f94');
    dot.setAttribute('role', 'img');
    dot.setAttribute('aria-label', c.name.trim() + (n ? ' appears' + (n > 1 ? ' ' + n + ' times' : '') : '') + (pov ? (n ? ';' : '') + ' point of view' : ''));
    dot.title = dot.getAttribute('aria-label');
    return dot;
  }

  // Dragging a card or row (not its text boxes and controls) onto another.
  // Alt+Arrow keys move the focused one, so reordering needs no pointer.
  function dragSource(node, i, axis) {
    const id = els()[i].id;
    node.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || e.target.closest('input, textarea, select, button')) return;
      const start = { x: e.clientX, y: e.clientY };
      let dragging = false;
      const moveHandler = (m) => {
        if (!dragging && Math.abs(m.clientX - start.x) + Math.abs(m.clientY - start.y) >= DRAG_START_PX) {
          dragging = true;
          node.classList.add('dragging');
        }
        if (dragging) mark(m, axis);
      };
      const up = async (u) => {
        doc.removeEventListener('pointermove', moveHandler);
        doc.removeEventListener('pointerup', up);
        node.classList.remove('dragging');
        clearMarks();
        if (!dragging) return;
        const to = targetAt(u, axis);
        if (to !== null) await moveTo(id, to);
      };
      doc.addEventListener('pointermove', moveHandler);
      doc.addEventListener('pointerup', up);
    });
    node.addEventListener('keydown', (e) => {
      if (e.target !== node) return;
      if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowLeft' || e.key === 'ArrowDown' || e.key === 'ArrowRight')) {
        e.preventDefault();
        const shown = boardItems(book(), types(), filter);
        const at = shown.indexOf(i);
        const back = e.key === 'ArrowUp' || e.key === 'ArrowLeft';
        const other = shown[at + (back ? -1 : 1)];
        if (other === undefined) return;
        moveTo(id, back ? other : other + 1, true);
      } else if (e.key === 'Enter') {
        e.preventDefault();
        env.openElement(i);
      }
    });
  }

  function itemUnder(e) {
    const hit = doc.elementFromPoint(e.clientX, e.clientY);
    const item = hit && hit.closest('.board-card[data-index], .board-row[data-index]');
    return item && root.contains(item) ? item : null;
  }
  function targetAt(e, axis) {
    const item = itemUnder(e);
    if (!item) return null;
    const r = item.getBoundingClientRect();
    const index = Number(item.dataset.index);
    return axis === 'x' ? dropTarget(index, e.clientX, r.left, r.width) : dropTarget(index, e.clientY, r.top, r.height);
  }
  function clearMarks() {
    for (const n of root.querySelectorAll('.drop-before, .drop-after')) n.classList.remove('drop-before', 'drop-after');
  }
  function mark(e, axis) {
    clearMarks();
    const item = itemUnder(e);
    if (!item) return;
    const r = item.getBoundingClientRect();
    const before = axis === 'x' ? e.clientX - r.left < r.width / 2 : e.clientY - r.top < r.height / 2;
    item.classList.add(before ? 'drop-before' : 'drop-after');
  }

  async function moveTo(id, to, keepFocus = false) {
    const moved = await env.move(id, to);
    if (!moved) return;
    await render(keepFocus ? { id, part: '' } : null);
  }

  async function addChapter() {
    const index = await env.add();
    if (index != null) await editTitle(index);
  }

  // A new element's title box opens for typing, when the filters show it.
  async function editTitle(index) {
    const el = els()[index];
    if (!el) return;
    editingId = el.id;
    await render({ id: el.id, part: 'title' });
    const input = root.querySelector(`[data-id="${CSS.escape(el.id)}"] [data-part="title"]`);
    if (input) input.select();
    else editingId = null;
  }

  function open(v) {
    view = boardView(v);
    try {
      env.storage.setItem(BOARD_KEY, view);
    } catch {}
    return render({ part: 'view-' + view });
  }

  root.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented) return;
    e.preventDefault();
    env.close();
  });

  return {
    open,
    render,
    editTitle,
    get view() {
      return view;
    },
  };
}

// The window's board commands. ctx = { doc, call, storage, locale, session,
// editorPane, types(), selected(), select(index), bookUndo, local, bookEdit,
// afterEdit, refreshInfo(), focusText(), say, actions }.
export function installBoardActions(ctx) {
  const { doc, actions } = ctx;
  const root = makeEl(doc, 'section', 'board-pane');
  root.hidden = true;
  ctx.editorPane.after(root);
  let isOpen = false;
  let quiet = 0;
  let titleTimer = null;
  const book = () => ctx.session.book;

  const close = () => {
    if (!isOpen) return;
    isOpen = false;
    root.hidden = true;
    ctx.editorPane.hidden = false;
    ctx.focusText();
  };
  const board = mountBoard(root, {
    doc,
    call: ctx.call,
    storage: ctx.storage,
    locale: ctx.locale,
    book,
    types: ctx.types,
    select: (i) => {
      if (ctx.selected() !== i) ctx.select(i);
    },
    edit: (fn, group = null) => {
      quiet += 1;
      try {
        ctx.bookUndo.keepBookForUndo(book(), group, ctx.selected());
        fn();
        if (ctx.bookUndo.recordBookChange(ctx.selected())) ctx.local.persist();
      } finally {
        quiet -= 1;
      }
    },
    move: async (id, to) => {
      const reply = await ctx.bookEdit('ov_move_elements', { ids: [id], to });
      if (!reply) return false;
      const at = book().elements.findIndex((e) => e.id === id);
      await ctx.afterEdit(null, at < 0 ? ctx.selected() : at);
      if (reply.moved) ctx.say('Moved.');
      return !!reply.moved;
    },
    add: async () => {
      const reply = await ctx.bookEdit('ov_add_element', { type: 'chapter', selected: ctx.selected() });
      if (!reply) return null;
      await ctx.afterEdit(reply, reply.index);
      return reply.index;
    },
    openElement: (i) => {
      close();
      ctx.select(i);
    },
    close,
    changedTitles: () => {
      clearTimeout(titleTimer);
      titleTimer = setTimeout(() => ctx.refreshInfo(), CLICK_WAIT_MS);
    },
    changedMarks: () => ctx.refreshInfo(),
  });

  // Changes from elsewhere (undo, the chapter list, the menus) redraw the
  // board; the board's own typing does not, so the focus stays put.
  let redraw = null;
  const persist = ctx.local.persist;
  ctx.local.persist = (...args) => {
    persist(...args);
    if (!isOpen || quiet) return;
    clearTimeout(redraw);
    redraw = setTimeout(() => board.render(), 30);
  };

  const open = (view) => {
    if (!book()) return;
    if (actions.closeScratchPad) actions.closeScratchPad();
    isOpen = true;
    ctx.editorPane.hidden = true;
    root.hidden = false;
    return board.open(view || board.view);
  };
  // An element added from the menus while the board shows stays on the
  // board, its title ready for typing.
  for (const name of ['addChapter', 'addElement']) {
    const run = actions[name];
    if (!run) continue;
    actions[name] = async (...args) => {
      const before = book() ? book().elements.length : 0;
      await run(...args);
      if (isOpen && book() && book().elements.length > before) await board.editTitle(ctx.selected());
    };
  }
  actions.corkboard = () => open('cards');
  actions.outliner = () => open('outline');
  actions.timeline = () => open('timeline');
  actions.closeBoard = close;
  return {
    board,
    get isOpen() {
      return isOpen;
    },
  };
}
