// File › Import… in the library window: the author picks files, each is read
// through the host only when its turn comes, the engine turns it into books,
// the page asks about books already in the library, and one report says what
// came in and what did not. A failure of one file never stops the others, and
// a book is only stored once the duplicate question is answered.
//
// importIntoLibrary(files, env) holds the rules and runs under node with a
// fake bridge; startImport(host, ui) is the library window's button.

import { pageLocale } from '../workspace/locale.js';

export const DUPLICATE_TITLE = 'Already in Your Library';
export const REPLACE_NOTE =
  'Replacing keeps the book’s series, author and history, and saves the Library’s text in Version History first.';
const SAME_TIME_MS = 60000;
export const MARK_NEW_MS = 2600;
const REOPEN_EVERY_MS = 300;
const REOPEN_TRIES = 50;

const q = (text) => '“' + text + '”';

export function extensionOf(name) {
  const base = String(name).split('/').pop();
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
}

// Bytes as base-64 text, in slices so a large file never meets the
// argument limit of String.fromCharCode.
export function toBase64(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(ArrayBuffer.isView(bytes) ? bytes.buffer : bytes);
  let text = '';
  for (let i = 0; i < view.length; i += 0x8000) text += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
  return btoa(text);
}

// A header can only carry visible ASCII: a file named "Café.docx" travels
// in a JSON body as base-64 instead, or the request would never leave.
const HEADER_SAFE = /^[\x20-\x7e]+$/;

// `command` with the file's bytes and name, in the form the engine reads.
export function sendFile(env, command, name, bytes, args = {}) {
  if (HEADER_SAFE.test(name) && !Object.keys(args).length) return env.callBody(command, bytes, { 'x-name': name });
  return env.call(command, { ...args, name, data: toBase64(bytes) });
}

function countWith(n, noun, locale) {
  return `${new Intl.NumberFormat(locale).format(n)} ${noun}${n === 1 ? '' : 's'}`;
}

function whenText(at, locale) {
  if (!at) return 'at an unknown time';
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(at));
  } catch {
    return new Date(at).toISOString();
  }
}

// The question for a book that matches one in the library. incoming and
// library are { words, savedAt }; `importing` names the first choice.
export function duplicateQuestion({ title, incoming, library, importing = true, locale }) {
  const words = (n) => (typeof n === 'number' ? countWith(n, 'word', locale) : 'an unknown number of words');
  const a = incoming.savedAt || 0;
  const b = library.savedAt || 0;
  const newer =
    Math.abs(a - b) <= SAME_TIME_MS
      ? 'the same time as the Library’s copy'
      : a > b
        ? 'newer than the Library’s copy'
        : 'older than the Library’s copy';
  const text = [
    `${q(title || 'Untitled')} is already in your Library.`,
    `This file: ${words(incoming.words)}, last edited ${whenText(a, locale)} (${newer}).`,
    `The Library’s copy: ${words(library.words)}, last edited ${whenText(b, locale)}.`,
    REPLACE_NOTE,
  ].join('\n');
  return {
    title: DUPLICATE_TITLE,
    text,
    buttons: [
      { label: importing ? 'Keep the one in the Library' : 'Open the one in the Library', value: 'keep' },
      { label: 'Replace it with this file', value: 'replace' },
      { label: 'Keep both', value: 'both' },
    ],
  };
}

export function emptyBatch() {
  return { done: [], ids: [], failed: [], reasons: [], notes: [], summaries: [], backup: false };
}

const errorText = (error) => String((error && error.message) || error || '');

