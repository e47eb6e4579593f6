// Generating several books at once from the library: each book's ebooks for
// its own stores (and its print PDF or Word file when asked), one row per
// file with its progress, each file saved on its own or all of them as one
// .zip with a folder per book and store. A book that fails has its own rows
// and the others are still built.
//
// generateLibraryBooks(ids, env): env = {
//   call(name, args), callBody(name, bytes, headers)   the bridge
//   doc, storage, say(text)
//   entries()            the library index entries (with titles)
//   shownElsewhere(id)   whether a book window shows the book
//   table()              the platform table (a promise)
//   today?()             the local date, YYYY-MM-DD
//   wait?(ms)            a pause (tests make it instant)
// }
// Answers a promise that settles once every file had its turn (or at once
// when nothing is generated).

import { openDialog, askDialog } from '../workspace/dialog.js';
import { makeButton, makeEl } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { readSavedStyles } from '../book/book_style.js';
import { base64Bytes, bytesBase64, localDate, readGenPrefs, warningsOf } from '../ebook/generate_dialog.js';
import { countOf, editionText } from './library_view.js';

export const CHOICES = [
  ['both', 'Ebooks and paperback PDFs'],
  ['ebooks', 'Ebooks only'],
  ['own', 'As each book is set up in its own Generate window'],
];
const UNREADABLE = 'This book couldn’t be read from the Library.';

// "That book is open in its own window…" when every chosen book is shown
// in a book window.
export function allOpenText(n) {
  return n === 1
    ? 'That book is open in its own window. Generate from there, or close it first.'
    : 'Those books are open in their own windows. Generate from there, or close them first.';
}

export function generateQuestion(n, leftOut) {
  let text = `Generate ${countOf(n, 'book')}. The ebooks are made for each book’s own stores, after its Also By, author pages and reused elements are brought up to date.`;
  if (leftOut.length)
    text += ` Left out, because ${leftOut.length === 1 ? 'it is' : 'they are'} open in another window: ${leftOut.map((t) => `“${t}”`).join(', ')}.`;
  return text;
}

// The name each book's files and folder go by: its title, with the edition
// when two books share a title, and " 2", " 3"… when a name is taken.
export function generationNames(books) {
  const norm = (s) => String(s || '').trim().toLowerCase();
  const titles = new Map();
  for (const b of books) titles.set(norm(b.title), (titles.get(norm(b.title)) || 0) + 1);
  const used = new Set();
  return books.map((b) => {
    const title = String(b.title || '').trim() || 'Untitled';
    let name = titles.get(norm(b.title)) > 1 ? `${title} (${editionText(b)})` : title;
    if (used.has(name.toLowerCase())) {
      let n = 2;
      while (used.has(`${name} ${n}`.toLowerCase())) n++;
      name = `${name} ${n}`;
    }
    used.add(name.toLowerCase());
    return name;
  });
}

export function failedBuildText(message) {
  const why = String(message || '').trim().replace(/\.$/, '') || 'unknown problem';
  return 'Couldn’t build this file: ' + why + '. Open the book and generate it on its own to see more.';
}

// The heading and hint once every file had its turn.
export function outcome(done, total, refreshed) {
  const heading = done && done === total ? 'Your files are ready' : done ? 'Some files are ready' : 'Nothing could be built';
  let hint = done ? 'Save each file, or save them all as one .zip with a folder for each book and store.' : 'See the messages below.';
  if (refreshed) hint += ` Brought the back matter up to date in ${countOf(refreshed, 'book')}.`;
  return { heading, hint };
}

