// View › Codex (Characters, Places, Items, Lore)…: the author's private list
// of who and what the story holds, and View › Highlight Codex Names, which
// marks every known name in the open text (decorations beside the document,
// never in its stored HTML). The whole-book work (mentions, near misses,
// renaming, the Glossary page, series copies) is the engine's; the fields of
// an entry are edited here, each change one undo step of the book.
//
//   installCodexActions(ctx) → { namesOn(), entries() }
//   ctx: { doc, call, say, storage, actions, editor, book(), selected(), select(index),
//          undo, persist(), bookEdit(name, args, group), afterEdit(reply, index),
//          finder: { findNames(names, from) }, titles() }
import { isCodeBlock } from '../book/content_schema.js';
import { openDialog, askDialog, promptDialog, confirmDialog } from '../workspace/dialog.js';
import { makeEl, makeButton, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { addEditorPlugin } from '../book/editor_plugins.js';

export const CODEX_TYPES = [
  ['character', 'Character', 'Characters'],
  ['place', 'Place', 'Places'],
  ['item', 'Item', 'Items'],
  ['lore', 'Lore', 'Lore'],
  ['group', 'Group', 'Groups'],
  ['language', 'Language', 'Languages'],
  ['nature', 'Animal or Plant', 'Nature'],
];
export const CODEX_COLORS = ['#d0543f', '#e08a2e', '#d4b33a', '#4f9a5b', '#3f78c4', '#8a5cc2', '#8b8f94'];
const COLOR_NAMES = ['Red', 'Orange', 'Yellow', 'Green', 'Blue', 'Purple', 'Grey'];
const ROLES = [['main', 'Main'], ['supporting', 'Supporting'], ['minor', 'Minor']];
const ORDERS = [['mentions', 'Most mentioned'], ['own', 'Your order'], ['name', 'A to Z'], ['type', 'Type']];

export const HL_KEY = 'vamel-codex-hl';
export const SORT_KEY = 'orvelle-codex-sort';
export const APPS_SORT_KEY = 'orvelle-codex-apps-sort';
export const PING_KEY = 'orvelle-codex-ping';
const MARK_PAUSE = 300;

const typeOf = (e) => (CODEX_TYPES.some((t) => t[0] === e.type) ? e.type : 'character');
const typeLabel = (key) => (CODEX_TYPES.find((t) => t[0] === key) || CODEX_TYPES[0])[1];

// The names of an entry: the main name, then the aliases, trimmed, non-empty.
export function entryNames(entry) {
  const out = [];
  for (const n of [entry.name, ...(Array.isArray(entry.aliases) ? entry.aliases : [])]) {
    const t = typeof n === 'string' ? n.trim() : '';
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

// The names matched in the text: a name starting with a lower-case letter
// also matches with that letter in upper case.
export function matchNames(entry) {
  const out = entryNames(entry);
  for (const n of [...out]) {
    const first = n[0];
    if (first !== first.toUpperCase() && first === first.toLowerCase()) {
      const up = first.toUpperCase() + n.slice(1);
      if (!out.includes(up)) out.push(up);
    }
  }
  return out;
}

const WORD_CHAR = /^[\p{L}\p{N}]$/u;
// The whole character before `at` and the one at `at` (a letter outside the
// basic plane is two code units).
const charBefore = (text, at) => (at <= 0 ? '' : at >= 2 && /[\uDC00-\uDFFF]/.test(text[at - 1]) && /[\uD800-\uDBFF]/.test(text[at - 2]) ? text.slice(at - 2, at) : text[at - 1]);
const charAt = (text, at) => (at >= text.length ? '' : String.fromCodePoint(text.codePointAt(at)));

// Whole-word, case-sensitive places of any of `names` in a text, found as
// plain text (indexOf), longest name first where two start together.
// `names` are [{ name, id }]; answers [{ from, to, id }].
export function nameMatches(text, names) {
  const sorted = [...names].filter((n) => n.name && n.name.length >= 2).sort((a, b) => b.name.length - a.name.length);
  const taken = new Uint8Array(text.length);
  const out = [];
  for (const n of sorted) {
    for (let at = text.indexOf(n.name); at >= 0; at = text.indexOf(n.name, at + 1)) {
      const end = at + n.name.length;
      if (WORD_CHAR.test(charBefore(text, at)) || WORD_CHAR.test(charAt(text, end))) continue;
      let free = true;
      for (let k = at; k < end && free; k++) if (taken[k]) free = false;
      if (!free) continue;
      taken.fill(1, at, end);
      out.push({ from: at, to: end, id: n.id });
    }
  }
  return out.sort((a, b) => a.from - b.from);
}

// The plain text of an element's HTML, a space after every block so that
// paragraphs never run together into one word.
export function plainText(doc, html) {
  const t = doc.createElement('template');
  t.innerHTML = html || '';
  let out = '';
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) out += child.data;
      else if (child.nodeType === 1) {
        if (child.matches('del.tc, sup.noteref')) continue;
        walk(child);
        if (/^(P|LI|H[1-6]|DIV|BLOCKQUOTE)$/.test(child.tagName)) out += ' ';
      }
    }
  };
  walk(t.content);
  return out;
}

