// Workspaces: a book says what kind of book it is, and the interface offers
// only the tools that fit. Hiding a tool never touches the book: a verse or a
// prologue already there stays and can still be edited; only the ways to add
// more are left out of the menus, the insert picker, the style settings and
// the command search.
//
// The places that offer tools ask `wsShows(category, key)`. A window holds at
// most one book, so the window names it once (`watchWorkspace`) and every
// place asks about that book without having to carry it around.

import { openDialog } from './dialog.js';
import { makeEl } from './dom.js';
import { addStylesheet } from './stylesheets.js';

export const WORKSPACES = [
  ['all', 'All Features'],
  ['fiction', 'Fiction'],
  ['nonfiction', 'Non-fiction'],
  ['custom', 'Customize'],
];

// What each tool hides, by category: `insert` blocks, `type` element types,
// `opener` chapter openings, `feature` style features, `cmd` commands and
// `tool` tools. Verse and written notes are of every kind of book (memoirs
// and essays quote poems and letters too), so only a custom choice switches
// them off; the non-fiction note below says the same.
export const WS_TOOLS = [
  { key: 'codex', kind: 'fiction', name: 'Codex', desc: 'Characters, places, items and lore, and names highlighted in the text', hides: { tool: ['codex'] } },
  {
    key: 'corkboard',
    kind: 'fiction',
    name: 'Corkboard and Story Timeline',
    desc: 'Scene cards and the timeline of events (the Outliner stays)',
    hides: { tool: ['corkboard', 'timeline'] },
  },
  {
    key: 'texts',
    kind: 'fiction',
    name: 'Text Conversations',
    desc: 'Chat bubbles, and Find Text Conversations',
    hides: { insert: ['texts'], feature: ['texts'], cmd: ['findchats'] },
  },
  { key: 'note', kind: 'any', name: 'Written Notes', desc: 'Letters and handwritten notes set apart', hides: { insert: ['note'], feature: ['note'] } },
  { key: 'verse', kind: 'any', name: 'Verse', desc: 'Poems and song lyrics', hides: { insert: ['verse'], feature: ['verse'] } },
  { key: 'dropcaps', kind: 'fiction', name: 'Drop Caps', desc: 'Large first letters at chapter openings', hides: { opener: 'dropcaps' } },
  { key: 'fpages', kind: 'fiction', name: 'Prologue and Epilogue', desc: 'The pages before and after the story', hides: { type: ['prologue', 'epilogue'] } },
  { key: 'table', kind: 'nonfiction', name: 'Tables', desc: 'Rows and columns of facts', hides: { insert: ['table'] } },
  { key: 'code', kind: 'nonfiction', name: 'Code Blocks', desc: 'Computer code in a fixed-width font', hides: { insert: ['code'] } },
  { key: 'callout', kind: 'nonfiction', name: 'Callout Boxes', desc: 'Notes, tips and warnings set apart', hides: { insert: ['callout'] } },
  { key: 'images', kind: 'any', name: 'Pictures', desc: 'Pictures in the text and full-page images', hides: { insert: ['image'], type: ['fullimage'] } },
  {
    key: 'nfpages',
    kind: 'nonfiction',
    name: 'Introduction, Foreword and Bibliography',
    desc: 'The pages a non-fiction book usually has',
    hides: { type: ['introduction', 'bibliography', 'foreword'] },
  },
];

export const WS_NOTE = {
  all: 'every tool is shown',
  fiction: 'tables, code blocks, callout boxes, introduction, foreword and bibliography are hidden',
  nonfiction: 'the Codex, Corkboard, Story Timeline, text conversations, drop caps, prologue and epilogue are hidden',
  custom: 'only the tools you switched on are shown',
};

// The chapter openings with a drop capital (the `drop` openings of the
// paragraph-opening table).
export const DROP_CAP_OPENERS = ['dropcap', 'dropcap-line', 'dropcap-plain', 'dropcap-2', 'dropcap-small'];

