// The desktop save pipeline: a moment after each local save the open book is
// packed into its ".orvelle" file and written through the host, which refuses
// the write when the file changed since this window last saw it. A file
// changed by another computer is never overwritten: its copy is adopted and
// this window's copy goes into the version history.
//
// `env` carries what lies outside this module (see local_save.js for the
// common parts):
//   call(name, args)               JSON commands
//   callBody(name, bytes, headers) commands with a body (ov_write, ov_unpack_book)
//   local                          the window's local save (saveNow, cancel)
//   session, timers, now, storage, setState, showBook, notice, message
//   label                          this window's label
//   post(kind, data)               a window-bus message to the other windows
//   checkBackups()                 after a write that made a backup copy
//   noteNewFile(path)              after a book got its first file

import { isDownloadPath } from '../workspace/browser_files.js';
import { REASON_FILE_NEWER, checkFailedText, newerCopyNotice, writeFailedText } from './save_state.js';

export const FILE_DELAY = 2000;
export const CHECK_AFTER = 15000;
export const BACKUP_LIMIT_KEY = 'orvelle-backup-limit';
const CHANGED_ELSEWHERE = 'changed elsewhere';

const titleOf = (book) => (typeof book.title === 'string' ? book.title.trim() : '');
const needsTitle = (book) => {
  const title = titleOf(book);
  return !title || title.toLowerCase() === 'untitled';
};

