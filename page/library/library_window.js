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
import { confirmQuestion } from '../workspace/dialog.js';
import { icon } from '../workspace/icons.js';
import { openPopupMenu } from '../workspace/popup_menu.js';
import { mountWindowMenus } from '../workspace/window_menu.js'; // menus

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
  // The search field filters the tiles by title, author and series as the
  // author types.
  const searchBox = doc.createElement('label');
  searchBox.className = 'lib-search-box';
  const search = doc.createElement('input');
  search.type = 'search';
  search.className = 'lib-search';
  search.placeholder = 'Search titles and authors';
  search.setAttribute('aria-label', 'Search the Library');
  searchBox.append(icon(doc, 'search'), search);
  const view = doc.createElement('div');
  view.className = 'library';
  const messageLine = doc.createElement('div');
  messageLine.className = 'message';
  messageLine.setAttribute('role', 'status');
  const top = doc.createElement('header');
  top.className = 'top-area';
  const bar = doc.createElement('div');
  bar.className = 'tool-bar';
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Library');
  top.append(bar);
  const heading = doc.createElement('span');
  heading.className = 'lib-brand';
  heading.append(icon(doc, 'books'), 'Library');
  bar.append(heading);
  const button = (label, cls, run, iconName) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = 'tool-button with-label ' + cls;
    if (iconName) b.append(icon(doc, iconName));
    b.append(label);
    b.addEventListener('click', run);
    bar.append(b);
    return b;
  };
  // New ▾: every way a book comes into the library.
  const newButton = button('New', 'new-button primary', () => {
    const r = newButton.getBoundingClientRect();
    openPopupMenu({ doc, items: newItems(), x: r.left, y: r.bottom + 4, returnFocus: newButton, label: 'New' });
  }, 'plus');
  newButton.append(icon(doc, 'chevron-down'));
  newButton.setAttribute('aria-haspopup', 'menu');
  const newItems = () => [
    { label: 'New Book', run: () => host.openSetupWindow({ new: 1 }) },
    '-',
    { label: 'Import Folder…', run: () => importFolder(host, importUi()) },
  ];
  // --- File › Import… (import_ui.js): new books are marked in the view.
  const importUi = () => ({
    doc,
    say,
    reload: () => reload(),
    root: view,
    profile: () => (sel.pid && sel.pid !== 'all' && sel.pid !== 'none' ? profiles.find((p) => p.id === sel.pid) || null : null),
  });
  button('Import…', 'import-button', () => startImport(host, importUi()), 'file-import');
  // --- end of import
  button('Open…', 'open-button', () => deskOpen(host, say), 'folder-open');
  const spacer = doc.createElement('div');
  spacer.className = 'tool-spacer';
  bar.append(spacer, searchBox);
  root.append(top, view, messageLine);
  // --- Menus (page/workspace/window_menu.js): the library's share of the
  // menu model; the shared items (look, windows, help, search) come with it.
  const menuNav = doc.createElement('nav');
  root.prepend(menuNav);
  mountWindowMenus(menuNav, {
    doc,
    host,
    library: true,
    say,
    title: () => 'Orvelle Library',
    actions: {
      newBook: () => host.openSetupWindow({ new: 1 }),
      open: () => deskOpen(host, say),
      importFile: () => startImport(host, importUi()),
    },
  });
  // --- end of menus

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
    if (!(await confirmQuestion({ doc, question: q.ask, okLabel: q.button || 'Remove', danger: true }))) return;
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

  // The book menu of a tile, at the pointer or under the tile's menu button.
  function bookMenu(id, x, y, from = null) {
    openPopupMenu({
      doc,
      x,
      y,
      returnFocus: from,
      label: 'Book',
      items: [{ label: 'Open', run: () => host.openBookWindow(id) }, '-', { label: 'Remove from Library…', run: () => removeBooks([id]) }],
    });
  }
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