// env = { call, callBody, ask(question) → 'keep' | 'replace' | 'both' | null,
//   progress(text), profile() → {id, name} or null, locale,
//   openWindowOf(id) → label or null, post(kind, fields) (window bus),
//   reopen(id) }
// files = [{ name, read() → bytes }]. Answers { batch, summary, replaced }.
export async function importIntoLibrary(files, env, opening = false) {
  const batch = emptyBatch();
  const replaced = [];
  for (let k = 0; k < files.length; k++) {
    const { name } = files[k];
    if (files.length > 1 && env.progress) env.progress(`Importing ${k + 1} of ${files.length}: ${name}…`);
    const before = batch.done.length;
    const failedBefore = batch.failed.length;
    try {
      const bytes = await files[k].read();
      await importFile(name, bytes, batch, env, replaced);
    } catch (error) {
      batch.reasons.push(errorText(error));
    }
    if (batch.done.length === before && batch.failed.length === failedBefore) batch.failed.push(name);
  }
  if (env.progress) env.progress('');
  const summary = await env.call('ov_import_summary', { batch, asked: files.length, opening });
  return { batch, summary, replaced };
}

// One file: a book file, a library backup, or anything the engine reads.
async function importFile(name, bytes, batch, env, replaced) {
  const ext = extensionOf(name);
  if (ext === 'orvelle') {
    let book;
    try {
      // Opening a book file installs the fonts it carries.
      const opened = await env.callBody('ov_open_book_file', bytes, {});
      book = await env.call('ov_migrate', { book: opened.book });
    } catch {
      batch.reasons.push(name + ' couldn’t be read.');
      batch.failed.push(name);
      return;
    }
    await guessEdition(book, name, env);
    await bring(book, name, batch, env, replaced);
    return;
  }
  if (ext === 'zip' || ext === 'scriv') {
    let backup = null;
    try {
      backup = await env.callBody('ov_read_library_backup', bytes, {});
    } catch {
      // Not a library backup: the engine says what else it is.
    }
    if (backup) {
      batch.backup = true;
      if (Array.isArray(backup.profiles) && backup.profiles.length)
        await env.call('ov_store_add_profiles', { profiles: backup.profiles });
      for (const reason of backup.failed || []) batch.reasons.push(reason);
      for (const entry of backup.books || []) {
        try {
          if (entry.userFonts && Object.keys(entry.userFonts).length)
            await env.call('ov_install_backup_fonts', { userFonts: entry.userFonts });
          await guessEdition(entry.book, entry.name, env);
          await bring(entry.book, entry.name, batch, env, replaced);
        } catch (error) {
          batch.reasons.push(errorText(error));
        }
      }
      return;
    }
  }
  const reply = await sendFile(env, 'ov_import_file', name, bytes);
  const found = reply.batch || {};
  for (const key of ['failed', 'reasons', 'notes', 'summaries']) for (const v of found[key] || []) batch[key].push(v);
  if (found.backup) batch.backup = true;
  for (const made of reply.books || []) {
    const book = made.book;
    const profile = env.profile ? env.profile() : null;
    if (profile && profile.id && !book.profileId) {
      book.profileId = profile.id;
      if (!book.author && profile.name) book.author = profile.name;
    }
    await bring(book, name, batch, env, replaced);
  }
}

async function guessEdition(book, name, env) {
  if (book.editionLabel) return;
  const label = await env.call('ov_guess_edition_label', { fileName: name, subtitle: book.subtitle || '' });
  if (label) book.editionLabel = label;
}

async function wordsOf(book, env) {
  try {
    const rows = await env.call('ov_element_list', { book });
    return rows.reduce((sum, row) => sum + (row.words || 0), 0);
  } catch {
    return null;
  }
}

