// A book window: the book its setup record names, the chapter list, the
// editor, the tool bar's save state and the menu bar, tied to the local save,
// the desktop file pipeline and undo. Everything outside the page comes in
// through `host` (the bridge), so the same code runs on the desktop and in a
// browser.
//
// startBookWindow(host, doc): host = { call, callBody, on, setup, label,
//   storage, channel (BroadcastChannel or null) }

import { openNarratorDialog } from '../publish/index.js';
import { installPublishingActions } from '../publish/publishing.js'; // checklist, store listing, publishing sheet
import { installReuse } from '../publish/reuse.js'; // reused pages, sneak peeks, volumes
import { mountSampleBar } from './sample_bar.js';
import { installNotes } from './notes.js'; // footnotes and endnotes
import { installLinks } from './links.js'; // links to pages and stores
import { splitAt } from './split.js'; // Split Chapter at Cursor
import { installPageClip } from './page_clip.js'; // cut, copy and paste pages
import { makePaste } from './paste.js'; // a pasted web address becomes a link
import { installBlockMoves } from './block_moves.js'; // Alt+Shift+Up/Down moves a block
import { installBlockClip } from './block_clip.js'; // cutting and pasting whole blocks
import { canonicalHTML } from './content_schema.js';
import { elementMenuContext, installElementSettings } from './element_settings.js';
import { pictureAddress } from './editor_actions.js';
import { coverThumb } from '../library/thumbnails.js';
import { createLocalSave, VERSION_CHECK_EVERY } from '../model/local_save.js';
import { createDesk } from '../model/desk.js';
import { saveStatus, failedBanner } from '../model/save_state.js';
import { createTicker, createBookUndo, createTextHistory, pickUndo } from '../model/undo.js';
import { mountEditor } from './editor.js';
import { editorActions } from './editor_actions.js';
import { mountFormatBar } from './format_bar.js';
import { insertItems } from '../workspace/menu_model.js';
import { mountChapterList, listMenuItems, shownListItems, askRemoval } from './chapter_list.js';
import { mountWindowMenus } from '../workspace/window_menu.js'; // menus and command search
import { openPopupMenu } from '../workspace/popup_menu.js';
// Book style (style_panel.js, book_style.js).
import { mountStylePanel, adoptStyleFields } from './style_panel.js';
import { createBookStyle } from './book_style.js';
import { openHistory, whenText } from './history.js';
import { takeSnapshot, openSnapshots } from './snapshots.js';
import { addChaptersFromFile } from './add_chapters.js'; // Add chapters from a file
import { openOtherFiles } from '../library/import_ui.js'; // File › Open of manuscripts
import { mountPrintSettings } from './print_settings.js'; // print settings
import { readSavedStyles } from './book_style.js'; // print settings: the geometry follows saved styles
import { createPrintPreview } from '../print/preview.js'; // print preview
import { createPageCount } from '../print/page_count.js'; // print preview
import { installEdgesPane } from '../print/edges_pane.js'; // printed page edges
import { installCoverActions } from '../cover/cover_dialog.js'; // full-wrap print cover
import { installDevicePreview } from '../preview/device_preview.js'; // ebook preview on devices
import { openGenerateDialog } from '../ebook/generate_dialog.js'; // Generate dialog
import { pageLocale } from '../workspace/locale.js';
import { isGeneratedKind, mountGeneratedPage } from './generated_page.js';
import { noticeDialog } from '../workspace/dialog.js';
import { icon } from '../workspace/icons.js';
import { createBookLayout, shellTools } from '../workspace/shell.js';
import { openTitleInfo } from './title_info.js';
import { openAppSettings } from '../settings/app_settings.js';
import { maybeWarnBackups, openBackups } from '../settings/backups.js';
import { openBookSettings } from '../settings/book_settings.js';
import { installQuoteActions } from './smart_quotes.js'; // quotes as typed
import { installFindActions } from './find_bar.js'; // find and replace
import { installReviewActions } from './track_changes.js'; // tracked changes and comments
import { installSpellingActions } from '../aids/spelling.js'; // spelling
import { installGoalsActions } from '../aids/goals.js'; // writing goals
import { installHealthActions } from '../aids/health_dialog.js'; // manuscript health, large print
import { installWorkspaceActions, storedDefaultWorkspace, workspaceChoices, wsShows } from '../workspace/workspaces.js';
import { installBoardActions } from '../board/board.js';
import { installScratchActions } from '../scratch/scratch.js';
import { installImportCheckActions } from '../import/import_check.js'; // check import, text conversations, reimport
import { installCodexActions } from '../codex/codex.js'; // the Codex and name marks
import { installReadAloudActions } from '../aids/read_aloud.js'; // reading aloud
import { installFocusActions } from '../aids/focus.js'; // focus mode, typewriter scrolling

const timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) };
const now = () => Date.now();

// The book a setup record asks for: a stored book (`book`), a book file
// (`path`), or a new book (`new`, with an optional profile and language).
// Answers { book, path?, message?, store?, keepPath? }: `store` when the book
// must reach the library at once, `keepPath` when the path becomes its file.
export async function loadSetupBook(setup, call, callBody, paths = {}, defaultWorkspace = null) {
  const ws = defaultWorkspace ? { defaultWorkspace } : {};
  if (setup.book) {
    const book = await call('ov_store_load_book', { id: String(setup.book) });
    if (!book) throw new Error('That book couldn’t be read from the Library.');
    return { book: await call('ov_migrate', { book }) };
  }
  if (setup.path) return openPathBook(String(setup.path), call, callBody, paths);
  if (setup.profile && typeof setup.profile === 'object')
    return { book: await call('ov_new_book_for', { profile: setup.profile, language: setup.lang || '', ...ws }), store: true };
  return { book: await call('ov_blank_book', { ...ws }), store: true };
}

export function openFailure(name, error) {
  const text = String((error && error.message) || error || '');
  // The engine names a damaged file itself, and where its backups are.
  if (/is damaged and can’t be opened/.test(text)) return text;
  return `Couldn’t open ${name}. ` + (/not a book/i.test(text) ? 'It isn’t a Orvelle book.' : text);
}

