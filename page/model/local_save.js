// The local save of the open book. Every change marks the book edited and,
// after 400 ms of quiet, the whole book goes to the library store through the
// engine (which also keeps the index, the save mark and the automatic
// versions). The quick copy in key-value storage is written beside it, because
// it is the one copy a closing page can still write synchronously. Saves of a
// window run one after another, never overlapping.
//
// Everything outside the page's own state comes in through `env`, so the same
// code runs in a window and under node's test runner:
//   call(name, args)          the command bridge (JSON)
//   storage                   key-value storage (getItem/setItem/removeItem)
//   channel                   the "orvelle-books" broadcast channel (postMessage)
//   timers                    { set(fn, ms), clear(handle) }
//   now()                     milliseconds since 1970
//   session                   { book } — the open book record, edited in place
//   setState(state, detail)   shows the save state
//   showBook(book)            replaces the shown book by another copy
//   notice(notice)            shows a notice box
//   afterSave(ok)             the file write is scheduled from here (desktop)

import { LOCAL_SAVE_FAILED_DETAIL, REASON_TAB_COPY, newerCopyNotice } from './save_state.js';

export const SAVE_DELAY = 400;
export const RETRY_DELAY = 300;
export const VERSION_CHECK_EVERY = 30000;
export const STORE_KEY = 'vamel-project-v3';
export const OLD_STORE_KEYS = ['vamel-project-v2', 'vamel-project-v1'];
export const IN_DB_KEY = 'vamel-in-db';