export async function generateLibraryBooks(ids, env) {
  const { call, doc } = env;
  const wait = env.wait || ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  const entries = env.entries();
  const entryOf = (id) => entries.find((b) => b.id === id) || { id, title: '' };
  const leftOut = ids.filter((id) => env.shownElsewhere(id));
  const wanted = ids.filter((id) => !leftOut.includes(id));
  if (!wanted.length) {
    env.say(allOpenText(leftOut.length));
    return;
  }
  const choice = await askDialog({
    doc,
    title: 'Generate Books',
    text: generateQuestion(wanted.length, leftOut.map((id) => String(entryOf(id).title || '').trim() || 'Untitled')),
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      ...CHOICES.map(([value, label], i) => ({ label, value, default: i === 0 })),
    ],
  });
  if (!choice) return;

  addStylesheet(doc, 'library.css');
  const prefs = readGenPrefs(env.storage);
  const date = env.today ? env.today() : localDate();
  const stamp = prefs.appendDate ? '-' + date : '';
  let table;
  try {
    table = await env.table();
  } catch (error) {
    env.say(error.message || String(error));
    return;
  }
  let saved = [];
  try {
    saved = await readSavedStyles(call, env.storage);
  } catch {}
  const withSaved = (args) => (saved && saved.length ? { ...args, saved } : args);

  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const hint = el('p', 'lib-gen-hint', 'Building the files one book at a time. Print editions take longest.');
  const list = el('ol', 'lib-gen-files');
  const status = el('p', 'lib-gen-status');
  status.setAttribute('role', 'status');
  const actions = el('div', 'lib-gen-actions');
  const body = el('div', 'lib-gen');
  body.append(hint, list, status, actions);
  const dialog = openDialog({
    doc,
    title: 'Generating ' + countOf(wanted.length, 'book'),
    body,
    className: 'lib-generate',
    buttons: [{ label: 'Close', value: null, cancel: true, default: true }],
  });
  let closed = false;
  dialog.answer.then(() => (closed = true));
  const titleNode = dialog.box.querySelector('.ov-dialog-title');

  const books = [];
  for (const id of wanted) {
    let book = null;
    try {
      book = await call('ov_store_load_book', { id });
      if (book) book = await call('ov_ensure_defaults', { book });
    } catch {
      book = null;
    }
    books.push({ id, book, entry: entryOf(id) });
  }
  const names = generationNames(books.map((b) => (b.book ? { ...b.entry, ...b.book } : b.entry)));

  const rows = [];
  for (let i = 0; i < books.length; i++) {
    const { book } = books[i];
    const name = names[i];
    if (!book) {
      rows.push({ name, book, job: { label: 'Book', file: '' }, state: 'failed', error: UNREADABLE });
      continue;
    }
    const own = choice === 'own';
    const print = choice === 'both' || (own && (book.printEnabled === true || (await editionKind(call, book)) === 'print'));
    const word = own && book.docxEnabled === true;
    const known = Array.isArray(book.platforms) ? book.platforms.filter((k) => table.platforms[k]) : [...(table.defaults || [])];
    let jobs = [];
    try {
      jobs = await call('ov_gen_jobs', { platforms: known, print, word, title: name, cover: !!book.cover, prefs, date });
    } catch (error) {
      rows.push({ name, book, job: { label: 'Book', file: '' }, state: 'failed', error: error.message || String(error) });
      continue;
    }
    if (!jobs.length) {
      rows.push({ name, book, job: { label: 'Nothing to generate', file: '' }, state: 'failed', error: 'Choose its stores and formats in the book’s own Generate window first.' });
      continue;
    }
    for (const job of jobs) rows.push({ name, book, job, state: 'waiting', error: '', bytes: null, warnings: [] });
  }

  const MARKS = { waiting: '·', building: '', done: '✓', failed: '⚠' };
  function draw() {
    list.replaceChildren();
    for (const row of rows) {
      const li = el('li', 'lib-gen-file');
      li.dataset.state = row.state;
      const mark = el('span', 'lib-gen-mark', MARKS[row.state]);
      mark.setAttribute('aria-hidden', 'true');
      if (row.state === 'building') mark.classList.add('spinner');
      const words = el('div', 'lib-gen-words');
      words.append(el('span', 'lib-gen-label', row.name + ' · ' + row.job.label));
      if (row.job.file) words.append(el('small', 'lib-gen-name', row.job.file));
      if (row.state === 'failed') words.append(el('p', 'lib-gen-error', row.error));
      for (const w of row.warnings || []) words.append(el('p', 'lib-gen-warning', w));
      li.append(mark, words);
      if (row.state === 'done') li.append(makeButton(doc, 'Save', 'lib-gen-save', () => save(row.job.file, row.bytes)));
      list.append(li);
    }
  }
  draw();

  for (const row of rows) {
    if (closed) return;
    if (row.state !== 'waiting') continue;
    row.state = 'building';
    draw();
    await wait(30);
    try {
      row.bytes = await buildFile(row);
      row.state = 'done';
    } catch (error) {
      row.state = 'failed';
      row.error = failedBuildText(error && error.message);
    }
    draw();
  }

  const done = rows.filter((r) => r.state === 'done');
  const texts = outcome(done.length, rows.length, 0);
  titleNode.textContent = texts.heading;
  hint.textContent = texts.hint;
  if (done.length >= 2) actions.append(makeButton(doc, 'Save All as .zip', 'lib-gen-zip', () => saveZip(done)));

  async function buildFile(row) {
    const { job, book } = row;
    if (job.kind === 'epub') {
      const reply = await call('ov_build_epub', withSaved({ book, platform: job.platform, prefs }));
      // The first EPUB gives the book its identifier; its other files share it.
      if (reply.changes && typeof reply.changes === 'object') Object.assign(book, reply.changes);
      row.warnings = warningsOf(reply);
      return base64Bytes(reply.epub);
    }
    if (job.kind === 'print') {
      const reply = await call('ov_print_pdf', withSaved({ book, job: 'lib-' + Math.random().toString(36).slice(2) }));
      row.warnings = warningsOf(reply);
      return base64Bytes(reply.pdf);
    }
    if (job.kind === 'cover') return new Uint8Array(await call('ov_cover_jpeg', { cover: book.cover, platform: job.platform }));
    if (job.kind === 'docx') return new Uint8Array(await call('ov_build_docx', { book }));
    throw new Error('Orvelle doesn’t know how to build “' + job.label + '”');
  }

  async function save(name, bytes) {
    status.textContent = '';
    try {
      const path = await call('ov_pick_save', { name });
      if (!path) return;
      await env.callBody('ov_write', bytes, { 'x-path': encodeURIComponent(path), 'x-backup': 'none', 'x-expect': '' });
      status.textContent = 'Saved ' + String(path).split('/').pop();
    } catch (error) {
      status.textContent = error && error.message ? error.message : String(error);
    }
  }
  async function saveZip(ready) {
    let reply;
    try {
      reply = await call('ov_library_zip', {
        ...(stamp ? { date } : {}),
        files: ready.map((r) => ({ book: r.name, folder: r.job.folder || '', file: r.job.file, data: bytesBase64(r.bytes) })),
      });
    } catch (error) {
      status.textContent = error && error.message ? error.message : String(error);
      return;
    }
    await save(reply.name, base64Bytes(reply.zip));
  }
}

async function editionKind(call, book) {
  try {
    return await call('ov_edition_kind', { book });
  } catch {
    return 'ebook';
  }
}