// A book file opened in its own window. A file the library already knows by
// its path replaces the stored copy only when it is newer, and the stored copy
// is kept as a version first.
async function openPathBook(path, call, callBody, paths) {
  const name = path.split('/').pop();
  let book;
  try {
    const bytes = await call('ov_read', { path });
    const opened = await callBody('ov_open_book_file', bytes, { 'x-path': encodeURIComponent(path) });
    if (!opened || !opened.book) throw new Error('not a book');
    book = await call('ov_migrate', { book: opened.book });
  } catch (error) {
    throw new Error(openFailure(name, error));
  }
  const owner = Object.keys(paths).find((id) => paths[id] === path);
  if (owner) {
    let stored = null;
    try {
      stored = await call('ov_store_load_book', { id: owner });
    } catch {}
    if (stored && (book.savedAt || 0) <= (stored.savedAt || 0)) return { book: await call('ov_migrate', { book: stored }), path };
    if (stored) {
      try {
        await call('ov_store_keep_version', { book: stored, reason: 'This computer’s copy, before the newer file was opened' });
      } catch {}
    }
    book.id = owner;
    return { book, path, store: true, stampAt: book.savedAt || 0, message: stored ? 'Opened the newer copy in ' + name : 'Opened ' + name };
  }
  if (/(^|\/)Orvelle Backups\//.test(path))
    return { book, store: true, message: `Opened the backup copy from ${name}. Choose File ▸ Save As… to keep it as a book of its own.` };
  if (/\.orvelle$/i.test(path)) return { book, path, store: true, keepPath: true, stampAt: book.savedAt || 0, message: 'Opened ' + name };
  return { book, store: true, message: `Opened ${name}. Choose File › Save to save it as a .orvelle book.` };
}

// File › Open: book files open in windows of their own; other files are
// manuscripts for the importer.
export async function deskOpen(host, say) {
  let picked;
  try {
    picked = await host.call('ov_pick_open', {});
  } catch (error) {
    say(error.message);
    return;
  }
  if (!Array.isArray(picked)) return;
  for (const path of picked) if (/\.(orvelle|json)$/i.test(path)) await host.openSetupWindow({ path });
  // --- Import: manuscripts, backups and other files go through the import
  // batch (page/library/import_ui.js); a single new book opens in a window.
  const others = picked.filter((path) => !/\.(orvelle|json)$/i.test(path));
  if (others.length) await openOtherFiles(host, others, { doc: document, say });
  // --- end of import
}

// Where a book opens: its first chapter, or the first page the author writes
// on, rather than a half title that only shows what the book makes of itself.
export function firstWritingIndex(book, types = {}) {
  const els = (book && book.elements) || [];
  const kind = (e) => (types[e.type] && types[e.type].kind) || '';
  const zone = (e) => (types[e.type] && types[e.type].zone) || '';
  let at = els.findIndex((e) => kind(e) === 'text' && zone(e) === 'body');
  if (at < 0) at = els.findIndex((e) => kind(e) === 'text');
  return at < 0 ? 0 : at;
}

// The store may give the open book what it lacked (an id) but never replaces
// what the window holds: the editor keeps writing into the element records it
// opened, and the author may have typed while the store answered.
export function adoptNewFields(book, answered) {
  for (const key of Object.keys(answered)) if (key !== 'elements' && !(key in book)) book[key] = answered[key];
  return book;
}

// An engine edit answers a whole new book record. Its fields go into the open
// one so undo and the save pipeline keep holding the same object, and each
// element the open book already had keeps its record (the editor writes into
// it). Text typed while the engine worked (`sent` maps each element record to
// the html it had when the edit was sent) is not undone by the answer.
export function adoptEditedBook(book, answered, sent = new Map()) {
  const held = new Map(book.elements.map((e) => [e.id, e]));
  const elements = answered.elements.map((fresh) => {
    const old = fresh && fresh.id != null ? held.get(fresh.id) : null;
    if (!old) return fresh;
    const typed = sent.has(old) && old.html !== sent.get(old) ? old.html : undefined;
    for (const key of Object.keys(old)) if (!(key in fresh)) delete old[key];
    Object.assign(old, fresh);
    if (typed !== undefined) old.html = typed;
    return old;
  });
  // The list itself stays the same object too: book undo takes a new list
  // for a book replaced from elsewhere and drops its older steps.
  const list = Array.isArray(book.elements) ? book.elements : [];
  for (const key of Object.keys(book)) if (!(key in answered)) delete book[key];
  Object.assign(book, answered);
  list.splice(0, list.length, ...elements);
  book.elements = list;
  return book;
}

function el(doc, tag, cls, text) {
  const n = doc.createElement(tag);
  if (cls) n.className = cls;
  if (text != null) n.textContent = text;
  return n;
}

export async function startBookWindow(host, doc = document) {
  const { call } = host;
  const session = { book: null };
  const ticker = createTicker();
  const bookUndo = createBookUndo(ticker, now);
  const textHistory = createTextHistory(ticker);
  let sel = { selIndex: 0, chosen: new Set(), anchor: null };
  let info = [];
  let path = '';
  let message = '';
  let types = { types: {}, addMenu: [] };
  let pageCount = null; // the background page count, once the window has it
  let reuse = null; // reused pages (page/publish/reuse.js), once installed
  let elementSettings = null; // the element settings panel, once installed
  let thumbCover; // the cover the library's tile was last drawn from

  // A new cover gets a new tile in the library: the thumbnail is drawn here,
  // where the cover is at hand, and the library hears of it as of a save.
  async function remakeThumb() {
    const book = session.book;
    thumbCover = book.cover;
    if (!book.id || !book.cover) return;
    try {
      const { thumbStale, thumbKey } = await call('ov_store_touch_index', { book });
      if (!thumbStale) return;
      const thumb = await coverThumb(doc, book.cover);
      await call('ov_store_set_thumb', { id: book.id, thumb, thumbKey: thumbKey || '' });
      if (host.channel) host.channel.postMessage({ id: book.id, savedAt: book.savedAt });
    } catch {
      // The library's own pass draws it at its next start.
    }
  }

  // Layout: the top area (menu bar, tool bar), then the panes side by side:
  // the chapter list, the editor at a reading measure, the print preview and
  // a side panel (book style, print settings). Only the panes scroll.
  const root = el(doc, 'div', 'book-window');
  const top = el(doc, 'header', 'top-area');
  const menuBar = el(doc, 'nav', 'menu-bar');
  menuBar.setAttribute('aria-label', 'Menus');
  const bar = el(doc, 'div', 'tool-bar');
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Tools');
  const status = el(doc, 'button', 'save-state');
  status.type = 'button';
  const banner = el(doc, 'div', 'save-failed');
  banner.setAttribute('role', 'alert');
  banner.hidden = true;
  const messageLine = el(doc, 'p', 'message');
  messageLine.setAttribute('role', 'status');
  const side = el(doc, 'div', 'chapter-list');
  side.id = 'chapter-list';
  side.tabIndex = 0;
  const editorRoot = el(doc, 'div', 'editor-surface');
  // The selected element's title, above its text.
  const titleField = el(doc, 'input', 'element-title');
  titleField.type = 'text';
  titleField.setAttribute('aria-label', 'Title');
  titleField.placeholder = 'Title';
  const editorColumn = el(doc, 'div', 'editor-column');
  const generatedRoot = el(doc, 'div');
  editorColumn.append(titleField, editorRoot, generatedRoot);
  const editorPane = el(doc, 'div', 'editor-pane');
  editorPane.append(editorColumn);
  const main = el(doc, 'div', 'book-main');
  // The print preview's pane and the side panels come in later, each in its
  // own slot, so they sit beside the text instead of over it.
  const previewSlot = el(doc, 'div', 'preview-slot');
  const panelSlot = el(doc, 'div', 'side-panel-slot');
  const tools = shellTools(doc, bar, () => actions);
  tools.group('chapter-list', [['toggleSidebar', 'Chapter List', 'layout-sidebar', { pressed: true, controls: 'chapter-list' }]]);
  tools.group('undo', [
    ['undo', 'Undo', 'arrow-back-up', { key: 'Ctrl+Z' }],
    ['redo', 'Redo', 'arrow-forward-up', { key: 'Ctrl+Shift+Z' }],
  ]);
  const lookTools = tools.group('look', [
    ['printSettings', 'Print Settings', 'printer'],
    ['togglePreview', 'Print Preview', 'layout-sidebar-right', { pressed: false }],
  ]);
  tools.spacer();
  tools.add(status);
  tools.group('publish', [
    ['titleInfo', 'Title Info', 'info-circle'],
    ['generate', 'Generate', 'file-export', { text: true, primary: true, title: 'Generate Books…' }],
  ]);
  // The command search wires this button itself (command_search.js).
  tools.group('search', [['', 'Search Orvelle…', 'search', { key: 'Ctrl+K', cls: 'search-button' }]]);
  top.append(menuBar, bar);
  main.append(side, editorPane, previewSlot, panelSlot);
  // The sample book says what it is for, until the author hides the bar.
  const sampleBar = mountSampleBar({
    doc,
    book: () => session.book,
    newBook: () => host.openSetupWindow({ new: 1 }),
    importFile: () => deskOpen(host, say),
    hide: () => {
      session.book.sampleBarOff = true;
      local.persist();
    },
  });
  root.append(top, sampleBar.el, banner, main, messageLine);
  doc.body.replaceChildren(root);
  const layout = createBookLayout(doc, { main, side, previewSlot, storage: host.storage });

  // A notice box: a title and paragraphs, each a text or a list of texts and
  // { bold } parts.
  function showNotice(n) {
    return noticeDialog({ doc, title: n.title || '', paragraphs: n.paragraphs || (n.text ? [n.text] : []) });
  }

  // A passing message, with an optional button ({ label, run }) after it.
  function say(text, action = null) {
    message = text || '';
    messageLine.replaceChildren(doc.createTextNode(message));
    if (!action) return;
    const b = el(doc, 'button', '', action.label);
    b.type = 'button';
    b.addEventListener('click', () => {
      say('');
      action.run();
    });
    messageLine.append(' ', b);
  }

  function showState(state, detail) {
    const s = saveStatus(state, { path, detail });
    status.textContent = s.text;
    status.title = s.tooltip;
    status.classList.toggle('error', s.error);
    banner.hidden = state !== 'failed';
    if (state === 'failed') {
      const b = failedBanner(detail);
      banner.replaceChildren(el(doc, 'span', '', b.text));
      const again = el(doc, 'button', '', b.buttons[0]);
      again.addEventListener('click', () => local.saveNow());
      const copy = el(doc, 'button', '', b.buttons[1]);
      copy.addEventListener('click', () => desk.deskSaveAs());
      banner.append(again, copy);
    }
  }

  async function refreshInfo() {
    try {
      info = await call('ov_element_list', { book: session.book });
    } catch {
      info = [];
    }
    list.render();
  }

  const local = createLocalSave({
    call,
    storage: host.storage,
    channel: host.channel || { postMessage() {} },
    timers,
    now,
    session,
    setState: showState,
    showBook: (book) => show(book),
    notice: (n) => showNotice(n),
    afterSave: (ok) => {
      if (!ok) return;
      desk.deskSchedule();
      if (pageCount) pageCount.schedule();
      if (session.book && session.book.cover !== thumbCover) remakeThumb();
    },
  });
  const desk = createDesk({
    call,
    callBody: host.callBody,
    local,
    session,
    timers,
    now,
    storage: host.storage,
    setState: showState,
    showBook: (book) => show(book),
    notice: (n) => showNotice(n),
    message: say,
    label: host.label,
    post: () => {},
    checkBackups: () => maybeWarnBackups(backupsEnv()),
    noteNewFile: (p) => {
      path = p;
      showState(local.state);
    },
  });
  if (host.channel) host.channel.onmessage = (e) => local.onBroadcast(e.data);

  const editor = mountEditor(editorRoot, {
    call,
    history: textHistory,
    now,
    openNote: (id) => notes.open(id),
    paste: (p) => pasteInto(p),
    changed: () => {
      session.book.savedAt = session.book.savedAt || 0;
      local.persist();
      clearTimeout(infoTimer);
      infoTimer = setTimeout(refreshInfo, 400);
    },
  });
  let infoTimer = null;

  // --- The editor's commands: Text and Insert menus, the format bar above
  // the sheet and its block picker (page/book/editor_actions.js, format_bar.js).
  const editing = editorActions(editor, { doc, call, say });
  const formatBar = mountFormatBar(editorPane, {
    doc,
    actions: editing.actions,
    markActive: editing.markActive,
    kindAt: editing.kindAt,
    alignAt: editing.alignAt,
    insertItems: () => insertItems((label, action, { args = [] } = {}) => ({ label, action, run: () => actions[action](...args) })),
    focusText: () => editor.view && editor.view.focus(),
  });
  editorPane.prepend(formatBar.el);
  editor.onUpdate(() => formatBar.update());
  installBlockMoves({ say });
  const blockClip = installBlockClip({
    say,
    kit: () => editor.kit,
    book: () => session.book,
    view: () => editor.view,
    undo: () => {
      if (editor.undo()) local.persist();
    },
    writeText: (text) => navigator.clipboard.writeText(text),
    syncSelection: () => editor.syncSelection(),
  });
  // Pasting: a lone web address becomes a link or a store link.
  let platformLabels = null;
  fetch(new URL('../data/platforms.json', import.meta.url))
    .then((r) => (r.ok ? r.json() : null))
    .then((t) => (platformLabels = t && t.platforms))
    .catch(() => {});
  const pasteInto = makePaste({
    call,
    say,
    selectedText: () => {
      const v = editor.view;
      if (!v) return '';
      editor.syncSelection();
      const { from, to } = v.state.selection;
      return v.state.doc.textBetween(from, to, ' ');
    },
    platformLabel: (key) => (platformLabels && platformLabels[key] && platformLabels[key].label) || key,
    blockPaste: (text) => blockClip.pasteFromSystem(text),
  });
  // Insert › Footnote… and Endnote…: the marker at the caret, the note in
  // its own box (page/book/notes.js).
  const notes = installNotes({
    doc,
    call,
    editor,
    say,
    book: () => session.book,
    newId: () => Date.now().toString(36) + Math.random().toString(36).slice(2, 10),
    change: changeBook,
  });
  // Insert › Link to a Page… and Store Link… (page/book/links.js).
  const links = installLinks({ doc, call, editor, say, book: () => session.book, info: () => info });
  {
    const insertBlock = editing.actions.insertBlock;
    const made = {
      footnote: () => notes.add('foot'),
      endnote: () => notes.add('end'),
      page_link: () => links.pageLink(),
      store_link: () => links.storeLink(),
    };
    editing.actions.insertBlock = (kind) => (made[kind] ? made[kind]() : insertBlock(kind));
  }
  // --- end of the editor's commands

  // Renaming: typing in the title field is one undo step per element while
  // the typing goes on.
  titleField.addEventListener('input', () => {
    const element = session.book.elements[sel.selIndex];
    if (!element) return;
    bookUndo.keepBookForUndo(session.book, 'title:' + element.id, sel.selIndex);
    element.title = titleField.value;
    if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
    clearTimeout(infoTimer);
    infoTimer = setTimeout(refreshInfo, 400);
  });
  titleField.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      editor.focusStart();
    }
  });

  // --- Book style: the Book Style panel, and the editor shown in the book's style.
  const bookStyle = createBookStyle({ call, book: () => session.book, storage: host.storage, doc });
  const stylePanelRoot = el(doc, 'aside');
  panelSlot.append(stylePanelRoot);
  const stylePanel = mountStylePanel(stylePanelRoot, {
    call,
    doc,
    storage: host.storage,
    book: () => session.book,
    say,
    changed: (book, undoName) => {
      bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
      adoptStyleFields(session.book, book);
      if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
      bookStyle.apply();
      generated.refresh();
      preview.schedule(false, { styleJump: true }); // print preview: a new look shows at an opening
    },
  });
  const styleButton = el(doc, 'button', 'style-button tool-button with-label');
  styleButton.type = 'button';
  styleButton.title = 'Book Style';
  styleButton.append(icon(doc, 'palette'), 'Style');
  styleButton.addEventListener('click', () => (stylePanel.isOpen ? stylePanel.close() : actions.bookStyle()));
  lookTools[0].before(styleButton);
  // --- end of book style.

  // --- Print preview (page/print/preview.js) beside the editor, and the
  // background page count (page/print/page_count.js). Every change of the
  // book reaches the local save first, so both listen there.
  const readSaved = () => readSavedStyles(call, host.storage);
  const persistBook = local.persist;
  // The count is a finding about the book, not an edit: no undo step, and no
  // new layout for it.
  function storePageCount(count) {
    if (!session.book || session.book.printPageCount === count) return;
    session.book.printPageCount = count;
    persistBook();
  }
  const preview = createPrintPreview(previewSlot, {
    call,
    doc,
    timers,
    book: () => session.book,
    selectedId: () => (session.book.elements[sel.selIndex] || {}).id,
    saved: readSaved,
    laidOut: (layout) => {
      storePageCount(layout.pages);
      printPanel.setPageCount(layout.pages);
    },
  });
  pageCount = createPageCount({ call, timers, book: () => session.book, saved: readSaved, store: storePageCount });
  local.persist = () => {
    persistBook();
    preview.schedule();
    pageCount.schedule();
  };
  // `remember` is false when the window, not the author, opens it (a print
  // edition, the print settings), so the book's own layout stays as chosen.
  const showPreview = (on, remember = true) => {
    if (on) preview.show();
    else preview.hide();
    layout.setPreview(on, { remember });
    tools.setPressed('togglePreview', on);
  };
  // --- end of print preview

  // A change of the book as one undo step; steps of one name that follow
  // each other closely merge (slider drags, typing in a field).
  function changeBook(fn, undoName) {
    bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
    fn(session.book);
    if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
  }

  function select(index) {
    const els = session.book.elements;
    const i = Math.max(0, Math.min(index, els.length - 1));
    sel = { ...sel, selIndex: i };
    list.render();
    drawMenus();
    titleField.value = (els[i] && els[i].title) || '';
    openElement(els[i]);
    if (els[i]) preview.showElement(els[i].id); // print preview follows the selection
    if (reuse) {
      reuse.drawBar();
      reuse.noteSelected(els[i]);
    }
    if (elementSettings) elementSettings.panel.refresh();
  }

  // A change of the book's elements through the engine, as one undo step.
  async function bookEdit(name, args, group = null) {
    bookUndo.keepBookForUndo(session.book, group, sel.selIndex);
    let reply;
    const sent = new Map(session.book.elements.map((e) => [e, e.html]));
    try {
      reply = await call(name, { book: session.book, ...args });
    } catch (error) {
      bookUndo.recordBookChange(sel.selIndex);
      say(error.message);
      return null;
    }
    adoptEditedBook(session.book, reply.book, sent);
    return reply;
  }
  async function afterEdit(reply, index) {
    const changed = bookUndo.recordBookChange(index);
    if (changed) local.persist();
    await refreshInfo();
    select(index);
    if (reply && reply.message) say(reply.message);
  }

  const list = mountChapterList(side, {
    doc,
    book: () => session.book,
    info: () => info,
    // Word counts follow typing with a delay; a question about removing text
    // must not rest on counts from before the last keystrokes.
    settle: async () => {
      clearTimeout(infoTimer);
      await refreshInfo();
    },
    state: () => sel,
    setState: (s) => (sel = s),
    select,
    storage: host.storage,
    now,
    locale: pageLocale(),
    menu: (index, x, y) => openListMenu(x, y),
    types: () => types.types,
    actions: () => actions,
    call,
    edit: (name, args) => bookEdit(name, args),
    matches: () => finder.matchCounts(), // find and replace: counts beside the rows
    afterEdit,
    say,
    ask: (q) => askRemoval(doc, q),
    focusEditor: () => editor.focusStart(),
    reuseStatus: (element) => (reuse ? reuse.statusOf(element) : 'ok'),
    renameTitle: () => {
      titleField.focus();
      titleField.select();
    },
    move: async (ids, to) => {
      const reply = await bookEdit('ov_move_elements', { ids, to });
      if (!reply) return;
      const first = session.book.elements.findIndex((e) => e.id === ids[0]);
      // The selection follows the moved element before the list redraws, so
      // a moved choice keeps its selected member and stays chosen.
      if (first >= 0) sel = { ...sel, selIndex: first };
      await afterEdit(reply.moved ? reply : null, first < 0 ? sel.selIndex : first);
    },
  });

  async function addElement(type) {
    const reply = await bookEdit('ov_add_element', { type, selected: sel.selIndex });
    if (reply) await afterEdit(reply, reply.index);
  }

  async function moveSelected(dir) {
    const els = session.book.elements;
    const i = sel.selIndex;
    if (i + dir < 0 || i + dir >= els.length) return;
    const reply = await bookEdit('ov_move_elements', { ids: [els[i].id], to: dir < 0 ? i - 1 : i + 2 });
    if (!reply) return;
    const at = session.book.elements.findIndex((e) => e.id === els[i].id);
    await afterEdit(null, at);
  }

  // The list's menu, at the pointer (page/workspace/popup_menu.js).
  function openListMenu(x, y) {
    const titles = session.book.elements.map((e, i) => (info[i] && info[i].title) || e.title || 'Untitled');
    const items = shownListItems(
      listMenuItems({
        actions,
        book: session.book,
        state: sel,
        titles,
        info,
        types: types.types,
        storage: host.storage,
        addItems: addElementItems(),
        ...reuseMenuItems(),
      }),
    );
    openPopupMenu({ doc, items, x, y, returnFocus: list.element, label: 'Chapter list' });
  }

  function addElementItems() {
    const out = [];
    for (const group of types.addMenu || []) {
      if (out.length) out.push('-');
      out.push({ label: group.label, heading: true });
      for (const type of group.types) {
        const t = types.types[type];
        if (t && wsShows('type', type)) out.push({ label: t.label, run: () => addElement(type) });
      }
    }
    return out;
  }

  // The "open" record: the books to reopen at the next start.
  async function noteOpen(id, isOpen) {
    if (!id) return;
    try {
      const list = (await call('ov_store_get_meta', { key: 'open' })) || [];
      const next = (Array.isArray(list) ? list : []).filter((x) => x !== id);
      if (isOpen) next.push(id);
      await call('ov_store_put_meta', { key: 'open', value: next });
    } catch {}
  }

  const kindOf = (element) => (element && types.types[element.type] && types.types[element.type].kind) || '';

  // Generated pages and part dividers show what they are made from instead of
  // a text editor whose words would reach no edition.
  const generated = mountGeneratedPage(generatedRoot, {
    doc,
    call,
    book: () => session.book,
    titleInfo: () => actions.titleInfo(),
    edit: (fn, undoName) => {
      bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
      fn();
      if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
      clearTimeout(infoTimer);
      infoTimer = setTimeout(refreshInfo, 400);
    },
  });
  function openElement(element) {
    const made = !!element && isGeneratedKind(kindOf(element));
    editorRoot.hidden = made;
    formatBar.hidden = made || !element;
    generated.show(made ? element : null, element && element.type);
    editor.open(made ? null : element);
  }
  // A change of the selected element as one book undo step; the editor shows
  // the element again afterwards.
  function editElement(fn, undoName) {
    const element = session.book.elements[sel.selIndex];
    if (!element) return;
    bookUndo.keepBookForUndo(session.book, null, sel.selIndex);
    fn(element);
    if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
    openElement(element);
    refreshInfo();
  }

  // File › Revert to Saved / Version History….
  function showHistory() {
    return openHistory({
      call,
      doc,
      book: () => session.book,
      words: () => info.reduce((sum, x) => sum + (x.words || 0), 0),
      now,
      locale: pageLocale(),
      say,
      restore: async (book, text) => {
        bookUndo.clearBookUndo();
        await show(book);
        local.persist();
        await local.saveNow();
        say(text);
      },
      saveFile: (label) => desk.pathOf(session.book.id) && desk.deskWrite(session.book, 'save', label),
      download: async (name, text) => {
        try {
          const target = await call('ov_pick_save', { name });
          if (!target) return;
          await host.callBody('ov_write', new TextEncoder().encode(text), {
            'x-path': encodeURIComponent(target),
            'x-backup': 'none',
            'x-expect': '',
          });
        } catch (error) {
          say(error.message);
        }
      },
    });
  }

  // Removing asks through the chapter list, which then selects and focuses
  // the row now at the first removed place.
  const removeSelected = () => list.remove();

  function undoStep(redoing) {
    const which = pickUndo(bookUndo.newestTick(session.book, redoing), textTick(redoing), redoing);
    if (which === 'book') {
      const r = bookUndo.restoreBook(session.book, redoing);
      if (r) {
        local.persist();
        bookStyle.apply(); // book style
        if (stylePanel.isOpen) stylePanel.refresh(); // book style
        refreshInfo().then(() => select(r.selected));
        say(r.message);
      }
    } else if (which === 'text' || which === null) {
      if (redoing ? editor.redo() : editor.undo()) local.persist();
    }
  }

  const actions = {
    open: () => deskOpen(host, say),
    history: () => showHistory(),
    takeSnapshot: () => {
      let message = '';
      editElement((el) => (message = takeSnapshot(el, kindOf(el)).message), 'Take Snapshot');
      say(message);
    },
    snapshots: () =>
      openSnapshots({
        call,
        doc,
        element: () => session.book.elements[sel.selIndex],
        kind: () => kindOf(session.book.elements[sel.selIndex]),
        edit: editElement,
        whenText: (at) => whenText(at, now(), pageLocale()),
        words: (html) => String(html || '').replace(/<[^>]*>/g, ' ').split(/\s+/).filter((w) => /[\p{L}\p{N}]/u.test(w)).length,
        say,
      }),
    newBook: () => host.openSetupWindow({ new: 1 }),
    settings: () => openAppSettings({ doc, call, storage: host.storage, say, bookOpen: true, openBookSettings: () => actions.bookSettings() }), // settings
    manageBackups: () => openBackups(backupsEnv()), // backups
    save: () => desk.deskSaveNow(),
    saveAs: () => desk.deskSaveAs(),
    close: () => host.closeWindow(),
    undo: () => undoStep(false),
    redo: () => undoStep(true),
    addChapter: () => addElement('chapter'),
    addElement,
    moveUp: () => moveSelected(-1),
    moveDown: () => moveSelected(1),
    removeElement: removeSelected,
    createPart: () => list.createPart(),
    bookStyle: (feature) => stylePanel.open(feature), // book style: a tab or 'titlePage', 'toc', 'subhead'
    ...editing.actions, // the editor's Text and Insert commands
    // --- Add chapters from a file (page/book/add_chapters.js): one undo step,
    // the message with an Undo button.
    addChaptersFromFile: (paths) =>
      addChaptersFromFile(
        {
          call,
          selected: () => sel.selIndex,
          edit: (args) => bookEdit('ov_add_chapters_from_file', args),
          done: (reply) => afterEdit(null, reply.at),
          undo: () => undoStep(false),
          say,
        },
        Array.isArray(paths) ? paths : null,
      ),
    // --- end of adding chapters from a file
  };

  // --- Element Settings (page/book/element_settings.js): the Chapter menu's
  // element settings and the panel beside the text.
  elementSettings = installElementSettings({
    doc,
    slot: panelSlot,
    actions,
    say,
    book: () => session.book,
    selected: () => sel.selIndex,
    types: () => types.types,
    select,
    editElement: (fn, undoName) => {
      editElement(fn, undoName);
      elementSettings.panel.refresh();
      preview.schedule();
    },
    // A change of the book as a whole (a heading picture is the book's).
    editBook: (fn, undoName) => {
      bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
      fn(session.book);
      if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
      elementSettings.panel.refresh();
      refreshInfo();
    },
    bookEdit: (name, args) => bookEdit(name, args),
    afterEdit,
    displayTitle: (index) => (info[index] && info[index].title) || '',
    pickPicture: async () => {
      try {
        const paths = await call('ov_pick_open', {});
        const path = Array.isArray(paths) ? paths[0] : null;
        if (!path) return null;
        return pictureAddress(await call('ov_read', { path }), String(path).split('/').pop());
      } catch (error) {
        say(error.message);
        return null;
      }
    },
    closeOthers: () => {
      if (stylePanel.isOpen) stylePanel.close();
      if (printPanel.isOpen) printPanel.close();
    },
  });
  // --- end of element settings

  // --- Reused pages (page/publish/reuse.js): the picker, the bar over a
  // reused element, the update offers, sneak peeks and volumes.
  const reuseIndicator = el(doc, 'button', 'tool-button with-label reuse-indicator');
  reuseIndicator.type = 'button';
  reuseIndicator.title = 'Reused Elements';
  reuseIndicator.hidden = true;
  tools.add(reuseIndicator);
  reuse = installReuse({
    doc,
    call,
    host,
    session,
    actions,
    say,
    selected: () => sel.selIndex,
    select,
    edit: (name, args) => bookEdit(name, args),
    afterEdit,
    adopt: (book) => {
      adoptEditedBook(session.book, book);
      local.persist();
    },
    // The engine reads the books it compares from the store.
    saveNow: () => local.saveNow(),
    readOnly: (on) => {
      editor.setReadOnly(on);
      titleField.readOnly = on;
      if (on) formatBar.hidden = true;
    },
    indicator: reuseIndicator,
    redraw: () => list.render(),
    renameTitle: () => {
      titleField.focus();
      titleField.select();
    },
  });
  editorColumn.prepend(reuse.reuseBar);
  // The chapter list's Add Sneak Peek and Reuse Elements From submenus.
  function reuseMenuItems() {
    const books = reuse.menuBooks();
    // Pinned templates first (marked), then the rest; at most 12.
    const others = (books.libraryBooks || [])
      .filter((b) => b.id !== session.book.id)
      .sort((a, b) => (b.templatePin ? 1 : 0) - (a.templatePin ? 1 : 0))
      .slice(0, 12);
    const own = (books.peekSources && books.peekSources.own) || [];
    return {
      reuseItems: [
        { label: 'Books in Orvelle', heading: true },
        ...(others.length
          ? others.map((b) => ({ label: (b.templatePin ? '📌 ' : '') + (b.title || 'Untitled'), run: () => actions.reuseElements(b.id) }))
          : [{ label: 'No other books yet', disabled: () => true }]),
        '-',
        { label: 'Choose a Orvelle Project File…', run: () => actions.reuseFromFile() },
      ],
      peekItems: [
        { label: (books.peekSources && books.peekSources.heading) || 'Books by this author', heading: true },
        ...(own.length
          ? own.slice(0, 12).map((b) => ({ label: b.name || 'Untitled', run: () => actions.addSneakPeek(b.id) }))
          : [{ label: 'No other books by this author yet', disabled: () => true }]),
        '-',
        { label: 'From Another Author…', run: () => actions.addSneakPeek(null) },
      ],
    };
  }
  // --- end of reused pages

  // --- Print settings (page/book/print_settings.js): Publish › Print Settings….
  // Each change is one undo step (slider drags of one kind merge); the open
  // record keeps its identity, as for every other book edit. While the panel
  // is open the print preview shows, so each change can be seen.
  let previewBeforePanel = false;
  let afterPrintSettings = null;
  const printPanel = mountPrintSettings(panelSlot, {
    call,
    doc,
    book: () => session.book,
    changed: (book, undoName) => {
      bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
      session.book.print = book.print;
      if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
    },
    savedStyles: () => readSavedStyles(call, host.storage),
    toast: say,
    fullBleed: () => (preview.layout && typeof preview.layout.needsBleed === 'boolean' ? preview.layout.needsBleed : null),
    onOpen: () => {
      previewBeforePanel = preview.isShowing;
      showPreview(true, false);
    },
    onClose: () => {
      if (!previewBeforePanel) showPreview(false, false);
      const done = afterPrintSettings;
      afterPrintSettings = null;
      if (done) done();
    },
  });
  // One side panel at a time: the text keeps the rest of the window.
  actions.printSettings = () => {
    if (stylePanel.isOpen) stylePanel.close();
    elementSettings.panel.close();
    return printPanel.open();
  };
  const openStyle = actions.bookStyle;
  actions.bookStyle = (feature) => {
    if (printPanel.isOpen) printPanel.close();
    elementSettings.panel.close();
    return openStyle(feature);
  };
  // Publish › Printed Edges… (page/print/edges_pane.js): the Special Edition pane.
  installEdgesPane({ doc, call, slot: panelSlot, actions, book: () => session.book, saved: readSaved,
    change: changeBook,
    preview: { isShowing: () => preview.isShowing, show: (on) => showPreview(on, false) }, closeOthers: () => [stylePanel, printPanel].forEach((p) => p.isOpen && p.close()) });
  // Publish › Print Cover Template… (page/cover/cover_dialog.js): the full-wrap cover.
  installCoverActions({ doc, call, callBody: host.callBody, actions, book: () => session.book, saved: readSaved, change: changeBook });
  // The ebook preview on reading devices shares the column (page/preview/device_preview.js).
  const devicePreview = installDevicePreview({ doc, call, timers, storage: host.storage, slot: previewSlot, printPreview: preview, actions, book: () => session.book, saved: readSaved, openLink: (url) => call('ov_open_link', { url }).catch((error) => say(error.message)) });
  // --- Generate dialog (page/ebook/generate_dialog.js): Publish › Generate Books….
  actions.generate = () =>
    openGenerateDialog({
      call,
      callBody: host.callBody,
      doc,
      storage: host.storage,
      book: () => session.book,
      // The chosen stores are an undo step; the identifier the first EPUB
      // gives the book is not.
      change: (fn, undoName) => {
        if (!undoName) {
          fn(session.book);
          local.persist();
          return;
        }
        bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
        fn(session.book);
        if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
      },
      saved: readSaved,
      folder: () => {
        const file = desk.pathOf(session.book.id) || '';
        return file.includes('/') ? file.slice(0, file.lastIndexOf('/')) : '';
      },
      printSettings: (done) => {
        afterPrintSettings = done;
        printPanel.open();
      },
    });
  // File › Book Settings… (page/settings/book_settings.js): each change is
  // one undo step of the book.
  // Chapter › Numbering… and Printed Labels (Terminology)… open the book's
  // settings at those sections.
  actions.numbering = () => actions.bookSettings('Numbering');
  actions.printedLabels = () => actions.bookSettings('Terminology');
  actions.bookSettings = (section = null) =>
    openBookSettings({
      section: typeof section === 'string' ? section : null,
      doc,
      call,
      storage: host.storage,
      say,
      book: () => session.book,
      change: (fn, undoName) => {
        bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
        fn(session.book);
        if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
      },
      table: async (name) => {
        const response = await fetch(new URL('../data/' + name, import.meta.url));
        if (!response.ok) throw new Error('Orvelle couldn’t read its table ' + name + '.');
        return response.json();
      },
      printSettings: () => actions.printSettings(),
    });
  // Spelling marks, the word menu and Edit › Check Spelling… (page/aids/spelling.js).
  installSpellingActions({ actions, editor, call, doc, storage: host.storage, say, book: () => session.book, selected: () => sel.selIndex, select, bookEdit, afterEdit, change: changeBook });
  // Writing goals, sprints and the goal ring (page/aids/goals.js); the book's count comes from the chapter list's.
  installGoalsActions({ actions, call, doc, storage: host.storage, say, book: () => session.book, total: () => (info.length ? info.reduce((n, x) => n + (x.words || 0), 0) : null), persist: () => local.persist(), bar: (node) => lookTools[0].before(node) });
  installHealthActions({ actions, call, doc, say, editor, select, book: () => session.book, selected: () => sel.selIndex, saved: () => readSavedStyles(call, host.storage), open: (id) => host.openBookWindow(id), change: changeBook }); // manuscript health, large print
  // Publish › Export Narrator Script (Audiobook)…: the narrator's name is
  // kept in the book for next time; the Word file goes where the author says.
  actions.narratorScript = async () => {
    try {
      const out = await openNarratorDialog({ doc, call, book: session.book });
      if (!out) return;
      if (out.narrator !== (session.book.narrator || '')) {
        bookUndo.keepBookForUndo(session.book, 'Narrator', sel.selIndex);
        session.book.narrator = out.narrator;
        if (bookUndo.recordBookChange(sel.selIndex)) local.persist();
      }
      const target = await call('ov_pick_save', { name: out.fileName });
      if (!target) return;
      await host.callBody('ov_write', out.bytes, { 'x-path': encodeURIComponent(target), 'x-backup': 'none', 'x-expect': '' });
      say('Saved the narrator script ' + out.fileName);
    } catch (error) {
      say(error.message);
    }
  };
  // The page clipboard (page/book/page_clip.js): each cut or paste is one
  // whole-book undo step; the pasted pages become the list's choice.
  const pageClip = installPageClip({
    call,
    storage: host.storage,
    book: () => session.book,
    state: () => sel,
    types: () => types.types,
    say,
    now,
    flushText: () => {},
    change: async (fn, selectAt, chosenIds) => {
      bookUndo.keepBookForUndo(session.book, null, sel.selIndex);
      const message = fn(session.book);
      const at = Math.max(0, Math.min(typeof selectAt === 'function' ? selectAt() : selectAt, session.book.elements.length - 1));
      const changed = bookUndo.recordBookChange(at);
      if (!message) return;
      if (changed) local.persist();
      const ids = typeof chosenIds === 'function' ? chosenIds() : chosenIds;
      sel = { ...sel, chosen: new Set(ids.length >= 2 ? ids : []) };
      await refreshInfo();
      select(at);
      say(message);
    },
  });
  actions.cutPages = () => pageClip.copy(true);
  actions.copyPages = () => pageClip.copy(false);
  actions.pastePages = () => pageClip.paste();
  // Chapter › Split Chapter at Cursor: the text from the caret on becomes a
  // new element after this one, as one undo step.
  actions.splitAtCursor = async () => {
    const element = session.book.elements[sel.selIndex];
    if (!element || !editor.view || editor.element !== element) return say('Click in the text where the new chapter should start.');
    const out = splitAt(editor.view.state, editor.schema);
    if (out.error) return say(out.error);
    let fresh;
    try {
      fresh = await call('ov_new_element', { type: element.type === 'chapter' ? 'chapter' : 'uncategorized', book: session.book });
    } catch (error) {
      return say(error.message);
    }
    fresh.title = '';
    fresh.html = canonicalHTML(out.second);
    fresh.splitFrom = { id: element.id, mid: out.mid };
    if (element.vol) fresh.vol = element.vol;
    bookUndo.keepBookForUndo(session.book, null, sel.selIndex);
    element.html = canonicalHTML(out.first);
    const at = sel.selIndex + 1;
    session.book.elements.splice(at, 0, fresh);
    if (bookUndo.recordBookChange(at)) local.persist();
    await refreshInfo();
    select(at);
    titleField.focus();
    say(out.mid ? 'Split into a new chapter, in the middle of a paragraph. Give it a title above.' : 'Split into a new chapter. Give it a title above.', {
      label: 'Undo',
      run: () => undoStep(false),
    });
  };
  // Preview menu and View › Preview.
  actions.togglePreview = () => showPreview(!preview.isShowing);
  actions.toggleSidebar = () => tools.setPressed('toggleSidebar', layout.toggleSide());
  // File › Book Properties (Title Info)…: one undo step for the whole box.
  actions.titleInfo = (opts = {}) =>
    openTitleInfo({
      doc,
      call,
      book: () => session.book,
      first: !!opts.first,
      tab: opts.tab,
      edit: (fn, undoName) => {
        bookUndo.keepBookForUndo(session.book, undoName, sel.selIndex);
        fn(session.book);
        if (!bookUndo.recordBookChange(sel.selIndex)) return;
        local.persist();
        generated.refresh();
        if (host.announce) host.announce(session.book.id ?? null, (session.book.title || '').trim() || 'Untitled');
      },
    });
  actions.previousPage = () => preview.previousPage();
  actions.nextPage = () => preview.nextPage();
  actions.previousChapter = () => preview.previousElement();
  actions.nextChapter = () => preview.nextElement();
  // --- end of the Generate dialog
  for (const name of ['undo', 'redo']) {
    const run = actions[name];
    actions[name] = () => {
      run();
      printPanel.update();
    };
  }
  // --- end of print settings
  // --- Quotes as typed and find and replace (page/book/smart_quotes.js, find_bar.js).
  const textAids = { doc, call, say, storage: host.storage, actions, editor, bar: top, titles: () => info.map((x) => x && x.title), book: () => session.book, selected: () => sel.selIndex, select, undo: bookUndo, persist: () => local.persist(), refresh: refreshInfo, redrawList: () => list.render() };
  const quoteMenu = installQuoteActions(textAids);
  const finder = installFindActions(textAids);
  installReviewActions(textAids);
  installImportCheckActions({ ...textAids, imported: !!(host.setup && host.setup.imported) });
  const codex = installCodexActions({ ...textAids, bookEdit, afterEdit, finder }); // the Codex
  // --- Workspaces, the planning board and the scratch pad (page/workspace/workspaces.js,
  // page/board/board.js, page/scratch/scratch.js).
  const planning = { doc, call, now, storage: host.storage, locale: pageLocale(), session, editorPane, tools, bookUndo, local };
  Object.assign(planning, { bookEdit, afterEdit, refreshInfo, say, actions, select, types: () => types.types, selected: () => sel.selIndex });
  Object.assign(planning, {
    persist: () => local.persist(),
    focusText: () => editor.view && editor.view.focus(),
    redraw: () => (list.render(), drawMenus(), formatBar.update(), stylePanel.isOpen && stylePanel.refresh()),
    elementChoices: () => session.book.elements.map((e, i) => [e.id, (info[i] && info[i].title) || e.title || 'Untitled']),
  });
  installWorkspaceActions(planning, actions);
  installBoardActions(planning);
  installScratchActions(planning);
  const inTextView = () => !!editor.element && !editorRoot.hidden && editorRoot.getClientRects().length > 0;
  const readAloud = installReadAloudActions({ doc, call, say, actions, editor, storage: host.storage, bar: top, book: () => session.book, inTextView, redrawMenus: () => drawMenus() });
  const focusAids = installFocusActions({ doc, call, say, actions, editor, main, editorPane, tools, storage: host.storage, inTextView, redrawMenus: () => drawMenus() });

  const textTick = (redoing) => (editor.element ? textHistory.newestTick(editor.element.id, redoing) : null);
  const menuContext = () => ({
    actions,
    book: session.book,
    types: types.types,
    addMenu: types.addMenu,
    canUndo: () => bookUndo.newestTick(session.book) !== null || textTick(false) !== null,
    canRedo: () => bookUndo.newestTick(session.book, true) !== null || textTick(true) !== null,
    selectedIndex: sel.selIndex,
    textStyles: editing.textStyles(),
    previewShowing: () => preview.isShowing,
    devices: devicePreview.menuDevices(),
    sidebarShowing: () => layout.sideShown,
    spellingWhileTyping: !host.storage || host.storage.getItem('vamel-spell') !== '0', // spelling
    ...quoteMenu.menuFields(), // quotes as typed
    workspaces: workspaceChoices(session.book),
    ...(reuse ? reuse.menuBooks() : {}),
    ...elementMenuContext(session.book, sel.selIndex, types.types),
    ...readAloud.menuFields(), ...focusAids.menuFields(), // reading aloud, focus aids
    codexNames: codex.namesOn(), // Highlight Codex Names
  });

  // The menu bar, the shortcuts and the command search
  // (page/workspace/window_menu.js), made on the first draw.
  let windowMenus = null;
  function drawMenus() {
    if (!windowMenus)
      windowMenus = mountWindowMenus(menuBar, {
        doc,
        host,
        actions,
        say,
        context: menuContext,
        title: () => (session.book && String(session.book.title || '').trim()) || 'Untitled',
        book: {
          book: () => session.book,
          info: () => info,
          types: () => types.types,
          storage: host.storage,
          stylePanel,
          select,
          selected: () => sel.selIndex,
          // The list's own box takes the focus; the pane around it does not.
          side: { focus: () => list.focus() },
          focusEditor: () => editor.focusStart(),
          codex, // the Codex's entries in Search Orvelle
        },
      });
    windowMenus.refresh();
  }
  // The book was removed from the library in another window: this window
  // closes without saving it back.
  if (host.bus)
    host.bus.on('removed', (m) => {
      if (session.book && Array.isArray(m.ids) && m.ids.includes(session.book.id)) {
        local.discard();
        host.closeWindow();
      }
    });
  // Manage Backups looks beside every book that has a file.
  function backupsEnv() {
    return {
      doc,
      call,
      storage: host.storage,
      say,
      books: async () => Object.values((await call('ov_store_get_meta', { key: 'deskPaths' }).catch(() => null)) || {}).filter(Boolean),
      openFile: (p) => host.openSetupWindow({ path: p }),
    };
  }
  // --- Library: a change made on this book's tile in the library window
  // (series, status, label, language, author) is made here, as one undo
  // step, so this window's next save keeps it.
  if (host.bus)
    host.bus.on('book', async (m) => {
      if (!session.book || m.id !== session.book.id || !m.change || typeof m.change !== 'object') return;
      const reply = await bookEdit('ov_change_library_book', { fields: m.change });
      if (reply) await afterEdit(null, sel.selIndex);
    });
  // --- end of library
  // --- Import: the library replaced this book with an imported copy; this
  // window closes without saving and the library opens the new copy.
  if (host.bus)
    host.bus.on('replacing', (m) => {
      if (session.book && Array.isArray(m.ids) && m.ids.includes(session.book.id)) {
        local.discard();
        host.closeWindow();
      }
    });
  // --- end of import

  // Closing or quitting: the book reaches the store and its file before the
  // window answers the host.
  host.beforeClose(async (why) => {
    // A book closed by the author is no longer reopened at the next start; a
    // quit keeps it in the list.
    if (why === 'close' && session.book) await noteOpen(session.book.id, false);
    if (local.discarded) return;
    local.leaving();
    await local.saveNow();
    await desk.deskFlush('close');
  });

  async function show(book) {
    session.book = book;
    sel = { selIndex: Math.min(sel.selIndex, book.elements.length - 1), chosen: new Set(), anchor: null };
    await refreshInfo();
    select(sel.selIndex);
    bookStyle.apply(); // book style
    if (stylePanel.isOpen) stylePanel.refresh(); // book style
    reuse.check(); // reused pages: their state is shown, not waited for
    sampleBar.update();
  }

  try {
    types = await call('ov_types', {});
  } catch {}
  let table = {};
  try {
    table = (await call('ov_store_get_meta', { key: 'deskPaths' })) || {};
  } catch {}
  desk.loadPaths(table);
  const loaded = await loadSetupBook(host.setup || {}, call, host.callBody, table, storedDefaultWorkspace(host.storage));
  sel = { ...sel, selIndex: firstWritingIndex(loaded.book, types.types) };
  await show(loaded.book);
  if (loaded.store) {
    // The book reaches the library before its path is recorded, since the
    // store gives a new book its id.
    await local.saveNow();
    if (loaded.keepPath && session.book.id) await desk.setPath(session.book.id, loaded.path);
    // The file's stamp goes with the savedAt the file holds, so a later change
    // on disk is noticed instead of written over.
    if (loaded.stampAt !== undefined && session.book.id) {
      try {
        const stamp = await call('ov_stamp', { path: loaded.path });
        if (stamp) await call('ov_store_note_stamp', { id: session.book.id, stamp, savedAt: loaded.stampAt });
      } catch {}
    }
  }
  // The book's file is checked for outside changes now and on focus (at most
  // every 15 seconds).
  desk.checkBookFile(true);
  window.addEventListener('focus', () => desk.checkBookFile());
  // The library notes the book as open and keeps an "Opened" version when it
  // differs from the newest one.
  try {
    const opened = await call('ov_store_book_opened', { book: session.book });
    if (opened && opened.book) adoptNewFields(session.book, opened.book);
    if (opened && opened.versionClock) local.versionClock = opened.versionClock;
  } catch {}
  setInterval(() => local.versionCheck(), VERSION_CHECK_EVERY);
  remakeThumb();
  await noteOpen(session.book.id, true);
  path = desk.pathOf(session.book.id) || '';
  if (loaded.message) say(loaded.message);
  if (host.setup && host.setup.el) {
    const at = session.book.elements.findIndex((e) => e.id === host.setup.el);
    if (at >= 0) select(at);
  }
  showState(local.state === 'failed' ? 'failed' : 'saved');
  drawMenus();
  // The panes come back as the author left them in this book; a print
  // edition opens with its print preview until the author chooses; every
  // book keeps its page count current.
  try {
    const chosen = layout.load(session.book.id);
    tools.setPressed('toggleSidebar', layout.sideShown);
    if (chosen === true) showPreview(true);
    else if (chosen === null && (await call('ov_edition_kind', { book: session.book })) === 'print') showPreview(true, false);
  } catch {}
  pageCount.schedule();
  // A new book asks for its title, author and cover first. Not waited for:
  // the window shows with the box open.
  if (host.setup && host.setup.new) actions.titleInfo({ first: true });
  // Publishing: the checklist, the store listing, the sheet and the release
  // plan (page/publish/publishing.js). A change without a name (the status
  // the sheet sets) is saved but is no undo step.
  installPublishingActions({
    doc,
    call,
    callBody: host.callBody,
    storage: host.storage,
    say,
    actions,
    book: () => session.book,
    select,
    addElement,
    showPreview: () => showPreview(true),
    change: (fn, undoName) => {
      if (undoName) return changeBook(fn, undoName);
      fn(session.book);
      local.persist();
    },
  });
  return { session, actions, select, preview };
}