// The duplicate question, then the book into the library.
async function bring(book, fileName, batch, env, replaced) {
  const twin = await env.call('ov_find_duplicate', { book });
  let duplicates = 'keep';
  if (twin) {
    const question = duplicateQuestion({
      title: twin.title || book.title,
      incoming: { words: await wordsOf(book, env), savedAt: book.savedAt || Date.now() },
      library: { words: twin.words, savedAt: twin.savedAt },
      importing: true,
      locale: env.locale,
    });
    const choice = await env.ask(question);
    if (choice !== 'replace' && choice !== 'both') return;
    duplicates = choice;
    if (choice === 'replace') {
      // The window showing the library's copy closes without saving it
      // back over the new one, and opens again afterwards.
      const open = env.openWindowOf ? env.openWindowOf(twin.id) : null;
      if (open && env.post) env.post('replacing', { ids: [twin.id] });
      if (open) replaced.push({ id: twin.id, at: Date.now() });
    }
  }
  const outcome = await env.call('ov_import_book', { book, fileName, duplicates });
  if (!outcome || outcome.kind === 'kept') return;
  batch.done.push(outcome.title || book.title || 'Untitled');
  batch.ids.push(outcome.id);
}

// A book replaced while another window showed it opens again once that
// window is gone and the library holds the new copy.
export async function reopenReplaced(items, env) {
  const wait = env.wait || ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  const entryOf = async (id) => ((await env.index()) || []).find((e) => e.id === id);
  for (const item of items) {
    let opened = false;
    for (let i = 0; i < REOPEN_TRIES && !opened; i++) {
      const entry = await entryOf(item.id);
      if (!entry) break;
      if ((entry.savedAt || 0) >= item.at && !env.openWindowOf(item.id)) {
        await env.reopen(item.id);
        opened = true;
      } else await wait(REOPEN_EVERY_MS);
    }
    // After the last try it opens anyway, as long as the library still has it.
    if (!opened && (await entryOf(item.id))) await env.reopen(item.id);
  }
}

// ---- In the library window ----

function el(doc, tag, cls, text) {
  const n = doc.createElement(tag);
  if (cls) n.className = cls;
  if (text != null) n.textContent = text;
  return n;
}

// A modal box with a title, text and buttons; resolves with the value of
// the button pressed, or null when closed.
export function askInDialog(doc, { title, text, lines = [], buttons }) {
  return new Promise((resolve) => {
    const box = el(doc, 'dialog', 'import-dialog');
    box.append(el(doc, 'h2', '', title));
    for (const para of String(text || '').split('\n').filter(Boolean)) box.append(el(doc, 'p', '', para));
    if (lines.length) {
      const list = el(doc, 'div', 'import-lines');
      for (const line of lines) list.append(el(doc, 'p', '', line));
      box.append(list);
    }
    const row = el(doc, 'div', 'dialog-buttons');
    let answer = null;
    for (const b of buttons) {
      const button = el(doc, 'button', '', b.label);
      button.type = 'button';
      button.addEventListener('click', () => {
        answer = b.value;
        box.close();
      });
      row.append(button);
    }
    box.append(row);
    box.addEventListener('close', () => {
      box.remove();
      resolve(answer);
    });
    doc.body.append(box);
    box.showModal();
  });
}

// The new books' tiles are marked for a moment, the first scrolled to.
export function markNewTiles(root, ids, ms = MARK_NEW_MS) {
  const tiles = ids.map((id) => root.querySelector(`.tile[data-id="${CSS.escape(id)}"]`)).filter(Boolean);
  for (const t of tiles) t.classList.add('just-imported');
  if (tiles[0] && tiles[0].scrollIntoView) tiles[0].scrollIntoView({ block: 'nearest' });
  setTimeout(() => tiles.forEach((t) => t.classList.remove('just-imported')), ms);
}

// What a window gives the import: the bridge, the window bus, and its own
// message line and dialogs. ui = { doc, say(text), profile() }.
function windowEnv(host, ui) {
  const registry = (host.bus && host.bus.registry) || new Map();
  const openWindowOf = (id) => {
    for (const [label, shown] of registry) if (label !== 'main' && shown && shown.id === id) return label;
    return null;
  };
  return {
    call: host.call,
    callBody: host.callBody,
    locale: pageLocale(),
    profile: ui.profile,
    progress: (text) => ui.say(text),
    ask: (question) => askInDialog(ui.doc, question),
    openWindowOf,
    post: (kind, fields) => host.bus && host.bus.post(kind, fields),
  };
}

