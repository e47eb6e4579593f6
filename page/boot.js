// The page's start: which window this is, the bridge wired to it, then the
// window's view. The library window shows the library, a book window the book
// its setup record names; when a view cannot start, the window still shows
// what it is, takes part in the bus and the closing handshake, and says why.

import {
  BOOK_WINDOW,
  LIBRARY_TITLE,
  STRAY_WINDOW,
  WIN_LABEL,
  WIN_SETUP,
  announce,
  busPost,
  closeThisWindow,
  deskCall,
  deskCallBody,
  deskWindowReady,
  onBeforeClose,
  onBus,
  onHost,
  openBookWindow,
  openSetupWindow,
  setMessenger,
  startWindow,
  winRegistry,
} from './bridge.js';
import { startTheme } from './workspace/theme.js';
import { preloadIcons } from './workspace/icons.js';

const BOOKS_CHANNEL = 'orvelle-books';

function showStatus(text) {
  const status = document.getElementById('status');
  if (status) status.textContent = text;
}

// A view that failed may already have replaced the start page: the reason
// must still be seen, never an empty window.
function showFailure(error) {
  const text = error && error.message ? error.message : String(error);
  if (typeof window.__orvelleStartError === 'function') window.__orvelleStartError(text);
  else showStatus(text);
}

function channel() {
  try {
    return new BroadcastChannel(BOOKS_CHANNEL);
  } catch {
    return null;
  }
}

// What the views get from the bridge.
function viewHost() {
  return {
    call: deskCall,
    callBody: deskCallBody,
    on: onHost,
    beforeClose: onBeforeClose,
    setup: WIN_SETUP,
    label: WIN_LABEL,
    storage: localStorage,
    channel: channel(),
    openBookWindow,
    openSetupWindow,
    announce,
    // The window's own Close: the hooks above, then the host's handshake.
    closeWindow: () => closeThisWindow('close'),
    bus: { post: busPost, on: onBus, registry: winRegistry },
  };
}

// Book files the host queued (the command line, a later launch): each opens
// in a window of its own.
async function deskTakeOpened() {
  let paths = [];
  try {
    paths = await deskCall('ov_take_opened');
  } catch {
    return;
  }
  for (const path of Array.isArray(paths) ? paths : []) await openSetupWindow({ path });
}

function minimalPage() {
  document.getElementById('window-title').textContent = BOOK_WINDOW ? 'Book window' : LIBRARY_TITLE;
  document.getElementById('window-kind').textContent = BOOK_WINDOW
    ? 'Book window “' + String(WIN_SETUP.key ?? '') + '”'
    : 'Library window';
  if (!BOOK_WINDOW) {
    const button = document.getElementById('open-book-window');
    button.hidden = false;
    button.addEventListener('click', () => openSetupWindow({ new: 1 }));
  }
}

async function startView(host) {
  if (BOOK_WINDOW) {
    const { startBookWindow } = await import('./book/book_window.js');
    const view = await startBookWindow(host);
    const book = view && view.session && view.session.book;
    if (book) announce(book.id ?? null, (typeof book.title === 'string' && book.title.trim()) || 'Untitled');
  } else {
    const { startLibraryWindow } = await import('./library/library_window.js');
    await startLibraryWindow(host);
  }
}

async function boot() {
  const root = document.documentElement;
  root.dataset.window = WIN_LABEL;
  // The look first, so no window shows in the wrong colours.
  try {
    startTheme({ doc: document, storage: localStorage, win: window });
  } catch {}
  preloadIcons();
  if (STRAY_WINDOW) {
    await startWindow();
    return;
  }
  minimalPage();
  setMessenger(showStatus);
  await startWindow();
  root.dataset.connected = '1';
  if (!BOOK_WINDOW) {
    onHost('orvelle://opened', () => deskTakeOpened());
    deskTakeOpened();
  }
  try {
    await startView(viewHost());
    root.dataset.view = 'ready';
  } catch (error) {
    showFailure(error);
    root.dataset.view = 'failed';
  }
  if (BOOK_WINDOW) await deskWindowReady();
  root.dataset.ready = '1';
}

boot().catch(showFailure);
