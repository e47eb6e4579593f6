import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  barWidth,
  sideRows,
  chooseInSide,
  keyInSide,
  movingIds,
  removalQuestion,
  removedMessage,
  dropIndexAt,
  dragStarted,
  edgeScroll,
} from '../../../page/book/chapter_list.js';

const bookOf = (n) => ({ elements: Array.from({ length: n }, (_, i) => ({ id: 'e' + i, type: 'chapter', html: '' })) });
const none = { selIndex: 0, chosen: new Set(), anchor: null };
const ids = (s) => [...s.chosen].sort();

test('bar widths run from 8 to 48 pixels between the smallest and largest counts', () => {
  for (const [n, lo, hi, want] of [
    [100, 100, 100, 48],
    [100, 100, 300, 8],
    [300, 100, 300, 48],
    [200, 100, 300, 28],
    [0, 100, 300, 0],
  ])
    assert.equal(barWidth(n, lo, hi), want, `${n} in ${lo}..${hi}`);
});

test('rows: equal chapters all get full bars, an empty chapter none, untitled chapters say so', () => {
  const book = bookOf(3);
  const info = [
    { number: 1, title: 'One', words: 500, label: 'Chapter' },
    { number: 2, title: '', words: 500, label: 'Chapter' },
    { number: 3, title: 'Three', words: 0, label: 'Chapter' },
  ];
  const rows = sideRows(book, info, none, { barsOn: true, locale: 'en-US' });
  assert.deepEqual(rows.map((r) => r.bar), [48, 48, 0]);
  assert.equal(rows[0].barTip, '500 words');
  assert.ok(rows[1].untitled);
  assert.equal(rows[1].tip, 'Chapter with no title: its heading shows only the number (drag to move)');
  assert.equal(rows[0].tip, 'Chapter (drag to move)');
  assert.ok(rows[0].classes.includes('selected'));
  assert.deepEqual(sideRows(book, info, none, { barsOn: false }).map((r) => r.bar), [0, 0, 0]);
});

test('rows: chapters after a part are nested until another kind of element', () => {
  const book = { elements: [{ id: 'p', type: 'part' }, { id: 'a', type: 'chapter' }, { id: 'b', type: 'chapter' }, { id: 'x', type: 'epilogue' }, { id: 'c', type: 'chapter' }] };
  const rows = sideRows(book, [], none);
  assert.deepEqual(rows.map((r) => r.classes.includes('nested')), [false, true, true, false, false]);
});

test('clicks: shift chooses a range, ctrl takes one out, a plain click clears', () => {
  const book = bookOf(8);
  let s = chooseInSide(book, none, 2);
  s = chooseInSide(book, s, 5, { shift: true });
  assert.deepEqual(ids(s), ['e2', 'e3', 'e4', 'e5']);
  assert.equal(s.selIndex, 5);
  s = chooseInSide(book, s, 3, { ctrl: true });
  assert.deepEqual(ids(s), ['e2', 'e4', 'e5']);
  assert.equal(s.selIndex, 5, 'the last remaining chosen element is shown');
  s = chooseInSide(book, s, 6);
  assert.equal(s.chosen.size, 0);
  assert.equal(s.selIndex, 6);
});

test('clicks: ctrl on an empty choice adds the selected element first', () => {
  const book = bookOf(4);
  const s = chooseInSide(book, { selIndex: 1, chosen: new Set(), anchor: 1 }, 3, { ctrl: true });
  assert.deepEqual(ids(s), ['e1', 'e3']);
  assert.equal(s.selIndex, 3);
});

