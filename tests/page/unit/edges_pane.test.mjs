import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EDGE_COLOUR, bookEdges, pictureSlots, seriesPlace, shelfTitle, splitShare, switchEdges } from '../../../page/print/edges_pane.js';

test('switching edges on gives a colour only when there is neither picture nor colour', () => {
  const cases = [
    [{}, { on: true, color: EDGE_COLOUR }],
    [{ a: 'data:image/jpeg;base64,AA' }, { a: 'data:image/jpeg;base64,AA', on: true }],
    [{ color: '#112233' }, { color: '#112233', on: true }],
  ];
  for (const [before, after] of cases) {
    const e = { ...before };
    switchEdges(e, true);
    assert.deepEqual(e, after);
  }
  const e = { on: true, color: '#112233' };
  switchEdges(e, false);
  assert.deepEqual(e, { color: '#112233' }, 'off deletes the flag and keeps the rest');
});

test('the edges record is made on first use and a damaged one replaced', () => {
  const book = { elements: [] };
  bookEdges(book).on = true;
  assert.deepEqual(book.edges, { on: true });
  for (const bad of [null, 'x', [1]]) assert.deepEqual(bookEdges({ edges: bad }), {});
});

test('each kind names its pictures', () => {
  assert.deepEqual(pictureSlots('single').map((s) => s.label), ['Edge picture']);
  assert.deepEqual(pictureSlots('series').map((s) => s.label), ['Series picture']);
  assert.deepEqual(pictureSlots('dual').map((s) => [s.key, s.label]), [['a', 'Fanned one way'], ['b', 'Fanned the other way']]);
  assert.deepEqual(pictureSlots('split').map((s) => s.label), ['First book', 'Second book']);
});

test('series place and shelf titles', () => {
  assert.deepEqual(seriesPlace({}), { part: 1, of: 2 });
  assert.deepEqual(seriesPlace({ part: 5, of: 3 }), { part: 3, of: 3 });
  assert.deepEqual(seriesPlace({ part: 0, of: 40 }), { part: 1, of: 20 });
  assert.equal(shelfTitle({ mode: 'series', part: 2, of: 3 }), 'On the shelf (book 2 of 3)');
  assert.equal(shelfTitle({ mode: 'dual' }), 'On the shelf');
});

test('two books in one share the shelf by their words', () => {
  const book = {
    elements: [
      { id: 'a', html: '<p>one two three</p>' },
      { id: 'b', html: '<p>four</p>' },
    ],
  };
  assert.equal(splitShare(book, 'b'), 0.75);
  assert.equal(splitShare(book, 'a'), 0.5, 'a second book from the first element is no split');
  assert.equal(splitShare(book, 'gone'), 0.5);
});
