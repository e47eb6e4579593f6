import { test } from 'node:test';
import assert from 'node:assert/strict';
import { windowList, bookSearchSources } from '../../../page/workspace/window_menu.js';
import { cmdCollect, cmdResults } from '../../../page/workspace/command_search.js';

test('the window list: this window ticked, the library first, the books by title', () => {
  const registry = new Map([
    ['book-b', { id: 'b', title: 'Winter' }],
    ['main', { id: null, title: 'Orvelle Library' }],
    ['book-c', { id: 'c', title: '' }],
  ]);
  assert.deepEqual(windowList('book-a', 'Autumn', registry), [
    { label: 'main', title: 'Orvelle Library', current: false },
    { label: 'book-a', title: 'Autumn', current: true },
    { label: 'book-c', title: 'Untitled', current: false },
    { label: 'book-b', title: 'Winter', current: false },
  ]);
  assert.deepEqual(windowList('main', 'Orvelle Library', new Map()), [{ label: 'main', title: 'Orvelle Library', current: true }]);
});

test('a book’s chapters and styles for the search, numbered by the book’s own terms', async () => {
  const book = {
    styleId: 'harbor',
    elements: [
      { id: 't', type: 'title' },
      { id: 'p', type: 'part', title: 'Beginnings' },
      { id: 'a', type: 'chapter', title: 'Dawn' },
      { id: 'b', type: 'chapter' },
    ],
  };
  const calls = [];
  const call = async (name, args) => {
    calls.push(name);
    if (name === 'ov_term') return { chapter: 'Kapitel', part: 'Teil' }[args.key];
    if (name === 'ov_read_saved_styles') return [{ id: 'sv1' }];
    if (name === 'ov_saved_for_gallery') return [{ id: 'sv1', name: 'My Look', base: 'harbor' }];
    if (name === 'ov_base_style') return { id: args.book.styleId || 'longitude' };
    throw new Error('unknown ' + name);
  };
  const found = await bookSearchSources({
    call,
    book: () => book,
    info: () => [{ title: 'Title Page' }, { title: 'Beginnings', number: 'I' }, { title: 'Dawn', number: '1' }, { title: 'Dusk', number: '2' }],
    types: () => ({ title: { label: 'Title Page' }, part: { label: 'Part' }, chapter: { label: 'Chapter' } }),
    storage: { getItem: () => '[{"id":"sv1"}]' },
    fetchTable: async () => ({
      CATEGORIES: [{ id: 'popular', name: 'Popular' }, { id: 'serif', name: 'Serif' }],
      STYLES: [
        { id: 'longitude', name: 'Longitude', cats: ['popular'], blurb: 'Calm and polished.' },
        { id: 'harbor', name: 'Harbor', cats: ['popular', 'serif'], blurb: 'Quiet and classic.' },
      ],
    }),
  });
  assert.deepEqual(found.elements, [
    { title: 'Title Page', typeLabel: 'Title Page', number: '', term: '' },
    { title: 'Beginnings', typeLabel: 'Part', number: 'I', term: 'Teil' },
    { title: 'Dawn', typeLabel: 'Chapter', number: '1', term: 'Kapitel' },
    { title: 'Dusk', typeLabel: 'Chapter', number: '2', term: 'Kapitel' },
  ]);
  assert.deepEqual(
    found.styles.map((s) => [s.name, s.genre, s.inUse]),
    [
      ['Longitude', 'Popular', false],
      ['Harbor', 'Popular Serif', true],
      ['My Look', 'saved', false],
    ],
  );
  // The book's own word for a chapter finds it.
  const entries = cmdCollect({ ...found, openElement() {}, useStyle() {} });
  assert.equal(cmdResults(entries, 'kapitel 1')[0].label, 'Dawn');
  assert.equal(cmdResults(entries, 'quiet')[0].label, 'Harbor');
  assert.equal(cmdResults(entries, 'quiet')[0].path, 'Styles · in use');

  // A book without a style of its own wears the engine's default.
  const plain = await bookSearchSources({ call, book: () => ({ elements: [] }), info: () => [], types: () => ({}), storage: { getItem: () => null }, fetchTable: async () => ({ CATEGORIES: [], STYLES: [{ id: 'longitude', name: 'Longitude' }, { id: 'harbor', name: 'Harbor' }] }) });
  assert.deepEqual(plain.styles.map((s) => [s.name, s.inUse]), [['Longitude', true], ['Harbor', false], ['My Look', false]]);

  // Without the style tables the chapters are still there.
  const partial = await bookSearchSources({
    call,
    book: () => book,
    info: () => [],
    types: () => ({}),
    storage: { getItem: () => null },
    fetchTable: async () => {
      throw new Error('offline');
    },
  });
  assert.equal(partial.elements.length, 4);
  assert.deepEqual(partial.styles, []);
});
