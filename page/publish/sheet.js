// Publish › Publishing Details (KDP)…: the publishing sheet, what to paste
// where in the order of the chosen store's forms, with a Copy button per
// answer; the book's publishing status and release date; the Amazon fetch
// box; the whole sheet copied as a list or saved as a text file.
//
//   openPublishingSheet({ doc, call, book, change, say, save }) → Promise<void>
//   `change(fn, undoName)` changes the open book (without a name: saved, no
//   undo step); `save(fileName, text)` offers the sheet as a file.

import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { copyText, mountAmazonFetch } from './listing.js';

export const PUB_STORES = [
  ['kdp', 'Amazon KDP'], ['kobo', 'Kobo Writing Life'], ['apple', 'Apple Books'], ['google', 'Google Play Books'],
  ['d2d', 'Draft2Digital'], ['ingram', 'IngramSpark'], ['bn', 'Barnes & Noble Press'], ['tolino', 'tolino media'],
  ['other', 'Another store or my own shop'],
];
export const PUB_STATUSES = [['draft', 'Draft'], ['preorder', 'Pre-order'], ['published', 'Published']];
export const FINAL_FILE_DAYS = 3;

// The author's today as "YYYY-MM-DD".
export function localDay(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
}

// A release date typed on the sheet counts only as a real day from 1900 on.
export function validReleaseDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ''));
  if (!m || Number(m[1]) < 1900) return false;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]);
}

function longDate(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  return new Date(y, m - 1, d).toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
}

// The "Pre-order" question: the release date, or null when cancelled.
export async function askReleaseDate({ doc, title }) {
  let problem = '';
  for (;;) {
    const body = makeEl(doc, 'div', 'pub-preorder');
    const input = makeEl(doc, 'input', 'ov-input');
    input.type = 'date';
    input.id = 'pub-preorder-date';
    const later = new Date();
    later.setDate(later.getDate() + 30);
    input.value = localDay(later);
    const label = makeEl(doc, 'label', 'pub-label', 'Release date');
    label.htmlFor = input.id;
    body.append(label, input);
    if (problem) {
      const error = makeEl(doc, 'p', 'pub-warning', problem);
      error.setAttribute('role', 'alert');
      body.append(error);
    }
    const dialog = openDialog({
      doc,
      title: 'Pre-order',
      text:
        'When does “' + (title || 'Untitled') + '” come out? Orvelle reminds you in the Library when the release is near; the final file is due at KDP ' +
        FINAL_FILE_DAYS + ' days before.',
      body,
      className: 'pub-preorder-dialog',
      buttons: [
        { label: 'Cancel', value: null, cancel: true },
        { label: 'Set Release Date', value: 'set', default: true, name: 'set' },
      ],
    });
    if ((await dialog.answer) !== 'set') return null;
    if (validReleaseDate(input.value)) return input.value;
    problem = 'Choose a date first.';
  }
}

