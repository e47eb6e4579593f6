// A window's menus: the menu bar and shortcuts over the menu model, with the
// actions every window shares (its look, the open windows, help, the command
// search, the shortcut sheet) added to the window's own. A book window also
// gives its chapters and book styles to the command search.
//
// mountWindowMenus(nav, env): env = {
//   doc, host ({ call, on, label, bus }), library (true in the library window),
//   actions (the window's own; the shared ones are added to it),
//   context() → the window's part of the menu context,
//   title() → this window's title in the window list,
//   say(text) → a passing message,
//   book? { book(), info(), types(), select(index), stylePanel, storage }
// }

import { buildMenus } from './menu_model.js';
import { mountMenuBar, openShortcutSheet } from './menu_bar.js';
import { isMac } from './popup_menu.js';
import { cmdCollect, openCommandSearch } from './command_search.js';
import { HELP_ARTICLES, helpAddress } from './help_articles.js';
import { themeActions } from './theme.js';
import { readSavedStyles } from '../book/book_style.js';
import { mountUpdates } from './updates.js';

const LIBRARY_LABEL = 'main';

// The window list of the View menu: this window and the ones the bus knows,
// the library first, then the books by title.
export function windowList(ownLabel, ownTitle, registry) {
  const list = [{ label: ownLabel, title: ownTitle, current: true }];
  for (const [label, entry] of registry || []) if (label !== ownLabel) list.push({ label, title: label === LIBRARY_LABEL ? 'Orvelle Library' : (entry && entry.title) || 'Untitled', current: false });
  return list.sort((a, b) => (a.label === LIBRARY_LABEL ? -1 : b.label === LIBRARY_LABEL ? 1 : a.title.localeCompare(b.title)));
}

async function fetchStyles(win) {
  const response = await win.fetch(new URL('../data/styles.json', import.meta.url));
  if (!response.ok) throw new Error('The table styles.json couldn’t be read.');
  return response.json();
}

// A book window's chapters and styles for the command search.
export async function bookSearchSources({ call, book, info, types, storage, fetchTable }) {
  const b = book();
  const rows = info() || [];
  const typeTable = types() || {};
  const terms = {};
  for (const key of ['chapter', 'part'])
    try {
      terms[key] = await call('ov_term', { book: b, key });
    } catch {}
  const elements = (b.elements || []).map((e, i) => {
    const typeLabel = (typeTable[e.type] && typeTable[e.type].label) || e.type;
    const row = rows[i] || {};
    return { title: row.title || e.title || '', typeLabel, number: row.number || '', term: terms[e.type] || '' };
  });
  let styles = [];
  try {
    const table = await fetchTable();
    const saved = await readSavedStyles(call, storage);
    // The style the book is dressed in, as the engine resolves it (a book
    // without a choice of its own has the engine's default).
    const [base, gallery] = await Promise.all([call('ov_base_style', { book: b, saved }), call('ov_saved_for_gallery', { book: b, saved })]);
    const usesSaved = (gallery || []).some((g) => g.id === b.styleId);
    const cats = new Map((table.CATEGORIES || []).map((c) => [c.id, c.name]));
    styles = (table.STYLES || []).map((s) => ({
      id: s.id,
      name: s.name,
      genre: (s.cats || []).map((c) => cats.get(c) || c).join(' '),
      blurb: s.blurb || '',
      inUse: !usesSaved && !!base && base.id === s.id,
    }));
    for (const g of gallery || []) styles.push({ id: g.id, name: g.name, genre: 'saved', blurb: '', inUse: b.styleId === g.id });
  } catch {
    // Without the style tables the search still finds everything else.
  }
  return { elements, styles };
}

