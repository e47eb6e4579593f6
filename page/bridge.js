// The page's one way to the host and to the other windows, the same on the
// desktop (the orvelle: scheme of the web view) and in a browser
// (`orvelle serve`).
//
//   deskCall(name, args, opts)  runs a host or engine command. JSON arguments
//       give the JSON reply; bytes (an ArrayBuffer or a typed array) go as the
//       raw body with opts.headers, and a bytes reply comes back as an
//       ArrayBuffer. A failure rejects with an Error whose message is the
//       host's sentence, unchanged, for the author to read.
//   onHost(event, handler)  hears the host's events ("orvelle://closing", ...).
//   WIN_SETUP, WIN_LABEL, BOOK_WINDOW, LIBRARY_WINDOW  which window this is.
//   The window bus (busPost, onBus, announce, winRegistry), the window
//   openers (openBookWindow, openSetupWindow), deskWindowReady, pruneWindows,
//   toggleLibraryBook and the closing handshake (onBeforeClose,
//   closeThisWindow). startWindow() wires them to this window once.
//
// Commands are POSTs to "ov/NAME" beside this module, so the browser's
// address token and the desktop's scheme need no handling here.

import { BUS_KEY, createBus } from './model/bus.js';
import { chooseFiles, downloadBytes, downloadPath, isDownloadPath, uploadFiles } from './workspace/browser_files.js';

const CALLER_HEADER = 'x-orvelle-window';
export const LIBRARY_LABEL = 'main';
export const LIBRARY_TITLE = 'Orvelle Library';
export const LAST_BOOK_KEY = 'orvelle-last-book-window';
const READY_DELAY = 150;
const READY_FALLBACK = 6000;

// The desktop host puts the setup record in before any page code runs; a
// browser window finds it in the address the host gave window.open.
function readSetup() {
  if (window.__ORVELLE_WINDOW && typeof window.__ORVELLE_WINDOW === 'object') return window.__ORVELLE_WINDOW;
  const text = new URLSearchParams(location.search).get('w');
  if (text === null) return null;
  try {
    const setup = JSON.parse(text);
    return setup && typeof setup === 'object' && !Array.isArray(setup) ? setup : null;
  } catch {
    return null;
  }
}

const BOOK_LABEL = /^book-[A-Za-z0-9_-]{1,75}$/;

export const TRANSPORT = location.protocol === 'orvelle:' ? 'desktop' : 'web';
export const WIN_SETUP = readSetup();
export const BOOK_WINDOW = WIN_SETUP !== null;
export const LIBRARY_WINDOW = !BOOK_WINDOW;
export const WIN_LABEL = BOOK_WINDOW ? 'book-' + String(WIN_SETUP.key ?? '') : LIBRARY_LABEL;

// The label the host knows this window by: the desktop says it at document
// start; a browser window carries it as its name (window.open's target).
// It differs from WIN_LABEL only in a stray library page.
function realLabel() {
  if (typeof window.__ORVELLE_LABEL === 'string') return window.__ORVELLE_LABEL;
  if (TRANSPORT === 'web' && BOOK_LABEL.test(window.name)) return window.name;
  return WIN_LABEL;
}
export const HOST_LABEL = realLabel();
export const STRAY_WINDOW = LIBRARY_WINDOW && HOST_LABEL !== LIBRARY_LABEL;