const filesOf = (host, paths) =>
  paths.map((path) => ({ name: String(path).split('/').pop(), read: () => host.call('ov_read', { path }) }));

// The report, then the windows of replaced books open again.
async function finish(host, ui, env, { summary, replaced }) {
  if (summary.kind === 'message') ui.say(summary.text);
  else if (summary.kind === 'box')
    await askInDialog(ui.doc, { title: summary.title, text: summary.text, lines: summary.lines, buttons: [{ label: 'OK', value: 'ok' }] });
  if (replaced.length)
    reopenReplaced(replaced, {
      index: () => host.call('ov_store_index', {}),
      openWindowOf: env.openWindowOf,
      reopen: (id) => host.openBookWindow(id),
    }).catch(() => {});
}

// One import at a time per window: a second pick while the first runs
// would ask duplicate questions on top of each other.
let running = false;
async function once(ui, run) {
  if (running) return;
  running = true;
  try {
    await run();
  } catch (error) {
    ui.say(errorText(error));
  } finally {
    running = false;
  }
}

// File › Import…. host = the library window's host; ui = { doc, say(text),
// reload() → Promise, root (the library's element), profile() }.
export async function startImport(host, ui) {
  if (running) return;
  let picked;
  try {
    picked = await host.call('ov_pick_open', {});
  } catch (error) {
    ui.say(errorText(error));
    return;
  }
  if (!Array.isArray(picked) || !picked.length) return;
  await once(ui, async () => {
    const env = windowEnv(host, ui);
    const result = await importIntoLibrary(filesOf(host, picked), env);
    if (result.batch.ids.length) {
      await ui.reload();
      markNewTiles(ui.root, result.batch.ids);
    }
    await finish(host, ui, env, result);
  });
}

// File › Open of files that are not book files: they come in through the
// same batch, and a single new book opens in its own window.
export async function openOtherFiles(host, paths, ui) {
  await once(ui, async () => {
    const env = windowEnv(host, ui);
    const result = await importIntoLibrary(filesOf(host, paths), env, paths.length === 1);
    if (result.batch.ids.length === 1) await host.openBookWindow(result.batch.ids[0], { imported: true });
    await finish(host, ui, env, result);
  });
}

// ---- Importing a whole folder ----

// Kinds whose words are not counted before importing (packages, ebooks and
// book files), and the size beyond which no file is read for its count.
const UNCOUNTED = ['vellum', 'scriv', 'zip', 'orvelle', 'epub'];
const COUNT_LIMIT = 20000000;

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// The confirmation for a folder's proposal (rows from ov_sort_folder).
export function folderQuestion(folder, rows, other, locale) {
  const books = rows.filter((r) => r.ticked);
  const left = rows.filter((r) => !r.ticked);
  const line = (r) => {
    const parts = [String(r.rel).split('/').join(' ▸ ')];
    if (typeof r.words === 'number') parts.push(countWith(r.words, 'word', locale));
    if (r.reason) parts.push(r.reason);
    return parts.join(' · ');
  };
  return {
    title: folder === null ? 'Import Dropped Files' : `Import from ${q(folder)}`,
    text:
      `Orvelle found ${plural(books.length, 'book')}` +
      (left.length ? ` and ${plural(left.length, 'other file')} it left unticked: notes, short files and second copies stay out of your Library` : '') +
      '. Tick anything that should come in, or untick what shouldn’t.',
    books: books.map((r) => ({ rel: r.rel, line: line(r) })),
    notTicked: left.map((r) => ({ rel: r.rel, line: line(r) })),
    skipped: other ? `${other} (pictures, PDFs, Scrivener projects and the like) ${other === 1 ? 'was' : 'were'} skipped.` : '',
  };
}

export const importButtonLabel = (n) => (n ? `Import ${n}` : 'Import');