export function mountWindowMenus(nav, env) {
  const doc = env.doc || nav.ownerDocument;
  const win = doc.defaultView;
  const host = env.host;
  const mac = isMac(win);
  const actions = env.actions;
  const say = env.say || (() => {});
  const give = (name, fn) => {
    if (!actions[name]) actions[name] = fn;
  };

  const theme = themeActions();
  if (theme) for (const name of ['setDesign', 'setColours', 'bigger', 'smaller', 'actualSize', 'makeBigger']) give(name, theme[name]);

  const focusWindow = (label) => host.call('ov_focus_window', { label }).catch((error) => say(error.message));
  give('focusWindow', focusWindow);
  if (!env.library) give('showLibrary', () => focusWindow(LIBRARY_LABEL));
  // The bridge is already loaded by the window's start; its switch is the one
  // Ctrl+` runs.
  give('switchLibraryBook', () => import('../bridge.js').then((bridge) => bridge.toggleLibraryBook()));

  const openLink = (url) => host.call('ov_open_link', { url }).catch((error) => say(error.message));
  give('help', () => openLink(helpAddress()));
  give('whatsNew', () => openLink(helpAddress('whats-new')));
  give('uploadingHelp', () => openLink(helpAddress('uploading')));

  // A book window's ways around: the list, the text, the next chapter.
  const book = env.book;
  if (book) {
    const count = () => ((book.book() && book.book().elements) || []).length;
    give('goToChapterList', () => {
      const own = env.context ? env.context() : {};
      if (own.sidebarShowing && !own.sidebarShowing() && actions.toggleSidebar) actions.toggleSidebar();
      book.side.focus();
    });
    give('goToText', () => book.focusEditor());
    give('goToPreviousChapter', () => book.selected() > 0 && book.select(book.selected() - 1));
    give('goToNextChapter', () => book.selected() < count() - 1 && book.select(book.selected() + 1));
  }

  // New versions: checked from every window, offered by a banner in each.
  let bar = null;
  const updates = mountUpdates({
    doc,
    host,
    desktop: win && win.location && win.location.protocol === 'orvelle:',
    say,
    storage: host.storage || (win && win.localStorage),
    refreshMenus: () => bar && bar.refresh(),
  });
  give('checkForUpdates', () => updates.check('asked'));
  give('restartToUpdate', () => updates.restart());

  const context = () => {
    const own = env.context ? env.context() : {};
    const state = theme ? theme.state() : null;
    return {
      ...own,
      actions,
      updateReady: !!updates.ready(),
      library: !!env.library,
      desktop: win && win.location && win.location.protocol === 'orvelle:',
      mac,
      theme: state && { ...state, canBigger: theme.canBigger(), canSmaller: theme.canSmaller() },
      windows: windowList(host.label, env.title ? env.title() : '', host.bus && host.bus.registry),
    };
  };
  const build = () => buildMenus(context());

  // Search Orvelle: commands, the book's chapters and styles, help.
  async function collect() {
    const found = book
      ? await bookSearchSources({
          call: host.call,
          book: book.book,
          info: book.info,
          types: book.types,
          storage: book.storage,
          fetchTable: () => fetchStyles(win),
        })
      : {};
    return cmdCollect({
      ...found,
      ...(book && book.codex ? { codex: book.codex.searchEntries(), openCodex: (c) => book.codex.open(c.id) } : {}), // the Codex's entries
      menus: build(),
      mac,
      help: HELP_ARTICLES,
      openHelp: (a) => openLink(helpAddress(a.page)),
      openElement: (index) => book && book.select(index),
      useStyle: async (style) => {
        const reply = await book.stylePanel.act('ov_select_style', { id: style.id }, 'style');
        if (reply) say(`Style set to ${style.name}` + (reply.message ? '. ' + reply.message : ''));
      },
    });
  }
  give('commandSearch', () => openCommandSearch({ doc, collect }));
  give('keyboardShortcuts', () => openShortcutSheet({ doc, menus: build(), mac }));

  const desktop = win && win.location && win.location.protocol === 'orvelle:';
  bar = mountMenuBar(nav, {
    doc,
    mac,
    build,
    native: desktop ? { call: host.call, on: host.on, label: host.label } : null,
  });
  // The tool bar's search button, wherever the window draws it.
  doc.addEventListener('click', (e) => {
    const button = e.target && e.target.closest && e.target.closest('.search-button');
    if (button && !nav.contains(button)) actions.commandSearch();
  });
  if (host.bus && host.bus.on) host.bus.on('registry', () => bar.refresh());
  if (theme && theme.onChange) theme.onChange(() => bar.refresh());

  return { bar, refresh: () => bar.refresh(), build, updates };
}
