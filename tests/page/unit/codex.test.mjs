// The Codex's marks find names as plain text and whole words; its list orders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchNames, nameMatches, povFromTitles, shownEntries, sortEntries } from '../../../page/codex/codex.js';

test('names are matched literally, whole words only, longest first', () => {
  const cases = [
    ['Tam met Tamsin and Tam’s dog', [['Tam', 'a']], [[0, 3], [19, 22]]],
    ['Lizzy Bennet and Lizzy', [['Lizzy', 'a'], ['Lizzy Bennet', 'a']], [[0, 12], [17, 22]]],
    ['R2.D2 R2xD2 (Star*) Star', [['R2.D2', 'a'], ['(Star*)', 'b']], [[0, 5], [12, 19]]],
    ['𝒜Tam Tam2 2Tam Tam', [['Tam', 'a']], [[16, 19]]],
    ['A B', [['A', 'a']], []], // one letter is never marked
  ];
  for (const [text, names, want] of cases) {
    const got = nameMatches(text, names.map(([name, id]) => ({ name, id }))).map((m) => [m.from, m.to]);
    assert.deepEqual(got, want, text);
  }
  assert.deepEqual(matchNames({ name: ' tam ', aliases: ['élan', '', 'tam'] }), ['tam', 'élan', 'Tam', 'Élan']);
});

test('the list orders and what a series book shows', () => {
  const list = [
    { id: 'a', name: 'zed', type: 'place' },
    { id: 'b', name: 'Amy' },
    { id: 'c', name: 'bo', type: 'item' },
  ];
  const totals = new Map([['c', 5], ['a', 5], ['b', 1]]);
  assert.deepEqual(sortEntries(list, 'mentions', totals).map((e) => e.id), ['c', 'a', 'b']);
  assert.deepEqual(sortEntries(list, 'name').map((e) => e.id), ['b', 'c', 'a']);
  assert.deepEqual(sortEntries(list, 'type').map((e) => e.id), ['b', 'a', 'c']);
  assert.deepEqual(sortEntries(list, 'own').map((e) => e.id), ['a', 'b', 'c']);
  const book = { id: 'b1', seriesName: 'S', codexHidden: ['h'], codex: [{ id: 'h' }, { id: 'o', scope: 'book', home: 'b2' }, { id: 'm', scope: 'book', home: 'b1' }, { id: 's' }] };
  assert.deepEqual(shownEntries(book).map((e) => e.id), ['m', 's']);
  assert.deepEqual(shownEntries({ ...book, seriesName: '' }).map((e) => e.id), ['h', 'o', 'm', 's']);
});

test('point of view from titles: two or more untold chapters, asked once', () => {
  const codex = [{ id: 'c1', name: 'Ada', aliases: ['The Captain'] }, { id: 'p1', type: 'place', name: 'Rome' }];
  const elements = [{ title: 'ADA' }, { title: 'the captain ' }, { title: 'Ada', pov: 'x' }, { title: 'Rome' }, { title: 'Other' }];
  assert.deepEqual(povFromTitles({ codex, elements }), [{ index: 0, pov: 'c1' }, { index: 1, pov: 'c1' }]);
  assert.deepEqual(povFromTitles({ codex, elements, povFillAsked: true }), []);
  assert.deepEqual(povFromTitles({ codex, elements: elements.slice(1) }), [], 'one chapter is not enough');
});