test('keys move the selection, extend the choice and ask for moves only where one is possible', () => {
  const book = bookOf(4);
  const at = (i) => ({ selIndex: i, chosen: new Set(), anchor: i });
  assert.equal(keyInSide(book, at(1), 'ArrowDown').state.selIndex, 2);
  assert.equal(keyInSide(book, at(3), 'ArrowDown').state.selIndex, 3);
  assert.equal(keyInSide(book, at(2), 'Home').state.selIndex, 0);
  assert.equal(keyInSide(book, at(0), 'End').state.selIndex, 3);
  assert.deepEqual(ids(keyInSide(book, at(1), 'ArrowDown', { shift: true }).state), ['e1', 'e2']);
  assert.deepEqual(keyInSide(book, at(1), 'ArrowUp', { alt: true }), { move: -1 });
  assert.equal(keyInSide(book, at(0), 'ArrowUp', { alt: true }), null);
  assert.equal(keyInSide(book, at(3), 'ArrowDown', { alt: true }), null);
  assert.deepEqual(keyInSide(book, at(1), 'F2'), { renameTitle: true });
  assert.deepEqual(keyInSide(book, at(1), 'Enter'), { enter: true });
});

test('dragging a chosen row moves the whole choice in book order; another row moves alone', () => {
  const book = bookOf(5);
  const s = { selIndex: 3, chosen: new Set(['e3', 'e1']), anchor: 1 };
  assert.deepEqual(movingIds(book, s, 3), ['e1', 'e3']);
  assert.deepEqual(movingIds(book, s, 0), ['e0']);
  assert.equal(dropIndexAt(4, 109, 100, 20), 4);
  assert.equal(dropIndexAt(4, 111, 100, 20), 5);
  assert.equal(dragStarted(3, 2), false);
  assert.equal(dragStarted(3, 3), true);
  assert.equal(edgeScroll(110, 100, 500), -12);
  assert.equal(edgeScroll(300, 100, 500), 0);
  assert.equal(edgeScroll(480, 100, 500), 12);
});

test('removing asks the right question, or refuses to empty the book', () => {
  const book = bookOf(6);
  const titles = ['A', 'B', 'C', 'D', 'E', 'F'];
  const words = [0, 10, 0, 5, 1, 1];
  assert.deepEqual(removalQuestion(book, [0, 1, 2, 3, 4, 5], titles, words), { refuse: 'A book needs at least one element: keep one of them.' });
  assert.deepEqual(removalQuestion(bookOf(1), [0], titles, words), { refuse: 'A book needs at least one element: keep one of them.' });
  assert.deepEqual(removalQuestion(book, [0], titles, words), { ask: null });
  assert.equal(removalQuestion(book, [1], titles, words).ask, 'Remove “B”? Its text will be deleted. You can undo this with Ctrl+Z.');
  assert.equal(
    removalQuestion(book, [0, 1, 2, 3, 4], titles, words).ask,
    'Remove 5 elements (A, B, C, D…)? Their text (16 words) will be deleted. You can undo this with Ctrl+Z.',
  );
  assert.equal(removalQuestion(book, [0, 2], titles, words).ask, 'Remove 2 elements (A, C)? You can undo this with Ctrl+Z.');
  assert.equal(removedMessage([1], titles), 'Removed “B”');
  assert.equal(removedMessage([1, 2], titles), 'Removed 2 elements');
});

test('the list menu names what it removes and disables what cannot be done', async () => {
  const { listMenuItems, shownListItems } = await import('../../../page/book/chapter_list.js');
  const noop = () => {};
  const actions = { addChapter: noop, moveUp: noop, moveDown: noop, removeElement: noop };
  const book = bookOf(3);
  const labels = (items) => items.map((i) => (i === '-' ? '-' : i.label));
  const shown = (ctx) => shownListItems(listMenuItems(ctx));
  let items = shown({ actions, book, state: { selIndex: 0, chosen: new Set() }, titles: ['One', 'Two', 'Three'] });
  assert.deepEqual(labels(items), ['Add Chapter', '-', 'Move Up', 'Move Down', '-', 'Remove “One”']);
  assert.equal(items[2].disabled(), true);
  assert.equal(items[3].disabled(), false);
  items = shown({ actions, book, state: { selIndex: 2, chosen: new Set(['e1', 'e2']) }, titles: [] });
  assert.equal(items.at(-1).label, 'Remove 2 Elements');
  assert.equal(items.at(-1).disabled(), false);
  items = shown({ actions, book, state: { selIndex: 2, chosen: new Set(['e0', 'e1', 'e2']) }, titles: [] });
  assert.equal(items.at(-1).disabled(), true, 'removing every element is not offered');
  assert.deepEqual(labels(shown({ actions: { removeElement: noop }, book: bookOf(1), state: { selIndex: 0, chosen: new Set() }, titles: ['Only'] })), ['Remove “Only”']);
});

