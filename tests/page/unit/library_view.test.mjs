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
  detailRows,
  putInSeries,
  nextCopyName,
  removeBooksQuestion,
} from '../../../page/library/library_view.js';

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
  { id: 'a', title: 'Dawn', author: 'Ann', profileId: 'p1', series: 'Sky', seriesNum: '2', lang: 'en', kind: 'ebook', savedAt: 3, words: 1000 },
  { id: 'b', title: 'Dusk', author: 'Ann', profileId: 'p1', series: ' sky ', seriesNum: '', lang: 'en', kind: 'print', savedAt: 5, words: 500 },
  { id: 'c', title: 'Morgen', author: 'Ann', profileId: 'p1', series: 'Sky', seriesNum: '1', lang: 'de', kind: 'print', savedAt: 1 },
  { id: 'd', title: 'Alone', author: 'Bo', profileId: '', lang: 'en', savedAt: 4 },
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
    { id: 's1', title: 'One', author: 'A', series: 'Saga', seriesNum: '1' },
    { id: 'e', title: 'Two', author: 'A' },
    { id: 'p', title: ' two ', author: 'a' },
    { id: 'n', title: 'Three', author: 'A' },
    { id: 'o', title: 'One', author: 'A', editionLabel: 'Paperback' },
  ];
  const { changes, message } = putInSeries(lib, ['e', 'p', 'n', 'o'], '  saga ');
  assert.deepEqual(changes, {
    e: { series: 'Saga', seriesNum: '2' },
    p: { series: 'Saga', seriesNum: '2' },
    n: { series: 'Saga', seriesNum: '3' },
    o: { series: 'Saga', seriesNum: '1' },
  });
  assert.equal(message, '4 books in “Saga”');
  assert.equal(putInSeries(lib, ['s1'], ' ').message, '1 book taken out of their series');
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
