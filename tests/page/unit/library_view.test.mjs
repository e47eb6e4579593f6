import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  seriesNumColor,
  readViewPrefs,
  readSidePrefs,
  listBooks,
  titleLine,
  sortBooks,
  summaryLine,
  emptyText,
  seriesShelves,
  withBonusShelves,
  detailRows,
  putInSeries,
  nextCopyName,
  removeBooksQuestion,
  breadcrumbs,
  tileBand,
  authorSections,
  editionText,
  profileOf,
  chooseCountText,
  askSeriesText,
  seriesNumberText,
  mountLibrary,
} from '../../../page/library/library_view.js';
import { JSDOM } from 'jsdom';

const store = (v) => ({ getItem: () => v });

test('series numbers take their colour by rounded number, wrapping at ten', () => {
  assert.equal(seriesNumColor(1), '#2f8f6b');
  assert.equal(seriesNumColor(2.4), '#2f6db5');
  assert.equal(seriesNumColor(0), '#2f8f6b');
  assert.equal(seriesNumColor(11), '#2f8f6b');
  assert.equal(seriesNumColor(10), '#475569');
});

test('view and side preferences fall back per field and clamp the width', () => {
  assert.deepEqual(readViewPrefs(store('{bad')), { view: 'grid', size: 'm', sort: '', dir: 1 });
  assert.deepEqual(readViewPrefs(store('{"view":"details","size":"xxl","sort":"price","dir":-1}')), { view: 'details', size: 'm', sort: 'price', dir: -1 });
  assert.deepEqual(readSidePrefs(store('{"w":1000}')), { w: 480, show: true });
  assert.deepEqual(readSidePrefs(store('{"w":100.4,"show":false}')), { w: 190, show: false });
  assert.deepEqual(readSidePrefs(store(null)), { w: 270, show: true });
});

const index = [
  { id: 'a', title: 'Dawn', author: 'Ann', profileId: 'p1', seriesName: 'Sky', seriesNumber: '2', language: 'en', kind: 'ebook', savedAt: 3, words: 1000 },
  { id: 'b', title: 'Dusk', author: 'Ann', profileId: 'p1', seriesName: ' sky ', seriesNumber: '', language: 'en', kind: 'print', savedAt: 5, words: 500 },
  { id: 'c', title: 'Morgen', author: 'Ann', profileId: 'p1', seriesName: 'Sky', seriesNumber: '1', language: 'de', kind: 'print', savedAt: 1 },
  { id: 'd', title: 'Alone', author: 'Bo', profileId: '', language: 'en', savedAt: 4 },
  { id: 'x', title: 'Gone', deleted: true },
];

test('selection and filters narrow the books and name themselves in the title line', () => {
  const sel = { pid: 'p1', kind: 'print' };
  assert.deepEqual(listBooks(index, sel, {}).map((b) => b.id), ['b', 'c']);
  assert.equal(titleLine(sel, {}, [{ id: 'p1', name: 'Ann Author' }]), 'Ann Author · print');
  assert.deepEqual(listBooks(index, { pid: 'none' }, {}).map((b) => b.id), ['d']);
  assert.deepEqual(listBooks(index, { pid: 'all', series: 'SKY' }, { lang: 'de' }).map((b) => b.id), ['c']);
  assert.deepEqual(listBooks(index, { pid: 'all' }, { search: 'ann dusk' }).map((b) => b.id), []);
  assert.deepEqual(listBooks(index, { pid: 'all' }, { search: 'DUSK' }).map((b) => b.id), ['b']);
  assert.equal(titleLine({ pid: 'all' }, { status: 'preorder' }), 'All Books · Pre-order');
});

