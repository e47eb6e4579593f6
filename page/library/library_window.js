// The library window: reads the store once at start (index, profiles, path
// table), draws the library and opens books in their own windows. The index
// is read again whenever another window says it saved a book.
//
// startLibraryWindow(host, doc): host = { call, storage, channel,
//   openBookWindow(id), openSetupWindow(setup) }

import { mountLibrary, removeBooksQuestion, removedWhat } from './library_view.js';
import { deskOpen } from '../book/book_window.js';
import { importFolder, startImport } from './import_ui.js'; // File › Import…
import { pageLocale } from '../workspace/locale.js';

export const UNDO_REMOVAL_MS = 300000;

export async function startLibraryWindow(host, doc = document) {
  const { call } = host;
  let index = [];
  let profiles = [];
  let paths = {};
  let sel = { pid: 'all' };
  let filters = { search: '' };

  const root = doc.createElement('div');
  root.className = 'library-window';
  const search = doc.createElement('input');
  search.type = 'search';
  search.className = 'lib-search';
  search.placeholder = 'Search';
  const view = doc.createElement('div');
  view.className = 'library';
  const messageLine = doc.createElement('div');
  messageLine.className = 'message';
  messageLine.setAttribute('role', 'status');
  const bar = doc.createElement('header');
  bar.className = 'tool-bar';
  const button = (label, cls, run) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.textContent = label;
    b.addEventListener('click', run);
    bar.append(b);
  };
  button('New Book', 'new-book-button', () => host.openSetupWindow({ new: 1 }));
  button('Open…', 'open-button', () => deskOpen(host, say));
  // --- File › Import… (import_ui.js): new books are marked in the view.
  const importUi = () => ({
    doc,
    say,
    reload: () => reload(),
    root: view,
    profile: () => (sel.pid && sel.pid !== 'all' && sel.pid !== 'none' ? profiles.find((p) => p.id === sel.pid) || null : null),
  });
  button('Import…', 'import-button', () => startImport(host, importUi()));
  button('Import Folder…', 'import-folder-button', () => importFolder(host, importUi()));
  // --- end of import
  bar.append(search);
  root.append(bar, view, messageLine);

  // A passing message, with an optional action button.
  function say(text, action = null) {
    messageLine.replaceChildren(doc.createTextNode(text));
    if (action) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.textContent = action.label;
      b.addEventListener('click', () => {
        messageLine.replaceChildren();
        action.run();
      });
      messageLine.append(' ', b);
    }
  }

  // Only the latest removal can be undone, once, for five minutes.
  let lastRemoval = null;
  async function removeBooks(ids) {
    const books = withPaths().filter((b) => ids.includes(b.id));
    if (!books.length) return;
    const q = removeBooksQuestion(books);
    if (!window.confirm(q.ask)) return;
    let removed;
    try {
      removed = await call('ov_store_remove_books', { ids });
    } catch (error) {
      say(error.message);
      return;
    }
    if (host.bus) host.bus.post('removed', { ids });
    await reload();
    const what = removedWhat(books);
    const removal = { removed, what, at: Date.now() };
    lastRemoval = removal;
    say(`Removed ${what}`, { label: 'Undo', run: () => putBack(removal) });
  }
  async function putBack(removal) {
    if (removal !== lastRemoval || Date.now() - removal.at > UNDO_REMOVAL_MS) return;
    lastRemoval = null;
    try {
      await call('ov_store_put_back', { removed: removal.removed });
    } catch (error) {
      say(error.message);
      return;
    }
    await reload();
    say(`Put back ${removal.what}`);
  }
  doc.addEventListener('keydown', (e) => {
    const typing = e.target && (e.target.isContentEditable || (/^(INPUT|TEXTAREA)$/.test(e.target.tagName) && e.target.value));
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === 'z' && lastRemoval && !typing) {
      e.preventDefault();
      putBack(lastRemoval);
    }
  });

  // The book menu of a tile.
  let popup = null;
  const closePopup = () => {
    if (popup) popup.remove();
    popup = null;
  };
  function bookMenu(id, x, y) {
    closePopup();
    popup = doc.createElement('div');
    popup.className = 'popup-menu';
    popup.setAttribute('role', 'menu');
    const item = (label, run) => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = label;
      b.addEventListener('click', () => {
        closePopup();
        run();
      });
      popup.append(b);
    };
    item('Open', () => host.openBookWindow(id));
    popup.append(doc.createElement('hr'));
    item('Remove from Library…', () => removeBooks([id]));
    popup.style.left = x + 'px';
    popup.style.top = y + 'px';
    doc.body.append(popup);
  }
  doc.addEventListener('mousedown', (e) => popup && !popup.contains(e.target) && closePopup());
  doc.addEventListener('keydown', (e) => e.key === 'Escape' && closePopup());
  doc.body.replaceChildren(root);

  const withPaths = () => index.map((b) => ({ ...b, path: paths[b.id] || '' }));
  const lib = mountLibrary(view, {
    doc,
    index: withPaths,
    profiles: () => profiles,
    storage: host.storage,
    locale: pageLocale(),
    sel: () => sel,
    setSel: (s) => {
      sel = s;
      lib.render();
    },
    filters: () => filters,
    openBook: (id) => host.openBookWindow(id),
    bookMenu,
    newBook: (s) => {
      const profile = s.pid && s.pid !== 'all' && s.pid !== 'none' ? profiles.find((p) => p.id === s.pid) : null;
      return host.openSetupWindow({ new: 1, ...(profile ? { profile } : {}), ...(s.lang ? { lang: s.lang } : {}) });
    },
  });

  async function putSample() {
    const { book } = await call('ov_ensure_book_id', { book: await call('ov_sample_book', {}) });
    await call('ov_store_put_book', { book });
    await call('ov_store_touch_index', { book });
    index = (await call('ov_store_index', {})) || [];
  }

  async function reload() {
    try {
      index = (await call('ov_store_index', {})) || [];
    } catch {
      // The view keeps what it showed; the next save announcement tries again.
    }
    lib.render();
  }

  search.addEventListener('input', () => {
    filters = { ...filters, search: search.value.trim() };
    lib.render();
  });
  if (host.channel) host.channel.addEventListener('message', () => reload());

  const start = await call('ov_store_start', {});
  index = start.index || [];
  profiles = start.profiles || [];
  paths = start.deskPaths || {};
  // A first start with nothing stored shows the sample book.
  if (!index.length && !host.storage.getItem('vamel-project-v3')) {
    try {
      const ids = await call('ov_store_book_ids', {});
      if (!ids || !ids.length) await putSample();
    } catch {}
  }
  lib.render();
  // The books open when the program last ended open again, each in its
  // own window.
  const known = new Set(index.map((b) => b.id));
  for (const id of Array.isArray(start.open) ? start.open : []) if (known.has(id)) host.openBookWindow(id);
  search.focus();
  return { reload };
}
