// Links that point inside the book or to the stores, made from the editor:
// Insert › Link to a Page… links the chosen text to another element of the
// book; Insert › Store Link… links it to the book's page in each store (the
// store-link editor of page/publish/store_links.js fills the identifiers,
// starting from the book's own). Both are the content contract's marks, so
// the renderers make each store's address and each page's link.
//
//   installLinks(env) → { pageLink(), storeLink() }
//   env = { doc, call, editor, book(), info() (the chapter list's rows), say }

import { makeButton, makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { openStoreLinkEditor } from '../publish/store_links.js';

// The store link or page link around the caret, if any.
function markAround(state, type) {
  const { $from } = state.selection;
  const marks = state.selection.empty ? $from.marks() : [];
  const inRange = [];
  if (!state.selection.empty) state.doc.nodesBetween(state.selection.from, state.selection.to, (n) => inRange.push(...n.marks));
  return [...marks, ...inRange].find((m) => m.type === type) || null;
}

// The readable store entries of a link's data-ids.
export function readIds(text) {
  try {
    const ids = JSON.parse(text || '{}');
    return ids && typeof ids === 'object' && !Array.isArray(ids) ? ids : {};
  } catch {
    return {};
  }
}

export function installLinks(env) {
  const { doc, call, editor, say } = env;

  // Puts `mark` on the chosen text, or inserts `text` carrying it.
  function applyMark(mark, text) {
    editor.run((state, dispatch) => {
      const { from, to, empty } = state.selection;
      const tr = empty ? state.tr.insert(from, state.schema.text(text, [mark])) : state.tr.removeMark(from, to, mark.type).addMark(from, to, mark);
      dispatch(tr.scrollIntoView());
      return true;
    });
  }

  function ready() {
    if (editor.view && editor.element) return true;
    say('Choose a chapter and the words to link first.');
    return false;
  }

  async function pageLink() {
    if (!ready()) return;
    const book = env.book();
    const rows = env.info() || [];
    const here = editor.element && editor.element.id;
    const body = makeEl(doc, 'div', 'link-pick');
    const list = makeEl(doc, 'ul', 'link-list');
    let chosen = null;
    const dialog = openDialog({
      doc,
      title: 'Link to a Page',
      text: 'Choose the page the words lead to. In an ebook the link opens that page; in print the words stay as they are.',
      body,
      className: 'link-dialog',
      buttons: [{ label: 'Cancel', value: null, cancel: true }],
    });
    book.elements.forEach((el, i) => {
      if (el.id === here) return;
      const row = rows[i] || {};
      const li = makeEl(doc, 'li');
      const title = row.title || el.title || row.label || 'Untitled';
      const b = makeButton(doc, '', 'link-choice', () => {
        chosen = { id: el.id, title };
        dialog.close('pick');
      });
      if (row.number) b.append(makeEl(doc, 'span', 'link-number', row.number));
      b.append(makeEl(doc, 'span', 'link-title', title));
      if (row.label && row.label !== title) b.append(makeEl(doc, 'span', 'link-kind', row.label));
      li.append(b);
      list.append(li);
    });
    body.append(list);
    list.querySelector('button')?.focus();
    if ((await dialog.answer) !== 'pick' || !chosen) return;
    applyMark(editor.schema.marks.internal_link.create({ target: chosen.id }), chosen.title);
  }

  async function storeLink() {
    if (!ready()) return;
    const book = env.book();
    const found = markAround(editor.view.state, editor.schema.marks.store_link);
    const start = found ? readIds(found.attrs.ids) : { ...(book.storeIds || {}) };
    let ids;
    try {
      ids = await openStoreLinkEditor({ doc, call, book, ids: start, title: book.title || '' });
    } catch (error) {
      say(error.message);
      return;
    }
    if (!ids) return;
    for (const key of Object.keys(ids)) if (!ids[key] || (typeof ids[key] === 'object' && !Object.keys(ids[key]).length)) delete ids[key];
    applyMark(editor.schema.marks.store_link.create({ ids: JSON.stringify(ids) }), book.title || 'Get the book');
  }

  return { pageLink, storeLink };
}