export const DEFAULT_WS_KEY = 'orvelle-default-ws';

// The insert picker names a picture "picture"; the tools call it "image".
const INSERT_KEYS = { picture: 'image' };

// Style settings that belong to a feature: the conversation bubbles, the
// three written-note looks with their handwriting, the verse look.
const FEATURE_SETTINGS = {
  texts: 'texts',
  bubbleMe: 'texts',
  bubbleThem: 'texts',
  verse: 'verse',
  note: 'note',
  note2: 'note',
  note3: 'note',
  hand: 'note',
  hand2: 'note',
  hand3: 'note',
};

let watched = () => null;

// The window's open book, asked each time a place draws its items.
export function watchWorkspace(book) {
  watched = typeof book === 'function' ? book : () => null;
}

export const workspaceOf = (book) => {
  const ws = book && book.workspace;
  return WORKSPACES.some(([id]) => id === ws) ? ws : 'all';
};

// The keys of the tools switched off in a book.
export function wsOff(book) {
  const ws = workspaceOf(book);
  if (ws === 'fiction') return WS_TOOLS.filter((t) => t.kind === 'nonfiction').map((t) => t.key);
  if (ws === 'nonfiction') return WS_TOOLS.filter((t) => t.kind === 'fiction').map((t) => t.key);
  if (ws === 'custom') {
    const known = new Set(WS_TOOLS.map((t) => t.key));
    return Array.isArray(book.wsOff) ? [...new Set(book.wsOff.filter((k) => known.has(k)))] : [];
  }
  return [];
}

// Whether the interface offers `key` of `category` for the book. A hidden
// chapter opening still shows when it is the book's own (opts.opener), else
// the style's (`styleOpener`), so the present choice stays visible.
export function wsShows(category, key, { book = watched(), styleOpener = '' } = {}) {
  if (!book) return true;
  const off = wsOff(book);
  if (!off.length) return true;
  if (category === 'insert') key = INSERT_KEYS[key] || key;
  for (const tool of WS_TOOLS) {
    if (!off.includes(tool.key)) continue;
    if (category === 'opener' && tool.hides.opener === 'dropcaps' && DROP_CAP_OPENERS.includes(key)) {
      const own = (book.opts && book.opts.opener) || styleOpener;
      if (key !== own) return false;
    }
    const list = tool.hides[category];
    if (Array.isArray(list) && list.includes(key)) return false;
  }
  return true;
}

// Whether a menu item running `action` with `args` is offered: adding an
// element type, inserting a block, and the tools and commands a workspace
// can switch off. Every other action is the workspace's no concern.
export function wsShowsAction(action, args = [], opts) {
  const arg = args && args[0];
  switch (action) {
    case 'addElement':
      return typeof arg !== 'string' || wsShows('type', arg, opts);
    case 'insertBlock':
      return typeof arg !== 'string' || wsShows('insert', arg, opts);
    case 'codex':
    case 'toggleCodexNames':
      return wsShows('tool', 'codex', opts);
    case 'corkboard':
      return wsShows('tool', 'corkboard', opts);
    case 'timeline':
      return wsShows('tool', 'timeline', opts);
    case 'findConversations':
      return wsShows('cmd', 'findchats', opts);
    default:
      return true;
  }
}

// The add menu's groups with only the types the workspace offers.
export function shownAddMenu(groups, opts) {
  return (groups || []).map((g) => ({ ...g, types: (g.types || []).filter((t) => wsShows('type', t, opts)) })).filter((g) => g.types.length);
}

// Whether a style setting (by its key) belongs to a feature the workspace
// offers.
export function settingShown(key, opts) {
  const feature = FEATURE_SETTINGS[key];
  return !feature || wsShows('feature', feature, opts);
}

// The Workspace submenu's choices.
export function workspaceChoices(book) {
  if (!book) return [];
  const ws = workspaceOf(book);
  return WORKSPACES.map(([id, label]) => ({ id, label, current: id === ws }));
}

