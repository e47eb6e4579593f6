// File › Book Properties (Title Info)…: the book's title information and its
// ebook cover in one box. The box edits a copy; Save puts every change into
// the book as one undo step, Cancel leaves the book as it was. A new book
// opens it first, so it gets its title, author and cover at once.
//
// openTitleInfo(env): env = {
//   doc, book(),
//   edit(fn, undoName)   change the open book as one undo step and save it
//   call(name, args)     host commands: ov_pick_open, ov_read
//   first                the book was just made: its box says so
//   tab                  'info' (default) or 'cover'
// } → Promise<boolean> (whether anything changed)

import { openDialog } from '../workspace/dialog.js';
import { languageName } from '../library/library_view.js';

export const LANGUAGES = ['en', 'sv', 'da', 'no', 'fi', 'de', 'nl', 'fr', 'es', 'it', 'pt', 'pl'];
export const EDITION_LABEL_MAX = 30;
const PICTURE_TYPES = [
  { mime: 'image/jpeg', test: (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  { mime: 'image/png', test: (b) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47 },
  { mime: 'image/gif', test: (b) => b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 },
  { mime: 'image/webp', test: (b) => b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 && b[8] === 0x57 && b[9] === 0x45 },
];

// The fields of the box: [key, label, options]; `key` is a book field, or
// 'description' for the store listing's description.
export const FIELDS = [
  ['title', 'Title', { size: 'wide' }],
  ['editionLabel', 'Edition label', { size: 'third', max: EDITION_LABEL_MAX, placeholder: 'e.g. Large Print' }],
  ['subtitle', 'Subtitle', {}],
  ['author', 'Author', { size: 'wide' }],
  ['language', 'Language', { size: 'third' }],
  ['seriesName', 'Series', { size: 'wide' }],
  ['seriesNumber', 'Number in series', { size: 'third', placeholder: 'e.g. 2' }],
  ['isbn', 'ISBN', { size: 'half', placeholder: 'This edition’s ISBN' }],
  ['publisher', 'Publisher', { size: 'half' }],
  ['description', 'Description', { lines: 5, hint: 'The text readers see on the store page.' }],
];

// The listing's description is restricted HTML; the box shows it as text
// with its paragraphs and line breaks, and only a changed text is written
// back (as paragraphs), so formatting made elsewhere stays when untouched.
export function descriptionText(html) {
  return String(html || '')
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/p>\s*<p[^>]*>/gi, '\n\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .trim();
}

export function descriptionHtml(text) {
  const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return String(text || '')
    .trim()
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => '<p>' + escape(p).replace(/\n/g, '<br>') + '</p>')
    .join('');
}

// The values the box starts from.
export function titleInfoValues(book) {
  const values = {};
  for (const [key] of FIELDS) {
    if (key === 'description') values.description = descriptionText(book.listing && book.listing.description);
    else if (key === 'language') values.language = book.language || 'en';
    else values[key] = book[key] == null ? '' : String(book[key]);
  }
  values.cover = book.cover || '';
  values.coverAlt = book.coverAlt || '';
  return values;
}

// Puts the values that differ from the book's into it. Empty fields are
// removed (an absent field reads as empty), the title is kept even when
// empty. Answers whether anything changed.
export function applyTitleInfo(book, before, values) {
  let changed = false;
  const set = (key, value) => {
    if (value === '' && key !== 'title') {
      if (key in book) {
        delete book[key];
        changed = true;
      }
      return;
    }
    if (book[key] !== value) {
      book[key] = value;
      changed = true;
    }
  };
  for (const [key] of FIELDS) {
    const value = String(values[key] ?? '').trim();
    if (value === String(before[key] ?? '').trim()) continue;
    if (key === 'description') {
      const html = descriptionHtml(value);
      const listing = book.listing && typeof book.listing === 'object' ? book.listing : {};
      if (html) listing.description = html;
      else delete listing.description;
      book.listing = listing;
      changed = true;
    } else if (key === 'editionLabel') set(key, value.slice(0, EDITION_LABEL_MAX));
    else set(key, value);
  }
  if (values.cover !== before.cover) set('cover', values.cover || '');
  if (values.coverAlt.trim() !== before.coverAlt.trim()) set('coverAlt', values.coverAlt.trim());
  return changed;
}

// A picture file's bytes as a data address, or an error in the author's
// words when the file is no picture a cover can be.
export function coverAddress(bytes, name = '') {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
  const type = PICTURE_TYPES.find((t) => b.length > 12 && t.test(b));
  if (!type) throw new Error(`${name || 'That file'} isn’t a picture Orvelle can use as a cover. Choose a JPEG or PNG file.`);
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < b.length; i += CHUNK) binary += String.fromCharCode.apply(null, b.subarray(i, i + CHUNK));
  return `data:${type.mime};base64,${btoa(binary)}`;
}

let serial = 0;

