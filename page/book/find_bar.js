// The find bar: searches the text of the book or of one chapter, steps from
// match to match across chapters, and replaces one match or all of them. The
// query is literal text, never a pattern. The engine finds the matches of the
// whole book (`ov_find`) and replaces them all (`ov_replace_all`, one undo
// step of the book); matches in the open text are drawn as editor
// decorations, so nothing of the search is ever written into the content.
//
// installFindActions(ctx): ctx = {
//   doc, call, say(text), storage, actions (the window's, to add to)
//   bar                         where the bar goes (above the editor)
//   editor                      the mounted editor (editor.js)
//   titles()                    display titles of the elements, by index
//   redrawList()                redraws the chapter list (its match counts)
//   book(), selected(), select(index), undo, persist(), refresh()  (text_edits.js)
// }

import { addEditorPlugin } from './editor_plugins.js';
import { engineTextEdit } from './text_edits.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const FIND_KEY = 'vamel-find';
const SHOW_FIRST_AFTER = 400;

// The options kept between windows: match case, whole words, scope.
export function readFindOptions(storage) {
  let rec = {};
  try {
    rec = JSON.parse(storage.getItem(FIND_KEY) || '{}') || {};
  } catch {}
  return { c: rec.c === true, w: rec.w === true, s: rec.s === 'chapter' ? 'chapter' : 'book' };
}

export function writeFindOptions(storage, opts) {
  try {
    storage.setItem(FIND_KEY, JSON.stringify({ c: !!opts.c, w: !!opts.w, s: opts.s }));
  } catch {}
}

const escapeRegex = (s) => s.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');

// The pattern of a query: its text escaped, so "a.b" finds only a.b; with
// alternatives, each name escaped, longest first. Null for an empty query.
export function findRegex(query, { matchCase = false, wholeWords = false, also = null } = {}) {
  const names = also && also.length ? [...also].sort((a, b) => b.length - a.length) : [query];
  const parts = names.filter((n) => n).map(escapeRegex);
  if (!parts.length) return null;
  let body = parts.length > 1 ? '(?:' + parts.join('|') + ')' : parts[0];
  if (wholeWords) body = '(?<![\\p{L}\\p{N}])' + body + '(?![\\p{L}\\p{N}])';
  return new RegExp(body, 'gu' + (matchCase ? '' : 'i'));
}

// [start, end] of every match in a text.
export function matchesIn(text, re) {
  const out = [];
  if (!re) return out;
  re.lastIndex = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[0] === '') {
      re.lastIndex += 1;
      continue;
    }
    out.push([m.index, m.index + m[0].length]);
  }
  return out;
}

// The status line after a search.
export function findStatus(count, scope, places) {
  const where = scope === 'chapter' ? 'in this chapter' : 'in the book';
  const more = places > 1 ? ' (' + places + ' places)' : '';
  return count ? count + ' found ' + where + more : 'No matches ' + where + more;
}

// The matches of a ProseMirror document: text outside tracked deletions, in
// document order, as positions.
export function docMatches(docNode, re, delMark) {
  const out = [];
  if (!re) return out;
  docNode.descendants((node, pos) => {
    if (!node.isText) return true;
    if (delMark && delMark.isInSet(node.marks)) return false;
    for (const [a, b] of matchesIn(node.text, re)) out.push({ from: pos + a, to: pos + b });
    return false;
  });
  return out;
}

