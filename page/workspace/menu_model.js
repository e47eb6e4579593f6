// The one menu model every command is reached from: the in-window menu bar
// draws it, the native menu is built from it, the shortcuts and the command
// search walk it. It is rebuilt whenever it is needed, so labels, ticks and
// hidden items always follow the open book.
//
// An item is { label, key?, run?, checked?(), disabled?(), hidden?(), sub?(),
// heading?, hint?, action? }; the text "-" is a separator. Every item names
// the window action it runs (`action`) and stays in the model; it is hidden
// until the window offers that action (`ctx.actions[name]`), so the menus grow
// as features arrive without ever showing an item that does nothing.

import { wsShowsAction } from './workspaces.js';

export const MENU_ORDER = ['Orvelle', 'File', 'Edit', 'Import', 'Chapter', 'Insert', 'Text', 'Preview', 'Publish', 'View', 'Help'];
// Commands that act on the open book: chosen while the library view covers a
// book window, they close the library view first.
export const BOOK_MENUS = ['Edit', 'Chapter', 'Insert', 'Text', 'Preview', 'Publish'];
export const BOOK_FILE_ITEMS = ['Close', 'Save…', 'Save As…', 'Duplicate…', 'Revert to Saved', 'Book Properties', 'Book Settings', 'Show in', 'Export', 'Print'];
export const BOOK_VIEW_ITEMS = [
  'Go to Chapter List',
  'Go to Text',
  'Preview',
  'Contents',
  'Styles',
  'Outliner',
  'Graph Word Count',
  'Split Screen',
  'Corkboard',
  'Board',
  'Codex',
  'Scratch Pad',
  'Focus',
  'Typewriter',
];
// Commands that act where the focus is, library or book.
export const LIBRARY_SAFE = ['Undo', 'Redo', 'Cut', 'Copy', 'Paste', 'Select All'];

const startsWithAny = (label, list) => list.some((start) => label.startsWith(start));

// Whether choosing the item (under top-level menu `menu`) needs the open book
// in front of the library view.
export function actsOnBook(menu, label) {
  if (startsWithAny(label, LIBRARY_SAFE)) return false;
  if (BOOK_MENUS.includes(menu)) return true;
  if (menu === 'File') return startsWithAny(label, BOOK_FILE_ITEMS);
  if (menu === 'View') return startsWithAny(label, BOOK_VIEW_ITEMS);
  return false;
}

// The interface designs and colour schemes the Orvelle and View menus offer.
export const DESIGNS = [
  ['studio', 'Studio'],
  ['paper', 'Paper'],
];
export const COLOURS = [
  ['light', 'Light'],
  ['dark', 'Dark'],
];