// --- the list in a page -----------------------------------------------------

import { JSDOM } from 'jsdom';
import {
  mountChapterList,
  listMenuItems,
  shownListItems,
  editionOf,
  partTarget,
  bookCardLines,
  PART_ADDED,
  KEEP_ONE,
} from '../../../page/book/chapter_list.js';

const TYPES = {
  title: { label: 'Title Page', zone: 'front', kind: 'auto' },
  toc: { label: 'Table of Contents', zone: 'front', kind: 'auto', include: 'ebook' },
  halftitle: { label: 'Half Title', zone: 'front', kind: 'auto', include: 'print' },
  part: { label: 'Part', zone: 'body', kind: 'part' },
  volume: { label: 'Volume', zone: 'body', kind: 'text' },
  chapter: { label: 'Chapter', zone: 'body', kind: 'text' },
  prologue: { label: 'Prologue', zone: 'body', kind: 'text' },
  fullimage: { label: 'Full Page Image', zone: 'body', kind: 'image' },
  epilogue: { label: 'Epilogue', zone: 'back', kind: 'text' },
};

test('rows: structure, planning fields, tags and edition limits', () => {
  const book = {
    elements: [
      { id: 't', type: 'toc' },
      { id: 'v', type: 'volume', includeIn: 'print' },
      { id: 'p', type: 'part', vol: 'v' },
      { id: 'a', type: 'chapter', vol: 'v', status: 'draft', label: 'green' },
      { id: 'f', type: 'fullimage', vol: 'v', includeIn: 'ebook' },
      { id: 'w', type: 'volume' },
      { id: 'b', type: 'chapter', vol: 'v', reuse: { bookTitle: 'Dawn' } },
      { id: 'c', type: 'chapter', vol: 'w', includeIn: 'all' },
      { id: 'e', type: 'epilogue' },
    ],
  };
  const info = book.elements.map((e) => ({ title: e.id }));
  const rows = sideRows(book, info, none, { types: TYPES, reuseStatus: (el) => (el.id === 'b' ? 'changed' : 'ok') });
  const has = (cls) => rows.map((r) => r.classes.includes(cls));
  assert.deepEqual(has('nested'), [false, false, false, true, true, false, false, false, false], 'a full-page picture after a part belongs to it');
  // "b" names volume v, but the nearest volume before it is w: it is not inside one.
  assert.deepEqual(has('in-volume'), [false, false, true, true, true, false, false, true, false]);
  assert.deepEqual(has('generated'), [true, false, false, false, false, false, false, false, false]);
  assert.deepEqual(rows.map((r) => r.classes.find((c) => ['front', 'body', 'back'].includes(c))), ['front', 'body', 'body', 'body', 'body', 'body', 'body', 'body', 'back']);
  // The volume's own setting wins over its members'; else the element's, else its type's.
  assert.deepEqual(rows.map((r) => (r.edition ? r.edition.value : '')), ['ebook', 'print', 'print', 'print', 'print', '', '', '', '']);
  assert.equal(rows[3].tip, 'Chapter · First Draft (drag to move)');
  assert.deepEqual(rows[3].status, { value: 'draft', name: 'First Draft' });
  assert.deepEqual(rows[3].label, { value: 'green', name: 'Green', colour: '#4f9a5b' });
  assert.deepEqual(rows[6].reuse, { text: 'changed', tip: 'Changed in “Dawn”: Update or Detach', status: 'changed' });
  assert.equal(rows[7].reuse, null);
  assert.equal(editionOf(book.elements, 7, TYPES), '');
});