test('sorting, the summary line and the empty texts', () => {
  const live = listBooks(index, { pid: 'all' }, {});
  assert.deepEqual(sortBooks(live, 'recent').map((b) => b.id), ['b', 'd', 'a', 'c']);
  assert.deepEqual(sortBooks(live, 'title').map((b) => b.id), ['d', 'a', 'b', 'c']);
  assert.deepEqual(sortBooks(live, 'shelves').map((b) => b.id), ['b', 'c', 'a', 'd']);
  assert.equal(summaryLine(live, 'en-US'), '4 books · 1 series · 1,500 words');
  assert.equal(summaryLine([index[3]], 'en-US'), '1 book');
  assert.equal(emptyText({ search: 'zz' }), 'No books match “zz”.');
  assert.equal(emptyText({ status: 'draft' }), 'No books match these filters. Choose All in the filters above to see every book.');
  assert.equal(emptyText({}), 'No books here yet. Start one, or import a manuscript.');
});

test('series shelves group by name ignoring case; books without a number sort after numbered ones', () => {
  const { shelves, rest } = seriesShelves(listBooks(index, { pid: 'all' }, {}), 'en-US');
  assert.equal(shelves.length, 1);
  assert.equal(shelves[0].name, 'Sky');
  assert.deepEqual(shelves[0].books.map((b) => b.id), ['c', 'a', 'b']);
  assert.equal(shelves[0].head, '3 books');
  assert.deepEqual(rest.map((b) => b.id), ['d']);
});

test('bonus shelves follow their series shelf with a place per main book; a stray bonus stays with the rest', () => {
  const books = [
    { id: 'm1', title: 'One', seriesName: 'Tides', seriesNumber: '1' },
    { id: 'm2', title: 'Two', seriesName: 'tides', seriesNumber: '2' },
    { id: 'box', title: 'Set', seriesName: 'Tides', boxSet: true },
    { id: 'x1', title: 'One Extra', seriesName: 'Tides', seriesNumber: '1.5', bonusFor: 'm1' },
    { id: 'x9', title: 'Lost Extra', bonusFor: 'gone' },
    { id: 'y1', title: 'Rock Extra', bonusFor: 'r1' },
    { id: 'r1', title: 'Rock', seriesName: 'Stone', seriesNumber: '1' },
    { id: 'solo', title: 'Alone' },
  ];
  const { shelves, rest } = withBonusShelves(books, 'en-US');
  assert.deepEqual(
    shelves.map((s) => s.name),
    ['Stone', 'Stone Bonus', 'Tides', 'Tides Bonus'],
  );
  const tides = shelves[2];
  assert.deepEqual(tides.books.map((b) => b.id), ['m1', 'm2', 'box'], 'the bonus left its series shelf');
  const bonus = shelves[3];
  assert.equal(bonus.head, '1 of 2 books have a bonus');
  assert.deepEqual(bonus.slots.map((x) => [x.main.id, x.bonus.map((b) => b.id)]), [
    ['m1', ['x1']],
    ['m2', []],
  ]);
  assert.equal(shelves[1].head, '1 of 1 book has a bonus');
  assert.deepEqual(rest.map((b) => b.id).sort(), ['solo', 'x9']);
});

test('details sorted by price put books without a price last ascending and first descending', () => {
  const books = [
    { id: 'n', ebookPrice: 0 },
    { id: 'e', ebookPrice: 4.99 },
    { id: 'p', printPrice: 12 },
    { id: 'm' },
  ];
  assert.deepEqual(detailRows(books, 'price', 1).map((b) => b.id), ['e', 'p', 'n', 'm']);
  assert.deepEqual(detailRows(books, 'price', -1).map((b) => b.id), ['n', 'm', 'p', 'e']);
  assert.deepEqual(detailRows(books, '', 1).map((b) => b.id), ['n', 'e', 'p', 'm']);
});

