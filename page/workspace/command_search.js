// Search Orvelle (Ctrl+K): one box that finds commands, chapters, book
// styles, settings sections, codex entries and help articles by the words
// typed, forgiving a slip of a letter or two.
//
//   cmdCollect(sources) → entries { kind, label, path, key?, aliases, run }
//   cmdScore(query, entry) → a number, 0 when the entry does not match
//   cmdResults(entries, query, opts) → what the list shows
//   openCommandSearch({ doc, collect, ... }) → the palette

import { runnableItems, shortcutText } from './menu_model.js';
import { isMac } from './popup_menu.js';
import { addStylesheet } from './stylesheets.js';

export const CMD_LIMIT = 60;

// Extra search words for commands, by a pattern of their labels: an entry
// gets the words of every pattern its label matches.
export const CMD_ALIASES = [
  [/^Sidebar$/, 'side panel chapter list navigator left column hide show'],
  [/^Printed Labels/, 'terminology words chapter label part label contents heading translate language'],
  [/^Codex \(/, 'characters places items lore world building series bible people names'],
  [/^Highlight Codex/, 'underline names characters places mark codex entries in text'],
  [/^(Make Everything Bigger|Bigger|Smaller|Actual Size)/, 'zoom interface size larger smaller text ui scale accessibility'],
  [/^Editor Text Size/, 'zoom font size larger smaller text editor writing'],
  [/Health Check/, 'manuscript errors problems repeated words double spaces typos lint check'],
  [/^Check Spelling/, 'spell checker spelling mistakes typos dictionary proofread'],
  [/Narrator Script/, 'audiobook narrator acx audio recording script'],
  [/^Store Listing/, 'description blurb keywords categories amazon listing metadata'],
  [/Cover Template/, 'cover spine template barcode back cover wrap paperback hardcover'],
  [/Reading Aloud|^Stop Reading/, 'read aloud speak speech text to speech listen voice'],
  [/^Better Voices/, 'voices speech system voice download read aloud'],
  [/^Track Changes|Changes & Comments/, 'revisions suggestions editor review redline markup'],
  [/^(Accept|Reject) All Changes/, 'revisions suggestions track changes review editor'],
  [/^Add Comment/, 'note annotation remark review margin'],
  [/^Corkboard/, 'index cards board planning plot cards'],
  [/^Outliner/, 'outline structure plan synopsis overview'],
  [/^Timeline/, 'chronology dates events plot order'],
  [/Snapshot/, 'backup version chapter copy restore compare'],
  [/Version History/, 'restore older version undo backup revert history'],
  [/^Book Settings/, 'preferences options book configuration numbering platforms'],
  [/^Generate Books/, 'export publish epub pdf kindle mobi kobo apple nook google ebook paperback files'],
  [/^Export Word/, 'docx microsoft word editor export manuscript'],
  [/Large Print/, 'large print accessibility font size readers'],
  [/^Back Up All Books/, 'backup export archive zip all books copy safety'],
  [/^Check Before Publishing/, 'checklist publish ready problems review before upload'],
  [/Graph Word Count|Writing Goals/, 'word count goals progress sprint target statistics daily'],
  [/^Find/, 'search replace look for text'],
  [/^Print Settings/, 'trim size margins paper page size bleed print paperback hardcover'],
  [/Title Info/, 'title subtitle author series book details metadata isbn properties'],
  [/Import/, 'open word docx manuscript bring in vellum scrivener epub markdown'],
  [/Save to Dropbox/, 'cloud sync dropbox upload backup'],
  [/^Library/, 'books bookshelf all books home'],
  [/Endnotes & Footnotes/, 'notes footnote endnote references citations'],
  [/^Keyboard Shortcuts/, 'keys hotkeys shortcuts keyboard cheat sheet'],
  [/^Add Sneak Peek/, 'excerpt preview next book teaser sample chapter back matter'],
  [/Quotation Marks|Smart Quotes|Fix Quotation/, 'quotes curly straight guillemets apostrophes quotation style'],
  [/^Styles$/, 'book style design look theme chapter headings fonts ornaments'],
  [/^Insert Emoji/, 'emoji smiley symbols icons'],
  [/^Accented Letters/, 'accents diacritics foreign letters é ñ ü characters'],
  [/^Workspace/, 'layout tools fiction non-fiction workspace mode'],
  [/own fonts|Add Fonts/i, 'fonts typeface upload custom font google fonts'],
  [/^Settings…$/, 'preferences options configure app settings'],
  [/Report a Problem|Suggest a Feature/, 'feedback bug support contact help idea request'],
  [/^My Account/, 'account licence login subscription'],
];

// The sections of Book Settings and their extra words.
export const SETTINGS_SECTIONS = [
  ['Back matter', 'also by about the author newsletter auto update linked switch off'],
  ['Platforms', 'stores kindle apple kobo nook google'],
  ['Store links', 'affiliate tag kindle links'],
  ['Numbering', 'chapter numbers first chapter parts'],
  ['Terminology', 'words chapter part contents'],
  ['Print', 'headers footers running heads page numbers'],
  ['Workspace', 'fiction non-fiction tools'],
  ['Generation', 'kindle images epub 2 file names'],
  ['Editing', 'smart quotes capitalize'],
];

const aliasesFor = (label) => CMD_ALIASES.filter(([pattern]) => pattern.test(label)).map(([, words]) => words);

// Commands under these paths are seldom what is meant: they sink a little.
const SUNK_PATHS = ['Edit › Special Characters', 'Chapter › Convert To', 'View › Preview Background'];

// sources = {
//   codex: [{ type, name, aliases, role }] or null (codex not shown), openCodex(entry)
//   settings: true when Book Settings can open, openSetting(section)
//   elements: [{ title, typeLabel, number, term }], openElement(index)
//   styles: [{ id, name, genre, blurb, inUse }], useStyle(style)
//   menus (the menu model), mac
//   help: [articles], openHelp(article)
// }
export function cmdCollect(sources) {
  const out = [];
  for (const c of sources.codex || [])
    out.push({
      kind: c.type || 'Codex',
      label: c.name || 'Unnamed',
      path: 'Codex',
      aliases: [...(c.aliases || []), c.role || ''].filter(Boolean),
      run: () => sources.openCodex(c),
    });
  if (sources.settings)
    for (const [section, words] of SETTINGS_SECTIONS)
      out.push({ kind: 'Setting', label: section + ' (Book Settings)', path: 'Book Settings', aliases: [words], run: () => sources.openSetting(section) });
  (sources.elements || []).forEach((e, index) => {
    const aliases = [];
    if (e.number !== '' && e.number != null) aliases.push(`${e.term || e.typeLabel} ${e.number} ${e.typeLabel} ${e.number}`);
    out.push({ kind: e.typeLabel, label: e.title || e.typeLabel, path: '', aliases, run: () => sources.openElement(index) });
  });
  for (const s of sources.styles || [])
    out.push({
      kind: 'Style',
      label: s.name,
      path: s.inUse ? 'Styles · in use' : 'Styles',
      aliases: ['apply style use look design', s.genre || '', s.blurb || ''].filter(Boolean),
      run: () => sources.useStyle(s),
    });
  for (const { item, path } of runnableItems(sources.menus || []))
    out.push({
      kind: 'Command',
      label: item.label,
      path,
      key: item.key ? shortcutText(item.key, !!sources.mac) : '',
      aliases: aliasesFor(item.label),
      run: () => item.run(),
    });
  for (const a of sources.help || [])
    out.push({
      kind: 'Help',
      label: a.title,
      path: 'Help · ' + a.category,
      aliases: ['help guide how', a.description || '', a.keywords || ''].filter(Boolean),
      run: () => sources.openHelp(a),
    });
  return out;
}

// Edit distance with insertions, deletions and substitutions, or bound + 1
// once it is known to be more than `bound`.
export function editDistance(a, b, bound = Infinity) {
  if (Math.abs(a.length - b.length) > bound) return bound + 1;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    let best = i;
    for (let j = 1; j <= b.length; j++) {
      const v = Math.min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
      row.push(v);
      if (v < best) best = v;
    }
    if (best > bound) return bound + 1;
    prev = row;
  }
  return prev[b.length];
}