// The proposal as a box of ticks; resolves with the ticked paths, or null.
function askFolder(doc, question) {
  return new Promise((resolve) => {
    const box = el(doc, 'dialog', 'import-dialog folder-import');
    box.append(el(doc, 'h2', '', question.title), el(doc, 'p', '', question.text));
    const ticks = [];
    const go = el(doc, 'button', 'import-go');
    go.type = 'button';
    const count = () => {
      const n = ticks.filter((t) => t.box.checked).length;
      go.textContent = importButtonLabel(n);
      go.disabled = n === 0;
    };
    for (const [heading, list, on] of [
      ['Books', question.books, true],
      ['Not ticked', question.notTicked, false],
    ]) {
      if (!list.length) continue;
      box.append(el(doc, 'h3', '', heading));
      for (const item of list) {
        const label = el(doc, 'label', 'import-row');
        const tick = el(doc, 'input');
        tick.type = 'checkbox';
        tick.checked = on;
        tick.addEventListener('change', count);
        label.append(tick, ' ', item.line);
        ticks.push({ rel: item.rel, box: tick });
        box.append(label);
      }
    }
    if (question.skipped) box.append(el(doc, 'p', 'import-skipped', question.skipped));
    let answer = null;
    const cancel = el(doc, 'button', '', 'Cancel');
    cancel.type = 'button';
    cancel.addEventListener('click', () => box.close());
    go.addEventListener('click', () => {
      answer = ticks.filter((t) => t.box.checked).map((t) => t.rel);
      box.close();
    });
    const row = el(doc, 'div', 'dialog-buttons');
    row.append(cancel, go);
    box.append(row);
    count();
    box.addEventListener('close', () => {
      box.remove();
      resolve(answer);
    });
    doc.body.append(box);
    box.showModal();
  });
}

// The files of a folder scan as ov_sort_folder reads them: each readable
// file's bytes (when its words are counted), or marked unreadable.
export async function folderFiles(call, files) {
  const out = [];
  for (const f of files) {
    const row = { rel: f.rel, data: '', readable: true };
    if (!UNCOUNTED.includes(extensionOf(f.rel)) && !(f.size > COUNT_LIMIT)) {
      try {
        row.data = toBase64(await call('ov_read', { path: f.path }));
      } catch {
        row.readable = false;
      }
    }
    out.push(row);
  }
  return out;
}

// Import ▸ Import Folder…: the host scans the folder the author picks, the
// engine proposes which files are books, the author confirms, and the
// ticked files go through the batch.
export async function importFolder(host, ui) {
  if (running) return;
  let scan;
  try {
    scan = await host.call('ov_pick_folder', {});
  } catch (error) {
    ui.say(errorText(error));
    return;
  }
  if (!scan) return;
  await once(ui, async () => {
    const files = Array.isArray(scan.files) ? scan.files : [];
    if (!files.length) {
      ui.say(`No book files were found in ${q(scan.name)}.`);
      return;
    }
    ui.say(`Looking through ${plural(files.length, 'file')}…`);
    const index = (await host.call('ov_store_index', {})) || [];
    const rows = await host.call('ov_sort_folder', {
      files: await folderFiles(host.call, files),
      library: index.map((b) => ({ title: b.title || '', language: b.language || '', editionLabel: b.editionLabel || '' })),
    });
    ui.say('');
    const chosen = await askFolder(ui.doc, folderQuestion(scan.name, rows, scan.other || 0, pageLocale()));
    if (!chosen || !chosen.length) return;
    const byRel = new Map(files.map((f) => [f.rel, f.path]));
    const env = windowEnv(host, ui);
    const result = await importIntoLibrary(filesOf(host, chosen.map((rel) => byRel.get(rel)).filter(Boolean)), env);
    if (result.batch.ids.length) {
      await ui.reload();
      markNewTiles(ui.root, result.batch.ids);
    }
    await finish(host, ui, env, result);
  });
}
