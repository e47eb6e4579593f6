// The library window: reads the store once at start (index, profiles, path
// table), draws the library and opens books in their own windows. The index
// is read again whenever another window says it saved a book. From here the
// author also changes books without opening them (series, status, label,
// language, author), duplicates, removes with a way back, and generates
// several books at once.
//
// startLibraryWindow(host, doc): host = { call, callBody, storage, channel,
//   bus, openBookWindow(id), openSetupWindow(setup) }

import {
  STATUSES,
  askSeriesText,
  countOf,
  editionText,
  formOf,
  languageName,
  mountLibrary,
  nextCopyName,
  putInSeries,
  readArrangement,
  removeBooksQuestion,
  removedWhat,
  seriesNames,
  seriesNumberText,
  seriesOf,
  chooseCountText,
  readSidePrefs,
  SIDE_KEY,
  BONUS_KEY,
  readBonusShelves,
  listBooks,
  profileOf,
  sortBooks,
  SORT_KEY,
} from './library_view.js';
import { generateLibraryBooks } from './generate_books.js';
import { mountLibraryNotes } from './release_notes.js';
import { openReleasePlan } from '../publish/release_plan.js';
import { backfillThumbs } from './thumbnails.js';
import { checkLibraryLanguages } from './languages.js';
import { deskOpen } from '../book/book_window.js';
import { whenText } from '../book/history.js';
import { createDesk } from '../model/desk.js';
import { importFolder, startImport } from './import_ui.js'; // File › Import…
import { pageLocale } from '../workspace/locale.js';
import { confirmQuestion, dialogOpen, noticeDialog, openDialog, promptDialog } from '../workspace/dialog.js';
import { makeButton, makeEl } from '../workspace/dom.js';
import { icon } from '../workspace/icons.js';
import { openPopupMenu } from '../workspace/popup_menu.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { mountWindowMenus } from '../workspace/window_menu.js'; // menus
import { openAppSettings } from '../settings/app_settings.js';
import { maybeWarnBackups, openBackups } from '../settings/backups.js';
import { reportFailedUpdate } from '../workspace/updates.js';
import { openBoxSetDialog, openProfileEditor } from '../publish/index.js';

export const UNDO_REMOVAL_MS = 300000;
const LIBRARY_LABEL = 'main';
const RECENT_CLEARED_KEY = 'orvelle-recent-cleared';
const EDITIONS = ['', 'Paperback', 'Hardcover', 'Large Print'];

