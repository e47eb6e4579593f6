// The find bar's rules: the query is literal text, whole words and case, the
// options kept between windows, and the status line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findRegex, findStatus, matchesIn, readFindOptions, writeFindOptions, FIND_KEY } from '../../../page/book/find_bar.js';

test('queries are literal text, with whole words and case when asked', () => {
  const cases = [
    ['a.b axb a.b', 'a.b', {}, [[0, 3], [8, 11]]],
    ['f(x) = (x)', '(x)', {}, [[1, 4], [7, 10]]],
    ['cost $& more $1', '$&', {}, [[5, 7]]],
    ['a/b a\\d [x]', '[x]', {}, [[8, 11]]],
    ['Art party artist art.', 'art', { wholeWords: true }, [[0, 3], [17, 20]]],
    ['Art party artist art.', 'art', { wholeWords: true, matchCase: true }, [[17, 20]]],
    ['цветок цвет', 'цвет', { wholeWords: true }, [[7, 11]]],
    ['😀 Élan élan', 'ÉLAN', {}, [[3, 7], [8, 12]]],
    ['Lizzy Bennet and Lizzy', '', { also: ['Lizzy', 'Lizzy Bennet'] }, [[0, 12], [17, 22]]],
  ];
  for (const [text, query, opts, expect] of cases) assert.deepEqual(matchesIn(text, findRegex(query, opts)), expect, `${text} / ${query}`);
  assert.equal(findRegex('', {}), null);
});

test('options are kept under their key; bad records read as the defaults', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, v) };
  assert.deepEqual(readFindOptions(storage), { c: false, w: false, s: 'book' });
  writeFindOptions(storage, { c: true, w: false, s: 'chapter' });
  assert.deepEqual(JSON.parse(store.get(FIND_KEY)), { c: true, w: false, s: 'chapter' });
  assert.deepEqual(readFindOptions(storage), { c: true, w: false, s: 'chapter' });
  store.set(FIND_KEY, '{broken');
  assert.deepEqual(readFindOptions(storage), { c: false, w: false, s: 'book' });
});

test('the status names the count, the scope and the places', () => {
  assert.equal(findStatus(12, 'book', 3), '12 found in the book (3 places)');
  assert.equal(findStatus(2, 'chapter', 1), '2 found in this chapter');
  assert.equal(findStatus(0, 'book', 0), 'No matches in the book');
});
