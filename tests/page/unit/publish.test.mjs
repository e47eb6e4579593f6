// Page-side rules of the publishing dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boxSetOrder } from '../../../page/publish/box_set_dialog.js';
import { entryText } from '../../../page/publish/store_links.js';

test('the box set dialog lists books by series, number and title, leaving out hidden, deleted and box sets', () => {
  const books = [
    { id: 'solo', title: 'Alone' },
    { id: 't2', title: 'Two', seriesName: 'tides', seriesNumber: '2' },
    { id: 't10', title: 'Ten', seriesName: 'Tides', seriesNumber: '10' },
    { id: 'tx', title: 'Extra', seriesName: 'Tides' },
    { id: 'a1', title: 'Ember', seriesName: 'Ash', seriesNumber: '1' },
    { id: 'h', title: 'Hidden', hidden: true },
    { id: 'd', title: 'Deleted', deleted: 1 },
    { id: 'b', title: 'Set', boxSet: true },
  ];
  assert.deepEqual(boxSetOrder(books).map((b) => b.id), ['a1', 't2', 't10', 'tx', 'solo']);
});

test('a store entry shows as its identifier or its own link', () => {
  assert.equal(entryText({ id: 'B0ABC12345', aa: 'maas=1' }), 'B0ABC12345');
  assert.equal(entryText({ custom: 'https://shop.example/book' }), 'https://shop.example/book');
  assert.equal(entryText(null), '');
});