// Near: one slip, or two in a word of seven letters or more.
function near(word, w) {
  const bound = w.length >= 7 ? 2 : 1;
  if (!word || Math.abs(word.length - w.length) > bound) return false;
  return editDistance(word, w, bound) <= bound;
}

const SPLIT = /[^\p{L}\p{N}&]+/u;
const words = (text) => text.split(SPLIT).filter(Boolean);

// w starting a word of `text`: at the start or after a character that is not
// a letter.
function startsWord(text, w) {
  for (let at = text.indexOf(w); at >= 0; at = text.indexOf(w, at + 1)) if (at === 0 || !/\p{L}/u.test(text[at - 1])) return true;
  return false;
}

export function cmdScore(query, entry) {
  const qs = String(query || '').toLowerCase().split(/\s+/).filter(Boolean);
  const n = String(entry.label || '').toLowerCase();
  const r = [entry.path || '', entry.kind || '', ...(entry.aliases || [])].join(' ').toLowerCase();
  const nWords = words(n);
  const tokens = words(n + ' ' + r);
  let score = 0;
  for (const w of qs) {
    const prefixNear = (x) => near(x, w) || near(x.slice(0, w.length + 1), w);
    let s = 0;
    if (n.startsWith(w)) s = 12;
    else if (startsWord(n, w)) s = 9;
    else if (n.includes(w)) s = 6;
    else if (r.includes(w)) s = 4;
    else if (w.length >= 4 && nWords.some(prefixNear)) s = 3;
    else if (tokens.some(prefixNear)) s = 2;
    if (!s) return 0;
    score += s;
  }
  if (entry.kind === 'Command') {
    if (n.endsWith('…')) score += 0.5;
    if (SUNK_PATHS.some((p) => entry.path === p || String(entry.path).startsWith(p + ' › '))) score -= 1;
  }
  return score;
}

