import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BOOK_UNDO_LIMIT, createBookUndo, createTextHistory, createTicker, endsSentence, pickUndo,
} from '../../../page/model/undo.js';

const book = () => ({
  title: 'Dusk',
  cover: { text: 'a' },
  elements: [
    { id: 'a', type: 'chapter', title: 'One', html: '<p>1</p>' },
    { id: 'b', type: 'chapter', title: 'Two', html: '<p>2</p>' },
  ],
});

function bookUndo() {
  let t = 0;
  const ticker = createTicker();
  const undo = createBookUndo(ticker, () => t);
  return { ticker, undo, at: (ms) => (t = ms) };
}

test('a bracketed change undoes and redoes', () => {
  const { undo } = bookUndo();
  const b = book();
  undo.keepBookForUndo(b);
  b.elements.splice(1, 1);
  assert.equal(undo.recordBookChange(), true);
  assert.equal(undo.restoreBook(b).message, 'Undone');
  assert.deepEqual(b.elements.map((e) => e.id), ['a', 'b']);
  assert.equal(undo.restoreBook(b, true).message, 'Redone');
  assert.deepEqual(b.elements.map((e) => e.id), ['a']);
});

test('nested brackets record once, unchanged books record nothing', () => {
  const { undo } = bookUndo();
  const b = book();
  undo.keepBookForUndo(b);
  undo.keepBookForUndo(b);
  b.title = 'Dawn';
  assert.equal(undo.recordBookChange(), false);
  assert.equal(undo.recordBookChange(), true);
  undo.keepBookForUndo(b);
  assert.equal(undo.recordBookChange(), false);
  assert.equal(undo.sizes.undo, 1);
});

test('changes of one group within 2 s merge into one step', () => {
  const { undo, at } = bookUndo();
  const b = book();
  for (const [ms, text] of [[0, 'x'], [1500, 'y'], [3000, 'z']]) {
    at(ms);
    undo.keepBookForUndo(b, 'cover');
    b.cover = { text };
    undo.recordBookChange();
  }
  assert.equal(undo.sizes.undo, 1);
  undo.restoreBook(b);
  assert.deepEqual(b.cover, { text: 'a' });
  at(6000);
  undo.keepBookForUndo(b, 'cover');
  b.cover = { text: 'w' };
  undo.recordBookChange();
  assert.equal(undo.sizes.undo, 1, 'a step more than 2 s later is its own');
});

test('undo keeps what changed since in places the step did not touch', () => {
  const { undo } = bookUndo();
  const b = book();
  undo.keepBookForUndo(b);
  b.elements[0].title = 'First';
  undo.recordBookChange();
  // later, outside undo: the second chapter's text changes and a chapter is added
  b.elements[1].html = '<p>typed since</p>';
  b.elements.push({ id: 'c', type: 'chapter', title: 'Three', html: '' });
  b.subtitle = 'kept';
  undo.restoreBook(b);
  assert.equal(b.elements[0].title, 'One');
  assert.equal(b.elements[1].html, '<p>typed since</p>');
  assert.deepEqual(b.elements.map((e) => e.id), ['a', 'b', 'c']);
  assert.equal(b.subtitle, 'kept');
});

test('steps of another book are never applied, and the limit holds', () => {
  const { undo } = bookUndo();
  const first = book();
  undo.keepBookForUndo(first);
  first.title = 'Changed';
  undo.recordBookChange();
  const second = book();
  assert.equal(undo.restoreBook(second), null);
  assert.equal(first.title, 'Changed');
  const b = book();
  for (let i = 0; i < BOOK_UNDO_LIMIT + 5; i++) {
    undo.keepBookForUndo(b);
    b.title = 'T' + i;
    undo.recordBookChange();
  }
  assert.equal(undo.sizes.undo, BOOK_UNDO_LIMIT);
});

test('typing groups: sentence ends, pauses, caret moves and other kinds split steps', () => {
  const ticker = createTicker();
  const h = createTextHistory(ticker);
  h.open('a', '');
  let html = '';
  const type = (text, kind, at, sentenceEnd = false) => {
    const before = { html };
    html += text;
    h.change('a', before, { html }, kind, at, sentenceEnd);
  };
  type('Hi', 'type', 0);
  type('.', 'type', 100);
  type(' ', 'space', 200, endsSentence('Hi.'));
  type('Then', 'type', 300);
  assert.equal(h.undo('a', { html }).html, 'Hi. ');
  html = 'Hi. ';
  assert.equal(h.undo('a', { html }).html, '');
  html = '';
  assert.equal(h.redo('a', { html }).html, 'Hi. ');

  const g = createTextHistory(ticker);
  g.open('b', '');
  let text = '';
  const step = (t, kind, at) => {
    const before = { html: text };
    text += t;
    g.change('b', before, { html: text }, kind, at);
  };
  step('a', 'type', 0);
  step('b', 'type', 2000); // a pause longer than the grouping time
  g.caretMoved();
  step('c', 'type', 2100);
  step('d', 'back', 2200);
  step('e', null, 2300); // a paste never joins
  const states = [];
  for (;;) {
    const back = g.undo('b', { html: text });
    if (!back) break;
    states.push(back.html);
    text = back.html;
  }
  assert.deepEqual(states, ['abcd', 'abc', 'ab', 'a', '']);
});

test('only six elements keep their histories; a text changed elsewhere starts afresh', () => {
  const ticker = createTicker();
  const h = createTextHistory(ticker);
  for (let i = 0; i < 7; i++) {
    h.open('e' + i, '');
    h.change('e' + i, { html: '' }, { html: 'x' }, 'type', 0);
  }
  assert.equal(h.has('e0'), false);
  assert.equal(h.has('e6'), true);
  h.open('e6', 'different');
  assert.equal(h.undo('e6', { html: 'different' }), null);
});

test('Edit › Undo takes the newer step of book and text; Redo the older', () => {
  const cases = [
    [null, null, false, null],
    [3, null, false, 'book'],
    [null, 2, false, 'text'],
    [3, 5, false, 'text'],
    [7, 5, false, 'book'],
    [3, 5, true, 'book'],
    [7, 5, true, 'text'],
  ];
  for (const [bookTick, textTick, redoing, want] of cases) assert.equal(pickUndo(bookTick, textTick, redoing), want);
});
