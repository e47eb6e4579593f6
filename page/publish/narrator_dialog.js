// "Export Narrator Script (Audiobook)…": the narrator's name, what to include,
// and the estimate of the finished audio; the engine builds the script and
// writes it through the Word exporter.
//
//   openNarratorDialog({ doc, call, book }) →
//     Promise<{ bytes: ArrayBuffer, fileName, narrator } | null>
//   The caller stores `narrator` in the book (it is remembered for next time)
//   and offers the bytes for saving under `fileName`.

import { makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';

function tick(doc, label) {
  const row = makeEl(doc, 'label', 'pub-tick');
  const box = makeEl(doc, 'input');
  box.type = 'checkbox';
  row.append(box, ' ' + label);
  return { row, box };
}

export async function openNarratorDialog({ doc = globalThis.document, call, book } = {}) {
  addStylesheet(doc, 'publish.css');
  const info = await call('ov_narrator_info', { book });
  const body = makeEl(doc, 'div', 'pub-narrator');
  body.append(makeEl(doc, 'p', 'pub-estimate', info.estimate));
  const nameRow = makeEl(doc, 'div', 'pub-field');
  const label = makeEl(doc, 'label', 'pub-label', 'Narrator');
  const name = makeEl(doc, 'input', 'ov-input');
  name.id = 'pub-narrator-name';
  name.value = info.narrator || '';
  name.placeholder = 'The narrator’s name, for the credits';
  label.htmlFor = name.id;
  nameRow.append(label, name);
  const front = tick(doc, 'Include the dedication and epigraph');
  const back = tick(doc, 'Include the acknowledgments and About the Author');
  const error = makeEl(doc, 'p', 'pub-error');
  error.setAttribute('role', 'alert');
  body.append(nameRow, front.row, back.row, error);

  const dialog = openDialog({
    doc,
    title: 'Export Narrator Script',
    body,
    className: 'pub-narrator-dialog',
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      { label: 'Export', value: 'export', default: true, name: 'export' },
    ],
  });
  if ((await dialog.answer) !== 'export') return null;
  const narrator = name.value.trim();
  const bytes = await call('ov_narrator_script', { book, narrator, front: front.box.checked, back: back.box.checked });
  return { bytes, fileName: info.fileName, narrator };
}