// The entries the list shows for `query`: the best 60 (ties in collection
// order), or the first 60 for an empty query; with a query and a book, and a
// way to search the text, a last entry offers that.
export function cmdResults(entries, query, { findText = null } = {}) {
  const q = String(query || '').trim();
  let shown;
  if (!q) shown = entries.slice(0, CMD_LIMIT);
  else
    shown = entries
      .map((entry, at) => ({ entry, at, score: cmdScore(q, entry) }))
      .filter((x) => x.score > 0)
      .sort((a, b) => b.score - a.score || a.at - b.at)
      .slice(0, CMD_LIMIT)
      .map((x) => x.entry);
  if (q && findText) shown = [...shown, { kind: 'Text', label: `Search the book’s text for “${q}”`, path: 'Find', aliases: [], run: () => findText(q) }];
  return shown;
}

// The line under an entry's label: a command's menu path, else its kind and
// path (once, when the path already starts with the kind: "Help · Basics").
export function whereText(entry) {
  if (entry.kind === 'Command' || entry.kind === 'Text') return entry.path || '';
  const kind = String(entry.kind || '');
  const path = String(entry.path || '');
  if (!path) return kind;
  const stem = kind.toLowerCase().replace(/s$/, '');
  return path.toLowerCase().startsWith(stem) ? path : kind + ' · ' + path;
}

export const nothingMatches = (query) => `Nothing matches “${String(query).trim()}”.`;

let openPalette = null;
let serial = 0;

