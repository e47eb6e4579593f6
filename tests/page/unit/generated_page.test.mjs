// Generated pages show the rendered page and the fields that feed it; what is
// typed in a field changes the book as one undo step and the page is drawn again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { generatedFields, isGeneratedKind, mountGeneratedPage } from '../../../page/book/generated_page.js';

test('only generated pages and part dividers leave the text editor', () => {
  assert.deepEqual(['text', 'auto', 'part', 'image', ''].map(isGeneratedKind), [false, true, true, false, false]);
});

test('a title page shows its rendering and edits the book’s fields', async () => {
  const dom = new JSDOM('<div id="g"></div>');
  const doc = dom.window.document;
  const book = { title: 'Old', elements: [{ id: 't', type: 'title' }] };
  const renders = [];
  const steps = [];
  const view = mountGeneratedPage(doc.getElementById('g'), {
    doc,
    book: () => book,
    call: async (name, args) => {
      assert.equal(name, 'ov_render_element');
      renders.push(args.book.title);
      return { html: `<h1 class="title">${args.book.title}</h1>` };
    },
    edit: (fn, undoName) => {
      fn();
      steps.push(undoName);
    },
  });
  view.show(book.elements[0], 'title');
  await new Promise((r) => setTimeout(r, 0));
  const root = doc.getElementById('g');
  assert.equal(root.hidden, false);
  assert.equal(root.querySelector('.generated-preview h1').textContent, 'Old');
  assert.equal(root.querySelectorAll('.generated-field input').length, generatedFields('title').length);
  assert.equal(root.querySelector('[contenteditable="true"]'), null, 'nothing there takes text that no edition shows');
  const input = root.querySelector('.generated-field input');
  input.value = 'New';
  input.dispatchEvent(new dom.window.Event('input'));
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(book.title, 'New');
  assert.deepEqual(steps, ['book:title']);
  assert.equal(root.querySelector('.generated-preview h1').textContent, 'New');
  view.show(null);
  assert.equal(root.hidden, true);
});