export function createDesk(env) {
  const { call, callBody, timers, session } = env;
  let paths = {};
  let resolvePaths;
  const pathsLoaded = new Promise((resolve) => (resolvePaths = resolve));
  const dirty = new Map();
  let timer = null;
  let queue = Promise.resolve();
  let checking = Promise.resolve();
  let lastCheck = -Infinity;

  const isOpen = (book) => session.book && book && session.book.id === book.id;

  // The path table is read once per window; nothing is written before it is.
  function loadPaths(table) {
    paths = table && typeof table === 'object' ? { ...table } : {};
    resolvePaths();
  }
  async function reloadPaths() {
    try {
      loadPaths(await call('ov_store_get_meta', { key: 'deskPaths' }));
    } catch {}
  }
  async function setPath(id, path) {
    try {
      const table = await call('ov_store_set_desk_path', { id, path });
      if (table && typeof table === 'object') paths = { ...table };
    } catch {
      if (path) paths[id] = path;
      else delete paths[id];
    }
    env.post('paths', {});
  }
  const pathOf = (id) => (id && paths[id]) || '';

  async function knownStamp(id) {
    try {
      return await call('ov_store_known_stamp', { id });
    } catch {
      return null;
    }
  }
  async function noteStamp(id, stamp, savedAt) {
    if (!stamp) return;
    try {
      await call('ov_store_note_stamp', { id, stamp, savedAt: savedAt || 0 });
    } catch {}
  }

  function backupLimit() {
    const raw = env.storage.getItem(BACKUP_LIMIT_KEY);
    const n = raw === null || raw === '' ? 50 : Number(raw);
    return Number.isFinite(n) && n >= 0 ? String(n) : '50';
  }

  // Asks for the open book to be written to its file.
  function deskSchedule(now = false) {
    const book = session.book;
    if (!book) return;
    dirty.set(book.id, book);
    if (timer !== null) timers.clear(timer);
    timer = timers.set(() => {
      timer = null;
      deskFlush('auto');
    }, now ? 0 : FILE_DELAY);
  }

  // Writes every waiting book, one after another.
  function deskFlush(reason, label = '') {
    if (timer !== null) timers.clear(timer);
    timer = null;
    const books = [...dirty.values()];
    dirty.clear();
    for (const book of books) queue = queue.then(() => deskWrite(book, reason, label), () => deskWrite(book, reason, label));
    return queue;
  }

  function fail(book, text) {
    if (isOpen(book)) env.setState('failed', text);
    return { ok: false, error: text };
  }

  // Writes one book. `options.again` marks the one retry after a sync
  // service only touched the file; `options.path` starts a new file there
  // (Save As), with no stamp expected.
  async function deskWrite(book, reason = 'auto', label = '', options = {}) {
    await pathsLoaded;
    let path = options.path || pathOf(book.id);
    let isNew = Boolean(options.path);
    if (!path) {
      if (reason === 'none' || book.fileGone || needsTitle(book)) return { ok: false, skipped: true };
      try {
        path = await call('ov_new_path', { title: (typeof book.fileName === 'string' && book.fileName.trim()) || titleOf(book) });
      } catch (error) {
        return fail(book, writeFailedText(book, error.message));
      }
      await setPath(book.id, path);
      isNew = true;
    }
    if (!isNew && reason !== 'save') {
      let exists = true;
      try {
        exists = await call('ov_exists', { path });
      } catch {}
      if (exists === false) {
        await setPath(book.id, null);
        book.fileGone = true;
        if (isOpen(book)) {
          await env.local.saveNow();
          env.setState('saved');
        }
        return { ok: false, gone: true };
      }
    }
    await checking;
    // A path this window has not written yet expects nothing: whatever is
    // there was chosen to be replaced (Save As onto an existing file).
    const known = isNew ? null : await knownStamp(book.id);
    let bytes;
    const packedSavedAt = book.savedAt || 0;
    try {
      bytes = await call('ov_pack_book', { book });
    } catch (error) {
      return fail(book, writeFailedText(book, error.message));
    }
    let reply;
    try {
      reply = await callBody('ov_write', bytes, {
        'x-path': encodeURIComponent(path),
        'x-backup': reason || 'auto',
        'x-label': encodeURIComponent(label || ''),
        'x-limit': backupLimit(),
        'x-expect': known && known.stamp ? known.stamp : '',
      });
    } catch (error) {
      const text = String(error.message || error);
      if (text.startsWith(CHANGED_ELSEWHERE)) return fileChangedElsewhere(book, path, known, reason, label, options);
      return fail(book, writeFailedText(book, text));
    }
    // The stamp names the file as packed, so it goes with the savedAt that was
    // packed, not with a newer one the book may have by now.
    await noteStamp(book.id, reply.stamp, packedSavedAt);
    if (book.fileGone) delete book.fileGone;
    if (isOpen(book) && env.local.state === 'failed') env.setState('saved');
    if (reply.backupError) env.message(reply.backupError);
    if (reply.backup) env.checkBackups();
    if (isNew) env.noteNewFile(path);
    return { ok: true, stamp: reply.stamp, path };
  }

  async function readFile(path) {
    const bytes = await call('ov_read', { path });
    const book = await callBody('ov_unpack_book', bytes, { 'x-path': encodeURIComponent(path) });
    const stamp = await call('ov_stamp', { path });
    return { book, stamp };
  }

  async function fileChangedElsewhere(book, path, known, reason, label, options) {
    let file;
    try {
      file = await readFile(path);
    } catch (error) {
      return fail(book, checkFailedText(book, error.message));
    }
    const fileAt = file.book.savedAt || 0;
    if (!options.again && known && fileAt === (known.savedAt || 0)) {
      // Only the stamp moved (a sync service touched the file): it still holds
      // what this computer wrote last.
      await noteStamp(book.id, file.stamp, known.savedAt);
      return deskWrite(book, reason, label, { ...options, again: true });
    }
    await adoptFile(book, path, file.book, file.stamp, false);
    return { ok: false, adopted: true };
  }

  // Takes the file's copy as the book (another computer's newer work).
  async function adoptFile(book, path, fileBook, stamp, quiet) {
    if ((fileBook.savedAt || 0) !== (book.savedAt || 0)) {
      try {
        await call('ov_store_keep_version', { book, reason: REASON_FILE_NEWER });
      } catch {}
    }
    fileBook.id = book.id;
    let migrated;
    try {
      migrated = await call('ov_migrate', { book: fileBook });
    } catch {
      return false;
    }
    if (!migrated || !Array.isArray(migrated.elements)) return false;
    if (migrated.userFonts) {
      try {
        await call('ov_install_backup_fonts', { userFonts: migrated.userFonts });
      } catch {}
      delete migrated.userFonts;
    }
    try {
      await call('ov_store_put_book', { book: migrated });
    } catch {}
    await noteStamp(book.id, stamp, migrated.savedAt || 0);
    if (isOpen(book)) {
      env.local.cancel();
      dirty.delete(book.id);
      env.showBook(migrated);
      env.setState('saved');
      if (!quiet) env.notice(newerCopyNotice(migrated, 'file'));
    }
    return true;
  }

  // Checks the open book's file for outside changes (window start, and focus
  // more than 15 s after the last check). Errors are ignored.
  function checkBookFile(force = false) {
    const at = env.now();
    if (!force && at - lastCheck <= CHECK_AFTER) return checking;
    lastCheck = at;
    checking = checking.then(runCheck, runCheck);
    return checking;
  }

  async function runCheck() {
    await pathsLoaded;
    const book = session.book;
    if (!book) return;
    const path = pathOf(book.id);
    if (!path) return;
    try {
      const stamp = await call('ov_stamp', { path });
      if (!stamp) return;
      const known = await knownStamp(book.id);
      if (known && known.stamp === stamp) return;
      const bytes = await call('ov_read', { path });
      const fileBook = await callBody('ov_unpack_book', bytes, { 'x-path': encodeURIComponent(path) });
      const fileAt = fileBook.savedAt || 0;
      const newer = known
        ? fileAt !== (known.savedAt || 0) && fileAt !== (book.savedAt || 0)
        : fileAt > (book.savedAt || 0);
      if (newer && isOpen(book)) await adoptFile(book, path, fileBook, stamp, false);
      else await noteStamp(book.id, stamp, known ? known.savedAt : fileAt);
    } catch {}
  }

  // File › Save: a local save now, then the file (asking for a place when the
  // book has none, or lost its file).
  async function deskSaveNow() {
    const book = session.book;
    if (!book) return null;
    await env.local.saveNow();
    await pathsLoaded;
    if (!pathOf(book.id)) return deskSaveAs();
    return deskWrite(session.book, 'save', '');
  }

  // File › Save As: the book's file moves to the chosen place.
  async function deskSaveAs() {
    const book = session.book;
    if (!book) return null;
    let path;
    try {
      path = await call('ov_pick_save', { name: ((titleOf(book) || 'Untitled') + '.orvelle') });
    } catch (error) {
      env.message(error.message);
      return null;
    }
    if (!path) return null;
    await env.local.saveNow();
    // In a browser the place chosen is a download: a copy goes, and the book
    // keeps the file it has.
    if (isDownloadPath(path)) {
      try {
        const bytes = await call('ov_pack_book', { book });
        await callBody('ov_write', bytes, { 'x-path': encodeURIComponent(path), 'x-backup': 'none', 'x-expect': '' });
      } catch (error) {
        env.message(error.message);
        return null;
      }
      return { ok: true, path };
    }
    const result = await deskWrite(session.book, 'save', '', { path });
    if (result.ok) {
      delete book.fileGone;
      await setPath(book.id, path);
      env.setState('saved');
    }
    return result;
  }

  return {
    loadPaths,
    reloadPaths,
    pathOf,
    setPath,
    pathsLoaded,
    deskSchedule,
    deskFlush,
    deskWrite,
    adoptFile,
    checkBookFile,
    deskSaveNow,
    deskSaveAs,
    get pending() {
      return dirty.size;
    },
    get queue() {
      return queue;
    },
  };
}
