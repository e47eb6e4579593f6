// Page-side rules of the publishing dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boxSetOrder } from '../../../page/publish/box_set_dialog.js';
import { entryText } from '../../../page/publish/store_links.js';
import { photoFromFile } from '../../../page/publish/profile_editor.js';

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

// The browser would decode the whole picture; the engine reads its size from
// the first bytes alone, and a photo claiming too many pixels never gets that far.
test('a photo whose header claims too many pixels is refused before it is drawn', async () => {
  const sent = [];
  const call = async (name, bytes) => {
    sent.push([name, bytes.byteLength]);
    return { width: 65536, height: 65536, tooLarge: true };
  };
  const file = new File([new Uint8Array(1 << 20)], 'huge.png');
  const doc = { createElement: () => assert.fail('nothing is drawn') };
  await assert.rejects(photoFromFile(doc, file, call), { message: 'That picture is too large to use.' });
  assert.deepEqual(sent, [['ov_picture_size', 64 * 1024]]);
});
