// Pages the book makes by itself (half title, title page, contents, endnotes)
// and part dividers have no text of their own that reaches a reader: showing
// them in the text editor would let an author write words that no ebook or
// print edition ever shows. Instead the editor column shows the page as the
// book renders it, what it is made from, and the fields that feed it.
//
// mountGeneratedPage(root, env): env = {
//   doc, call(name, args), book(), edit(fn, undoName) (one book undo step),
//   titleInfo() (opens Title Info, when the window has it)
// }

import { makeEl } from '../workspace/dom.js';

// Which elements get this view instead of the text editor.
export function isGeneratedKind(kind) {
  return kind === 'auto' || kind === 'part';
}

// What the page is made from, in the author's words.
export function generatedNote(type) {
  switch (type) {
    case 'halftitle':
      return 'Orvelle makes this page from the book’s title. It appears in print editions.';
    case 'title':
      return 'Orvelle makes this page from the book’s title, subtitle, author and publisher.';
    case 'toc':
      return 'Orvelle makes this page from the titles of the elements listed in the contents, and keeps it up to date as you write.';
    case 'endnotes':
      return 'Orvelle gathers the book’s endnotes on this page, in the order they appear.';
    case 'part':
      return 'A part page shows the part’s number, title and subtitle. Write the part’s chapters after it.';
    default:
      return 'Orvelle makes this page for you.';
  }
}

// The fields that feed each page: [where, key, label]. `book` fields belong to
// the whole book, `element` fields to this page.
export function generatedFields(type) {
  switch (type) {
    case 'halftitle':
      return [['book', 'title', 'Book title']];
    case 'title':
      return [
        ['book', 'title', 'Book title'],
        ['book', 'subtitle', 'Subtitle'],
        ['book', 'author', 'Author'],
        ['book', 'publisher', 'Publisher'],
      ];
    case 'part':
      return [['element', 'subtitle', 'Subtitle']];
    default:
      return [];
  }
}

export function mountGeneratedPage(root, env) {
  const { doc } = env;
  let element = null;
  let ticket = 0;

  const make = (tag, cls, text) => makeEl(doc, tag, cls, text);

  const note = make('p', 'generated-note');
  const fields = make('div', 'generated-fields');
  const page = make('div', 'editor-surface generated-preview');
  page.setAttribute('aria-label', 'How this page looks');
  page.setAttribute('role', 'region');
  root.classList.add('generated-page');
  root.hidden = true;
  root.append(note, fields, page);

  async function draw() {
    const mine = ++ticket;
    const book = env.book();
    const index = book.elements.indexOf(element);
    if (index < 0) return;
    let html = '';
    try {
      const reply = await env.call('ov_render_element', { book, index });
      html = (reply && reply.html) || '';
    } catch (error) {
      html = '';
      if (mine === ticket) page.textContent = error.message;
      return;
    }
    // The engine's reader markup went through the sanitiser on the way in.
    if (mine === ticket) page.innerHTML = html;
  }

  function fieldRow(where, key, label) {
    const row = make('label', 'generated-field');
    row.append(make('span', 'generated-field-label', label));
    const input = make('input');
    input.type = 'text';
    const holder = () => (where === 'book' ? env.book() : element);
    input.value = String(holder()[key] ?? '');
    input.addEventListener('input', () => {
      const value = input.value;
      env.edit(() => {
        holder()[key] = value;
      }, `${where}:${key}`);
      draw();
    });
    row.append(input);
    return row;
  }

  return {
    // Shows this view for `el` (an element of a generated kind), or hides it.
    show(el, type) {
      element = el;
      root.hidden = !el;
      if (!el) {
        ticket++;
        return;
      }
      note.textContent = generatedNote(type);
      fields.replaceChildren(...generatedFields(type).map(([where, key, label]) => fieldRow(where, key, label)));
      if ((type === 'title' || type === 'halftitle') && env.titleInfo) {
        const more = make('button', 'generated-more', 'Title Info…');
        more.type = 'button';
        more.addEventListener('click', () => env.titleInfo());
        fields.append(more);
      }
      page.replaceChildren();
      draw();
    },
    refresh() {
      if (element) draw();
    },
    get element() {
      return element;
    },
  };
}