export async function openTitleInfo(env) {
  const doc = env.doc;
  const book = env.book();
  const before = titleInfoValues(book);
  const values = { ...before };
  const id = 'ti' + ++serial;
  const el = (tag, cls, text) => {
    const n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (text != null) n.textContent = text;
    return n;
  };

  const body = el('div', 'ti');
  const tabs = el('div', 'ti-tabs');
  tabs.setAttribute('role', 'tablist');
  const panes = {};
  const tabButtons = {};
  for (const [name, label] of [
    ['info', 'Title Info'],
    ['cover', 'Ebook Cover'],
  ]) {
    const b = el('button', '', label);
    b.type = 'button';
    b.id = `${id}-tab-${name}`;
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-controls', `${id}-pane-${name}`);
    b.dataset.tab = name;
    b.addEventListener('click', () => showTab(name));
    tabButtons[name] = b;
    tabs.append(b);
    const pane = el('div', 'ti-pane ti-pane-' + name);
    pane.id = `${id}-pane-${name}`;
    pane.setAttribute('role', 'tabpanel');
    pane.setAttribute('aria-labelledby', b.id);
    panes[name] = pane;
  }
  // Left and Right move between the tabs, as in any tab list.
  tabs.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = current === 'info' ? 'cover' : 'info';
    showTab(next);
    tabButtons[next].focus();
  });
  let current = 'info';
  function showTab(name) {
    current = name;
    for (const key of Object.keys(panes)) {
      const on = key === name;
      panes[key].hidden = !on;
      tabButtons[key].setAttribute('aria-selected', String(on));
      tabButtons[key].tabIndex = on ? 0 : -1;
    }
  }

  // Title Info.
  const grid = el('div', 'ti-grid');
  const inputs = {};
  for (const [key, label, opts] of FIELDS) {
    const field = el('label', 'ov-field' + (opts.size ? ' ' + opts.size : ''));
    field.append(el('span', '', label));
    let input;
    if (key === 'language') {
      input = el('select');
      const codes = LANGUAGES.includes(values.language) ? LANGUAGES : [...LANGUAGES, values.language];
      for (const code of codes) {
        const o = el('option', '', languageName(code));
        o.value = code;
        input.append(o);
      }
    } else if (opts.lines) {
      input = el('textarea');
      input.rows = opts.lines;
    } else {
      input = el('input');
      input.type = 'text';
    }
    input.name = key;
    if (opts.max) input.maxLength = opts.max;
    if (opts.placeholder) input.placeholder = opts.placeholder;
    input.value = values[key];
    input.addEventListener('input', () => (values[key] = input.value));
    input.addEventListener('change', () => (values[key] = input.value));
    field.append(input);
    if (opts.hint) field.append(el('small', 'ti-cover-note', opts.hint));
    inputs[key] = input;
    grid.append(field);
  }
  // A new book's placeholder title is there to be typed over.
  if (env.first && /^untitled$/i.test(values.title.trim())) {
    inputs.title.value = '';
    inputs.title.placeholder = 'Untitled';
    values.title = '';
  }
  panes.info.append(grid);

  // Ebook Cover.
  const frame = el('div', 'ti-cover-frame');
  const error = el('p', 'ti-error');
  error.setAttribute('role', 'alert');
  const alt = el('label', 'ov-field');
  alt.append(el('span', '', 'Cover description'));
  const altInput = el('input');
  altInput.type = 'text';
  altInput.name = 'coverAlt';
  altInput.placeholder = 'Leave empty to use the title';
  altInput.value = values.coverAlt;
  altInput.addEventListener('input', () => (values.coverAlt = altInput.value));
  alt.append(altInput, el('small', 'ti-cover-note', 'Read aloud by screen readers in place of the picture.'));
  const choose = el('button', 'ov-button', values.cover ? 'Change Picture…' : 'Choose Picture…');
  choose.type = 'button';
  const remove = el('button', 'ov-button', 'Remove Cover');
  remove.type = 'button';
  const coverButtons = el('div', 'ti-cover-buttons');
  coverButtons.append(choose, remove);
  const side = el('div', 'ti-cover-side');
  side.append(
    el('p', 'ti-cover-note', 'The front cover of your ebooks: a JPEG or PNG, ideally 1600 × 2560 pixels.'),
    coverButtons,
    error,
    alt,
  );
  const coverRow = el('div', 'ti-cover');
  coverRow.append(frame, side);
  panes.cover.append(coverRow);

  function drawCover() {
    if (values.cover) {
      const img = el('img', 'ti-cover-picture');
      img.src = values.cover;
      img.alt = values.coverAlt.trim() || 'Cover of ' + (values.title.trim() || 'this book');
      frame.replaceChildren(img);
    } else frame.replaceChildren(el('div', 'ti-cover-picture ti-cover-empty', 'No cover yet'));
    remove.disabled = !values.cover;
    choose.textContent = values.cover ? 'Change Picture…' : 'Choose Picture…';
  }
  choose.addEventListener('click', async () => {
    error.textContent = '';
    let paths;
    try {
      paths = await env.call('ov_pick_open', {});
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    const path = Array.isArray(paths) ? paths[0] : null;
    if (!path) return;
    const name = String(path).split('/').pop();
    try {
      values.cover = coverAddress(await env.call('ov_read', { path }), name);
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    drawCover();
  });
  remove.addEventListener('click', () => {
    values.cover = '';
    drawCover();
    choose.focus();
  });
  drawCover();

  body.append(tabs, panes.info, panes.cover);
  showTab(env.tab === 'cover' ? 'cover' : 'info');

  const dialog = openDialog({
    doc,
    title: env.first ? 'Your New Book' : 'Title Info',
    text: env.first ? 'Give it a title and an author now. To change them later, choose File › Book Properties (Title Info)…' : null,
    body,
    className: 'title-info',
    buttons: [
      { label: 'Cancel', value: false, cancel: true },
      { label: 'Save', value: true, default: true },
    ],
  });
  // The first field is the one an author wants: the title.
  (env.tab === 'cover' ? choose : inputs.title).focus();
  if (!(await dialog.answer)) return false;
  let changed = false;
  env.edit((b) => {
    changed = applyTitleInfo(b, before, values);
  }, 'Title Info');
  return changed;
}