// The palette. env = { doc, collect() → entries (or a promise of them),
// findText(query) or null, returnFocus }. A second call while it is open
// closes it (the same key opens and closes it).
export function openCommandSearch(env) {
  const doc = env.doc || document;
  if (openPalette) {
    const same = openPalette.box.ownerDocument === doc;
    openPalette.close();
    if (same) return null;
  }
  const win = doc.defaultView;
  addStylesheet(doc, 'menus.css');
  const before = env.returnFocus || doc.activeElement;
  const id = 'cmd-' + ++serial;
  const box = doc.createElement('dialog');
  box.className = 'command-search';
  box.setAttribute('aria-label', 'Search Orvelle');
  const field = doc.createElement('input');
  field.type = 'text';
  field.className = 'cmd-field';
  field.placeholder = 'Search commands, chapters, styles and help';
  field.setAttribute('aria-label', 'Search Orvelle');
  field.setAttribute('role', 'combobox');
  field.setAttribute('aria-expanded', 'true');
  field.setAttribute('aria-autocomplete', 'list');
  field.setAttribute('aria-controls', id + '-list');
  field.autocomplete = 'off';
  field.spellcheck = false;
  const list = doc.createElement('ul');
  list.className = 'cmd-list';
  list.id = id + '-list';
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', 'Results');
  const empty = doc.createElement('p');
  empty.className = 'cmd-empty';
  empty.setAttribute('role', 'status');
  box.append(field, list, empty);
  doc.body.append(box);
  if (box.showModal) box.showModal();
  else box.setAttribute('open', '');
  field.focus();

  let entries = [];
  let shown = [];
  let at = 0;
  let closed = false;

  function draw() {
    shown = cmdResults(entries, field.value, { findText: env.findText || null });
    at = Math.min(at, Math.max(0, shown.length - 1));
    list.replaceChildren(
      ...shown.map((entry, i) => {
        const li = doc.createElement('li');
        li.id = `${id}-${i}`;
        li.className = 'cmd-entry';
        li.setAttribute('role', 'option');
        const label = doc.createElement('span');
        label.className = 'cmd-label';
        label.textContent = entry.label;
        const where = doc.createElement('span');
        where.className = 'cmd-path';
        where.textContent = whereText(entry);
        li.append(label, where);
        if (entry.key) {
          const k = doc.createElement('kbd');
          k.className = 'cmd-key';
          k.textContent = entry.key;
          li.append(k);
        }
        li.addEventListener('mousemove', () => {
          if (at !== i) select(i);
        });
        li.addEventListener('click', () => runAt(i));
        return li;
      }),
    );
    const q = field.value.trim();
    empty.textContent = !shown.length && q ? nothingMatches(q) : '';
    empty.hidden = !empty.textContent;
    select(at);
  }

  function select(i) {
    at = i;
    list.querySelectorAll('[aria-selected="true"]').forEach((x) => x.setAttribute('aria-selected', 'false'));
    const li = list.children[i];
    if (!li) {
      field.removeAttribute('aria-activedescendant');
      return;
    }
    li.setAttribute('aria-selected', 'true');
    field.setAttribute('aria-activedescendant', li.id);
    if (li.scrollIntoView) li.scrollIntoView({ block: 'nearest' });
  }

  function close() {
    if (closed) return;
    closed = true;
    openPalette = null;
    if (box.open && box.close) box.close();
    box.remove();
    if (before && before.isConnected && before.focus) before.focus();
  }

  // The entry runs once the palette has gone, from where the author was.
  function runAt(i) {
    const entry = shown[i];
    if (!entry) return;
    close();
    entry.run();
  }

  field.addEventListener('input', () => {
    at = 0;
    draw();
  });
  box.addEventListener('keydown', (e) => {
    const mac = isMac(win);
    const toggle = (mac ? e.metaKey : e.ctrlKey) && !e.altKey && e.key.toLowerCase() === 'k';
    if (e.key === 'Escape' || toggle) {
      e.preventDefault();
      e.stopPropagation();
      close();
      return;
    }
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      e.stopPropagation();
      if (shown.length) select((at + (e.key === 'ArrowDown' ? 1 : -1) + shown.length) % shown.length);
      return;
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      // A quick typist's Enter before the entries have arrived runs the best
      // match once they have, rather than being lost.
      if (collecting) enterWaiting = true;
      else runAt(at);
    }
  });
  // The dialog's own cancel (Escape in a modal dialog) goes the same way.
  box.addEventListener('cancel', (e) => {
    e.preventDefault();
    close();
  });
  // A press on the backdrop, outside the palette's box, closes it.
  box.addEventListener('mousedown', (e) => {
    if (e.target !== box) return;
    const r = box.getBoundingClientRect();
    if (e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom) close();
  });

  let collecting = true;
  let enterWaiting = false;
  draw();
  Promise.resolve()
    .then(() => env.collect())
    .then(
      (found) => {
        collecting = false;
        if (closed) return;
        entries = found || [];
        draw();
        if (enterWaiting) runAt(at);
      },
      (error) => {
        collecting = false;
        if (closed) return;
        empty.hidden = false;
        empty.textContent = (error && error.message) || String(error);
      },
    );
  openPalette = { close, box };
  return openPalette;
}

export const commandSearchOpen = () => !!openPalette;