test('putting books in a series: editions share a number, new works take the next, names join existing spelling', () => {
  const lib = [
    { id: 's1', title: 'One', author: 'A', seriesName: 'Saga', seriesNumber: '1' },
    { id: 'e', title: 'Two', author: 'A' },
    { id: 'p', title: ' two ', author: 'a' },
    { id: 'n', title: 'Three', author: 'A' },
    { id: 'o', title: 'One', author: 'A', editionLabel: 'Paperback' },
  ];
  const { changes, message } = putInSeries(lib, ['e', 'p', 'n', 'o'], '  saga ');
  assert.deepEqual(changes, {
    e: { seriesName: 'Saga', seriesNumber: '2' },
    p: { seriesName: 'Saga', seriesNumber: '2' },
    n: { seriesName: 'Saga', seriesNumber: '3' },
    o: { seriesName: 'Saga', seriesNumber: '1' },
  });
  assert.equal(message, '4 books in “Saga”');
  const out = putInSeries(lib, ['s1'], ' ');
  assert.equal(out.message, '1 book taken out of their series');
  assert.deepEqual(out.changes, { s1: { seriesName: '', seriesNumber: '' } });
});

test('two new works moved together into a series get consecutive numbers after the highest used', () => {
  const lib = [
    { id: 'old', title: 'First', author: 'A', seriesName: 'Saga', seriesNumber: '2.5' },
    { id: 'odd', title: 'Extra', author: 'A', seriesName: 'Saga', seriesNumber: 'novella' },
    { id: 'x', title: 'Next', author: 'A', seriesName: 'Other', seriesNumber: '7' },
    { id: 'y', title: 'After', author: 'A' },
    { id: 'gone', title: 'Dropped', author: 'A', seriesName: 'Saga', seriesNumber: '9', deleted: true },
  ];
  // A book moved in from another series leaves its old number behind; a
  // number that is not a number counts as 0; removed books do not count.
  assert.deepEqual(putInSeries(lib, ['x', 'y'], 'SAGA').changes, {
    x: { seriesName: 'Saga', seriesNumber: '3.5' },
    y: { seriesName: 'Saga', seriesNumber: '4.5' },
  });
  assert.deepEqual(putInSeries([{ id: 'a', title: 'A' }, { id: 'b', title: 'B' }], ['a', 'b'], 'New').changes, {
    a: { seriesName: 'New', seriesNumber: '1' },
    b: { seriesName: 'New', seriesNumber: '2' },
  });
});

test('copy names skip names already taken', () => {
  assert.equal(nextCopyName({ title: 'Dawn' }, []), 'Dawn (2)');
  assert.equal(nextCopyName({ title: 'Dawn' }, [{ copyName: 'Dawn (2)' }]), 'Dawn (3)');
  assert.equal(nextCopyName({ title: '  ' }, []), 'Untitled (2)');
});

test('removing books asks by whether they have files', () => {
  const withFile = { title: 'Kept', path: '/b/kept.orvelle' };
  const noFile = { title: 'Loose' };
  assert.deepEqual(removeBooksQuestion([withFile]), {
    ask: 'Remove “Kept” from Orvelle’s Library? The book files stay in their folder, so you can open them again.',
    button: 'Remove',
  });
  assert.equal(
    removeBooksQuestion([noFile, { title: 'Other' }]).ask,
    'Remove 2 books from Orvelle’s Library? They aren’t saved to a file yet, so removing deletes them for good. To keep them, choose Cancel, open the book and choose File › Save first.',
  );
  const mixed = removeBooksQuestion([withFile, noFile]);
  assert.equal(mixed.button, 'Delete');
  assert.equal(
    mixed.ask,
    'Remove 2 books from Orvelle’s Library? “Loose” isn’t saved to a file yet, so it is deleted for good. The other book files stay in their folder. To keep everything, choose Cancel and save that book first (File › Save).',
  );
});

