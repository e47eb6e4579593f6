// What the Print Cover dialog sends the engine and keeps in the book: the
// cover choices read from the print settings, the book without its chapters
// with the unsaved choices laid over it, and the one change made on Done.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { coverArgs, coverBook, coverChoices, storeCover } from '../../../page/cover/cover_dialog.js';

const book = () => ({
  title: 'Dawn',
  elements: [{ id: 'a', type: 'chapter', html: '<p>Long text</p>' }],
  print: { trim: '6x9', coverPrinter: 'ingram', coverBarcodeAt: 0.4, units: 'mm' },
  coverCreator: { bg: '#112233' },
});

test('the choices come from the print settings, with their defaults', () => {
  assert.deepEqual(coverChoices(book()), { printer: 'ingram', binding: 'paperback', paper: '', rtl: false, barcodeAt: 0.4, units: 'mm' });
  assert.deepEqual(coverChoices({}), { printer: 'kdp', binding: 'paperback', paper: '', rtl: false, barcodeAt: 1, units: 'in' });
});

test('the engine gets the book without chapters, with the dialog’s choices and design', () => {
  const b = book();
  const choices = { printer: 'kdp', binding: 'hardcover', paper: 'white', rtl: true, barcodeAt: 1, units: 'in' };
  const sent = coverBook(b, choices, { bg: '#445566' });
  assert.deepEqual(sent.elements, []);
  assert.deepEqual(sent.print, { trim: '6x9', coverPrinter: 'kdp', coverBinding: 'hardcover', coverPaper: 'white', coverRtl: true, units: 'in' });
  assert.equal(sent.coverCreator.bg, '#445566');
  // The open book itself is untouched until Done.
  assert.equal(b.elements.length, 1);
  assert.equal(b.print.coverPrinter, 'ingram');
  const args = coverArgs(b, { choices, design: {}, trim: { w: 5.5, h: 8.5 }, pages: 301 });
  assert.deepEqual(args.cover.trim, { w: 5.5, h: 8.5 });
  assert.equal(args.pages, 301);
  assert.equal(coverArgs(b, { choices, design: {}, trim: null, pages: 0 }).pages, undefined);
});

test('Done writes the choices into the print settings and the design into the book', () => {
  const b = book();
  storeCover(b, { printer: 'ingram', binding: 'paperback', paper: 'creme', rtl: false, barcodeAt: 0, units: 'mm' }, { blurb: 'Hi' });
  assert.equal(b.print.coverPaper, 'creme');
  assert.equal(b.print.coverBarcodeAt, 0);
  assert.equal(b.print.coverRtl, undefined);
  assert.deepEqual(b.coverCreator, { blurb: 'Hi' });
  assert.equal(b.elements.length, 1);
  storeCover(b, coverChoices(b), {});
  assert.equal(b.coverCreator, undefined);
});