test('rows: while finding, match counts replace the bars', () => {
  const book = bookOf(3);
  const info = [{ words: 10 }, { words: 20 }, { words: 30 }];
  const rows = sideRows(book, info, none, { barsOn: true, matches: [2, 0, 5] });
  assert.deepEqual(rows.map((r) => [r.matches, r.bar]), [[2, 0], [0, 0], [5, 0]]);
  assert.deepEqual(rows.map((r) => r.classes.includes('has-matches')), [true, false, true]);
});

// A window around the list: the book, its engine edits and the answers the
// list gives, all recorded.
function listPage(book, { info = null, types = TYPES, ask = async () => true, actions = {}, titleInfo, storage } = {}) {
  const dom = new JSDOM('<!DOCTYPE html><html><head></head><body><div class="chapter-list" tabindex="0"></div></body></html>');
  const doc = dom.window.document;
  const root = doc.querySelector('.chapter-list');
  const seen = { selected: [], moves: [], edits: [], asked: [], said: [], menus: [], focused: [], renamed: 0 };
  let state = { selIndex: 0, chosen: new Set(), anchor: null };
  let clock = 10_000;
  const rowInfo = () =>
    info || book.elements.map((e) => ({ title: e.title || e.id, words: e.words || 0, zone: (types[e.type] || {}).zone, number: '' }));
  const env = {
    doc,
    book: () => book,
    info: rowInfo,
    types: () => types,
    actions: () => actions,
    titleInfo,
    state: () => state,
    setState: (s) => (state = s),
    select: (i) => {
      state = { ...state, selIndex: i };
      seen.selected.push(i);
      list.render();
    },
    move: (ids, to) => seen.moves.push([ids, to]),
    edit: async (name, args) => {
      seen.edits.push([name, args]);
      if (name === 'ov_remove_elements') {
        book.elements = book.elements.filter((_, i) => !args.indices.includes(i));
        return { selected: Math.min(args.indices[0], book.elements.length - 1) };
      }
      if (name === 'ov_add_element') {
        const at = args.selected + 1;
        book.elements.splice(at, 0, { id: 'new', type: args.type });
        return { index: at };
      }
      return {};
    },
    afterEdit: async (reply, index) => env.select(index),
    say: (t) => seen.said.push(t),
    ask: async (q) => {
      seen.asked.push(q);
      return ask(q);
    },
    storage: storage || { getItem: () => null },
    now: () => clock,
    locale: 'en-US',
    menu: (i, x, y) => seen.menus.push(i),
    focusEditor: () => seen.focused.push('editor'),
    renameTitle: () => seen.renamed++,
  };
  const list = mountChapterList(root, env);
  list.render();
  const box = root.querySelector('[role="listbox"]');
  const row = (i) => box.querySelector(`.side-row[data-index="${i}"]`);
  const click = (i, opts = {}) => {
    clock += 1000;
    row(i).dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true, ...opts }));
  };
  const key = (k, opts = {}) => box.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...opts }));
  return { dom, doc, root, box, row, click, key, list, seen, env, state: () => state };
}

const chapters = (n, words = () => 100) =>
  Array.from({ length: n }, (_, i) => ({ id: 'e' + i, type: 'chapter', title: 'C' + (i + 1), words: words(i) }));