// ctx: { actions: { name: fn }, book (open book or null), types, addMenu,
//   canUndo(), canRedo(), selectedIndex, previewShowing(), sidebarShowing(),
//   theme (current design, colours, size), windows: [{ label, title, current }],
//   library (true in the library window), desktop (true in the desktop host),
//   updateReady, fileManager (its name) }
export function buildMenus(ctx) {
  const a = ctx.actions || {};
  const noBook = () => !ctx.book;
  const bookOnly = { disabled: noBook };
  const previewOn = () => !!(ctx.previewShowing && ctx.previewShowing());
  const previewOff = () => noBook() || !previewOn();
  const theme = () => ctx.theme || {};
  const els = () => (ctx.book && ctx.book.elements) || [];
  const at = () => ctx.selectedIndex ?? 0;

  // An item running window action `action` with `args`; hidden until the
  // window has the action.
  const item = (label, action, extra = {}) => {
    const { args = [], hidden, ...rest } = extra;
    return {
      label,
      action,
      run: () => a[action](...args),
      ...rest,
      hidden: () => !a[action] || !wsShowsAction(action, args) || (hidden ? hidden() : false),
    };
  };
  // A submenu shown once the window has `action`.
  const sub = (label, action, items, extra = {}) => ({
    label,
    action,
    sub: items,
    ...extra,
    hidden: () => !a[action] || (extra.hidden ? extra.hidden() : false),
  });

  const designItems = () =>
    DESIGNS.map(([id, label]) => item(label, 'setDesign', { args: [id], checked: () => theme().design === id }));
  const colourItems = () =>
    COLOURS.map(([id, label]) => item(label, 'setColours', { args: [id], checked: () => theme().colours === id }));
  const matchComputer = () => item('Match My Computer (Light or Dark)', 'setColours', { args: ['system'], checked: () => theme().colours === 'system' });

  const menus = [
    {
      label: 'Orvelle',
      items: [
        item('Library…', 'showLibrary', { hidden: () => !!ctx.library }),
        item('About Orvelle', 'about'),
        ctx.updateReady
          ? item('Restart to Update Orvelle', 'restartToUpdate', { hidden: () => !ctx.desktop })
          : item('Check for Updates…', 'checkForUpdates', { hidden: () => !ctx.desktop }),
        '-',
        item('Settings…', 'settings', { key: ',' }),
        sub('Workspace', 'setWorkspace', () => [
          ...(ctx.workspaces || []).map((w) => item(w.label, 'setWorkspace', { args: [w.id], checked: () => !!w.current })),
          '-',
          item('Choose Workspace…', 'chooseWorkspace'),
        ]),
        sub('Design', 'setDesign', designItems),
        sub('Appearance', 'setColours', colourItems),
        matchComputer(),
      ],
    },
    {
      label: 'File',
      items: [
        item('Library…', 'showLibrary', { hidden: () => !!ctx.library }),
        item('New Book', 'newBook', { key: 'n' }),
        item('New from Template', 'newFromTemplate'),
        ...(ctx.pinnedTemplates || []).map((t) => item('📌 ' + t.title, 'newFromTemplate', { args: [t.id] })),
        item('New Box Set…', 'newBoxSet'),
        '-',
        item('Open…', 'open', { key: 'o' }),
        sub('Open Recent', 'openRecent', () => recentItems(ctx, item)),
        item('Open Folder…', 'openFolder'),
        '-',
        item('Close', 'close', { key: 'w', ...bookOnly }),
        item('Save', 'save', { key: 's', ...bookOnly }),
        item('Save…', 'saveTo', bookOnly),
        item('Save As…', 'saveAs', { key: 'S', ...bookOnly }),
        item('Duplicate…', 'duplicate', bookOnly),
        item('Show in ' + (ctx.fileManager || 'Files'), 'reveal', bookOnly),
        '-',
        item('Manage Backups…', 'manageBackups'),
        item('Revert to Saved / Version History…', 'history', bookOnly),
        item('Back Up All Books…', 'backUpAll'),
        '-',
        item('Book Properties (Title Info)…', 'titleInfo', bookOnly),
        item('Book Settings…', 'bookSettings', bookOnly),
      ],
    },
    {
      label: 'Edit',
      items: [
        item('Undo', 'undo', { key: 'z', disabled: () => !(ctx.canUndo && ctx.canUndo()) }),
        item('Redo', 'redo', { key: 'Z', disabled: () => !(ctx.canRedo && ctx.canRedo()) }),
        '-',
        item('Cut', 'cut', { key: 'x' }),
        item('Copy', 'copy', { key: 'c' }),
        item('Paste', 'paste', { key: 'v' }),
        item('Paste and Match Style', 'pastePlain', { key: 'V' }),
        item('Delete', 'deleteSelection'),
        item('Select All', 'selectAll', { key: 'a' }),
        '-',
        sub('Find', 'find', () => [
          item('Find…', 'find', { key: 'f' }),
          item('Find and Replace…', 'findReplace', { key: 'h' }),
          item('Find Next', 'findNext', { key: 'g' }),
          item('Find Previous', 'findPrevious', { key: 'G' }),
          item('Use Selection for Find', 'useSelectionForFind', { key: 'e' }),
          item('Jump to Selection', 'jumpToSelection', { key: 'j' }),
          '-',
          item('Find Text Conversations…', 'findConversations'),
        ]),
        sub('Track Changes', 'toggleTrackChanges', () => [
          item('Track Changes', 'toggleTrackChanges', { checked: () => !!(ctx.book && ctx.book.trackChanges) }),
          item('Changes & Comments…', 'changesAndComments'),
          '-',
          item('Accept All Changes', 'acceptAllChanges'),
          item('Reject All Changes', 'rejectAllChanges'),
        ]),
        '-',
        item('Manuscript Health Check…', 'healthCheck', bookOnly),
        item('Check Spelling…', 'checkSpelling', bookOnly),
        sub('Speech', 'readAloud', () => [
          item('Start Reading Aloud', 'readAloud', { disabled: () => !!ctx.reading || ctx.canRead === false }),
          item(ctx.readingPaused ? 'Resume Reading' : 'Pause Reading', 'pauseReading', { disabled: () => !ctx.reading }),
          item('Stop Reading', 'stopReading', { disabled: () => !ctx.reading }),
          item('Better Voices…', 'betterVoices'),
        ]),
        sub('Spelling and Grammar', 'toggleSpellingWhileTyping', () => [
          item('Check Spelling While Typing', 'toggleSpellingWhileTyping', { checked: () => !!ctx.spellingWhileTyping }),
        ]),
        sub('Substitutions', 'toggleSmartQuotes', () => [
          item('Smart Quotes', 'toggleSmartQuotes', { checked: () => !!ctx.smartQuotes }),
          { label: 'Quotation Marks', heading: true },
          ...(ctx.quoteStyles || []).map((q) => item(q.label, 'setQuoteStyle', { args: [q.id], checked: () => !!q.current })),
          '-',
          item('Capitalize Sentences', 'toggleCapitalizeSentences', { checked: () => !!ctx.capitalizeSentences }),
        ]),
        sub('Transformations', 'makeUpperCase', () => [
          item('Make Upper Case', 'makeUpperCase'),
          item('Make Lower Case', 'makeLowerCase'),
          item('Capitalize', 'capitalize'),
          '-',
          item('Apply Smart Quotes', 'applySmartQuotes'),
          item('Fix Quotation Marks in Whole Book…', 'fixQuotationMarks'),
        ]),
        '-',
        item('Insert Emoji…', 'insertEmoji'),
        sub('Special Characters', 'insertCharacter', () => characterItems(ctx.specialCharacters, item)),
        sub('Accented Letters', 'insertCharacter', () => characterItems(ctx.accentedLetters, item)),
      ],
    },
    {
      label: 'Import',
      items: [
        item('Import Word, Vellum or Other File…', 'importFile'),
        item('Add Chapters From File…', 'addChaptersFromFile', bookOnly),
        item('Import Scrivener Project…', 'importScrivener'),
        item('Import Tips…', 'importTips'),
        '-',
        item('Check Import…', 'checkImport', bookOnly),
        item('Reimport Word File…', 'reimport', bookOnly),
        item('Reimport Immediately', 'reimportNow', bookOnly),
        '-',
        sub('Reuse Elements From', 'reuseElements', () => reuseItems(ctx, item)),
        item('Reuse Summary…', 'reuseSummary', bookOnly),
        item('Shared Pages…', 'sharedPages'),
      ],
    },
    {
      label: 'Chapter',
      items: [
        item('Add Chapter', 'addChapter', bookOnly),
        sub('Add Element', 'addElement', () => addElementItems(ctx, item)),
        sub('Add Sneak Peek', 'addSneakPeek', () => sneakPeekItems(ctx, item)),
        item('Add Multiple Elements…', 'addMultipleElements', bookOnly),
        '-',
        item('Move Up', 'moveUp', { disabled: () => noBook() || at() <= 0 }),
        item('Move Down', 'moveDown', { disabled: () => noBook() || at() >= els().length - 1 }),
        item('Create Part from Selection', 'createPart', bookOnly),
        item('Create Volume from Selection', 'createVolume', bookOnly),
        '-',
        sub('Convert To', 'convertTo', () => choiceItems(ctx.convertTypes, 'convertTo', item)),
        sub('Status', 'setStatus', () => choiceItems(ctx.statuses, 'setStatus', item)),
        sub('Label', 'setLabel', () => choiceItems(ctx.labels, 'setLabel', item)),
        item('Numbered', 'toggleNumbered', { checked: () => !!ctx.numbered, ...bookOnly }),
        sub('Heading', 'clearTitle', () => [
          item('Clear Title', 'clearTitle'),
          item('Add Heading Image…', 'addHeadingImage'),
          item('Remove Heading Image', 'removeHeadingImage'),
          item('Display Heading In Book', 'toggleDisplayHeading', { checked: () => !!ctx.headingShown }),
        ]),
        sub('Include In', 'includeIn', () => choiceItems(ctx.includeIn, 'includeIn', item)),
        sub('Begin On', 'beginOn', () => choiceItems(ctx.beginOn, 'beginOn', item)),
        item('Element Settings…', 'elementSettings', bookOnly),
        '-',
        item('Insert Page Break', 'insertPageBreak', bookOnly),
        item('Insert QR Code…', 'insertQrCode', bookOnly),
        item('Split Chapter at Cursor', 'splitAtCursor', bookOnly),
        item('Merge with Next Chapter', 'mergeWithNext', { disabled: () => noBook() || at() >= els().length - 1 }),
        '-',
        item('Take Snapshot', 'takeSnapshot', bookOnly),
        item('Snapshots…', 'snapshots', bookOnly),
        '-',
        item('Go to Previous Chapter', 'goToPreviousChapter', { disabled: () => noBook() || at() <= 0 }),
        item('Go to Next Chapter', 'goToNextChapter', { disabled: () => noBook() || at() >= els().length - 1 }),
        '-',
        item('Numbering…', 'numbering', bookOnly),
        item('Printed Labels (Terminology)…', 'printedLabels', bookOnly),
      ],
    },
    {
      // Every block kind of the text, made at the caret (the format bar's
      // block picker shows the same items).
      label: 'Insert',
      items: insertItems(item),
    },
    {
      label: 'Text',
      items: [
        item('Add Comment', 'addComment', bookOnly),
        item('Endnotes & Footnotes Settings…', 'notesSettings', bookOnly),
        item('Find Text Conversations…', 'findConversations', bookOnly),
        '-',
        item('Bold', 'bold', { key: 'b' }),
        item('Italic', 'italic', { key: 'i' }),
        item('Underline', 'underline', { key: 'u' }),
        sub('More Styles', 'textStyle', () => choiceItems(ctx.textStyles, 'textStyle', item)),
        sub('Show Only In', 'showOnlyIn', () => choiceItems(ctx.showOnlyIn, 'showOnlyIn', item)),
      ],
    },
    {
      label: 'Preview',
      items: [
        sub('Device', 'setDevice', () =>
          (ctx.devices || []).map((d) => item((d.group ? d.group + ': ' : '') + d.short, 'setDevice', { args: [d.id], checked: () => !!d.current })),
        ),
        '-',
        item('Previous Page', 'previousPage', { disabled: previewOff }),
        item('Next Page', 'nextPage', { disabled: previewOff }),
        item('Previous Chapter', 'previousChapter', { disabled: previewOff }),
        item('Next Chapter', 'nextChapter', { disabled: previewOff }),
        '-',
        item('Show Editor Content in Preview', 'editorToPreview', { disabled: previewOff }),
        item('Show Preview Content in Editor', 'previewToEditor', { disabled: previewOff }),
      ],
    },
    {
      label: 'Publish',
      items: [
        item('Generate Books…', 'generate', bookOnly),
        item('Export Word File…', 'exportWord', bookOnly),
        item('Export Narrator Script (Audiobook)…', 'narratorScript', bookOnly),
        item('Select Platforms…', 'selectPlatforms', bookOnly),
        '-',
        item('Print Settings…', 'printSettings', bookOnly),
        item('Store Listing (Description, Keywords)…', 'storeListing', bookOnly),
        item('Publishing Details (KDP)…', 'publishingDetails', bookOnly),
        item('Release Plan…', 'releasePlan', bookOnly),
        item('Print Cover Template…', 'coverTemplate', bookOnly),
        item('Large Print Check…', 'largePrintCheck', bookOnly),
        item('Printed Edges…', 'printedEdges', bookOnly),
        '-',
        item('Check Before Publishing…', 'checklist', bookOnly),
      ],
    },
    {
      label: 'View',
      items: [
        item('Go to Chapter List', 'goToChapterList', { key: '1', ...bookOnly }),
        item('Go to Text', 'goToText', { key: '2', ...bookOnly }),
        item('Sidebar', 'toggleSidebar', { checked: () => !!(ctx.sidebarShowing && ctx.sidebarShowing()), ...bookOnly }),
        item('Preview', 'togglePreview', { key: 'p', checked: previewOn, ...bookOnly }),
        item('Print Pages Large', 'togglePagesLarge', { checked: () => !!ctx.pagesLarge }),
        item('Show Chapter Lengths', 'toggleChapterLengths', { checked: () => !!ctx.chapterLengths }),
        item('Bonus Books Under Each Series', 'toggleBonusBooks', { checked: () => !!ctx.bonusBooks }),
        '-',
        item('Contents', 'contents', bookOnly),
        item('Styles', 'bookStyle', bookOnly),
        item('Corkboard', 'corkboard', bookOnly),
        item('Outliner', 'outliner', bookOnly),
        item('Timeline', 'timeline', bookOnly),
        item('Scratch Pad', 'scratchPad', bookOnly),
        '-',
        item('Codex (Characters, Places, Items, Lore)…', 'codex', bookOnly),
        item('Highlight Codex Names', 'toggleCodexNames', { checked: () => !!ctx.codexNames }),
        item('Graph Word Count…', 'wordCountGraph', bookOnly),
        item('Writing Goals & Sprints…', 'writingGoals'),
        '-',
        item('Split Screen', 'splitScreen', bookOnly),
        item('Focus Mode', 'focusMode', { key: 'F', checked: () => ctx.focusLevel === 1 || ctx.focusLevel === 2, ...bookOnly }),
        item('Focus Mode, Full Screen', 'focusFullScreen', { checked: () => ctx.focusLevel === 3, ...bookOnly }),
        '-',
        sub('Interface Size', 'bigger', () => [
          item('Make Everything Bigger…', 'makeBigger'),
          '-',
          item('Bigger', 'bigger', { key: '=', disabled: () => theme().canBigger === false }),
          item('Smaller', 'smaller', { key: '-', disabled: () => theme().canSmaller === false }),
          item('Actual Size', 'actualSize', { key: '0', checked: () => theme().size === 'normal' }),
        ]),
        sub('Editor Text Size', 'editorTextSize', () => choiceItems(ctx.editorTextSizes, 'editorTextSize', item)),
        sub('Editor Font', 'editorFont', () => choiceItems(ctx.editorFonts, 'editorFont', item)),
        sub('Preview Background', 'previewBackground', () => choiceItems(ctx.previewBackgrounds, 'previewBackground', item)),
        item('Typewriter Scrolling', 'typewriterScrolling', { checked: () => !!ctx.typewriter, ...bookOnly }),
        '-',
        sub('Appearance', 'setColours', colourItems),
        matchComputer(),
        item('Invisible Characters', 'toggleInvisibles', { checked: () => !!ctx.invisibles }),
        '-',
        ...(ctx.windows || []).map((w) =>
          item(w.title || 'Untitled', 'focusWindow', { args: [w.label], checked: () => !!w.current }),
        ),
        item('Switch Between Library and Book', 'switchLibraryBook', { key: '`' }),
        item('Show Previous Book', 'previousBook'),
        item('Show Next Book', 'nextBook'),
        item('Close Other Books', 'closeOtherBooks'),
        item('Library…', 'showLibrary', { hidden: () => !!ctx.library }),
      ],
    },
    {
      label: 'Help',
      items: [
        item('Orvelle Help', 'help'),
        item("What's New", 'whatsNew'),
        item('Getting Started Tutorial', 'tutorial'),
        item('Open the Sample Book', 'openSampleBook'),
        item('Uploading to Amazon and Other Stores', 'uploadingHelp'),
        '-',
        item('Search Orvelle…', 'commandSearch', { key: 'k' }),
        item('Keyboard Shortcuts', 'keyboardShortcuts', { key: '/' }),
        '-',
        item('Report a Problem…', 'reportProblem'),
        item('Suggest a Feature…', 'suggestFeature'),
        '-',
        item('About Orvelle', 'about'),
      ],
    },
  ];
  return menus;
}