export function installFindActions(ctx) {
  const { doc, editor } = ctx;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const opts = readFindOptions(ctx.storage);
  let hits = []; // [element, node, start, end] in book order
  let current = -1;
  let searched = null; // { query, scope, only } of the hits
  let seq = 0;
  let showTimer = null;
  let open = false;

  // --- the bar
  const bar = el('div', 'find-bar');
  bar.setAttribute('role', 'search');
  bar.setAttribute('aria-label', 'Find and replace');
  bar.hidden = true;
  const query = el('input', 'find-query');
  query.type = 'search';
  query.placeholder = 'Find in book';
  query.setAttribute('aria-label', 'Find in book');
  const replacement = el('input', 'find-replacement');
  replacement.type = 'text';
  replacement.placeholder = 'Replace with';
  replacement.setAttribute('aria-label', 'Replace with');
  const tick = (label, key) => {
    const box = el('input');
    box.type = 'checkbox';
    box.checked = opts[key];
    box.addEventListener('change', () => {
      opts[key] = box.checked;
      writeFindOptions(ctx.storage, opts);
      search(true);
    });
    const l = el('label', 'find-tick');
    l.append(box, el('span', '', label));
    return l;
  };
  const scope = makeSelect(doc, [['book', 'Whole book'], ['chapter', 'This chapter']], opts.s, (v) => {
    opts.s = v;
    writeFindOptions(ctx.storage, opts);
    search(true);
  });
  scope.className = 'find-scope';
  scope.setAttribute('aria-label', 'Search in');
  const prev = makeButton(doc, '‹', 'find-step', () => showHit(-1));
  prev.setAttribute('aria-label', 'Previous match');
  prev.title = 'Previous match (Shift+Enter)';
  const next = makeButton(doc, '›', 'find-step', () => showHit(1));
  next.setAttribute('aria-label', 'Next match');
  next.title = 'Next match (Enter)';
  const replaceButton = makeButton(doc, 'Replace', 'find-button', () => replaceOne());
  const replaceAllButton = makeButton(doc, 'Replace all', 'find-button', () => replaceAll());
  const status = el('span', 'find-status');
  status.setAttribute('role', 'status');
  const close = makeButton(doc, '×', 'find-close', () => closeFind());
  close.setAttribute('aria-label', 'Close the find bar');
  close.title = 'Close (Escape)';
  const findRow = el('div', 'find-row');
  findRow.append(query, prev, next, tick('Match case', 'c'), tick('Whole words', 'w'), scope, status, close);
  const replaceRow = el('div', 'find-row');
  replaceRow.append(replacement, replaceButton, replaceAllButton);
  bar.append(findRow, replaceRow);
  ctx.bar.append(bar);

  query.addEventListener('input', () => {
    search(true);
    clearTimeout(showTimer);
    showTimer = setTimeout(showFirst, SHOW_FIRST_AFTER);
  });
  query.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      showHit(e.shiftKey ? -1 : 1);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeFind();
    }
  });
  replacement.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      replaceOne();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeFind();
    }
  });

  // --- the matches drawn in the open text
  let findKey = null;
  let drawn = { re: null, hit: -1 };
  addEditorPlugin((kit, schema) => {
    const { Plugin, PluginKey } = kit.state;
    const { Decoration, DecorationSet } = kit.view;
    findKey = findKey || new PluginKey('find');
    const key = findKey;
    const decorate = (docNode) => {
      if (!open || !drawn.re) return DecorationSet.empty;
      const found = docMatches(docNode, drawn.re, schema.marks.tc_del);
      return DecorationSet.create(
        docNode,
        found.map((m, i) => Decoration.inline(m.from, m.to, { class: i === drawn.hit ? 'find-all find-hit' : 'find-all' })),
      );
    };
    return new Plugin({
      key,
      state: {
        init: (config, state) => decorate(state.doc),
        apply: (tr, old, oldState, state) => (tr.docChanged || tr.getMeta(key) ? decorate(state.doc) : old),
      },
      props: { decorations: (state) => key.getState(state) },
    });
  });
  function redraw() {
    const view = editor.view;
    if (view && findKey) view.dispatch(view.state.tr.setMeta(findKey, true).setMeta('addToHistory', false));
  }

  // --- searching
  const openIndex = () => (editor.element ? ctx.book().elements.indexOf(editor.element) : -1);
  const scopeNow = () => (opts.s === 'chapter' && openIndex() >= 0 ? 'chapter' : 'book');
  // Names searched together (the Codex's Find Mentions), while the query is
  // still the first of them.
  let names = null;
  const alsoNow = () => (names && query.value === names[0] ? names : null);
  const pattern = () => findRegex(query.value, { matchCase: opts.c, wholeWords: opts.w, also: alsoNow() });

  async function search(drawOnly = false) {
    const mine = ++seq;
    hits = [];
    current = -1;
    const text = query.value;
    drawn = { re: pattern(), hit: -1 };
    redraw();
    if (!text) {
      status.textContent = '';
      searched = null;
      if (ctx.redrawList) ctx.redrawList();
      return;
    }
    const sc = scopeNow();
    const only = sc === 'chapter' ? openIndex() : -1;
    let reply;
    const sent = ctx.book().elements.map((e) => e.html);
    try {
      reply = await ctx.call('ov_find', { book: ctx.book(), query: text, matchCase: opts.c, wholeWords: opts.w, only, also: alsoNow() });
    } catch (error) {
      if (mine === seq) status.textContent = error.message;
      return;
    }
    if (mine !== seq) return;
    hits = reply.hits || [];
    searched = { query: text, scope: sc, only, texts: sent };
    const places = new Set(hits.map((h) => h[0])).size;
    status.textContent = findStatus(hits.length, sc, places);
    if (ctx.redrawList) ctx.redrawList();
    if (!drawOnly) await showFirst();
  }

  // Whether the book's text changed since the hits were found.
  function stale() {
    const els = ctx.book().elements;
    return !searched || els.length !== searched.texts.length || els.some((e, i) => e.html !== searched.texts[i]);
  }

  // The first hit in the open element, else the first after it, else the first.
  function firstFrom(index, node = 0, offset = 0) {
    let at = hits.findIndex((h) => h[0] > index || (h[0] === index && (h[1] > node || (h[1] === node && h[2] >= offset))));
    return at < 0 ? 0 : at;
  }
  async function showFirst() {
    if (!hits.length) return;
    current = firstFrom(Math.max(0, openIndex())) - 1;
    await showHit(1);
  }

  // Waits until the editor shows `element` (opening is asynchronous).
  function whenShowing(element) {
    if (editor.element === element) return Promise.resolve(true);
    return new Promise((resolve) => {
      const stop = editor.onUpdate(() => {
        if (editor.element !== element) return;
        stop();
        clearTimeout(timer);
        resolve(true);
      });
      const timer = setTimeout(() => {
        stop();
        resolve(false);
      }, 5000);
    });
  }

  async function showHit(dir) {
    if (!query.value) {
      openFind();
      return;
    }
    if (!hits.length || !searched || searched.query !== query.value || stale()) {
      // Text changed since the search: search again and go on from the place
      // of the hit shown last.
      const was = current >= 0 ? hits[current] : null;
      await search(true);
      if (was && hits.length) current = dir > 0 ? firstFrom(was[0], was[1], was[2] + 1) - 1 : firstFrom(was[0], was[1], was[2]);
    }
    if (!hits.length) return;
    current = (((current + dir) % hits.length) + hits.length) % hits.length;
    const hit = hits[current];
    const book = ctx.book();
    const element = book.elements[hit[0]];
    if (editor.element !== element) {
      ctx.select(hit[0]);
      if (!(await whenShowing(element))) return;
    }
    // The hit's place among its element's hits is its place among the
    // matches the editor's text shows.
    const local = hits.slice(0, current).filter((h) => h[0] === hit[0]).length;
    drawn = { re: pattern(), hit: local };
    redraw();
    const view = editor.view;
    const found = view ? docMatches(view.state.doc, drawn.re, editor.schema.marks.tc_del) : [];
    const m = found[local];
    const titles = ctx.titles();
    status.textContent = current + 1 + ' of ' + hits.length + ' · ' + (titles[hit[0]] || element.title || 'Untitled');
    if (!m) return;
    const inBar = bar.contains(doc.activeElement);
    if (!inBar) {
      const { TextSelection } = editor.kit.state;
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, m.from, m.to)));
    }
    scrollToThird(view, m.from);
  }

  function scrollToThird(view, pos) {
    let coords;
    try {
      coords = view.coordsAtPos(pos);
    } catch {
      return;
    }
    let pane = view.dom.parentElement;
    while (pane && pane !== doc.body && !/(auto|scroll)/.test(doc.defaultView.getComputedStyle(pane).overflowY)) pane = pane.parentElement;
    if (!pane || pane === doc.body) return;
    const box = pane.getBoundingClientRect();
    if (coords.top >= box.top && coords.bottom <= box.bottom) return;
    pane.scrollTop += coords.top - box.top - box.height / 3;
  }

  function openFind({ replacing = false } = {}) {
    const view = editor.view;
    if (view && editor.element && !view.state.selection.empty) {
      const { from, to } = view.state.selection;
      const picked = view.state.doc.textBetween(from, to, ' ');
      if (picked && !picked.includes('\n')) query.value = picked;
    }
    bar.hidden = false;
    open = true;
    addStylesheet(doc, 'find.css');
    const field = replacing && query.value ? replacement : query;
    field.focus();
    field.select();
    search(true);
  }

  function closeFind() {
    bar.hidden = true;
    open = false;
    drawn = { re: null, hit: -1 };
    redraw();
    if (ctx.redrawList) ctx.redrawList();
    if (editor.view) editor.view.focus();
  }

  // --- replacing
  function replaceOne() {
    const re = pattern();
    const view = editor.view;
    if (!re || !view || !editor.element) return showHit(1);
    let target = null;
    const hit = current >= 0 ? hits[current] : null;
    if (hit && ctx.book().elements[hit[0]] === editor.element && drawn.hit >= 0) {
      target = docMatches(view.state.doc, re, editor.schema.marks.tc_del)[drawn.hit] || null;
    }
    if (!target && !view.state.selection.empty) target = { from: view.state.selection.from, to: view.state.selection.to };
    const text = target ? view.state.doc.textBetween(target.from, target.to, '\n') : '';
    const whole = findRegex(query.value, { matchCase: opts.c, wholeWords: false });
    const exact = target && matchesIn(text, whole).some(([a, b]) => a === 0 && b === text.length);
    if (!exact) return showHit(1);
    const place = hit ? [hit[0], hit[1], hit[2]] : [Math.max(0, openIndex()), 0, 0];
    replaceInEditor(view, target, replacement.value);
    return search(true).then(() => {
      if (!hits.length) return;
      current = firstFrom(place[0], place[1], place[2]) - 1;
      return showHit(1);
    });
  }

  // One match replaced in the editor: typed text the editor's undo takes, or,
  // with Track Changes on, the match kept as a deletion and the replacement
  // inserted after it.
  function replaceInEditor(view, target, text) {
    const schema = editor.schema;
    const tr = view.state.tr;
    if (ctx.book().trackChanges) {
      const at = String(Date.now());
      const id = () => 't' + Math.random().toString(36).slice(2, 10);
      tr.addMark(target.from, target.to, schema.marks.tc_del.create({ tc: id(), at }));
      if (text) {
        const marks = view.state.doc.resolve(target.to).marks().filter((m) => m.type !== schema.marks.tc_del);
        tr.insert(target.to, schema.text(text, [...marks, schema.marks.tc_ins.create({ tc: id(), at })]));
      }
    } else if (text) tr.insertText(text, target.from, target.to);
    else tr.delete(target.from, target.to);
    view.dispatch(tr.scrollIntoView());
  }

  async function replaceAll() {
    if (!pattern()) return;
    const sc = scopeNow();
    const reply = await engineTextEdit(ctx, 'ov_replace_all', {
      query: query.value,
      replacement: replacement.value,
      matchCase: opts.c,
      wholeWords: opts.w,
      only: sc === 'chapter' ? openIndex() : -1,
      track: !!ctx.book().trackChanges,
    });
    if (!reply) return;
    ctx.say(reply.message);
    await whenShowing(ctx.book().elements[ctx.selected()]);
    await search(true);
  }

  const { actions } = ctx;
  actions.find = () => openFind();
  actions.findReplace = () => openFind({ replacing: true });
  actions.findNext = () => showHit(1);
  actions.findPrevious = () => showHit(-1);
  actions.useSelectionForFind = () => {
    const view = editor.view;
    if (!view || view.state.selection.empty) return;
    const { from, to } = view.state.selection;
    query.value = view.state.doc.textBetween(from, to, ' ');
    if (open) search(true);
  };
  // Every name of a Codex entry, whole words and case as written, over the
  // whole book; shows the first hit at or after element `from`.
  async function findNames(list, from = 0) {
    if (!list || !list.length) return;
    names = [...list];
    query.value = names[0];
    opts.c = opts.w = true;
    opts.s = 'book';
    scope.value = 'book';
    for (const box of findRow.querySelectorAll('input[type=checkbox]')) box.checked = true;
    bar.hidden = false;
    open = true;
    addStylesheet(doc, 'find.css');
    await search(true);
    if (!hits.length) return;
    current = firstFrom(from) - 1;
    await showHit(1);
  }
  return {
    openFind,
    closeFind,
    findNames,
    // The matches of each element while the bar is open with a query, for
    // the chapter list; null otherwise.
    matchCounts() {
      if (!open || !searched) return null;
      const counts = ctx.book().elements.map(() => 0);
      for (const h of hits) counts[h[0]] += 1;
      return counts;
    },
  };
}