export async function startLibraryWindow(host, doc = document) {
  const { call } = host;
  const locale = pageLocale();
  let index = [];
  let profiles = [];
  let paths = {};
  let sel = { pid: 'all' };
  let filters = { search: '' };
  let arrangement = readArrangement(host.storage);
  let pick = null; // ids chosen in the order tapped, or null
  let pickFor = '';
  let platformTable = null;
  // The languages a book can be in: those the book words exist for.
  let languages = ['en'];
  addStylesheet(doc, 'library.css');
  // The entries with their file paths, made again only when either changed.
  let cachedPaths = null;
  const withPaths = () => {
    if (!cachedPaths) cachedPaths = index.map((b) => ({ ...b, path: paths[b.id] || '' }));
    return cachedPaths;
  };

  // The index as it is stored: the edition kind the store adds to each
  // entry it answers is read from the label again every time.
  const bare = (list) => list.map(({ kind, ...e }) => e);
  const storedIndex = (mine, base) => ({ index: bare(mine), base: bare(base) });

  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const root = el('div', 'library-window');
  // The search field filters the tiles by title, author and series as the
  // author types.
  const searchBox = el('label', 'lib-search-box');
  const search = el('input', 'lib-search');
  search.type = 'search';
  search.placeholder = 'Search titles and authors';
  search.setAttribute('aria-label', 'Search the Library');
  searchBox.append(icon(doc, 'search'), search);
  const view = el('div', 'library');
  const messageLine = el('div', 'message');
  messageLine.setAttribute('role', 'status');
  const top = el('header', 'top-area');
  const bar = el('div', 'tool-bar');
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Library');
  top.append(bar);
  const heading = el('span', 'lib-brand');
  heading.append(icon(doc, 'books'), 'Library');
  bar.append(heading);
  const button = (label, cls, run, iconName) => {
    const b = el('button', 'tool-button with-label ' + cls);
    b.type = 'button';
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
  const pinned = () => live().filter((b) => b.templatePin && !b.hidden);
  const newItems = () => [
    { label: 'New Book', run: () => newBook(sel) },
    ...(pinned().length
      ? [{ label: 'New from Template', sub: () => pinned().map((b) => ({ label: '📌 ' + (b.title || 'Untitled'), run: () => duplicateFromLibrary(b.id) })) }]
      : []),
    '-',
    {
      label: 'New Series…',
      hint: 'Choose the books for the series, in reading order, then Put in a Series…',
      disabled: () => !live().length,
      run: () => startPick('series'),
    },
    { label: 'New Author…', run: () => newAuthor() },
    { label: 'New Box Set…', disabled: () => live().length < 2, run: () => newBoxSet() },
    '-',
    { label: 'Import Folder…', run: () => importFolder(host, importUi()) },
  ];
  // A pen name of its own: the profile editor, then the side list shows it.
  async function newAuthor() {
    const out = await openProfileEditor({ doc, call, profile: { isNew: true }, profiles, post: (t, fields) => host.bus && host.bus.post(t, fields) });
    if (!out) return;
    try {
      profiles = (await call('ov_load_profiles', {})).profiles || profiles;
    } catch {}
    lib.render();
    if (out.message) say(out.message);
  }
  // A second click on a chosen author (its heading or its side-list row)
  // opens that author's profile.
  async function editAuthor(pid) {
    const profile = profiles.find((p) => p.id === pid);
    if (!profile) return;
    const out = await openProfileEditor({ doc, call, profile, profiles, post: (t, fields) => host.bus && host.bus.post(t, fields) });
    if (!out) return;
    profiles = out.profiles || profiles;
    try {
      profiles = (await call('ov_load_profiles', {})).profiles || profiles;
    } catch {}
    lib.render();
    if (out.message) say(out.message);
  }
  // Several books made one: the new book opens in its own window.
  async function newBoxSet() {
    const made = await openBoxSetDialog({ doc, call, books: live() });
    if (!made) return;
    await reload();
    host.openBookWindow(made.id);
    if (made.message) say(made.message);
  }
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
  const selectButton = button('Select', 'select-button', () => (pick === null ? startPick('') : endPick()), 'check');
  selectButton.title = 'Choose several books, for example to put them in a series';
  // The side list of authors, series and languages shows or hides; the
  // choice is kept.
  const sideButton = button('', 'side-toggle', () => {
    const prefs = readSidePrefs(host.storage);
    try {
      host.storage.setItem(SIDE_KEY, JSON.stringify({ ...prefs, show: !prefs.show }));
    } catch {}
    sideButton.setAttribute('aria-pressed', String(!prefs.show));
    lib.render();
  }, 'layout-sidebar');
  sideButton.classList.remove('with-label');
  sideButton.setAttribute('aria-label', 'Authors and Series');
  sideButton.title = 'Show or hide the list of authors, series and languages';
  sideButton.setAttribute('aria-pressed', String(readSidePrefs(host.storage).show));
  const spacer = el('div', 'tool-spacer');
  bar.append(spacer, searchBox);
  root.append(top, view, messageLine);

  const live = () => withPaths().filter((b) => !b.deleted);
  const entry = (id) => withPaths().find((b) => b.id === id) || null;
  const titleOf = (b) => String((b && b.title) || '').trim() || 'Untitled';
  const recent = () => {
    let cleared = 0;
    try {
      cleared = Number(host.storage.getItem(RECENT_CLEARED_KEY)) || 0;
    } catch {}
    return sortBooks(live(), 'recent')
      .filter((b) => (b.savedAt || 0) > cleared)
      .slice(0, 10)
      .map((b) => ({ id: b.id, title: titleOf(b), author: b.author || '' }));
  };

  // --- Menus (page/workspace/window_menu.js): the library's share of the
  // menu model; the shared items (look, windows, help, search) come with it.
  const menuNav = el('nav');
  root.prepend(menuNav);
  mountWindowMenus(menuNav, {
    doc,
    host,
    library: true,
    say,
    title: () => 'Orvelle Library',
    context: () => ({
      recent: recent(),
      pinnedTemplates: pinned().map((b) => ({ id: b.id, title: titleOf(b) })),
      bonusBooks: readBonusShelves(host.storage),
    }),
    actions: {
      newBook: () => newBook(sel),
      open: () => deskOpen(host, say),
      importFile: () => startImport(host, importUi()),
      openRecent: (id) => host.openBookWindow(id),
      clearRecent: () => {
        try {
          host.storage.setItem(RECENT_CLEARED_KEY, String(Date.now()));
        } catch {}
      },
      newFromTemplate: (id) => (id ? duplicateFromLibrary(id) : newBook(sel)),
      settings: () => openSettings(),
      manageBackups: () => manageBackups(),
      newBoxSet: () => newBoxSet(),
      // View › Bonus Books Under Each Series.
      toggleBonusBooks: () => {
        try {
          host.storage.setItem(BONUS_KEY, readBonusShelves(host.storage) ? '0' : '1');
        } catch {}
        lib.render();
      },
    },
  });
  // --- end of menus

  // A passing message, with an optional action button.
  function say(text, action = null) {
    messageLine.replaceChildren(doc.createTextNode(text));
    if (action) {
      const b = el('button', '', action.label);
      b.type = 'button';
      b.addEventListener('click', () => {
        messageLine.replaceChildren();
        action.run();
      });
      messageLine.append(' ', b);
    }
  }

  // The book files are written by the same pipeline a book window uses; no
  // book is open here, so it only ever writes books changed from a tile.
  const desk = createDesk({
    call,
    callBody: host.callBody,
    session: { book: null },
    local: { state: 'saved', saveNow: async () => {} },
    timers: { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) },
    now: () => Date.now(),
    storage: host.storage,
    setState: () => {},
    showBook: () => {},
    notice: () => {},
    message: say,
    label: host.label,
    post: () => {},
    checkBackups: () => maybeWarnBackups(backupsEnv()),
    noteNewFile: () => {},
  });

  // --- Changing books ----------------------------------------------------
  const windowOf = (id) => {
    const registry = host.bus && host.bus.registry;
    if (!registry) return null;
    for (const [label, e] of registry) if (label !== LIBRARY_LABEL && e && e.id === id) return label;
    return null;
  };
  // Writes the fields into the book wherever it lives: a book window that
  // shows it takes the change over the window bus (and saves it itself);
  // otherwise the stored book and its file change. The entry here follows at
  // once. Answers false (and says why) when the book couldn't be changed.
  async function changeLibraryBook(id, fields) {
    const at = index.findIndex((b) => b.id === id);
    if (at >= 0) index[at] = { ...index[at], ...fields };
    cachedPaths = null;
    if (windowOf(id)) {
      host.bus.post('book', { id, change: fields });
      return true;
    }
    let book;
    try {
      book = await call('ov_store_change_book', { id, fields });
    } catch (error) {
      say(error.message);
      await reload();
      return false;
    }
    if (paths[id]) await desk.deskWrite(book, 'none');
    return true;
  }
  async function changeBooks(ids, fields, words) {
    let changed = 0;
    for (const id of ids) if (await changeLibraryBook(id, typeof fields === 'function' ? fields(id) : fields)) changed++;
    endPick();
    await reload();
    if (changed) say(`${words} for ${countOf(changed, 'book', locale)}`);
  }

  async function putBooksInSeries(ids, name) {
    const { changes, message } = putInSeries(live(), ids, name);
    for (const id of ids) if (changes[id]) await changeLibraryBook(id, changes[id]);
    endPick();
    await reload();
    say(message);
  }
  async function askSeries(ids) {
    const answer = await promptDialog({ doc, title: 'Series', text: askSeriesText(seriesNames(live(), locale)), okLabel: 'Save Series' });
    if (answer === null || !answer.trim()) return;
    await putBooksInSeries(ids, answer);
  }
  async function askSeriesNumber(id) {
    const b = entry(id);
    if (!b || !seriesOf(b)) return;
    const answer = await promptDialog({ doc, title: 'Number in Series', text: seriesNumberText(b, seriesOf(b)), value: String(b.seriesNumber ?? ''), okLabel: 'Save Number' });
    if (answer === null) return;
    await changeLibraryBook(id, { seriesNumber: answer.trim() });
    await reload();
  }
  async function askEditionLabel(ids) {
    const one = ids.length === 1 ? entry(ids[0]) : null;
    const text = one
      ? `A label across the cover of “${titleOf(one)}”, to tell it from your other versions (like Print, Large Print or Box Set). Leave it empty for none; a book in another language than its author’s says so by itself.`
      : `A label across the covers of the ${countOf(ids.length, 'chosen book', locale)} (like Print or Large Print). Leave it empty to take labels off.`;
    const answer = await promptDialog({ doc, title: 'Edition Label', text, value: one ? one.editionLabel || '' : '', okLabel: 'Save Label' });
    if (answer === null) return;
    const label = answer.trim().slice(0, 30);
    if (one) {
      await changeLibraryBook(one.id, { editionLabel: label });
      await reload();
    } else await changeBooks(ids, { editionLabel: label }, label ? `Labelled “${label}”` : 'Labels taken off');
  }
  async function setStatus(id, status) {
    const fields = { pubStatus: status };
    if (status === 'preorder') {
      const b = entry(id);
      const answer = await promptDialog({ doc, title: 'Pre-order', text: 'Release date (YYYY-MM-DD):', value: (b && b.releaseDate) || '', okLabel: 'Save Date' });
      if (answer === null) return;
      if (answer.trim() && !/^\d{4}-\d{2}-\d{2}$/.test(answer.trim())) {
        say('Write the release date as year-month-day, like 2026-03-14.');
        return;
      }
      fields.releaseDate = answer.trim();
    }
    await changeLibraryBook(id, fields);
    await reload();
  }
  async function moveBookToProfile(ids, profile) {
    const fields = { profileId: profile.id, author: profile.name };
    if (ids.length === 1) {
      const b = entry(ids[0]);
      if (await changeLibraryBook(ids[0], fields)) say(`Moved “${titleOf(b)}” to ${profile.name}`);
      endPick();
      await reload();
    } else await changeBooks(ids, fields, `Moved to ${profile.name}`);
  }
  async function setLanguage(ids, lang) {
    if (ids.length === 1) {
      await changeLibraryBook(ids[0], { language: lang, langChecked: 2 });
      await reload();
    } else await changeBooks(ids, { language: lang, langChecked: 2 }, `Language set to ${languageName(lang)}`);
  }
  async function pinTemplate(id) {
    const b = entry(id);
    if (!b) return;
    const pin = !b.templatePin;
    const mine = index.map((e) => (e.id === id ? { ...e, ...(pin ? { templatePin: 1 } : {}) } : e));
    if (!pin) for (const e of mine) if (e.id === id) delete e.templatePin;
    try {
      index = (await call('ov_store_save_index', storedIndex(mine, index))) || mine;
    } catch (error) {
      say(error.message);
      return;
    }
    cachedPaths = null;
    lib.render();
    say(
      pin
        ? `“${titleOf(b)}” is pinned as a template: it comes first in Reuse Elements From, and New › New from Template starts a book from a copy of it.`
        : `“${titleOf(b)}” is no longer a template.`,
    );
  }
  async function renameSeries(name) {
    const answer = await promptDialog({ doc, title: 'Rename Series', text: `New name for “${name}”:`, value: name, okLabel: 'Save Name' });
    if (answer === null || !answer.trim() || answer.trim() === name) return;
    const fresh = answer.trim();
    const ids = live().filter((b) => seriesOf(b).toLowerCase() === name.toLowerCase()).map((b) => b.id);
    for (const id of ids) await changeLibraryBook(id, { seriesName: fresh });
    if (sel.series && sel.series.toLowerCase() === name.toLowerCase()) sel = { ...sel, series: fresh };
    await reload();
    say(`Renamed to “${fresh}”`);
  }
  async function removeSeries(name) {
    const ids = live().filter((b) => seriesOf(b).toLowerCase() === name.toLowerCase()).map((b) => b.id);
    const ok = await confirmQuestion({
      doc,
      question: `Take the ${countOf(ids.length, 'book', locale)} out of “${name}”? The books stay in your Library.`,
      okLabel: 'Remove Series',
    });
    if (!ok) return;
    if (sel.series && sel.series.toLowerCase() === name.toLowerCase()) sel = { pid: sel.pid || 'all' };
    await putBooksInSeries(ids, '');
  }

  // --- Duplicating ---------------------------------------------------------
  async function duplicateFromLibrary(id) {
    let book = null;
    try {
      book = await call('ov_store_load_book', { id });
    } catch {}
    if (!book) {
      say('That book couldn’t be read from the Library.');
      return;
    }
    const copyName = nextCopyName(book, index);
    const own = formOf(book.editionLabel);
    const ownName = (paths[id] ? paths[id].split('/').pop().replace(/\.orvelle$/i, '') : '') || book.fileName || titleOf(book);
    const form = el('div', 'dup-form');
    const nameField = el('label', 'ov-field');
    const nameInput = el('input');
    nameInput.type = 'text';
    nameInput.maxLength = 120;
    nameInput.value = copyName;
    let touched = false;
    nameInput.addEventListener('input', () => (touched = true));
    nameField.append(el('span', '', 'Name of the copy'), nameInput);
    const editionField = el('label', 'ov-field');
    const edition = el('select');
    const editions = EDITIONS.includes(own) ? EDITIONS : [...EDITIONS, own];
    for (const e of editions) {
      const o = el('option', '', (e || 'Ebook') + ' edition');
      o.value = e;
      o.selected = e === own;
      edition.append(o);
    }
    edition.addEventListener('change', () => {
      if (touched) return;
      nameInput.value = edition.value === own ? copyName : `${ownName} ${(edition.value || 'Ebook').toUpperCase()}`;
    });
    editionField.append(el('span', '', 'The copy is the'), edition);
    const langField = el('label', 'ov-field');
    const lang = el('select');
    for (const code of languages) {
      const o = el('option', '', languageName(code));
      o.value = code;
      o.selected = code === (book.language || 'en');
      lang.append(o);
    }
    langField.append(el('span', '', 'Language'), lang);
    form.append(nameField, editionField, langField);
    const dialog = openDialog({
      doc,
      title: 'Duplicate Book',
      text: 'A copy of this book for another edition, such as the paperback or a translation. It keeps the title, author and series; your original stays as it is.',
      body: form,
      buttons: [
        { label: 'Cancel', value: false, cancel: true },
        { label: 'Duplicate', value: true, default: true },
      ],
    });
    nameInput.focus();
    if (!(await dialog.answer)) return;
    const copy = JSON.parse(JSON.stringify(book));
    delete copy.uuid;
    delete copy.fileGone;
    delete copy.id;
    copy.isbn = '';
    if (edition.value) copy.editionLabel = edition.value;
    else delete copy.editionLabel;
    if (edition.value !== own && edition.value) copy.printEnabled = true;
    if (lang.value !== (book.language || 'en')) {
      copy.language = lang.value;
      copy.langChecked = 2;
    }
    copy.fileName = nameInput.value.trim() || titleOf(book);
    let made;
    try {
      made = await call('ov_sanitize_book', { book: copy });
      if (edition.value === 'Large Print' && own !== 'Large Print') made = (await call('ov_apply_large_print', { book: made })).book; // large print settings
      made = (await call('ov_ensure_book_id', { book: made })).book;
      made.savedAt = Date.now();
      made = await call('ov_ensure_defaults', { book: made });
      await call('ov_store_put_book', { book: made });
    } catch (error) {
      say(error.message);
      return;
    }
    await reload();
    host.openBookWindow(made.id);
    const phrase = (b) => {
      const t = editionText(b);
      return (b.language || 'en') === 'en' ? t.charAt(0).toLowerCase() + t.slice(1) : t;
    };
    say(`Made “${copy.fileName}” (${phrase(made)}). It opens in its own window; your original is unchanged.`);
  }

  // --- Removing, with Undo ---------------------------------------------------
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
    pick = null;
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
    // Escape ends the choosing, unless a dialog or a menu takes it.
    if (e.key === 'Escape' && pick !== null && !dialogOpen(doc) && !doc.querySelector('.popup-menu, .menu-layer .menu-list')) {
      e.preventDefault();
      endPick();
    }
  });

  // --- Choosing several books --------------------------------------------------
  function startPick(forWhat) {
    pick = [];
    pickFor = forWhat;
    redraw();
  }
  function endPick() {
    if (pick === null) return;
    pick = null;
    pickFor = '';
    redraw();
  }
  function togglePick(id) {
    if (pick === null) return;
    pick = pick.includes(id) ? pick.filter((x) => x !== id) : [...pick, id];
    redraw();
  }
  const shown = () => sortBooks(listBooks(live(), sel, filters, (b) => profileOf(b, profiles)), arrangement, locale);
  function chooseBar() {
    if (pick === null) return null;
    const chosen = pick.slice();
    const barEl = el('div', 'lib-choose-bar');
    barEl.setAttribute('role', 'toolbar');
    barEl.setAttribute('aria-label', 'Chosen books');
    const count = el('span', 'choose-count', chooseCountText(chosen.length, pickFor === 'series'));
    count.setAttribute('aria-live', 'polite');
    const b = (label, cls, run, hint) => {
      const x = makeButton(doc, label, 'choose-' + cls, run);
      if (hint) x.title = hint;
      if (cls !== 'all' && cls !== 'done') x.disabled = !chosen.length;
      return x;
    };
    const change = b('Change ▾', 'change', () => {
      const r = change.getBoundingClientRect();
      openPopupMenu({
        doc,
        x: r.left,
        y: r.bottom + 4,
        returnFocus: change,
        label: 'Change',
        items: [
          { label: 'Language', sub: () => languages.map((code) => ({ label: languageName(code), run: () => setLanguage(chosen, code) })) },
          {
            label: 'Move to Author',
            sub: () =>
              profiles.length
                ? profiles.map((p) => ({ label: p.name, run: () => moveBookToProfile(chosen, p) }))
                : [{ label: 'No authors yet', disabled: () => true }],
          },
          { label: 'Edition Label…', run: () => askEditionLabel(chosen) },
        ],
      });
    });
    const every = shown().map((x) => x.id);
    const all = every.length && every.every((id) => chosen.includes(id));
    barEl.append(
      count,
      el('span', 'tool-spacer'),
      b(chosen.length > 1 ? `Open ${chosen.length} Books` : 'Open', 'open', () => {
        endPick();
        for (const id of chosen) host.openBookWindow(id);
      }),
      b('Generate…', 'generate', () => generate(chosen), 'Make the ebooks and print PDFs of the chosen books, each with its own Generate settings'),
      b('Put in a Series…', 'series', () => askSeries(chosen)),
      b('Take Out of Series', 'unseries', () => putBooksInSeries(chosen, '')),
      change,
      b('Remove…', 'remove', () => removeBooks(chosen)),
      b(all ? 'Select None' : 'Select All', 'all', () => {
        pick = all ? [] : every;
        redraw();
      }),
      b('Done', 'done', () => endPick(), 'Stop choosing books (Esc)'),
    );
    barEl.querySelector('.choose-unseries').disabled = !chosen.some((id) => seriesOf(entry(id) || {}));
    return barEl;
  }
  function redraw() {
    selectButton.lastChild.textContent = pick === null ? 'Select' : 'Done';
    selectButton.setAttribute('aria-pressed', pick === null ? 'false' : 'true');
    lib.render();
  }

  async function generate(ids) {
    if (pick !== null) endPick();
    await generateLibraryBooks(ids, {
      call,
      callBody: host.callBody,
      doc,
      storage: host.storage,
      say,
      entries: () => live(),
      shownElsewhere: (id) => !!windowOf(id),
      table: platforms,
    });
  }
  async function platforms() {
    if (!platformTable) {
      const response = await fetch(new URL('../data/platforms.json', import.meta.url));
      if (!response.ok) throw new Error('Orvelle couldn’t read its table platforms.json.');
      platformTable = await response.json();
    }
    return platformTable;
  }

  // --- Menus of a tile and a shelf ------------------------------------------
  function bookMenu(id, x, y, from = null) {
    const b = entry(id);
    if (!b) return;
    const pid = profileOf(b, profiles);
    const mine = seriesNames(live().filter((o) => profileOf(o, profiles) === pid), locale);
    const path = paths[id] || '';
    const home = host.home || '';
    const items = [
      { label: 'Open', run: () => host.openBookWindow(id) },
      {
        label: 'Series',
        sub: () => [
          ...mine.map((name) => ({ label: name, checked: () => seriesOf(b).toLowerCase() === name.toLowerCase(), run: () => putBooksInSeries([id], name) })),
          ...(seriesNames(live(), locale).length ? ['-'] : []),
          { label: 'New Series…', run: () => askSeries([id]) },
          { label: 'Number in Series…', disabled: () => !seriesOf(b), run: () => askSeriesNumber(id) },
          { label: 'Not in a Series', disabled: () => !seriesOf(b), run: () => putBooksInSeries([id], '') },
        ],
      },
      {
        label: 'Status',
        sub: () =>
          STATUSES.map(([key, label]) => ({
            label: key === 'preorder' ? 'Pre-order…' : label,
            checked: () => (b.pubStatus || 'draft') === key,
            run: () => setStatus(id, key),
          })),
      },
      { label: 'Duplicate…', run: () => duplicateFromLibrary(id) },
      {
        label: b.templatePin ? 'Unpin Template' : 'Pin as Template',
        hint: 'A pinned book comes first in Reuse Elements From and in New ▾ › New from Template',
        run: () => pinTemplate(id),
      },
      { label: 'Edition Label…', run: () => askEditionLabel([id]) },
      {
        label: 'Language',
        sub: () => languages.map((code) => ({ label: languageName(code), checked: () => (b.language || 'en') === code, run: () => setLanguage([id], code) })),
      },
      {
        label: 'Move to Author',
        sub: () =>
          profiles.length
            ? profiles.map((p) => ({ label: p.name, checked: () => pid === p.id, run: () => moveBookToProfile([id], p) }))
            : [{ label: 'No authors yet', disabled: () => true }],
      },
      ...(path
        ? [
            '-',
            { heading: true, label: home && path.startsWith(home + '/') ? '~' + path.slice(home.length) : path },
            { label: 'Show in Files', run: () => call('ov_reveal', { path }).catch((e) => say(e.message)) },
            {
              label: 'Copy File Location',
              run: async () => {
                try {
                  await navigator.clipboard.writeText(path);
                  say('File location copied.');
                } catch {
                  say(path);
                }
              },
            },
          ]
        : []),
      '-',
      { label: 'Remove from Library…', run: () => removeBooks([id]) },
    ];
    openPopupMenu({ doc, x, y, returnFocus: from, label: 'Book', items });
  }
  function seriesMenu(name, x, y, from = null) {
    openPopupMenu({
      doc,
      x,
      y,
      returnFocus: from,
      label: 'Series',
      items: [
        { label: 'Show Only This Series', run: () => setSel({ pid: sel.pid || 'all', series: name }) },
        { label: 'Rename Series…', run: () => renameSeries(name) },
        '-',
        { label: 'Remove Series (Keep the Books)…', run: () => removeSeries(name) },
      ],
    });
  }

  function newBook(s) {
    const profile = s.pid && s.pid !== 'all' && s.pid !== 'none' ? profiles.find((p) => p.id === s.pid) : null;
    return host.openSetupWindow({ new: 1, ...(profile ? { profile } : {}), ...(s.lang ? { lang: s.lang } : {}) });
  }
  function setSel(s) {
    sel = Object.fromEntries(Object.entries(s).filter(([, v]) => v !== undefined && v !== ''));
    if (!sel.pid) sel.pid = 'all';
    lib.render();
  }

  // --- Settings and backups -------------------------------------------------
  function openSettings() {
    openAppSettings({ doc, host, call, storage: host.storage, say, bookOpen: false });
  }
  const backupsEnv = () => ({ doc, call, storage: host.storage, say, books: () => Object.values(paths).filter(Boolean), openFile: (path) => host.openSetupWindow({ path }) });
  function manageBackups() {
    openBackups(backupsEnv());
  }

  doc.body.replaceChildren(root);

  // Release reminders and the offer to sort books into series, over the books.
  const libraryNotes = mountLibraryNotes({
    doc,
    call,
    storage: host.storage,
    entries: () => live(),
    setStatus: (id, status) => setStatus(id, status),
    markPublished: async (id) => {
      await changeLibraryBook(id, { pubStatus: 'published' });
      await reload();
    },
    releasePlan: () => openReleasePlan({ doc, call, storage: host.storage }).catch((e) => say(e.message)),
    change: (id, fields) => changeLibraryBook(id, fields),
    reload: () => reload(),
    say,
  });

  const lib = mountLibrary(view, {
    doc,
    index: withPaths,
    profiles: () => profiles,
    storage: host.storage,
    locale,
    sel: () => sel,
    setSel,
    filters: () => filters,
    setFilters: (f) => {
      filters = f;
      lib.render();
    },
    arrangement: () => arrangement,
    setArrangement: (a) => {
      arrangement = a;
      try {
        host.storage.setItem(SORT_KEY, a);
      } catch {}
      lib.render();
    },
    pick: () => pick,
    togglePick,
    endPick,
    chooseBar,
    isOpen: (id) => !!windowOf(id),
    openBook: (id) => host.openBookWindow(id),
    bookMenu,
    seriesMenu,
    newBook,
    profileMenu: (pid) => editAuthor(pid),
    notes: () => libraryNotes.el,
    storeURL: (k, entry, b) => storeURLs.get(storeKey(b, k, entry)) || '',
    openLink: (url) => call('ov_open_link', { url }).catch(() => window.open(url, '_blank', 'noopener')),
    whenText: (t) => (t ? whenText(t, Date.now(), locale) : ''),
    storeLabel: (k) => (platformTable && platformTable.platforms[k] ? platformTable.platforms[k].tag || platformTable.platforms[k].label : k),
  });

  async function putSample() {
    const { book } = await call('ov_ensure_book_id', { book: await call('ov_sample_book', {}) });
    await call('ov_store_put_book', { book });
    await call('ov_store_touch_index', { book });
    index = (await call('ov_store_index', {})) || [];
  }

  // Reloads overlap (a save announcement arrives while a removal reloads) and
  // their answers may come back out of order: only the latest one is shown, so
  // an older answer never puts a removed book back on the shelf.
  let reloads = 0;
  async function reload() {
    const mine = ++reloads;
    let answer = null;
    let table = null;
    try {
      answer = (await call('ov_store_index', {})) || [];
      table = await call('ov_store_get_meta', { key: 'deskPaths' });
    } catch {
      // The view keeps what it showed; the next save announcement tries again.
    }
    if (mine !== reloads) return;
    if (answer) index = answer;
    if (table && typeof table === 'object') {
      paths = table;
      desk.loadPaths(table);
    }
    cachedPaths = null;
    if (pick) pick = pick.filter((id) => index.some((b) => b.id === id));
    lib.render();
    fillStoreURLs();
    libraryNotes.refresh();
  }

  // The store addresses of the details table, made by the engine from each
  // book's store identifiers (and its language's Amazon store).
  const storeURLs = new Map();
  const storeKey = (b, k, entry) => `${b.id}\u0000${k}\u0000${b.language || ''}\u0000${JSON.stringify(entry)}`;
  let filling = false;
  async function fillStoreURLs() {
    if (filling) return;
    filling = true;
    let added = false;
    try {
      for (const b of index) {
        const ids = b.storeIds && typeof b.storeIds === 'object' ? b.storeIds : {};
        for (const k of Object.keys(ids)) {
          const key = storeKey(b, k, ids[k]);
          if (storeURLs.has(key)) continue;
          let url = '';
          try {
            url = (await call('ov_store_url', { book: { ...b, elements: [] }, platform: k, entry: ids[k] })) || '';
          } catch {}
          storeURLs.set(key, url);
          added = added || !!url;
        }
      }
    } finally {
      filling = false;
    }
    if (added) lib.render();
  }

  search.addEventListener('input', () => {
    filters = { ...filters, search: search.value.trim() };
    lib.render();
  });
  if (host.channel) host.channel.addEventListener('message', () => reload());
  // A window that opens or closes a book marks or unmarks its tile.
  if (host.bus) host.bus.on('registry', () => lib.render());

  const start = await call('ov_store_start', {});
  index = start.index || [];
  profiles = start.profiles || [];
  paths = start.deskPaths || {};
  desk.loadPaths(paths);
  // A first start with nothing stored shows the sample book.
  if (!index.length && !host.storage.getItem('vamel-project-v3')) {
    try {
      const ids = await call('ov_store_book_ids', {});
      if (!ids || !ids.length) await putSample();
    } catch {}
  }
  cachedPaths = null;
  lib.render();
  fillStoreURLs();
  libraryNotes.refresh();
  platforms().then(() => lib.render(), () => {});
  fetch(new URL('../data/terms.json', import.meta.url))
    .then((r) => (r.ok ? r.json() : null))
    .then((t) => {
      if (t && Array.isArray(t.languages)) languages = t.languages.slice().sort((a, b) => languageName(a).localeCompare(languageName(b)));
    })
    .catch(() => {});
  // The books open when the program last ended open again, each in its
  // own window.
  const known = new Set(index.map((b) => b.id));
  for (const id of Array.isArray(start.open) ? start.open : []) if (known.has(id)) host.openBookWindow(id);
  search.focus();
  maybeWarnBackups(backupsEnv());
  // An update that could not be installed at the last quit is reported once.
  if (doc.defaultView && doc.defaultView.location && doc.defaultView.location.protocol === 'orvelle:')
    reportFailedUpdate({ host, showNotice: (notice) => noticeDialog({ doc, ...notice }) });
  // Two passes in the background once the tiles show: covers become tile
  // pictures, then each book's language is checked against its text.
  const saveMarks = async (marks) => {
    const mine = index.map((e) => (marks[e.id] ? { ...e, ...marks[e.id] } : e));
    try {
      index = (await call('ov_store_save_index', storedIndex(mine, index))) || mine;
      cachedPaths = null;
    } catch {}
  };
  setTimeout(async () => {
    await backfillThumbs({ call, doc, entries: () => index, saveMarks, changed: () => reload() });
    await checkLibraryLanguages({
      call,
      entries: () => index,
      saveMarks,
      change: changeLibraryBook,
      say,
      languageName,
      changed: () => reload(),
    });
    root.dataset.passes = 'done';
  }, 300);
  return { reload };
}