// The Insert menu: the block kinds, each the window action insertBlock.
export const INSERT_ITEMS = [
  ['Subhead', 'subhead'],
  ['Smaller Subhead', 'subhead2'],
  ['Scene Break', 'scene_break'],
  ['Page Break', 'page_break'],
  '-',
  ['Block Quote', 'quote'],
  ['Verse', 'verse'],
  ['Letter or Written Note', 'note'],
  ['Callout', 'callout'],
  ['Text Conversation', 'texts'],
  ['Code', 'code'],
  '-',
  ['Bulleted List', 'bullet_list'],
  ['Numbered List', 'ordered_list'],
  ['Table', 'table'],
  '-',
  ['Picture…', 'picture'],
  ['Link…', 'link'],
  ['Link to a Page…', 'page_link'],
  ['Store Link…', 'store_link'],
  ['QR Code…', 'qr'],
  '-',
  ['Footnote…', 'footnote'],
  ['Endnote…', 'endnote'],
];

export function insertItems(item) {
  return INSERT_ITEMS.filter((it) => it === '-' || wsShowsAction('insertBlock', [it[1]])).map((it) =>
    it === '-' ? '-' : item(it[0], 'insertBlock', { args: [it[1]] }),
  );
}

// Open Recent: the recent books as title · author, then Clear Menu; or a
// disabled line saying there are none.
function recentItems(ctx, item) {
  const recent = ctx.recent || [];
  if (!recent.length) return [{ label: 'No recent books', disabled: () => true }];
  return [
    ...recent.map((r) => item(r.author ? r.title + ' · ' + r.author : r.title, 'openRecent', { args: [r.id] })),
    '-',
    item('Clear Menu', 'clearRecent'),
  ];
}

