// The open book's records survive the engine's answers: the editor writes into
// the element records it opened, so an answer must never swap them for copies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { adoptEditedBook, adoptNewFields } from '../../../page/book/book_window.js';
import { createBookUndo, createTicker } from '../../../page/model/undo.js';

test('the store’s answer on opening gives an id but replaces nothing the window holds', () => {
  const first = { id: 'e1', type: 'halftitle', html: '' };
  const book = { title: 'Mine', elements: [first] };
  // The author typed while the store answered with the copy it was sent.
  first.html = '<p>typed</p>';
  adoptNewFields(book, { id: 'b1', title: 'Mine', elements: [{ id: 'e1', type: 'halftitle', html: '' }] });
  assert.equal(book.id, 'b1');
  assert.equal(book.elements[0], first, 'the editor’s element record stays');
  assert.equal(book.elements[0].html, '<p>typed</p>');
});

test('an engine edit keeps each element’s record and the text typed meanwhile', () => {
  const a = { id: 'a', title: 'One', html: '<p>one</p>' };
  const b = { id: 'b', title: 'Two', html: '<p>two</p>' };
  const book = { title: 'T', gone: 1, elements: [a, b] };
  const sent = new Map(book.elements.map((e) => [e, e.html]));
  b.html = '<p>two and more</p>'; // typed while the engine worked
  const answer = {
    title: 'T',
    elements: [
      { id: 'b', title: 'Two', html: '<p>two</p>' },
      { id: 'n', title: '', html: '' },
      { id: 'a', title: 'One', html: '<p>one</p>', subtitle: 'new' },
    ],
  };
  adoptEditedBook(book, answer, sent);
  assert.deepEqual(book.elements.map((e) => e.id), ['b', 'n', 'a']);
  assert.equal(book.elements[0], b);
  assert.equal(book.elements[2], a);
  assert.equal(b.html, '<p>two and more</p>', 'typing during the edit is kept');
  assert.equal(a.subtitle, 'new', 'fields the engine set arrive');
  assert.ok(!('gone' in book), 'fields the engine removed go');
});

test('engine edits one after another are each undone: the element list stays the undo history’s', () => {
  const bookUndo = createBookUndo(createTicker());
  const book = { title: 'T', elements: [{ id: 'a', html: '' }, { id: 'b', html: '' }, { id: 'c', html: '' }] };
  const list = book.elements;
  // Two moves through the engine, each one undo step.
  for (const order of [['b', 'a', 'c'], ['c', 'b', 'a']]) {
    bookUndo.keepBookForUndo(book, null, 0);
    adoptEditedBook(book, { title: 'T', elements: order.map((id) => ({ id, html: '' })) });
    assert.equal(bookUndo.recordBookChange(0), true);
  }
  assert.equal(book.elements, list);
  assert.ok(bookUndo.restoreBook(book));
  assert.deepEqual(book.elements.map((e) => e.id), ['b', 'a', 'c']);
  assert.ok(bookUndo.restoreBook(book), 'the first move is still there to undo');
  assert.deepEqual(book.elements.map((e) => e.id), ['a', 'b', 'c']);
});

test('an element the engine removed is not kept', () => {
  const a = { id: 'a', html: '' };
  const book = { elements: [a, { id: 'b', html: '' }] };
  adoptEditedBook(book, { elements: [{ id: 'b', html: '' }] });
  assert.deepEqual(book.elements.map((e) => e.id), ['b']);
});

test('a book opens on its first chapter, else its first page of text', async () => {
  const { firstWritingIndex } = await import('../../../page/book/book_window.js');
  const types = {
    halftitle: { kind: 'auto', zone: 'front' },
    copyright: { kind: 'text', zone: 'front' },
    part: { kind: 'part', zone: 'body' },
    chapter: { kind: 'text', zone: 'body' },
  };
  const book = (...t) => ({ elements: t.map((type) => ({ type })) });
  assert.equal(firstWritingIndex(book('halftitle', 'copyright', 'part', 'chapter'), types), 3);
  assert.equal(firstWritingIndex(book('halftitle', 'copyright'), types), 1);
  assert.equal(firstWritingIndex(book('halftitle'), types), 0);
  assert.equal(firstWritingIndex(book('halftitle', 'chapter'), {}), 0, 'without the type table the first element');
});