export function createLocalSave(env) {
  const { call, storage, channel, timers, now, session } = env;
  let timer = null;
  let chain = Promise.resolve();
  let failures = 0;
  let ready = true;
  let swapping = false;
  let discarded = false;
  let takingOver = Promise.resolve();
  // The newest savedAt this window has seen of each book, from its own saves
  // and from other windows' announcements.
  const seen = new Map();
  // This window's version clock: when it last kept a version and whether the
  // book changed since.
  let versionClock = { lastAt: 0, changed: false };
  let state = 'saved';

  const setState = (next, detail = '') => {
    state = next;
    env.setState(next, detail);
  };
  const seenOf = (id) => Math.max(seen.get(id) || 0, 0);
  const noteSeen = (id, savedAt) => {
    if (id && savedAt > seenOf(id)) seen.set(id, savedAt);
  };

  function cancel() {
    if (timer !== null) timers.clear(timer);
    timer = null;
  }

  // Called after every change to the open book.
  function persist() {
    versionClock.changed = true;
    setState('edited');
    cancel();
    timer = timers.set(() => {
      timer = null;
      saveNow();
    }, SAVE_DELAY);
  }

  function writeQuickCopy(json) {
    try {
      storage.setItem(STORE_KEY, json);
      return true;
    } catch {
      // A full storage must not leave an older copy to be read back later.
      try {
        storage.removeItem(STORE_KEY);
      } catch {}
      return false;
    }
  }

  async function saveOnce() {
    if (discarded) return;
    if (!ready || swapping) {
      cancel();
      timer = timers.set(() => {
        timer = null;
        saveNow();
      }, RETRY_DELAY);
      return;
    }
    const book = session.book;
    if (!book) return;
    const hadEdits = state === 'edited' || state === 'saving';
    setState('saving');
    let stored = false;
    let reply = null;
    try {
      reply = await call('ov_store_save_book', {
        book,
        seen: book.id ? seenOf(book.id) : 0,
        versionClock,
        unsavedEdits: hadEdits,
      });
      stored = true;
    } catch {
      stored = false;
    }
    if (discarded || session.book !== book) return;
    if (stored && reply.tookOver) {
      // Another window saved this book after this one loaded it: its copy
      // wins, and ours (when it held edits) is already in the history.
      cancel();
      noteSeen(reply.book.id, reply.savedAt);
      env.showBook(reply.book);
      setState('saved');
      if (hadEdits) env.notice(newerCopyNotice(reply.book, 'window'));
      return;
    }
    if (stored) {
      book.id = reply.id;
      book.savedAt = reply.savedAt;
      noteSeen(reply.id, reply.savedAt);
      versionClock = reply.versionClock || versionClock;
      try {
        channel.postMessage({ id: reply.id, savedAt: reply.savedAt });
      } catch {}
    } else {
      book.savedAt = now();
    }
    const quick = writeQuickCopy(JSON.stringify(book));
    try {
      storage.setItem(IN_DB_KEY, stored ? '1' : '0');
    } catch {}
    if (stored || quick) failures = 0;
    else failures += 1;
    // The quick copy is one slot shared by every window, overwritten by the
    // next save anywhere: it alone does not make the book safe, so only the
    // store's answer shows "saved" (a file write that succeeds clears the
    // failure on the desktop).
    if (stored) setState('saved');
    else setState('failed', LOCAL_SAVE_FAILED_DETAIL);
    env.afterSave(stored);
  }

  // Saves the open book at once (after any save already running).
  function saveNow() {
    cancel();
    chain = chain.then(saveOnce, saveOnce);
    return chain;
  }

  // Another window announced a save on "orvelle-books".
  function onBroadcast(message) {
    if (!message || typeof message.id !== 'string' || typeof message.savedAt !== 'number') return takingOver;
    const book = session.book;
    if (!book || book.id !== message.id || message.savedAt <= Math.max(seenOf(book.id), book.savedAt || 0)) {
      noteSeen(message.id, message.savedAt);
      return takingOver;
    }
    takingOver = takingOver.then(() => takeOver(message.id, message.savedAt), () => takeOver(message.id, message.savedAt));
    return takingOver;
  }

  async function takeOver(id, savedAt) {
    let stored;
    try {
      stored = await call('ov_store_load_book', { id });
    } catch {
      return;
    }
    const book = session.book;
    if (!stored || !book || book.id !== id || discarded) return;
    const hadEdits = state === 'edited' || state === 'saving';
    if (hadEdits) {
      cancel();
      try {
        await call('ov_store_keep_version', { book, reason: REASON_TAB_COPY });
      } catch {}
    }
    noteSeen(id, savedAt);
    env.showBook(stored);
    setState('saved');
    if (hadEdits) env.notice(newerCopyNotice(stored, 'window'));
  }

  // The page is being hidden or unloaded: the quick copy is written now,
  // synchronously, with the newest save this window has seen as its base, so
  // a later start can tell whether a save elsewhere overtook it.
  function leaving() {
    if (state !== 'edited' && state !== 'saving') return state === 'failed';
    const book = session.book;
    if (!book) return false;
    cancel();
    const copy = { ...book, savedAt: now(), quickBase: book.id ? Math.max(seenOf(book.id), book.savedAt || 0) : 0 };
    writeQuickCopy(JSON.stringify(copy));
    saveNow();
    return false;
  }

  // The 30-second check: an automatic version when one is due.
  async function versionCheck() {
    const book = session.book;
    if (!book || !ready || !versionClock.changed) return;
    try {
      const reply = await call('ov_store_maybe_snapshot', { book, versionClock });
      if (reply && reply.versionClock) versionClock = reply.versionClock;
    } catch {}
  }

  return {
    persist,
    saveNow,
    onBroadcast,
    leaving,
    versionCheck,
    cancel,
    noteSeen,
    get state() {
      return state;
    },
    get failures() {
      return failures;
    },
    get versionClock() {
      return versionClock;
    },
    set versionClock(clock) {
      versionClock = clock;
    },
    setReady(value) {
      ready = value;
    },
    setSwapping(value) {
      swapping = value;
    },
    // A book replaced from another window is never saved again here.
    discard() {
      discarded = true;
      cancel();
    },
    get discarded() {
      return discarded;
    },
  };
}
