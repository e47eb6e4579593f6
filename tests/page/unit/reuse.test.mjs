// Page-side rules of reusing pages: where the chosen elements go, what the
// picker lists and ticks, and the recently used book files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { placeHint, reuseRows, rememberRecent, RECENT_KEY } from '../../../page/publish/reuse.js';

test('the picker says where chapters go, from the page chosen in this book', () => {
  const book = { elements: [{ id: 'h' }, { id: 'c', title: 'Storm' }, { id: 'a' }] };
  const info = [{ zone: 'front' }, { zone: 'body', title: '1 Storm' }, { zone: 'back' }];
  for (const [selected, want] of [
    [0, /^Chapters go before the first chapter;/],
    [5, /^Chapters go before the first chapter;/],
    [2, /^Chapters go after the last chapter; .* choose a chapter in this book’s contents first\.$/],
    [1, /^Chapters go after “1 Storm”, the page chosen in this book’s contents;/],
  ])
    assert.match(placeHint(book, info, selected), want, String(selected));
});

test('the picker groups matter and body, numbers chapters and ticks About and Also By unless reused already', () => {
  const source = {
    id: 'src',
    elements: [
      { id: 't', type: 'title' },
      { id: 'c1', type: 'chapter', title: '' },
      { id: 'c2', type: 'chapter', title: 'Storm' },
      { id: 'ab', type: 'about', title: 'About the Author' },
      { id: 'al', type: 'alsoby', title: 'Also By' },
    ],
  };
  const info = [
    { zone: 'front', title: 'Title Page', label: 'Title Page' },
    { zone: 'body', number: '1', untitled: true, title: 'Chapter 1', label: 'Chapter' },
    { zone: 'body', number: '2', title: 'Storm', label: 'Chapter' },
    { zone: 'back', title: 'About the Author', label: 'About the Author' },
    { zone: 'back', title: 'Also By', label: 'Also By' },
  ];
  const book = { elements: [{ id: 'x', type: 'alsoby', reuse: { book: 'src', el: 'al' } }] };
  const rows = reuseRows(book, source, info);
  assert.deepEqual(
    rows.matter.map((r) => [r.id, r.ticked]),
    [
      ['t', false],
      ['ab', true],
      ['al', false],
    ],
  );
  assert.deepEqual(
    rows.body.map((r) => [r.title, r.number]),
    [
      ['Chapter 1', ''],
      ['Storm', '2'],
    ],
  );
});

test('recently used book files keep three, newest first, one per title', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  for (const title of ['A', 'B', 'A', 'C', 'D']) rememberRecent(storage, { title, elements: [{ id: title }] });
  assert.deepEqual(JSON.parse(store.get(RECENT_KEY)).map((x) => x.title), ['D', 'C', 'A']);
  store.set(RECENT_KEY, 'not json');
  rememberRecent(storage, { title: '', elements: [] });
  assert.deepEqual(JSON.parse(store.get(RECENT_KEY)).map((x) => x.title), ['Untitled']);
  const full = { getItem: () => null, setItem: () => { throw new Error('quota'); } };
  assert.doesNotThrow(() => rememberRecent(full, { title: 'E', elements: [] }));
});
