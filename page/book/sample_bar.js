// The bar over the sample book: it says what the book is for and offers the
// way to a book of the author's own. Hiding it is kept in the book
// (`sampleBarOff`), so it stays hidden in every window and after a restart.
//
//   mountSampleBar(env) → { el, update() }
//   env = { doc, book(), newBook(), importFile() (optional), hide() }

import { makeButton, makeEl } from '../workspace/dom.js';
import { icon } from '../workspace/icons.js';

// The sample book is known by its title and author, as the engine knows it.
export function isSampleBook(book) {
  return !!book && book.title === 'The Lighthouse Recipe' && book.author === 'Sample Author';
}

export function mountSampleBar(env) {
  const { doc } = env;
  const bar = makeEl(doc, 'div', 'sample-bar');
  bar.setAttribute('role', 'region');
  bar.setAttribute('aria-label', 'Sample book');
  const text = makeEl(
    doc,
    'p',
    'sample-bar-text',
    'This is a sample book to try Orvelle on: change anything, look at the preview, generate its ebooks and print pages. Your own books start empty or from a manuscript.',
  );
  const buttons = makeEl(doc, 'div', 'sample-bar-buttons');
  buttons.append(makeButton(doc, 'Start My Own Book', 'ov-button primary', () => env.newBook()));
  if (env.importFile) buttons.append(makeButton(doc, 'Import a Manuscript…', 'ov-button', () => env.importFile()));
  const close = makeButton(doc, '', 'tool-button sample-bar-close', () => {
    env.hide();
    update();
  });
  close.setAttribute('aria-label', 'Hide this bar');
  close.title = 'Hide this bar';
  close.append(icon(doc, 'x'));
  bar.append(text, buttons, close);

  function update() {
    const book = env.book();
    bar.hidden = !isSampleBook(book) || !!book.sampleBarOff;
  }
  update();
  return { el: bar, update };
}