// Reuse Elements From: the other books of the library, then a file.
function reuseItems(ctx, item) {
  // Pinned templates come first, marked.
  const books = (ctx.libraryBooks || [])
    .filter((b) => !ctx.book || b.id !== ctx.book.id)
    .sort((a, b) => (b.templatePin ? 1 : 0) - (a.templatePin ? 1 : 0));
  return [
    { label: 'Books in Orvelle', heading: true },
    ...(books.length
      ? books.map((b) => item((b.templatePin ? '📌 ' : '') + (b.title || 'Untitled'), 'reuseElements', { args: [b.id] }))
      : [{ label: 'No other books yet', disabled: () => true }]),
    '-',
    item('Choose a Orvelle Project File…', 'reuseFromFile'),
  ];
}

// Add Sneak Peek: the author's other books, best fit first (the engine's
// `peekSources`, at most 20 here), then another author's.
function sneakPeekItems(ctx, item) {
  const sources = ctx.peekSources || {};
  const author = (ctx.book && ctx.book.author) || '';
  const books = (sources.own || []).slice(0, 20);
  return [
    { label: sources.heading || 'Books by ' + (author || 'this author'), heading: true },
    ...(books.length
      ? books.map((b) => item(b.name || 'Untitled', 'addSneakPeek', { args: [b.id] }))
      : [{ label: 'No other books by this author yet', disabled: () => true }]),
    '-',
    item('From Another Author…', 'addSneakPeek', { args: [null] }),
  ];
}

