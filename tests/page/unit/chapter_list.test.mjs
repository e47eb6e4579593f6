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
  assert.deepEqual(keyInSide(book, at(1), 'Enter'), { focusEditor: true });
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
  const { listMenuItems } = await import('../../../page/book/chapter_list.js');
  const noop = () => {};
  const actions = { addChapter: noop, moveUp: noop, moveDown: noop, removeElement: noop };
  const book = bookOf(3);
  const labels = (items) => items.map((i) => (i === '-' ? '-' : i.label));
  let items = listMenuItems({ actions, book, state: { selIndex: 0, chosen: new Set() }, titles: ['One', 'Two', 'Three'] });
  assert.deepEqual(labels(items), ['Add Chapter', '-', 'Move Up', 'Move Down', '-', 'Remove “One”']);
  assert.equal(items[2].disabled(), true);
  assert.equal(items[3].disabled(), false);
  items = listMenuItems({ actions, book, state: { selIndex: 2, chosen: new Set(['e1', 'e2']) }, titles: [] });
  assert.equal(items.at(-1).label, 'Remove 2 Elements');
  assert.equal(items.at(-1).disabled(), false);
  items = listMenuItems({ actions, book, state: { selIndex: 2, chosen: new Set(['e0', 'e1', 'e2']) }, titles: [] });
  assert.equal(items.at(-1).disabled(), true, 'removing every element is not offered');
  assert.deepEqual(labels(listMenuItems({ actions: { removeElement: noop }, book: bookOf(1), state: { selIndex: 0, chosen: new Set() }, titles: ['Only'] })), ['Remove “Only”']);
});
