// The page clipboard's record and its pasting: pages keep their notes and
// heading pictures in the other book, never point at another page's note,
// and join the volume they are pasted into.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clipRecord, placePages } from '../../../page/book/page_clip.js';

const TYPES = { chapter: { zone: 'body' }, volume: { zone: 'body' }, about: { zone: 'back' } };

test('copied pages carry the notes and heading pictures they use, and nothing else', () => {
  const book = {
    id: 'b1',
    title: ' ',
    notes: { n1: { kind: 'foot', html: '<p>One</p>' }, n2: { kind: 'end', html: '<p>Two</p>' } },
    headImages: { 'hi-a': { src: 'data:image/png;base64,AA', alt: '' }, 'hi-b': { src: 'x', alt: '' } },
    elements: [
      { id: 'c1', type: 'chapter', html: '<p>A<sup class="noteref" data-note="n1"></sup></p>', headImage: 'hi-a' },
      { id: 'c2', type: 'chapter', html: '<p>B</p>' },
    ],
  };
  const record = clipRecord(book, [0], 42);
  assert.equal(record.fromTitle, 'Untitled');
  assert.deepEqual(Object.keys(record.notes), ['n1']);
  assert.deepEqual(Object.keys(record.heads), ['hi-a']);
  assert.equal(record.at, 42);
  record.els[0].html = 'changed';
  assert.notEqual(book.elements[0].html, 'changed', 'the record holds copies');
});

test('pasting gives new ids, keeps the notes, renames a clashing note, and joins the volume in force', () => {
  const record = {
    fromTitle: 'Dawn',
    els: [
      { id: 'c1', type: 'chapter', html: '<p>A<sup class="noteref" data-note="n1"></sup><sup class="noteref" data-note="n2"></sup></p>', reuse: { book: 'x' }, headImage: 'hi-a', vol: 'old' },
      { id: 'q', type: 'nonsense', html: '' },
      { id: 'ab', type: 'about', html: '<p>Me</p>', vol: 'old' },
    ],
    notes: { n1: { kind: 'foot', html: '<p>Mine</p>' }, n2: { kind: 'foot', html: '<p>Same</p>' } },
    heads: { 'hi-a': { src: 'data:a', alt: '' } },
  };
  const book = {
    notes: { n1: { kind: 'foot', html: '<p>Theirs</p>' }, n2: { kind: 'foot', html: '<p>Same</p>' } },
    headImages: { 'hi-a': { src: 'data:other', alt: '' } },
    elements: [{ id: 'v', type: 'volume' }, { id: 'x', type: 'chapter', vol: 'v' }, { id: 'y', type: 'chapter', vol: 'v' }],
  };
  let n = 0;
  const { placed, at } = placePages(book, record, 1, TYPES, () => 'new' + ++n);
  assert.equal(at, 2);
  assert.equal(placed.length, 2, 'a page of an unknown type is skipped');
  assert.deepEqual(book.elements.map((e) => e.id), ['v', 'x', ...placed, 'y']);
  const [chapter, about] = [book.elements[2], book.elements[3]];
  assert.ok(!placed.includes('c1'));
  assert.equal(chapter.reuse, undefined);
  assert.equal(chapter.vol, 'v', 'a body page joins the volume it lands in');
  assert.equal(about.vol, undefined, 'other pages leave their volume');
  // n1 clashed with another note: the page points to its own, under a new id; n2 was the same note.
  const [, first, second] = chapter.html.match(/data-note="([^"]*)".*data-note="([^"]*)"/);
  assert.notEqual(first, 'n1');
  assert.equal(book.notes[first].html, '<p>Mine</p>');
  assert.equal(book.notes.n1.html, '<p>Theirs</p>', 'the book’s own note is untouched');
  assert.equal(second, 'n2');
  assert.notEqual(chapter.headImage, 'hi-a');
  assert.equal(book.headImages[chapter.headImage].src, 'data:a');
  assert.equal(book.headImages['hi-a'].src, 'data:other');
});