export async function openPublishingSheet({ doc = globalThis.document, call, book, change, say, save }) {
  addStylesheet(doc, 'publish.css');
  const body = makeEl(doc, 'div', 'pub-sheet');
  const top = makeEl(doc, 'div', 'pub-sheet-top');
  const storePick = makeSelect(doc, PUB_STORES, book().pubStore || 'kdp', (v) => {
    change((b) => {
      if (v === 'kdp') delete b.pubStore;
      else b.pubStore = v;
    }, 'Publishing Store');
    draw();
  });
  storePick.id = 'pub-sheet-store';
  const storeLabel = makeEl(doc, 'label', 'pub-label', 'I’m publishing on');
  storeLabel.htmlFor = storePick.id;
  top.append(storeLabel, storePick);
  const sections = makeEl(doc, 'div', 'pub-sheet-sections');
  const fetchHolder = makeEl(doc, 'div', 'pub-fetch-holder');
  body.append(top, sections);
  let sheetText = '';

  async function setStatus(status) {
    const b = book();
    const title = (b.title || '').trim() || 'Untitled';
    let date = b.releaseDate || '';
    if (status === 'preorder') {
      date = await askReleaseDate({ doc, title });
      if (!date) return draw();  // cancelled: the status stays as it was
    }
    // The status and its date are the book's publishing record, not an
    // edit of the book: they are saved without an undo step.
    change((x) => {
      if (status === 'draft') delete x.pubStatus;
      else x.pubStatus = status;
      if (status === 'preorder') x.releaseDate = date;
    });
    say(
      status === 'preorder'
        ? '“' + title + '” is on pre-order for ' + longDate(date)
        : '“' + title + '” is marked ' + (PUB_STATUSES.find(([k]) => k === status) || ['', 'draft'])[1].toLowerCase(),
    );
    draw();
  }

  async function draw() {
    const { sheet, text } = await call('ov_publishing_sheet', { book: book() });
    sheetText = text;
    sections.replaceChildren();
    for (const section of sheet.sections) {
      const box = makeEl(doc, 'section', 'pub-sheet-section');
      box.append(makeEl(doc, 'h3', 'pub-section-title', section.title));
      if (section.hint) box.append(makeEl(doc, 'p', 'pub-hint', section.hint));
      const rows = makeEl(doc, 'dl', 'pub-sheet-rows');
      for (const row of section.rows) {
        const dt = makeEl(doc, 'dt', 'pub-sheet-label', row.label);
        const dd = makeEl(doc, 'dd', 'pub-sheet-value');
        dd.dataset.label = row.label;
        if (row.label === 'Status') {
          const pick = makeSelect(doc, PUB_STATUSES, book().pubStatus || 'draft', (v) => setStatus(v));
          pick.setAttribute('aria-label', 'Status');
          dd.append(pick);
        } else if (row.label === 'Release date' || row.label === 'Published on') {
          const input = makeEl(doc, 'input', 'ov-input');
          input.type = 'date';
          input.value = row.value;
          input.setAttribute('aria-label', row.label);
          input.addEventListener('change', () => {
            if (!validReleaseDate(input.value)) {
              say('Choose a date first.');
              return;
            }
            change((b) => (b.releaseDate = input.value));
            draw();
          });
          dd.append(input);
        } else if (row.html && row.value) {
          const shown = makeEl(doc, 'div', 'pub-sheet-description');
          // The stored description is the engine's KDP subset.
          shown.innerHTML = row.value;
          dd.append(shown);
        } else {
          dd.append(makeEl(doc, 'span', row.value ? '' : 'pub-empty', row.value || 'empty'));
        }
        if (row.note) dd.append(makeEl(doc, 'span', 'pub-sheet-note' + (row.over ? ' over' : ''), row.note));
        if (row.copy != null) {
          const copy = makeButton(doc, 'Copy', 'ov-button pub-copy', () =>
            copyText(row.text || row.copy, row.html ? row.copy : null, say, row.label + ' copied. Paste it into ' + shortStore(sheet) + '.'),
          );
          copy.setAttribute('aria-label', 'Copy ' + row.label);
          dd.append(copy);
        }
        rows.append(dt, dd);
      }
      box.append(rows);
      sections.append(box);
      // The Amazon fetch box comes second, after the status, as on KDP's own
      // order of work: fill the book from the live listing, then copy.
      if (box === sections.firstChild) sections.append(fetchHolder);
    }
  }

  const shortStore = (sheet) => (sheet.store === 'kdp' ? 'KDP' : sheet.storeName);
  const state = await call('ov_listing_state', { book: book() });
  mountAmazonFetch(fetchHolder, { doc, call, book, change, say, state, redraw: () => draw() });
  await draw();

  const dialog = openDialog({
    doc,
    title: 'Publishing Details',
    text: 'Everything the store’s forms ask for, in their order. Copy each answer and paste it into the store’s page.',
    body,
    className: 'pub-sheet-dialog',
    buttons: [
      { label: 'Copy Everything as a List', value: 'copy', name: 'copy-all' },
      { label: 'Save as File…', value: 'save', name: 'save' },
      { label: 'Done', value: null, cancel: true, default: true },
    ],
  });
  const answer = await dialog.answer;
  if (answer === 'copy') await copyText(sheetText, null, say, 'Publishing details copied as a list.');
  if (answer === 'save' && save) {
    const b = book();
    const name = ((b.title || '').trim() || 'Untitled').replace(/[\\/:*?"<>|]+/g, '-') + ' publishing details.txt';
    await save(name, sheetText);
  }
}