function characterItems(list, item) {
  return (list || []).map((c) => (c === '-' ? '-' : item(c.label, 'insertCharacter', { args: [c.text] })));
}

// A submenu of choices { id, label, current } for one action.
function choiceItems(list, action, item) {
  return (list || []).map((c) => (c === '-' ? '-' : item(c.label, action, { args: [c.id], checked: () => !!c.current })));
}

// The add-menu groups as a submenu: a heading per group, then its types.
function addElementItems(ctx, item) {
  const out = [];
  for (const group of ctx.addMenu || []) {
    if (out.length) out.push('-');
    out.push({ label: group.label, heading: true });
    for (const type of group.types) {
      const t = ctx.types && ctx.types[type];
      if (t) out.push(item(t.label, 'addElement', { args: [type], disabled: () => !ctx.book }));
    }
  }
  return out;
}

const test = (fn) => (typeof fn === 'function' ? Boolean(fn()) : Boolean(fn));
export const isHidden = (it) => it !== '-' && test(it.hidden);
export const isDisabled = (it) => it !== '-' && test(it.disabled);
export const isChecked = (it) => it !== '-' && test(it.checked);
// Whether the item draws a tick box at all (checked may be false).
export const isCheckable = (it) => it !== '-' && it.checked !== undefined;

// The items a menu shows now: hidden ones dropped, submenus with nothing to
// show dropped, headings kept only with an item under them, no separators at
// the ends or next to each other.
export function visibleItems(items) {
  const out = [];
  for (const it of items || []) {
    if (!it) continue;
    if (it === '-') {
      if (out.length && out[out.length - 1] !== '-') out.push('-');
      continue;
    }
    if (isHidden(it)) continue;
    if (it.sub && !visibleItems(it.sub()).some((s) => s !== '-' && !s.heading)) continue;
    out.push(it);
  }
  while (out.length && out[out.length - 1] === '-') out.pop();
  // A heading followed by nothing of its own says nothing.
  return out.filter((it, i) => !(it !== '-' && it.heading && (i === out.length - 1 || out[i + 1] === '-' || out[i + 1].heading)));
}