test('breadcrumbs lead back up the selection and hide when only the library is left', () => {
  const profiles = [{ id: 'p1', name: 'Ann Author' }];
  assert.deepEqual(breadcrumbs({ pid: 'all' }, profiles), []);
  const crumbs = breadcrumbs({ pid: 'p1', series: 'Sky', lang: 'de', kind: 'print' }, profiles);
  assert.deepEqual(crumbs.map((c) => c.label), ['Library', 'Ann Author', 'Sky', 'German · print']);
  assert.deepEqual(crumbs.map((c) => c.sel), [{ pid: 'all' }, { pid: 'p1' }, { pid: 'p1', series: 'Sky' }, null]);
  assert.deepEqual(breadcrumbs({ pid: 'none' }).map((c) => c.label), ['Library', 'No author set']);
  assert.deepEqual(breadcrumbs({ pid: 'gone' }).map((c) => c.label), ['Library', 'Author']);
});

test('a profile is found by id, else by the author name', () => {
  const profiles = [{ id: 'p1', name: 'Ann Author' }];
  assert.equal(profileOf({ profileId: 'p1' }, profiles), 'p1');
  assert.equal(profileOf({ author: '  ann author ' }, profiles), 'p1');
  assert.equal(profileOf({ author: 'Bo' }, profiles), '');
});

test('the band names the language of an edition its author does not mainly write in, else the form', () => {
  const books = [
    { id: 'a', author: 'Ann', language: 'en' },
    { id: 'b', author: 'Ann', language: 'en', editionLabel: 'Paperback edition' },
    { id: 'g', author: 'Ann', language: 'de', editionLabel: 'Paperback' },
  ];
  assert.equal(tileBand(books[0], books.slice(0, 2)), '');
  assert.equal(tileBand(books[1], books.slice(0, 2)), 'Paperback edition');
  // Once the author writes in two languages every tile says which.
  assert.equal(tileBand(books[2], books), 'German · Paperback');
  assert.equal(tileBand(books[0], books), 'English · Ebook');
  // The profile's first language is the main one, whatever most books use.
  const profiles = [{ id: 'p', name: 'Ann', languages: ['de'] }];
  assert.equal(tileBand({ author: 'Ann', language: 'en' }, [{ author: 'Ann', language: 'en' }], profiles), 'English · Ebook');
});

test('edition texts name the form and, outside English, the language', () => {
  assert.equal(editionText({}), 'Ebook edition');
  assert.equal(editionText({ editionLabel: 'Large Print Edition' }), 'Large Print edition');
  assert.equal(editionText({ editionLabel: 'Paperback', language: 'de' }), 'German paperback edition');
});

test('author sections sort by name with books without an author last', () => {
  const profiles = [{ id: 'p1', name: 'Zoe', color: '#111111' }];
  const sections = authorSections(
    [
      { id: '1', author: '', words: 5 },
      { id: '2', author: 'zoe', words: 10 },
      { id: '3', author: 'Adam', words: 1 },
      { id: '4', profileId: 'p1', author: 'Zoe', words: 2 },
    ],
    profiles,
    'en',
  );
  assert.deepEqual(sections.map((s) => [s.name, s.books.map((b) => b.id), s.words]), [
    ['Adam', ['3'], 1],
    ['Zoe', ['2', '4'], 12],
    ['No author set', ['1'], 5],
  ]);
  assert.equal(sections[1].color, '#111111');
});

test('the choosing and series questions', () => {
  assert.equal(chooseCountText(2), '2 books chosen, numbered in the order you tapped them');
  assert.equal(chooseCountText(0, true), 'New series: tap its books in reading order, then choose Put in a Series…');
  assert.equal(chooseCountText(0, false), 'Tap the books you want (in reading order, if they’re for a series)');
  assert.equal(askSeriesText([]), 'Series name:');
  assert.equal(askSeriesText(['Sky', 'Sea']), 'Series name (or one you have: Sky, Sea):');
  assert.equal(
    seriesNumberText({ title: 'Dawn', editionLabel: 'Paperback' }, 'Sky'),
    'Number of “Dawn” (Paperback edition) in Sky (like 3, or 2.5 for a novella between books 2 and 3):',
  );
});