test('the list is one Tab stop whose active row follows the selection', () => {
  const p = listPage({ elements: chapters(4) });
  const stops = [...p.root.querySelectorAll('[tabindex]')].filter((n) => n.tabIndex >= 0);
  assert.deepEqual(stops, [p.box], 'only the row box takes Tab (the card and gear are buttons of their own)');
  assert.equal(p.box.getAttribute('role'), 'listbox');
  assert.equal(p.row(0).getAttribute('role'), 'option');
  assert.equal(p.box.getAttribute('aria-activedescendant'), p.row(0).id);
  for (const [k, want] of [
    ['ArrowDown', 1],
    ['ArrowDown', 2],
    ['End', 3],
    ['ArrowDown', 3],
    ['Home', 0],
    ['ArrowUp', 0],
  ]) {
    p.key(k);
    assert.equal(p.state().selIndex, want, k);
    assert.equal(p.box.getAttribute('aria-activedescendant'), p.row(want).id, k);
    assert.equal(p.row(want).getAttribute('aria-selected'), 'true');
  }
  p.key('ArrowDown', { shiftKey: true });
  p.key('ArrowDown', { shiftKey: true });
  assert.deepEqual([...p.root.querySelectorAll('[aria-selected="true"]')].map((r) => r.dataset.index), ['0', '1', '2']);
  assert.ok(p.row(2).classList.contains('chosen') && p.row(2).classList.contains('selected'));
});

test('keys in the list: moves, Enter by kind, F2 and the menu keys', () => {
  const book = { elements: [...chapters(2), { id: 't', type: 'title' }] };
  const p = listPage(book);
  p.key('ArrowDown', { altKey: true });
  assert.deepEqual(p.seen.moves, [[['e0'], 2]], 'Alt+Down puts the element after its neighbour');
  p.key('ArrowUp', { altKey: true });
  assert.equal(p.seen.moves.length, 1, 'the first row cannot move up');
  p.key('Enter');
  assert.deepEqual(p.seen.focused, ['editor']);
  p.key('End');
  p.key('Enter');
  assert.equal(p.seen.renamed, 1, 'a page without text of its own goes to its title');
  p.key('F2');
  assert.equal(p.seen.renamed, 2);
  p.key('F10', { shiftKey: true });
  p.key('ContextMenu');
  assert.deepEqual(p.seen.menus, [2, 2]);
});

test('the page clipboard keys reach the window only once it offers them', () => {
  const ran = [];
  const p = listPage({ elements: chapters(2) }, { actions: { copyPages: () => ran.push('copy') } });
  const press = (k) => !p.box.dispatchEvent(new p.dom.window.KeyboardEvent('keydown', { key: k, ctrlKey: true, bubbles: true, cancelable: true }));
  assert.equal(press('c'), true, 'Ctrl+C is taken');
  assert.deepEqual(ran, ['copy']);
  assert.equal(press('x'), false, 'Ctrl+X is left to the page while cutting pages does not exist');
});

test('clicks through the page: shift chooses four, ctrl takes one out, a plain click clears', () => {
  const p = listPage({ elements: chapters(8) });
  p.click(2);
  p.click(5, { shiftKey: true });
  assert.equal(p.box.querySelectorAll('.side-row.chosen').length, 4);
  p.click(3, { ctrlKey: true });
  assert.deepEqual([...p.box.querySelectorAll('.chosen')].map((r) => r.dataset.index), ['2', '4', '5']);
  p.click(7);
  assert.equal(p.box.querySelectorAll('.chosen').length, 0);
  assert.equal(p.state().selIndex, 7);
  assert.equal(p.doc.activeElement, p.box, 'the list keeps the focus');
});

test('bars in the page: equal chapters get 48 pixels, an empty one none', () => {
  const p = listPage({ elements: chapters(3, (i) => (i === 1 ? 0 : 250)) });
  const bars = [0, 1, 2].map((i) => p.row(i).querySelector('.side-bar'));
  assert.deepEqual(bars.map((b) => b && b.style.width), ['48px', null, '48px']);
  assert.equal(bars[0].title, '250 words');
  const off = listPage({ elements: chapters(2) }, { storage: { getItem: (k) => (k === 'orvelle-chapter-bars' ? '0' : null) } });
  assert.equal(off.box.querySelector('.side-bar'), null, 'bars switched off');
});