// How often an entry's names stand in a text.
export function mentionCount(text, entry) {
  return nameMatches(text, matchNames(entry).map((name) => ({ name, id: entry.id }))).length;
}

// The characters of the book with a name, for the board's point-of-view
// column and timeline.
export function codexCharacters(book) {
  return shownEntries(book).filter((e) => typeOf(e) === 'character' && (e.name || '').trim());
}

// Chapters without a point of view whose title is a character's name or
// alias (ignoring case), as [{ index, pov }]; offered on the board when two
// or more are found and the author has not answered before.
export function povFromTitles(book) {
  if (!book || book.povFillAsked) return [];
  const byName = new Map();
  for (const c of codexCharacters(book)) for (const n of entryNames(c)) if (!byName.has(n.toLowerCase())) byName.set(n.toLowerCase(), c.id);
  const out = [];
  (book.elements || []).forEach((e, index) => {
    const id = !e.pov && typeof e.title === 'string' ? byName.get(e.title.trim().toLowerCase()) : null;
    if (id) out.push({ index, pov: id });
  });
  return out.length >= 2 ? out : [];
}

// The entries shown in this book (a series leaves out other books' own
// entries and the ones hidden here).
export function shownEntries(book) {
  if (!book) return [];
  const all = Array.isArray(book.codex) ? book.codex : [];
  if (!(book.seriesName || '').trim()) return all;
  const hidden = new Set(Array.isArray(book.codexHidden) ? book.codexHidden : []);
  return all.filter((e) => !hidden.has(e.id) && !(e.scope === 'book' && e.home !== book.id));
}

// The list in the chosen order; `totals` maps ids to mention counts.
export function sortEntries(list, order, totals = new Map()) {
  const name = (e) => (e.name || '').trim().toLocaleLowerCase();
  const byName = (a, b) => name(a).localeCompare(name(b));
  const out = [...list];
  if (order === 'own') return out;
  if (order === 'name') return out.sort(byName);
  if (order === 'type') {
    const rank = (e) => CODEX_TYPES.findIndex((t) => t[0] === typeOf(e));
    return out.sort((a, b) => rank(a) - rank(b) || byName(a, b));
  }
  return out.sort((a, b) => (totals.get(b.id) || 0) - (totals.get(a.id) || 0) || byName(a, b));
}