// The view drawn into a page, as the window drives it.
function mounted(entries, over = {}) {
  const dom = new JSDOM('<!doctype html><body><div id="root"></div></body>');
  const doc = dom.window.document;
  let sel = { pid: 'all' };
  let filters = { search: '' };
  const opened = [];
  const storage = new Map();
  const env = {
    doc,
    index: () => entries,
    profiles: () => [{ id: 'p1', name: 'Ann Author', color: '#2f4f7a' }],
    storage: { getItem: (k) => (storage.has(k) ? storage.get(k) : null), setItem: (k, v) => storage.set(k, v) },
    locale: 'en-US',
    sel: () => sel,
    setSel: (s) => {
      sel = s;
      lib.render();
    },
    filters: () => filters,
    setFilters: (f) => {
      filters = f;
      lib.render();
    },
    arrangement: () => 'shelves',
    setArrangement: () => {},
    pick: () => null,
    togglePick: () => {},
    endPick: () => {},
    openBook: (id) => opened.push(id),
    newBook: () => {},
    bookMenu: () => {},
    ...over,
  };
  const lib = mountLibrary(doc.getElementById('root'), env);
  lib.render();
  return { doc, lib, opened, storage, search: (text) => env.setFilters({ search: text }) };
}

test('the drawn library: shelves, the side list, search, sorting the details', () => {
  const v = mounted(index.slice());
  const shelves = [...v.doc.querySelectorAll('.lib-shelf')].map((s) => [s.querySelector('.shelf-title').textContent, [...s.querySelectorAll('.tile[data-id]')].map((t) => t.dataset.id)]);
  assert.deepEqual(shelves, [
    ['Sky', ['c', 'a', 'b']],
    ['Not in a series', ['d']],
  ]);
  assert.equal(v.doc.querySelector('.lib-shelf:last-child .tile.new-book').textContent, 'New book');
  // The side list narrows to the author, then the series.
  v.doc.querySelector('.lib-side .side-item:nth-of-type(2)').click();
  assert.equal(v.doc.querySelector('.lib-title').textContent, 'Ann Author');
  [...v.doc.querySelectorAll('.lib-side .side-item')].find((b) => b.textContent.startsWith('Sky')).click();
  assert.deepEqual([...v.doc.querySelectorAll('.lib-crumbs li')].map((li) => li.textContent), ['Library', 'Ann Author', 'Sky']);
  // Inside one series the books are one grid, a missing number counting as 0.
  assert.deepEqual([...v.doc.querySelectorAll('.tile[data-id]')].map((t) => t.dataset.id), ['b', 'c', 'a']);
  assert.equal(v.doc.querySelector('.tile.new-book .new-for').textContent, 'in Sky');
  v.doc.querySelector('.lib-crumbs button').click();
  // Search: the tiles kept between draws are the same nodes.
  const before = v.doc.querySelector('.tile[data-id="a"]');
  v.search('daw');
  assert.deepEqual([...v.doc.querySelectorAll('.tile[data-id]')].map((t) => t.dataset.id), ['a']);
  assert.equal(v.doc.querySelector('.tile[data-id="a"]'), before);
  v.search('zz');
  assert.equal(v.doc.querySelector('.lib-empty').textContent, 'No books match “zz”.');
  v.search('');
  // The details view sorts by a heading, and again the other way.
  v.storage.set('orvelle-lib-view', JSON.stringify({ view: 'details' }));
  v.lib.render();
  v.doc.querySelector('button.sort[data-sort="title"]').click();
  assert.deepEqual([...v.doc.querySelectorAll('tr.detail-row')].map((r) => r.dataset.id), ['d', 'a', 'b', 'c']);
  v.doc.querySelector('button.sort[data-sort="title"]').click();
  assert.equal(v.doc.querySelector('button.sort[data-sort="title"]').textContent, 'Title ▼');
  assert.deepEqual([...v.doc.querySelectorAll('tr.detail-row')].map((r) => r.dataset.id), ['c', 'b', 'a', 'd']);
  v.doc.querySelector('tr.detail-row[data-id="a"] .tile-open').click();
  assert.deepEqual(v.opened, ['a']);
});