test('removing through the list: refusals, questions and what is selected after', async () => {
  // Every element chosen: refused, nothing asked or removed.
  let p = listPage({ elements: chapters(3) });
  p.click(0);
  p.click(2, { shiftKey: true });
  await p.list.remove();
  assert.deepEqual(p.seen.said, [KEEP_ONE]);
  assert.deepEqual(p.seen.asked, []);
  assert.deepEqual(p.seen.edits, []);

  // An empty page goes without a question.
  p = listPage({ elements: chapters(3, (i) => (i === 1 ? 0 : 50)) });
  p.click(1);
  await p.list.remove();
  assert.deepEqual(p.seen.asked, []);
  assert.deepEqual(p.seen.edits, [['ov_remove_elements', { indices: [1] }]]);
  assert.deepEqual(p.seen.said, ['Removed “C2”']);
  assert.equal(p.state().selIndex, 1, 'the element now at the removed place is selected');
  assert.equal(p.doc.activeElement, p.box);

  // Text is asked about; No keeps everything.
  p = listPage({ elements: chapters(3) }, { ask: async () => false });
  p.click(1);
  await p.list.remove();
  assert.equal(p.seen.asked.length, 1);
  assert.equal(p.seen.asked[0].title, 'Remove “C2”?');
  assert.equal(p.seen.asked[0].text, 'Its text will be deleted. You can undo this with Ctrl+Z.');
  assert.deepEqual(p.seen.edits, []);

  // Words typed a moment ago, before the counts caught up, are asked about:
  // the counts the list holds are brought up to date first.
  const counts = chapters(3).map((e) => ({ title: e.title, words: 0, zone: 'body', number: '' }));
  p = listPage({ elements: chapters(3) }, { info: counts, ask: async () => false });
  p.click(1);
  p.env.settle = async () => (counts[1].words = 12);
  await p.list.remove();
  assert.equal(p.seen.asked.length, 1, 'a page that just got text is not removed without asking');
  assert.deepEqual(p.seen.edits, []);

  // A choice: the last element removed selects the new last one.
  p = listPage({ elements: chapters(4) });
  p.click(2);
  p.click(3, { shiftKey: true });
  await p.list.remove();
  assert.equal(p.seen.asked[0].title, 'Remove 2 elements (C3, C4)?');
  assert.deepEqual(p.seen.said, ['Removed 2 elements']);
  assert.equal(p.state().selIndex, 1);
  assert.equal(p.state().chosen.size, 0);
});