export function newEntryId() {
  let id = 'c';
  for (let i = 0; i < 8; i++) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

// An element's short name for the chapter buttons: "Ch. 3", or its title cut
// to 20 characters with an ellipsis when longer than 22.
export function shortPlace(title) {
  const t = (title || 'Untitled').trim();
  const ch = /^Chapter\s+(\S+)$/.exec(t);
  if (ch) return 'Ch. ' + ch[1];
  return t.length > 22 ? t.slice(0, 20) + '…' : t;
}

// The text of a text block as the marks read it: deleted text becomes spaces
// so positions stay positions of the block.
function blockText(node, delMark) {
  let out = '';
  node.forEach((child) => {
    if (child.isText) out += delMark && child.marks.some((m) => m.type === delMark) ? ' '.repeat(child.text.length) : child.text;
    else out += ' '.repeat(child.nodeSize);
  });
  return out;
}

export function installCodexActions(ctx) {
  const { doc, actions } = ctx;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const storage = ctx.storage;
  const namesOn = () => !storage || storage.getItem(HL_KEY) !== '0';
  addStylesheet(doc, 'codex.css'); // the name marks show in the editor from the start
  let markKey = null;
  const markViews = new Set();

  // --- name marks in the editor
  function namesForMarks() {
    const out = [];
    if (!ctx.book()) return out; // the window is still opening its book
    for (const e of shownEntries(ctx.book())) for (const name of matchNames(e)) out.push({ name, id: e.id });
    return out;
  }
  addEditorPlugin((kit, schema) => {
    const { Plugin, PluginKey } = kit.state;
    const { Decoration, DecorationSet } = kit.view;
    markKey = markKey || new PluginKey('codexNames');
    const key = markKey;
    const delMark = schema.marks.tc_del || null;
    const decorate = (docNode) => {
      if (!namesOn()) return DecorationSet.empty;
      const names = namesForMarks();
      if (!names.length) return DecorationSet.empty;
      const decos = [];
      docNode.descendants((node, pos) => {
        if (!node.isTextblock) return true;
        if (isCodeBlock(node.type)) return false;
        for (const m of nameMatches(blockText(node, delMark), names))
          decos.push(Decoration.inline(pos + 1 + m.from, pos + 1 + m.to, { class: 'codex-name', 'data-codex': m.id }));
        return false;
      });
      return DecorationSet.create(docNode, decos);
    };
    return new Plugin({
      key,
      state: {
        init: (config, state) => decorate(state.doc),
        apply: (tr, old, oldState, state) => (tr.getMeta(key) ? decorate(state.doc) : tr.docChanged ? old.map(tr.mapping, tr.doc) : old),
      },
      props: {
        decorations: (state) => key.getState(state),
        handleDOMEvents: {
          mouseover: (view, event) => {
            const mark = event.target && event.target.closest ? event.target.closest('.codex-name') : null;
            if (mark) showCard(mark);
            return false;
          },
          mouseout: (view, event) => {
            const mark = event.target && event.target.closest ? event.target.closest('.codex-name') : null;
            if (mark) hideCardSoon();
            return false;
          },
        },
      },
      view(view) {
        let timer = null;
        const entry = { view, redo: () => view.dispatch(view.state.tr.setMeta(key, true).setMeta('addToHistory', false)) };
        markViews.add(entry);
        return {
          update(v, prev) {
            if (v.state.doc === prev.doc) return;
            clearTimeout(timer);
            timer = setTimeout(() => !view.isDestroyed && entry.redo(), MARK_PAUSE);
          },
          destroy() {
            clearTimeout(timer);
            markViews.delete(entry);
          },
        };
      },
    });
  });
  function redrawMarks() {
    for (const v of markViews) if (!v.view.isDestroyed) v.redo();
  }

  // --- the card over a name
  let card = null;
  let cardTimer = null;
  function hideCardSoon() {
    clearTimeout(cardTimer);
    cardTimer = setTimeout(() => card && card.remove(), 250);
  }
  function showCard(mark) {
    clearTimeout(cardTimer);
    const entry = (ctx.book().codex || []).find((e) => e.id === mark.dataset.codex);
    if (!entry) return;
    addStylesheet(doc, 'codex.css');
    if (card) card.remove();
    card = el('div', 'codex-card');
    card.setAttribute('role', 'tooltip');
    const type = typeOf(entry);
    const role = type === 'character' ? ' · ' + (ROLES.find((r) => r[0] === (entry.role || 'supporting')) || ROLES[1])[1] : '';
    card.append(el('div', 'codex-card-type', typeLabel(type) + role));
    card.append(el('div', 'codex-card-name', (entry.name || '').trim() || 'Unnamed'));
    const aliases = entryNames(entry).slice(1);
    if (aliases.length) card.append(el('div', 'codex-card-line', 'Also: ' + aliases.join(', ')));
    if ((entry.say || '').trim()) card.append(el('div', 'codex-card-line', 'Say it like ' + entry.say.trim()));
    const notes = (entry.notes || '').trim();
    card.append(el('p', 'codex-card-notes' + (notes ? '' : ' empty'), notes ? (notes.length > 220 ? notes.slice(0, 220) + '…' : notes) : 'No notes yet.'));
    card.append(makeButton(doc, 'Open in Codex', 'ov-button codex-card-open', () => {
      card.remove();
      openCodex(entry.id);
    }));
    card.style.borderLeftColor = entry.color || CODEX_COLORS[0];
    card.addEventListener('mouseenter', () => clearTimeout(cardTimer));
    card.addEventListener('mouseleave', hideCardSoon);
    doc.body.append(card);
    const r = mark.getBoundingClientRect();
    const width = card.offsetWidth || 260;
    card.style.left = Math.max(8, Math.min(r.left, doc.documentElement.clientWidth - width - 8)) + 'px';
    card.style.top = r.bottom + 6 + 'px';
  }

  // --- changes
  function change(fn, undoName = 'Codex') {
    const book = ctx.book();
    ctx.undo.keepBookForUndo(book, undoName, ctx.selected());
    fn(book);
    if (ctx.undo.recordBookChange(ctx.selected())) ctx.persist();
    redrawMarks();
    scheduleSeriesWrite();
  }
  function changeEntry(entry, fn, undoName) {
    change((book) => {
      const live = (book.codex || []).find((e) => e.id === entry.id);
      if (!live) return;
      fn(live);
      live.updatedAt = Date.now();
    }, undoName);
  }

  // --- series sharing: the store's record and the other books of the
  // series meet this book's Codex in the engine.
  let seriesTimer = null;
  const seriesKey = () => {
    const b = ctx.book();
    if (!b) return '';
    const series = (b.seriesName || '').trim().toLowerCase();
    return series ? 'codex:' + (b.profileId || (b.author || '').trim().toLowerCase()) + '|' + series : '';
  };
  function sameSeries(a, b) {
    const sa = (a.seriesName || '').trim().toLowerCase();
    if (!sa || sa !== (b.seriesName || '').trim().toLowerCase()) return false;
    if (a.profileId && b.profileId) return a.profileId === b.profileId;
    return (a.author || '').trim().toLowerCase() === (b.author || '').trim().toLowerCase();
  }
  const codexState = (b) => JSON.stringify([b.codex, b.codexDeleted, b.codexMerged, (b.elements || []).map((e) => e.pov || '')]);
  async function loadSeries() {
    if (!ctx.book()) return false;
    const key = seriesKey();
    if (!key) return false;
    const book = ctx.book();
    const sent = codexState(book);
    try {
      const store = await ctx.call('ov_store_get_meta', { key });
      const index = await ctx.call('ov_store_index', {});
      const others = [];
      for (const rec of Array.isArray(index) ? index : []) {
        if (!rec || rec.id === book.id || !sameSeries(book, rec)) continue;
        const other = await ctx.call('ov_store_load_book', { id: rec.id });
        if (other) others.push({ codex: other.codex, characters: other.characters, codexDeleted: other.codexDeleted, codexMerged: other.codexMerged });
      }
      const reply = await ctx.call('ov_codex_series', { book, store, others });
      // The author changed the Codex while the copies were read: this answer
      // is older than the book and would undo that change. Ask again.
      if (ctx.book() !== book || codexState(book) !== sent) {
        scheduleSeriesWrite();
        return false;
      }
      const before = JSON.stringify([book.codex, book.codexDeleted, book.codexMerged]);
      const after = JSON.stringify([reply.book.codex, reply.book.codexDeleted, reply.book.codexMerged]);
      if (before !== after) {
        book.codex = reply.book.codex;
        book.codexDeleted = reply.book.codexDeleted;
        book.codexMerged = reply.book.codexMerged;
        const povs = new Map(reply.book.elements.map((e) => [e.id, e.pov]));
        for (const e of book.elements) if (povs.has(e.id) && povs.get(e.id) !== e.pov) e.pov = povs.get(e.id);
        ctx.persist();
        redrawMarks();
      }
      await ctx.call('ov_store_put_meta', { key, value: reply.store });
      return before !== after;
    } catch {
      // Another book could not be read: this book's Codex stands as it is.
      return false;
    }
  }
  function scheduleSeriesWrite() {
    const key = seriesKey();
    if (!key) return;
    clearTimeout(seriesTimer);
    seriesTimer = setTimeout(async () => {
      await loadSeries();
      try {
        if (storage) storage.setItem(PING_KEY, key + ' ' + Math.random());
      } catch {}
    }, 500);
  }
  let lastFocusLoad = 0;
  if (doc.defaultView) {
    doc.defaultView.addEventListener('storage', (e) => {
      if (e.key === PING_KEY && e.newValue && e.newValue.startsWith(seriesKey() + ' ') && seriesKey()) loadSeries();
    });
    doc.defaultView.addEventListener('focus', () => {
      if (Date.now() - lastFocusLoad < 3000) return;
      lastFocusLoad = Date.now();
      loadSeries();
    });
  }

  // --- the Codex dialog
  async function report() {
    try {
      return await ctx.call('ov_codex_report', { book: ctx.book() });
    } catch (error) {
      ctx.say(error.message);
      return { entries: [], texts: 0 };
    }
  }

  async function openCodex(selectId = null) {
    addStylesheet(doc, 'codex.css');
    await loadSeries();
    const book = ctx.book();
    if (!Array.isArray(book.codex)) book.codex = Array.isArray(book.characters) ? book.characters.map((c) => ({ ...c, type: 'character' })) : [];
    let facts = await report();
    let tab = 'all';
    let order = (storage && storage.getItem(SORT_KEY)) || 'mentions';
    if (!ORDERS.some((o) => o[0] === order)) order = 'mentions';
    let appsOrder = storage && storage.getItem(APPS_SORT_KEY) === 'most' ? 'most' : 'book';
    let selected = selectId;

    const body = el('div', 'codex');
    const scopeLine = el('p', 'codex-scope');
    const series = (book.seriesName || '').trim();
    scopeLine.textContent = series
      ? 'Shared with every book in the “' + series + '” series.'
      : 'This book only. Give it a series in Title Info to share the Codex across the series.';
    // Series tools: where new entries go, and entries of other books that
    // have no place in this one hidden here.
    const seriesTools = el('div', 'codex-series');
    function drawSeriesTools() {
      seriesTools.replaceChildren();
      if (!series) return;
      const b = ctx.book();
      const newScope = makeSelect(doc, [['shared', 'Shared'], ['book', 'This book only']], b.codexNewScope === 'book' ? 'book' : 'shared', (v) =>
        change((bk) => {
          if (v === 'book') bk.codexNewScope = 'book';
          else delete bk.codexNewScope;
        }, 'New Entries'),
      );
      seriesTools.append(field('New entries', newScope));
      const hidden = Array.isArray(b.codexHidden) ? b.codexHidden : [];
      const povs = new Set(b.elements.map((e) => e.pov).filter(Boolean));
      const idle = entries().filter((e) => !factsOf(e.id).total && !povs.has(e.id) && !(e.scope === 'book' && e.home === b.id));
      if (idle.length)
        seriesTools.append(
          makeButton(doc, 'Hide ' + idle.length + ' Not Here', 'ov-button', () => {
            change((bk) => (bk.codexHidden = [...new Set([...(bk.codexHidden || []), ...idle.map((e) => e.id)])]), 'Hide Not Here');
            redrawAll();
          }),
        );
      if (hidden.length)
        seriesTools.append(
          makeButton(doc, 'Show ' + hidden.length + ' Hidden', 'ov-button', () => {
            change((bk) => delete bk.codexHidden, 'Show Hidden');
            redrawAll();
          }),
        );
    }
    // Two entries of one type and name (met from two books of a series, or
    // typed twice): the head says so and shows the first.
    const twins = el('p', 'codex-twins');
    function drawTwins() {
      twins.replaceChildren();
      const seen = new Map();
      const doubled = [];
      for (const e of entries()) {
        const key = typeOf(e) + '\n' + (e.name || '').trim().toLowerCase();
        if (!(e.name || '').trim()) continue;
        if (seen.has(key) && !doubled.some((d) => d.key === key)) doubled.push({ key, entry: seen.get(key) });
        else if (!seen.has(key)) seen.set(key, e);
      }
      twins.hidden = !doubled.length;
      if (!doubled.length) return;
      twins.append(
        doubled.length === 1 ? 'Two entries are called “' + doubled[0].entry.name.trim() + '”. ' : doubled.length + ' names are in the Codex twice. ',
        makeButton(doc, 'Show', 'ov-button', () => {
          tab = 'all';
          selected = doubled[0].entry.id;
          redrawAll();
        }),
      );
    }
    function redrawAll() {
      drawTwins();
      drawSeriesTools();
      drawTabs();
      drawList();
    }
    const tabs = el('div', 'codex-tabs');
    tabs.setAttribute('role', 'tablist');
    tabs.setAttribute('aria-label', 'Kinds of entries');
    const sortBox = makeSelect(doc, ORDERS, order, (v) => {
      order = v;
      if (storage) storage.setItem(SORT_KEY, v);
      drawList();
    });
    sortBox.setAttribute('aria-label', 'Order');
    const addButton = makeButton(doc, 'New Entry', 'ov-button', () => addEntry());
    const findButton = makeButton(doc, 'Find Names in Book…', 'ov-button', () => findNames());
    const top = el('div', 'codex-top');
    top.append(tabs, el('span', 'codex-grow'), sortBox);
    const list = el('ul', 'codex-list');
    list.setAttribute('aria-label', 'Entries');
    const panel = el('div', 'codex-panel');
    const columns = el('div', 'codex-columns');
    const left = el('div', 'codex-left');
    const leftButtons = el('div', 'codex-left-buttons');
    leftButtons.append(addButton, findButton);
    left.append(list, leftButtons);
    columns.append(left, panel);
    const head = el('div', 'codex-head');
    head.append(scopeLine, seriesTools);
    body.append(head, twins, top, columns);

    const dialog = openDialog({
      doc,
      title: 'Codex',
      className: 'codex-dialog',
      body,
      buttons: [
        { label: 'Make Glossary Page', value: 'glossary', name: 'glossary' },
        { label: 'Close', value: null, default: true, cancel: true },
      ],
    });

    const entries = () => shownEntries(ctx.book());
    const totals = () => new Map((facts.entries || []).map((f) => [f.id, f.total]));
    const factsOf = (id) => (facts.entries || []).find((f) => f.id === id) || { total: 0, per: [], variants: [] };
    async function refreshFacts() {
      facts = await report();
    }

    function drawTabs() {
      tabs.replaceChildren();
      const all = entries();
      const shown = [['all', 'All', all.length], ...CODEX_TYPES.map((t) => [t[0], t[2], all.filter((e) => typeOf(e) === t[0]).length])];
      for (const [key, label, count] of shown) {
        if (key !== 'all' && key !== 'character' && !count && tab !== key) continue;
        const b = makeButton(doc, label + ' ' + count, 'codex-tab', () => {
          tab = key;
          findButton.textContent = key === 'character' || key === 'all' ? 'Find Names in Book…' : 'Find ' + label + ' in Book…';
          drawTabs();
          drawList();
        });
        b.setAttribute('role', 'tab');
        b.dataset.tab = key;
        b.setAttribute('aria-selected', String(key === tab));
        b.tabIndex = key === tab ? 0 : -1;
        tabs.append(b);
      }
    }
    tabs.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
      const all = [...tabs.querySelectorAll('[role=tab]')];
      const at = all.findIndex((b) => b.dataset.tab === tab);
      const next = all[(at + (e.key === 'ArrowRight' ? 1 : all.length - 1)) % all.length];
      e.preventDefault();
      next.click();
      const again = tabs.querySelector('[data-tab="' + next.dataset.tab + '"]');
      if (again) again.focus();
    });

    function drawList(withPanel = true) {
      list.replaceChildren();
      const shown = sortEntries(entries().filter((e) => tab === 'all' || typeOf(e) === tab), order, totals());
      if (!shown.length) {
        list.append(el('li', 'codex-none', tab === 'all' ? 'No entries yet. Add your characters, places, items and lore with New Entry.' : 'None yet.'));
      }
      if (selected && !shown.some((e) => e.id === selected)) selected = null;
      if (!selected && shown.length) selected = shown[0].id;
      for (const e of shown) {
        const li = el('li');
        const b = makeButton(doc, '', 'codex-item', () => {
          selected = e.id;
          drawList();
          drawPanel();
        });
        b.setAttribute('aria-current', String(e.id === selected));
        const dot = el('span', 'codex-dot');
        dot.style.background = e.color || CODEX_COLORS[0];
        b.append(dot, el('span', 'codex-item-name', (e.name || '').trim() || 'Unnamed'), el('span', 'codex-item-count', String(factsOf(e.id).total)));
        b.title = typeLabel(typeOf(e));
        li.append(b);
        list.append(li);
      }
      if (withPanel) drawPanel();
    }

    function field(label, input) {
      const l = el('label', 'codex-field');
      l.append(el('span', 'codex-label', label), input);
      return l;
    }
    function textInput(value, onCommit, multi = false) {
      const input = el(multi ? 'textarea' : 'input', 'codex-input');
      if (!multi) input.type = 'text';
      input.value = value || '';
      input.addEventListener('change', () => onCommit(input.value));
      return input;
    }

    function drawPanel() {
      panel.replaceChildren();
      const entry = entries().find((e) => e.id === selected);
      if (!entry) {
        panel.append(el('p', 'codex-empty', 'Pick an entry, or make one with New Entry.'));
        return;
      }
      const type = typeOf(entry);
      // A new name or alias changes where the entry is mentioned: the list
      // and the figures follow, the fields (and the focus in them) stay.
      const recount = () =>
        refreshFacts().then(() => {
          drawList(false);
          if (!stats.isConnected) return;
          stats.replaceChildren();
          fillStats(stats, entry);
        });
      const name = textInput(entry.name, (v) => {
        changeEntry(entry, (e) => (e.name = v.trim()));
        drawList(false);
        drawTwins();
        recount();
      });
      name.setAttribute('data-field', 'name');
      const typeBox = makeSelect(doc, CODEX_TYPES.map((t) => [t[0], t[1]]), type, (v) => {
        changeEntry(entry, (e) => (e.type = v));
        drawTabs();
        drawList();
      });
      const aliases = textInput(entryNames(entry).slice(1).join(', '), (v) => {
        changeEntry(entry, (e) => (e.aliases = v.split(',').map((s) => s.trim()).filter(Boolean)));
        recount();
      });
      aliases.setAttribute('data-field', 'aliases');
      const grid = el('div', 'codex-grid');
      grid.append(field('Name', name), field('Type', typeBox), field('Also called', aliases));
      if (type === 'character') {
        const role = makeSelect(doc, ROLES, entry.role || 'supporting', (v) => changeEntry(entry, (e) => (e.role = v)));
        grid.append(field('Role', role));
      }
      const colour = makeSelect(doc, CODEX_COLORS.map((c, i) => [c, COLOR_NAMES[i]]), entry.color || CODEX_COLORS[0], (v) => {
        changeEntry(entry, (e) => (e.color = v));
        drawList(false);
      });
      grid.append(field('Colour', colour));
      grid.append(field('Say it like', textInput(entry.say, (v) => changeEntry(entry, (e) => (e.say = v.trim())))));
      if (series) {
        const scope = makeSelect(doc, [['series', 'Every book in the series'], ['book', 'This book only']], entry.scope === 'book' ? 'book' : 'series', (v) =>
          changeEntry(entry, (e) => {
            if (v === 'book') {
              e.scope = 'book';
              e.home = ctx.book().id;
            } else {
              delete e.scope;
              delete e.home;
            }
          }),
        );
        grid.append(field('Shows in', scope));
      }
      const notes = textInput(entry.notes, (v) => changeEntry(entry, (e) => (e.notes = v)), true);
      notes.rows = 4;
      const inGlossary = el('input');
      inGlossary.type = 'checkbox';
      inGlossary.checked = !!entry.glossary;
      inGlossary.addEventListener('change', () => changeEntry(entry, (e) => (e.glossary = inGlossary.checked)));
      const tick = el('label', 'codex-tick');
      tick.append(inGlossary, el('span', '', 'Put in the glossary'));
      const gloss = textInput(entry.glossaryText, (v) => changeEntry(entry, (e) => (e.glossaryText = v)), true);
      gloss.rows = 2;
      panel.append(grid, field('Notes', notes), tick, field('What readers see in the glossary', gloss));

      const stats = el('div', 'codex-stats');
      fillStats(stats, entry);
      panel.append(stats);
      const actionsRow = el('div', 'codex-actions');
      actionsRow.append(
        makeButton(doc, 'Find Mentions', 'ov-button', () => {
          const first = (factsOf(entry.id).per || []).findIndex((n) => n > 0);
          findMentions(entry, Math.max(0, first));
        }),
        makeButton(doc, 'Rename…', 'ov-button', () => rename(entry)),
        makeButton(doc, 'Remove', 'ov-button danger', () => remove(entry)),
      );
      panel.append(actionsRow);
    }

    // Where the entry stands in the book.
    function fillStats(stats, entry) {
      const f = factsOf(entry.id);
      const type = typeOf(entry);
      const texts = facts.texts || 0;
      const per = f.per || [];
      const places = per.map((n, i) => [i, n]).filter((x) => x[1] > 0);
      const titles = ctx.titles ? ctx.titles() : [];
      const bookEls = ctx.book().elements;
      let line = f.total + (f.total === 1 ? ' mention' : ' mentions') + ' in this book';
      if (f.total) line += ', in ' + places.length + ' of ' + texts + ' elements, first in ' + shortPlace(titles[places[0][0]] || bookEls[places[0][0]].title);
      const pov = bookEls.filter((e) => e.pov === entry.id).length;
      if (type === 'character' && pov) line += ', point of view in ' + pov;
      stats.append(el('p', 'codex-stats-line', line + '.'));
      if (places.length) {
        const appsBox = makeSelect(doc, [['book', 'Book order'], ['most', 'Most mentions']], appsOrder, (v) => {
          appsOrder = v;
          if (storage) storage.setItem(APPS_SORT_KEY, v);
          stats.replaceChildren();
          fillStats(stats, entry);
          stats.querySelector('select').focus();
        });
        appsBox.setAttribute('aria-label', 'Order of the chapters');
        const apps = el('div', 'codex-apps');
        const ordered = appsOrder === 'most' ? [...places].sort((a, b) => b[1] - a[1]) : places;
        for (const [i, n] of ordered)
          apps.append(makeButton(doc, shortPlace(titles[i] || bookEls[i].title) + ' × ' + n, 'codex-app', () => findMentions(entry, i)));
        stats.append(appsBox, apps);
      }
      if (f.variants && f.variants.length) {
        const near = el('div', 'codex-variants');
        near.append(el('span', 'codex-label', 'Possible misspellings:'));
        for (const v of f.variants) near.append(makeButton(doc, v.word + ' × ' + v.count, 'codex-app', () => findWord(v.word, v.element)));
        near.append(el('span', 'codex-hint', 'Click one to find it.'));
        stats.append(near);
      }
      // Another entry with the same type and name.
      const twin = entries().find((o) => o.id !== entry.id && typeOf(o) === type && (o.name || '').trim().toLowerCase() === (entry.name || '').trim().toLowerCase() && (entry.name || '').trim());
      if (twin) {
        const twinRow = el('div', 'codex-twin');
        twinRow.append(el('span', '', 'There’s another “' + entry.name.trim() + '”.'), makeButton(doc, 'Merge Them', 'ov-button', () => merge(entry, twin)));
        stats.append(twinRow);
      }
    }

    function addEntry(fields = {}) {
      const all = ctx.book().codex || [];
      const type = tab === 'all' ? 'character' : tab;
      const entry = { id: newEntryId(), type, name: '', aliases: [], color: CODEX_COLORS[all.length % CODEX_COLORS.length], notes: '', updatedAt: Date.now(), ...fields };
      if (type === 'character' && !entry.role) entry.role = 'supporting';
      if (series && ctx.book().codexNewScope === 'book') {
        entry.scope = 'book';
        entry.home = ctx.book().id;
      }
      change((b) => {
        if (!Array.isArray(b.codex)) b.codex = [];
        b.codex.push(entry);
      }, 'New Codex Entry');
      selected = entry.id;
      drawTabs();
      drawList();
      const nameBox = panel.querySelector('[data-field=name]');
      if (nameBox) nameBox.focus();
      return entry;
    }

    async function findNames() {
      let reply;
      try {
        reply = await ctx.call('ov_codex_detect', { book: ctx.book() });
      } catch (error) {
        ctx.say(error.message);
        return;
      }
      // The tab's type, or every type the book's text can tell.
      const kinds = tab === 'all' ? ['character', 'place', 'item', 'lore', 'group'] : [tab];
      const plural = (k) => (CODEX_TYPES.find((t) => t[0] === k) || CODEX_TYPES[0])[2];
      const kindWords = kinds.length > 1 ? 'names' : plural(kinds[0]).toLowerCase();
      const box = el('div', 'codex-found');
      const ticks = [];
      const found = kinds.flatMap((k) => (reply[k] || []).map((c) => ({ ...c, type: k })));
      if (!found.length) box.append(el('p', '', 'Orvelle found no new ' + kindWords + ' that turn up more than once. You can add your own below.'));
      else {
        const all = el('input');
        all.type = 'checkbox';
        const allLabel = el('label', 'codex-tick');
        allLabel.append(all, el('span', '', 'Select all'));
        all.addEventListener('change', () => ticks.forEach((t) => (t.box.checked = all.checked)));
        box.append(allLabel);
        const ul = el('ul', 'codex-found-list');
        for (const k of kinds) {
          const mine = found.filter((c) => c.type === k);
          if (!mine.length) continue;
          if (kinds.length > 1) ul.append(el('li', 'codex-found-head', plural(k)));
          for (const c of mine) {
            const t = el('input');
            t.type = 'checkbox';
            const l = el('label', 'codex-tick');
            l.append(t, el('span', '', c.name + ' × ' + c.count));
            const li = el('li');
            li.append(l);
            ul.append(li);
            ticks.push({ box: t, name: c.name, type: k });
          }
        }
        box.append(ul);
      }
      const more = el('input', 'codex-input');
      more.type = 'text';
      const addRow = el('div', 'codex-add-row');
      addRow.append(field('Add one that wasn’t found', more));
      let moreKind = kinds[0];
      if (kinds.length > 1) {
        const kindBox = makeSelect(doc, kinds.map((k) => [k, typeLabel(k)]), moreKind, (v) => (moreKind = v));
        addRow.append(field('Kind', kindBox));
      }
      box.append(addRow);
      const answer = await openDialog({
        doc,
        title: kinds.length > 1 || kinds[0] === 'character' ? 'Find Names in Book' : 'Find ' + plural(kinds[0]) + ' in Book',
        className: 'codex-find-dialog',
        body: box,
        buttons: [
          { label: 'Cancel', value: false, cancel: true },
          { label: kinds.length > 1 ? 'Add to Codex' : 'Add ' + plural(kinds[0]), value: true, default: true },
        ],
      }).answer;
      if (!answer) return;
      const picked = ticks.filter((t) => t.box.checked).map((t) => ({ name: t.name, type: t.type }));
      if (more.value.trim()) picked.push({ name: more.value.trim(), type: moreKind });
      if (!picked.length) return;
      const all = ctx.book().codex || [];
      const own = series && ctx.book().codexNewScope === 'book' ? { scope: 'book', home: ctx.book().id } : {};
      const made = picked.map((p, i) => ({ id: newEntryId(), type: p.type, ...(p.type === 'character' ? { role: 'supporting' } : {}), name: p.name, aliases: [], notes: '', color: CODEX_COLORS[(all.length + i) % CODEX_COLORS.length], updatedAt: Date.now(), ...own }));
      change((b) => {
        if (!Array.isArray(b.codex)) b.codex = [];
        b.codex.push(...made);
      }, 'Add to Codex');
      await refreshFacts();
      selected = made[0].id;
      drawTabs();
      drawList();
    }

    async function rename(entry) {
      const names = entryNames(entry);
      if (!names.length) return;
      let from = names[0];
      if (names.length > 1) {
        from = await askDialog({
          doc,
          title: 'Rename',
          text: 'Which name do you want to change?',
          buttons: [...names.map((n, i) => ({ label: n, value: n, default: i === 0 })), { label: 'Cancel', value: null, cancel: true }],
        });
        if (!from) return;
      }
      const to = await promptDialog({ doc, title: 'Rename', text: 'Rename “' + from + '” everywhere in the book (chapters, titles, notes and synopses) to:', label: 'New name', value: from, okLabel: 'Rename' });
      if (to == null || !to.trim() || to.trim() === from) return;
      try {
        await ctx.call('ov_store_keep_version', { book: ctx.book(), reason: 'Before renaming ' + from + ' to ' + to.trim() });
      } catch (error) {
        // Without a version the author could not go back: nothing is renamed.
        ctx.say('The book couldn’t be kept in version history first, so nothing was renamed. ' + error.message);
        return;
      }
      const reply = await ctx.bookEdit('ov_codex_rename', { id: entry.id, from, to: to.trim() }, 'Rename');
      if (!reply) return;
      await ctx.afterEdit(reply, ctx.selected());
      redrawMarks();
      scheduleSeriesWrite();
      await refreshFacts();
      drawList();
    }

    async function merge(entry, twin) {
      const reply = await ctx.bookEdit('ov_codex_merge', { keep: entry.id, others: [twin.id] }, 'Merge');
      if (!reply) return;
      await ctx.afterEdit(null, ctx.selected());
      ctx.say('Merged into one “' + (entry.name || '').trim() + '”. Undo splits them again.');
      redrawMarks();
      scheduleSeriesWrite();
      await refreshFacts();
      redrawAll();
    }

    async function remove(entry) {
      const ok = await confirmDialog({
        doc,
        title: 'Remove',
        text: 'Remove “' + ((entry.name || '').trim() || 'Unnamed') + '” from the Codex' + (series ? ' (for every book in the series)' : '') + '? The book’s text is not changed.',
        okLabel: 'Remove',
        danger: true,
      });
      if (!ok) return;
      const reply = await ctx.bookEdit('ov_codex_remove', { id: entry.id }, 'Remove from Codex');
      if (!reply) return;
      await ctx.afterEdit(null, ctx.selected());
      redrawMarks();
      scheduleSeriesWrite();
      await refreshFacts();
      selected = null;
      drawTabs();
      drawList();
    }

    function findMentions(entry, from) {
      dialog.close(null);
      if (ctx.finder && ctx.finder.findNames) ctx.finder.findNames(matchNames(entry), from);
    }
    function findWord(word, from) {
      dialog.close(null);
      if (ctx.finder && ctx.finder.findNames) ctx.finder.findNames([word], from);
    }

    redrawAll();
    const answer = await dialog.answer;
    // Entries left without a name go when the Codex closes.
    if ((ctx.book().codex || []).some((e) => !(e.name || '').trim()))
      change((b) => (b.codex = b.codex.filter((e) => (e.name || '').trim())), 'Codex');
    if (answer === 'glossary') await makeGlossary();
  }

  async function makeGlossary() {
    const reply = await ctx.bookEdit('ov_codex_glossary', {}, 'Make Glossary Page');
    if (!reply) return;
    await ctx.afterEdit(reply, reply.index >= 0 ? reply.index : ctx.selected());
  }

  actions.codex = () => openCodex();
  actions.toggleCodexNames = () => {
    if (storage) storage.setItem(HL_KEY, namesOn() ? '0' : '1');
    redrawMarks();
  };
  return {
    namesOn,
    entries: () => shownEntries(ctx.book()),
    // The entries as Search Orvelle lists them (type by its label).
    searchEntries: () =>
      shownEntries(ctx.book())
        .filter((e) => (e.name || '').trim())
        .map((e) => ({ id: e.id, type: typeLabel(typeOf(e)), name: e.name.trim(), aliases: entryNames(e).slice(1), role: typeOf(e) === 'character' ? e.role || 'supporting' : '' })),
    open: openCodex,
  };
}