// The top-level menus that have something to show.
export function visibleMenus(menus) {
  return menus.filter((m) => visibleItems(m.items).length > 0);
}

// Every item that can run, with its menu path ("Chapter › Add Element"), for
// the command search and for shortcuts.
export function runnableItems(menus) {
  const out = [];
  const walk = (items, path) => {
    for (const it of items) {
      if (it === '-' || it.heading || isHidden(it)) continue;
      if (it.sub) walk(it.sub(), path.concat(it.label));
      else if (it.run && !isDisabled(it)) out.push({ item: it, path: path.join(' › ') });
    }
  };
  for (const menu of menus) walk(menu.items, [menu.label]);
  return out;
}

// Every shown item with a shortcut, enabled or not, by menu, for the sheet of
// keyboard shortcuts.
export function shortcutItems(menus) {
  const out = [];
  const walk = (items, path, top) => {
    for (const it of visibleItems(items)) {
      if (it === '-' || it.heading) continue;
      if (it.sub) walk(it.sub(), path.concat(it.label), top);
      else if (it.key) out.push({ item: it, path: path.join(' › '), menu: top });
    }
  };
  for (const menu of menus) walk(menu.items, [menu.label], menu.label);
  return out;
}

// The key an event names, in the model's terms: a letter is lower case, or
// upper case with Shift; Ctrl with Shift and "=" reads as "+" on most layouts.
function keyOf(key, shift) {
  if (key === '+') return '=';
  if (key.length === 1 && /\p{L}/u.test(key)) return shift ? key.toUpperCase() : key.toLowerCase();
  return key;
}