function isBytes(value) {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

export async function deskCall(name, args = {}, opts = {}) {
  if (TRANSPORT === 'web' && BROWSER_FILES[name]) {
    const answer = await BROWSER_FILES[name](args, opts.headers || {});
    if (answer !== PASS) return answer;
  }
  const headers = { ...(opts.headers || {}), [CALLER_HEADER]: HOST_LABEL };
  let body;
  if (isBytes(args)) {
    headers['content-type'] = 'application/octet-stream';
    body = args;
  } else {
    headers['content-type'] = 'application/json';
    body = JSON.stringify(args ?? {});
  }
  let response;
  try {
    response = await fetch(new URL('ov/' + encodeURIComponent(name), import.meta.url), {
      method: 'POST',
      headers,
      body,
      cache: 'no-store',
    });
  } catch {
    throw new Error('Orvelle’s host didn’t answer.');
  }
  if (!response.ok) throw new Error(await response.text());
  if (response.headers.get('x-orvelle-reply') === 'bytes') return response.arrayBuffer();
  return response.json();
}

// A command with a raw body and its "x-" headers (ov_write, ov_unpack_book).
export function deskCallBody(name, bytes, headers = {}) {
  return deskCall(name, bytes, { headers });
}

// In a browser the person chooses files in the browser's own chooser and
// saved files arrive as downloads (see workspace/browser_files.js); the
// host refuses its dialogs there, as a page could answer them with any path.
// Each of these answers in the host's place, or PASSes the call on.
const PASS = Symbol('pass');
const BROWSER_FILES = {
  ov_pick_open: async () => {
    const files = await chooseFiles(document);
    if (!files.length) return null;
    return uploadFiles(files, deskCallBody);
  },
  ov_pick_save: async (args) => downloadPath(args && args.name),
  ov_write: async (bytes, headers) => {
    let path = '';
    try {
      path = decodeURIComponent(headers['x-path'] || '');
    } catch {}
    if (!isDownloadPath(path)) return PASS;
    downloadBytes(document, path, bytes);
    return { backup: null, trashed: 0, stamp: null };
  },
};

const handlers = new Map();

export function onHost(event, handler) {
  if (!handlers.has(event)) handlers.set(event, new Set());
  handlers.get(event).add(handler);
  return () => handlers.get(event)?.delete(handler);
}

function deliver(event, payload) {
  for (const handler of handlers.get(event) || []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

// What the page shows as a passing message; the views put theirs here.
let messenger = (text) => console.warn(text);
export function setMessenger(fn) {
  messenger = fn;
}
function message(text) {
  try {
    messenger(text);
  } catch {}
}

// Events of the browser transport that stand in for what a desktop window
// does by itself; each names the window it is for.
const WEB_EVENTS = {
  'orvelle://web-open': (p) => {
    const features = `popup,width=${Math.round(p.width)},height=${Math.round(p.height)}`;
    const opened = window.open(new URL(p.address, location.href).href, p.label, features);
    if (opened) opened.focus();
    else message('Allow pop-up windows for this address to open books in their own windows.');
  },
  'orvelle://web-focus': () => window.focus(),
  'orvelle://web-title': (p) => {
    document.title = p.title;
  },
  'orvelle://web-zoom': (p) => {
    document.documentElement.style.zoom = String(p.factor);
  },
  'orvelle://web-close': () => window.close(),
};

function fromHost(event, payload) {
  const local = WEB_EVENTS[event];
  if (local) {
    if (payload && payload.to === HOST_LABEL) local(payload);
    return;
  }
  deliver(event, payload ?? null);
}

// The desktop host runs window.__orvelleHost(event, payload) in the page.
if (TRANSPORT === 'desktop') window.__orvelleHost = fromHost;

// Resolves once host events can reach this page.
export const connected =
  TRANSPORT === 'desktop'
    ? Promise.resolve()
    : new Promise((resolve) => {
        const source = new EventSource(new URL('events?label=' + encodeURIComponent(HOST_LABEL), import.meta.url));
        source.onopen = () => resolve();
        source.onmessage = (event) => {
          let parsed;
          try {
            parsed = JSON.parse(event.data);
          } catch {
            return;
          }
          fromHost(parsed.event, parsed.payload);
        };
      });

// ---- The window bus ----

const busHandlers = new Map();
let shown = { id: null, title: BOOK_WINDOW ? '' : LIBRARY_TITLE };

const bus = createBus({
  storage: localStorage,
  label: WIN_LABEL,
  random: () => Math.random(),
  onMessage: (msg) => {
    if (msg.t === 'who') announce(shown.id, shown.title, true);
    for (const handler of busHandlers.get(msg.t) || []) {
      try {
        handler(msg);
      } catch (error) {
        console.error(error);
      }
    }
  },
  changed: () => {
    for (const handler of busHandlers.get('registry') || []) {
      try {
        handler(bus.registry);
      } catch (error) {
        console.error(error);
      }
    }
  },
  // A book window keeps the title it opened with until it has a book.
  title: (title) => {
    if (title) deskCall('ov_window_title', { title }).catch(() => {});
  },
});

// label -> {id, title} of the other windows.
export const winRegistry = bus.registry;

export function busPost(t, fields = {}) {
  bus.post(t, fields);
}

// Hears bus messages of kind `t` from other windows; "registry" hears every
// change of winRegistry.
export function onBus(t, handler) {
  if (!busHandlers.has(t)) busHandlers.set(t, new Set());
  busHandlers.get(t).add(handler);
  return () => busHandlers.get(t)?.delete(handler);
}

// Tells the other windows (and the host's title bar) which book this window
// shows; without `force` only when the book or its title changed.
export function announce(id = shown.id, title = shown.title, force = false) {
  shown = { id: id ?? null, title: title ?? '' };
  return bus.announce(shown.id, shown.title, force);
}

// ---- Opening windows ----

export function uid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
}

export function windowKeyFor(id) {
  const key = String(id ?? '').replace(/[^A-Za-z0-9_-]/g, '').slice(0, 60);
  return key || 'x' + uid();
}

// The title a book window opens with: the library view says it from its
// index; without one the window calls itself "Orvelle" until its page
// announces the book.
let titleSource = () => '';
export function setWindowTitleSource(fn) {
  titleSource = fn;
}
export function windowTitleFor(id) {
  try {
    return titleSource(id) || 'Orvelle';
  } catch {
    return 'Orvelle';
  }
}

export async function openBookWindow(id, extra = null, opts = {}) {
  if (!extra) {
    const open = bus.windowOf(id);
    if (open) {
      let focused = false;
      try {
        focused = await deskCall('ov_focus_window', { label: open });
      } catch {}
      if (focused === true) return open;
      winRegistry.delete(open);
    }
  }
  const key = windowKeyFor(id);
  const label = 'book-' + key;
  const args = { label, setup: JSON.stringify({ key, book: id, ...(extra || {}) }), title: windowTitleFor(id) };
  if (opts.focus === false) args.focus = false;
  try {
    await deskCall('ov_open_window', args);
  } catch (error) {
    message(error.message);
    return null;
  }
  return label;
}

// A window for something other than a stored book: a new book, a file.
export async function openSetupWindow(setup = {}) {
  const key = 'n' + uid();
  const label = 'book-' + key;
  try {
    await deskCall('ov_open_window', { label, setup: JSON.stringify({ key, ...setup }), title: 'Orvelle' });
  } catch (error) {
    message(error.message);
    return null;
  }
  return label;
}

// A book window shows itself once its page has a book to show, 150 ms after
// the first announcement; startWindow's 6-second timer makes sure it does.
let readyAsked = false;
export function deskWindowReady() {
  if (!BOOK_WINDOW || readyAsked) return Promise.resolve();
  readyAsked = true;
  return new Promise((resolve) => setTimeout(resolve, READY_DELAY)).then(() =>
    deskCall('ov_window_ready').catch(() => {}),
  );
}

// Forgets registry entries of windows the host no longer has (closed by a
// watchdog without a "gone").
export async function pruneWindows() {
  const since = bus.mark();
  let labels;
  try {
    labels = await deskCall('ov_window_labels');
  } catch {
    return;
  }
  if (Array.isArray(labels)) bus.prune(labels, since);
}

// What the library does when no book window is there to switch to: open the
// book saved last. The library view puts it here.
let openLatest = async () => {};
export function setOpenLatestBook(fn) {
  openLatest = fn;
}

// Ctrl+` (Cmd+` on a Mac): between the library and the books.
export async function toggleLibraryBook() {
  if (BOOK_WINDOW) {
    try {
      localStorage.setItem(LAST_BOOK_KEY, WIN_LABEL);
    } catch {}
    await deskCall('ov_focus_window', { label: LIBRARY_LABEL }).catch(() => false);
    return;
  }
  const last = localStorage.getItem(LAST_BOOK_KEY);
  if (last && (await deskCall('ov_focus_window', { label: last }).catch(() => false)) === true) return;
  for (const label of winRegistry.keys()) {
    if (label === LIBRARY_LABEL) continue;
    if ((await deskCall('ov_focus_window', { label }).catch(() => false)) === true) return;
  }
  await openLatest();
}

export function isSwitchKey(event, mac = /Mac/.test(navigator.platform || '')) {
  const modifier = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  return modifier && !event.altKey && (event.code === 'Backquote' || event.code === 'IntlBackslash');
}

// ---- Closing ----

// What must happen before this window goes (the book window saves its book
// with the reason "close"); each hook gets the reason ("close" or "quit") and
// may return a promise. A failing hook does not keep the window open.
const beforeClose = new Set();
export function onBeforeClose(fn) {
  beforeClose.add(fn);
  return () => beforeClose.delete(fn);
}

let closing = false;
export async function closeThisWindow(why = 'close') {
  if (closing) return;
  closing = true;
  for (const hook of [...beforeClose]) {
    try {
      await hook(why);
    } catch (error) {
      console.error(error);
    }
  }
  if (BOOK_WINDOW) bus.post('gone');
  // A window the host closes at once never sees the answer.
  await deskCall('ov_close_ready').catch(() => {});
  // The library window stays open when only a book window closed or a quit
  // was refused; its next request is handled again.
  if (LIBRARY_WINDOW) closing = false;
}

// ---- Start ----

let started = false;

// Wires this window to the host and the bus; resolves when events can arrive.
// A stray library page (no setup record in a window that is not the library)
// only tells the host it may close.
export async function startWindow() {
  if (started) return;
  started = true;
  if (STRAY_WINDOW) {
    await connected;
    await deskCall('ov_close_ready').catch(() => {});
    return;
  }
  window.addEventListener('storage', (event) => {
    if (event.key === BUS_KEY) bus.receive(event);
  });
  onHost('orvelle://closing', (payload) => {
    const why = payload && payload.why === 'close' ? 'close' : 'quit';
    if (why === 'close' && payload.label !== WIN_LABEL) return;
    closeThisWindow(why);
  });
  window.addEventListener('focus', () => {
    if (LIBRARY_WINDOW) pruneWindows();
    announce();
  });
  document.addEventListener('keydown', (event) => {
    if (!isSwitchKey(event)) return;
    event.preventDefault();
    toggleLibraryBook();
  });
  if (BOOK_WINDOW) setTimeout(deskWindowReady, READY_FALLBACK);
  await connected;
  bus.post('who');
  announce(shown.id, shown.title, true);
}