test('the list menu: every entry in order, hidden until the window offers it', () => {
  const names = [
    'addChapter', 'addElement', 'addSneakPeek', 'addMultipleElements', 'reuseElements', 'createPart', 'createVolume',
    'moveUp', 'moveDown', 'openBeside', 'bookStyle', 'cutPages', 'copyPages', 'pastePages', 'removeElement', 'numbering', 'printedLabels',
  ];
  const actions = Object.fromEntries(names.map((n) => [n, () => n]));
  const book = { elements: chapters(3) };
  const sub = [{ label: 'Chapter', run: () => {} }];
  const ctx = { actions, book, state: { selIndex: 1, chosen: new Set() }, titles: ['C1', 'C2', 'C3'], types: TYPES, addItems: sub, peekItems: sub, reuseItems: sub };
  const labels = (items) => items.map((i) => (i === '-' ? '-' : i.label));
  assert.deepEqual(labels(shownListItems(listMenuItems(ctx))), [
    'Add Chapter', 'Add Element', 'Add Sneak Peek', 'Add Multiple Elements…', 'Reuse Elements From…', '-',
    'Create Part from Selection', 'Create Volume from Selection', '-',
    'Move Up', 'Move Down', '-',
    'Open Beside', 'Edit This Style…', '-',
    'Cut Page', 'Copy Page', 'Paste Pages', '-',
    'Remove “C2”', '-',
    'Numbering…', 'Printed Labels (Terminology)…',
  ]);
  // The model keeps every entry; without their actions they are hidden.
  const bare = listMenuItems({ ...ctx, actions: {} });
  assert.equal(bare.filter((i) => i !== '-').length, names.length);
  assert.deepEqual(shownListItems(bare), []);

  // Cutting a choice, pasting from the mark.
  const mark = { getItem: (k) => (k === 'orvelle-page-clip' ? JSON.stringify({ n: 2, title: 'Dawn', at: 1 }) : null) };
  const items = shownListItems(listMenuItems({ ...ctx, storage: mark, state: { selIndex: 1, chosen: new Set(['e0', 'e1', 'e2']) } }));
  const byAction = (a) => items.find((i) => i.action === a);
  assert.equal(byAction('cutPages').label, 'Cut 3 Pages');
  assert.equal(byAction('cutPages').disabled(), true, 'cutting every page is not offered');
  assert.equal(byAction('pastePages').label, 'Paste 2 Pages from “Dawn”');
  assert.equal(byAction('pastePages').disabled(), false);
  assert.equal(shownListItems(listMenuItems(ctx)).find((i) => i.action === 'pastePages').disabled(), true);
  // Edit This Style… opens the feature the element's look comes from.
  for (const [type, feature] of [['chapter', 'heading'], ['toc', 'toc'], ['title', 'titlePage']]) {
    const one = { ...ctx, book: { elements: [{ id: 'x', type }] }, state: { selIndex: 0, chosen: new Set() } };
    assert.equal(listMenuItems(one).find((i) => i.action === 'bookStyle').run(), 'bookStyle');
  }
});

test('Create Part from Selection: where it may go, and what it does', async () => {
  const els = [
    { id: 't', type: 'title' },
    { id: 'a', type: 'chapter' },
    { id: 'p', type: 'part' },
    { id: 'b', type: 'chapter' },
    { id: 'v', type: 'volume' },
    { id: 'e', type: 'epilogue' },
  ];
  const zones = els.map((e) => TYPES[e.type].zone);
  const at = (i, chosen = []) => partTarget({ elements: els }, { selIndex: i, chosen: new Set(chosen) }, zones);
  assert.deepEqual([0, 1, 2, 3, 4, 5].map((i) => at(i)), [-1, 1, -1, -1, -1, -1], 'only a body element outside parts, not a part or volume');
  assert.equal(at(3, ['a', 'b']), 1, 'with a choice, before the first chosen element');

  const p = listPage({ elements: els.map((e) => ({ ...e })) });
  p.click(1);
  await p.list.createPart();
  assert.deepEqual(p.seen.edits, [['ov_add_element', { type: 'part', selected: 0 }]]);
  assert.equal(p.state().selIndex, 1);
  assert.deepEqual(p.seen.said, [PART_ADDED]);
  assert.equal(p.seen.renamed, 1, 'its title is selected for typing');
});

test('the book card: title, author and edition; a button only with Title Info', () => {
  assert.deepEqual(bookCardLines({ title: ' ', author: 'Ann Lee' }, 'ebook'), { title: 'Untitled', author: 'Ann Lee', edition: 'Ebook edition' });
  assert.deepEqual(bookCardLines({ title: 'Dawn', editionLabel: 'Large Print' }, 'print'), { title: 'Dawn', author: '', edition: 'Large Print' });
  const book = { title: 'Dawn', author: 'Ann Lee', cover: 'data:image/png;base64,AAAA', elements: chapters(1) };
  const plain = listPage(book);
  const card = plain.root.querySelector('.book-card');
  assert.equal(card.tagName, 'DIV');
  assert.match(card.textContent, /Dawn.*Ann Lee/);
  assert.equal(card.querySelector('img').getAttribute('alt'), '');
  let opened = 0;
  const p = listPage(book, { actions: { titleInfo: () => opened++ } });
  const button = p.root.querySelector('.book-card');
  assert.equal(button.tagName, 'BUTTON');
  button.click();
  assert.equal(opened, 1);
});
