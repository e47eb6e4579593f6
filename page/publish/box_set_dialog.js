// File › "New Box Set…": the library books in series order, each ticked and
// moved up or down; the box set keeps that order. The engine reads the books,
// builds the box set and stores it; the caller opens it in its own window.
//
//   openBoxSetDialog({ doc, call, books }) → Promise<{ id, message } | null>
//     books: the library index entries

import { makeButton, makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';

const norm = (s) => String(s || '').trim().toLowerCase();
const number = (b) => {
  const n = parseFloat(b.seriesNumber);
  return Number.isFinite(n) ? n : Infinity;
};

// Series A to Z (books without one last), then series number (missing last),
// then title.
export function boxSetOrder(books) {
  return books
    .filter((b) => !b.hidden && !b.deleted && !b.boxSet)
    .slice()
    .sort((a, b) => {
      const sa = norm(a.seriesName);
      const sb = norm(b.seriesName);
      if (sa !== sb) return !sa ? 1 : !sb ? -1 : sa.localeCompare(sb);
      if (number(a) !== number(b)) return number(a) - number(b);
      return norm(a.title).localeCompare(norm(b.title));
    });
}

export async function openBoxSetDialog({ doc = globalThis.document, call, books = [] } = {}) {
  addStylesheet(doc, 'publish.css');
  const order = boxSetOrder(books).map((b) => ({ book: b, ticked: false }));
  const body = makeEl(doc, 'div', 'pub-boxset');
  const list = makeEl(doc, 'ol', 'pub-boxset-list');
  const covers = makeEl(doc, 'input');
  covers.type = 'checkbox';
  const linked = makeEl(doc, 'input');
  linked.type = 'checkbox';
  linked.checked = true;
  const perAuthor = makeEl(doc, 'input');
  perAuthor.type = 'checkbox';
  perAuthor.checked = true;
  const authorRow = makeEl(doc, 'label', 'pub-tick');
  authorRow.append(perAuthor, ' Include the author of each book (the books have different authors)');
  let createButton = null;

  const draw = () => {
    list.replaceChildren();
    order.forEach((row, i) => {
      const li = makeEl(doc, 'li', 'pub-boxset-row');
      const label = makeEl(doc, 'label', 'pub-tick');
      const box = makeEl(doc, 'input');
      box.type = 'checkbox';
      box.checked = row.ticked;
      box.addEventListener('change', () => {
        row.ticked = box.checked;
        update();
      });
      const series = row.book.seriesName ? ` (${row.book.seriesName}${row.book.seriesNumber ? ' ' + row.book.seriesNumber : ''})` : '';
      label.append(box, ' ' + (row.book.title || 'Untitled') + series);
      const up = makeButton(doc, '↑', 'ov-button pub-move', () => move(i, -1));
      up.setAttribute('aria-label', 'Move up');
      up.disabled = i === 0;
      const down = makeButton(doc, '↓', 'ov-button pub-move', () => move(i, 1));
      down.setAttribute('aria-label', 'Move down');
      down.disabled = i === order.length - 1;
      li.append(label, up, down);
      list.append(li);
    });
  };
  const move = (i, by) => {
    const [row] = order.splice(i, 1);
    order.splice(i + by, 0, row);
    draw();
    list.children[i + by]?.querySelector(by < 0 ? '.pub-move' : '.pub-move:last-of-type')?.focus();
  };
  const update = () => {
    const ticked = order.filter((r) => r.ticked);
    authorRow.hidden = new Set(ticked.map((r) => norm(r.book.author))).size < 2;
    if (createButton) createButton.disabled = !ticked.length;
  };
  const option = (box, text) => {
    const l = makeEl(doc, 'label', 'pub-tick');
    l.append(box, ' ' + text);
    return l;
  };
  body.append(
    list,
    option(covers, 'Include the cover of each book (instead of a title page). Makes the ebook larger.'),
    option(linked, 'Keep the volumes linked to their books, so later changes can be updated in the box set'),
    authorRow,
  );
  draw();

  const dialog = openDialog({
    doc,
    title: 'New Box Set',
    body,
    className: 'pub-boxset-dialog',
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      { label: 'Create Box Set', value: 'create', default: true, name: 'create' },
    ],
  });
  createButton = dialog.box.querySelector('[data-name="create"]');
  update();
  if ((await dialog.answer) !== 'create') return null;
  const ids = order.filter((r) => r.ticked).map((r) => r.book.id);
  if (!ids.length) return null;
  return call('ov_create_box_set', { ids, covers: covers.checked, linked: linked.checked, perAuthor: !authorRow.hidden && perAuthor.checked });
}
