// The bar over the sample book: shown only there, and hidden for good once
// the author closes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { isSampleBook, mountSampleBar } from '../../../page/book/sample_bar.js';

test('the bar shows over the sample book only, and closing it is kept in the book', () => {
  const doc = new JSDOM('<!DOCTYPE html><body></body>').window.document;
  const sample = { title: 'The Lighthouse Recipe', author: 'Sample Author', elements: [] };
  let book = { title: 'The Lighthouse Recipe', author: 'Jane Quill', elements: [] };
  let started = 0;
  let hidden = 0;
  const bar = mountSampleBar({
    doc,
    book: () => book,
    newBook: () => started++,
    hide: () => {
      hidden++;
      book.sampleBarOff = true;
    },
  });
  doc.body.append(bar.el);
  assert.equal(bar.el.hidden, true, 'a book of the author’s own with the sample’s title');
  book = sample;
  bar.update();
  assert.equal(bar.el.hidden, false);
  bar.el.querySelector('.ov-button.primary').click();
  assert.equal(started, 1);
  bar.el.querySelector('.sample-bar-close').click();
  assert.equal(hidden, 1);
  assert.equal(bar.el.hidden, true);
  assert.equal(isSampleBook(null), false);
  assert.equal(isSampleBook({ ...sample }), true);
});