// The item a key press names: Ctrl (⌘ on a Mac) with the item's key.
export function itemForKey(menus, key, shift) {
  const want = keyOf(key, shift);
  for (const { item } of runnableItems(menus)) if (item.key && item.key === want) return item;
  return null;
}

// An item's shortcut as the platform writes it: "Ctrl+Shift+S" here,
// "⇧⌘S" on a Mac.
const KEY_NAMES = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };
export function shortcutText(key, mac = false) {
  if (!key) return '';
  const shift = key.length === 1 && /\p{Lu}/u.test(key);
  const name = KEY_NAMES[key] || (key.length === 1 ? key.toUpperCase() : key);
  if (mac) return (shift ? '⇧' : '') + '⌘' + name;
  return 'Ctrl+' + (shift ? 'Shift+' : '') + name;
}

// The same shortcut for aria-keyshortcuts.
export function ariaShortcut(key, mac = false) {
  if (!key) return '';
  const shift = key.length === 1 && /\p{Lu}/u.test(key);
  const names = { ',': 'Comma', '/': 'Slash', '`': 'Backquote', '=': 'Equal', '-': 'Minus' };
  const name = names[key] || (key.length === 1 ? key.toUpperCase() : key);
  return (mac ? 'Meta+' : 'Control+') + (shift ? 'Shift+' : '') + name;
}