// Sets a book's workspace (the book record changes in place). Choosing
// Customize for a book without its own list starts from what the present
// workspace switches off. Answers the message to show.
export function applyWorkspace(book, id) {
  if (!WORKSPACES.some(([w]) => w === id)) throw new Error('Orvelle doesn’t know the workspace “' + id + '”.');
  if (id === 'custom' && !Array.isArray(book.wsOff)) book.wsOff = wsOff(book);
  book.workspace = id;
  return WORKSPACES.find(([w]) => w === id)[1] + ' workspace: ' + WS_NOTE[id];
}

// Switches one tool of a book on or off; the book becomes custom.
export function switchTool(book, key, on) {
  const off = new Set(wsOff(book));
  if (on) off.delete(key);
  else off.add(key);
  book.wsOff = WS_TOOLS.map((t) => t.key).filter((k) => off.has(k));
  book.workspace = 'custom';
}

// The stored default for new books and imports: written when asked, removed
// when not.
export function storeDefaultWorkspace(storage, book, keep) {
  if (!storage) return;
  try {
    if (keep) storage.setItem(DEFAULT_WS_KEY, JSON.stringify({ workspace: workspaceOf(book), wsOff: [...(book.wsOff || [])] }));
    else storage.removeItem(DEFAULT_WS_KEY);
  } catch {}
}

// The stored default a new book takes, or null.
export function storedDefaultWorkspace(storage) {
  try {
    const record = JSON.parse((storage && storage.getItem(DEFAULT_WS_KEY)) || 'null');
    return record && typeof record === 'object' && 'workspace' in record && 'wsOff' in record ? record : null;
  } catch {
    return null;
  }
}

const CHOICES = [
  {
    id: 'fiction',
    label: 'Fiction',
    has: 'Text conversations, drop caps, the Codex and Corkboard, prologue and epilogue',
    out: 'Tables, code blocks and callout boxes',
  },
  {
    id: 'nonfiction',
    label: 'Non-fiction',
    has: 'Tables, code blocks, callout boxes, introduction, foreword and bibliography',
    out: 'The Codex, Corkboard, text conversations and drop caps',
    note: 'Memoirs go here too.',
  },
  { id: 'all', label: 'All Features', has: 'Everything Orvelle has' },
  { id: 'custom', label: 'Customize', has: 'You switch each tool on or off yourself' },
];

// The pick box "What kind of book is this?": answers the chosen workspace or
// null.
export async function chooseWorkspaceDialog(doc, book) {
  addStylesheet(doc, 'board.css');
  const list = makeEl(doc, 'div', 'ws-choices');
  list.setAttribute('role', 'radiogroup');
  list.setAttribute('aria-label', 'Workspaces');
  let picked = workspaceOf(book);
  const name = 'ws-choice-' + Math.random().toString(36).slice(2, 8);
  for (const c of CHOICES) {
    const label = makeEl(doc, 'label', 'ws-choice');
    const input = doc.createElement('input');
    input.type = 'radio';
    input.name = name;
    input.value = c.id;
    input.checked = c.id === picked;
    input.addEventListener('change', () => (picked = c.id));
    const text = makeEl(doc, 'span', 'ws-choice-text');
    text.append(makeEl(doc, 'strong', '', c.label));
    if (c.out) {
      text.append(makeEl(doc, 'span', 'ws-line', 'Has: ' + c.has), makeEl(doc, 'span', 'ws-line', 'Leaves out: ' + c.out));
    } else text.append(makeEl(doc, 'span', 'ws-line', c.has));
    if (c.note) text.append(makeEl(doc, 'span', 'ws-line ws-note', c.note));
    label.append(input, text);
    list.append(label);
  }
  const dialog = openDialog({
    doc,
    title: 'What kind of book is this?',
    text: 'Orvelle shows only the tools that fit. You can change this any time (Orvelle ▸ Workspace), and nothing in your book is lost.',
    body: list,
    className: 'ws-dialog',
    buttons: [
      { label: 'Cancel', value: false, cancel: true },
      { label: 'Use This Workspace', value: true, default: true },
    ],
  });
  const checked = list.querySelector('input:checked');
  if (checked) checked.focus();
  return (await dialog.answer) ? picked : null;
}

// The box "Customize Workspace": a switch per tool in three columns. Each
// switch calls `toggle(key, on)`; the tick box `keepDefault(on)`.
export function customizeWorkspaceDialog(doc, book, { toggle, keepDefault, defaultOn = false }) {
  addStylesheet(doc, 'board.css');
  const body = makeEl(doc, 'div', 'ws-custom');
  const columns = makeEl(doc, 'div', 'ws-columns');
  for (const [kind, title] of [
    ['fiction', 'Fiction'],
    ['nonfiction', 'Non-fiction'],
    ['any', 'Every kind of book'],
  ]) {
    const col = makeEl(doc, 'fieldset', 'ws-column');
    col.append(makeEl(doc, 'legend', '', title));
    for (const tool of WS_TOOLS.filter((t) => t.kind === kind)) {
      const row = makeEl(doc, 'label', 'ws-switch');
      const input = doc.createElement('input');
      input.type = 'checkbox';
      input.setAttribute('role', 'switch');
      input.dataset.tool = tool.key;
      input.checked = !wsOff(book).includes(tool.key);
      input.addEventListener('change', () => toggle(tool.key, input.checked));
      const text = makeEl(doc, 'span', 'ws-switch-text');
      text.append(makeEl(doc, 'strong', '', tool.name), makeEl(doc, 'span', 'ws-line', tool.desc));
      row.append(input, text);
      col.append(row);
    }
    columns.append(col);
  }
  const keep = makeEl(doc, 'label', 'ws-keep');
  const tick = doc.createElement('input');
  tick.type = 'checkbox';
  tick.checked = defaultOn;
  tick.addEventListener('change', () => keepDefault(tick.checked));
  keep.append(tick, ' Use these choices for new books and imports too');
  body.append(columns, keep);
  return openDialog({
    doc,
    title: 'Customize Workspace',
    text: 'Switch off the tools this book doesn’t need. Anything already in the book stays and can still be edited.',
    body,
    className: 'ws-dialog ws-custom-dialog',
    buttons: [{ label: 'Done', value: true, default: true, cancel: true }],
  });
}

// The window's workspace commands. ctx = { doc, session, storage, say,
// persist(), redraw() }.
export function installWorkspaceActions(ctx, actions) {
  watchWorkspace(() => ctx.session.book);
  const book = () => ctx.session.book;
  const defaultOn = () => {
    try {
      return !!ctx.storage.getItem(DEFAULT_WS_KEY);
    } catch {
      return false;
    }
  };
  const changed = () => {
    ctx.persist();
    ctx.redraw();
  };
  actions.setWorkspace = (id) => {
    if (!book()) return;
    let text;
    try {
      text = applyWorkspace(book(), id);
    } catch (error) {
      ctx.say(error.message);
      return;
    }
    changed();
    ctx.say(text);
    if (id === 'custom') return actions.customizeWorkspace();
  };
  actions.chooseWorkspace = async () => {
    if (!book()) return;
    const id = await chooseWorkspaceDialog(ctx.doc, book());
    if (id) await actions.setWorkspace(id);
  };
  actions.customizeWorkspace = () => {
    if (!book()) return;
    let keep = defaultOn();
    return customizeWorkspaceDialog(ctx.doc, book(), {
      defaultOn: keep,
      toggle: (key, on) => {
        switchTool(book(), key, on);
        if (keep) storeDefaultWorkspace(ctx.storage, book(), true);
        changed();
      },
      keepDefault: (on) => {
        keep = on;
        storeDefaultWorkspace(ctx.storage, book(), on);
      },
    }).answer;
  };
}
