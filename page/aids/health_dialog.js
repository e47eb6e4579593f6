// Tools › Manuscript Health Check…: the engine's reading of the story (or of
// one chapter) shown in tabs, each row a place to look. Clicking a row closes
// the box and finds the row's words in the text.
//
//   openHealthCheck(ctx) with ctx = { doc, call, book(), selected(), select(index),
//     editor, actions, saved() }
import { openDialog } from '../workspace/dialog.js';
import { makeEl, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { docMatches, findRegex } from '../book/find_bar.js';
import { openLargePrintCheck } from './large_print_dialog.js';

export const LONG_CHOICES = [25, 30, 35, 40, 50];
const CRUTCH_SHOWN = 12;
const LONG_SHOWN = 80;
const ADVERBS_SHOWN = 60;

const fmt = (n) => Number(n).toLocaleString('en-US');

// Uses per 1,000 words, to one decimal.
export function perThousand(count, words) {
  return words > 0 ? ((count * 1000) / words).toFixed(1) : '0.0';
}

// A row's bar: its count against the largest of its list, at least 2 %.
export function barWidth(count, largest) {
  if (!(largest > 0)) return 2;
  return Math.max(2, Math.min(100, (count / largest) * 100));
}

// Single words are found as whole words; phrases as typed.
export function rowQuery(text) {
  const query = String(text || '').trim();
  return { query, wholeWords: !/\s/.test(query) };
}

// The first three words of a phrase, tried when the whole one isn't found
// (a sentence may run across formatting).
export function shorterQuery(text) {
  const words = String(text || '').trim().split(/\s+/);
  return words.length > 3 ? words.slice(0, 3).join(' ') : null;
}

// The hit to show: the first at or after element `from`, else the first.
export function hitFrom(hits, from) {
  if (!hits || !hits.length) return null;
  return hits.find((h) => h[0] >= from) || hits[0];
}

export function easeLabel(score) {
  if (score >= 80) return 'very easy';
  if (score >= 70) return 'easy';
  if (score >= 60) return 'plain English';
  if (score >= 50) return 'fairly hard';
  return 'hard';
}

// The Overview's figures as [value, label] pairs.
export function overviewFigures(r) {
  const out = [];
  out.push([fmt(r.words), r.scope === 'book' ? 'words in ' + fmt(r.elements) + (r.elements === 1 ? ' element' : ' elements') : 'words']);
  out.push([fmt(r.sentences), r.sentences === 1 ? 'sentence' : 'sentences']);
  out.push([(r.averageWords || 0).toFixed(1), 'words per sentence on average']);
  out.push([fmt(r.longSentences.length), 'sentences of ' + r.threshold + ' words or more']);
  if (typeof r.readingEase === 'number') out.push([String(r.readingEase), 'reading ease (' + easeLabel(r.readingEase) + ')']);
  if (r.english) out.push([perThousand(r.adverbTotal || 0, r.words), '-ly adverbs per 1,000 words']);
  out.push([Math.round(r.words ? (r.dialogueWords * 100) / r.words : 0) + '%', 'of the words are dialogue']);
  out.push([fmt(r.phrases.length), r.phrases.length === 1 ? 'repeated phrase' : 'repeated phrases']);
  return out;
}

export async function openHealthCheck(ctx) {
  const { doc, call } = ctx;
  addStylesheet(doc, 'health.css');
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const body = el('div', 'health');
  const dialog = openDialog({ doc, title: 'Manuscript Health Check', body, buttons: [{ label: 'Done', value: null, default: true, cancel: true }], className: 'health-dialog' });

  let scope = 'book';
  let threshold = 35;
  let tab = 'overview';
  let result = null;
  let serial = 0;

  const top = el('label', 'health-scope');
  const scopeSelect = makeSelect(doc, [['book', 'The whole story'], ['chapter', 'This chapter']], scope, (v) => {
    scope = v;
    run();
  });
  top.append(el('span', '', 'Check'), scopeSelect);
  const status = el('p', 'health-status');
  status.setAttribute('role', 'status');
  const tabs = el('div', 'health-tabs');
  tabs.setAttribute('role', 'tablist');
  tabs.setAttribute('aria-label', 'Health checks');
  const pane = el('div', 'health-pane');
  pane.setAttribute('role', 'tabpanel');
  pane.tabIndex = 0;
  const note = el('p', 'health-note');
  body.append(top, status, tabs, pane, note);

  const TABS = [
    ['overview', 'Overview'],
    ['words', 'Overused Words'],
    ['phrases', 'Repeated Phrases'],
    ['long', 'Long Sentences'],
    ['adverbs', 'Adverbs'],
  ];
  const id = 'health-' + Math.random().toString(36).slice(2, 8);
  pane.id = id + '-pane';
  tabs.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const shown = [...tabs.querySelectorAll('[role=tab]')];
    const at = shown.findIndex((b) => b.dataset.tab === tab);
    const next = shown[(at + (e.key === 'ArrowRight' ? 1 : shown.length - 1)) % shown.length];
    showTab(next.dataset.tab);
    next.focus();
  });

  function drawTabs() {
    tabs.replaceChildren();
    for (const [name, label] of TABS) {
      if (name === 'adverbs' && !result.english) continue;
      const b = el('button', 'health-tab', label);
      b.type = 'button';
      b.id = id + '-tab-' + name;
      b.dataset.tab = name;
      b.setAttribute('role', 'tab');
      b.setAttribute('aria-controls', pane.id);
      b.addEventListener('click', () => showTab(name));
      tabs.append(b);
    }
  }

  function showTab(name) {
    if (name === 'adverbs' && !result.english) name = 'overview';
    tab = name;
    for (const b of tabs.querySelectorAll('[role=tab]')) {
      const on = b.dataset.tab === name;
      b.setAttribute('aria-selected', String(on));
      b.tabIndex = on ? 0 : -1;
      if (on) pane.setAttribute('aria-labelledby', b.id);
    }
    pane.replaceChildren(...drawPane(name));
    pane.scrollTop = 0;
  }

  // One row: its text, count, rate and bar; a click finds it in the text.
  function row(text, count, largest, { rate = true, extra = '', element = 0, quoted = false } = {}) {
    const b = el('button', 'health-row');
    b.type = 'button';
    const label = el('span', 'health-text', quoted ? '“' + text + '”' : text);
    const figures = el('span', 'health-figures');
    figures.append(el('span', 'health-count', fmt(count)));
    if (rate) figures.append(el('span', 'health-rate', perThousand(count, result.words) + ' per 1,000'));
    if (extra) figures.append(el('span', 'health-where', extra));
    const bar = el('span', 'health-bar');
    const fill = el('span', 'health-fill');
    fill.style.width = barWidth(count, largest) + '%';
    bar.append(fill);
    b.append(label, figures, bar);
    b.title = 'Find it in the text';
    b.addEventListener('click', () => goTo(text, element));
    return b;
  }

  function list(rows, make) {
    const box = el('div', 'health-rows');
    const largest = rows.reduce((m, r) => Math.max(m, r.count ?? r.words), 0);
    for (const r of rows) box.append(make(r, largest));
    return box;
  }

  function drawPane(name) {
    const r = result;
    if (name === 'overview') {
      const out = [];
      const figures = el('dl', 'health-figures-grid');
      for (const [value, label] of overviewFigures(r)) {
        const item = el('div', 'health-figure');
        item.append(el('dt', '', value), el('dd', '', label));
        figures.append(item);
      }
      out.push(figures);
      if (r.crutch && r.crutch.length) {
        out.push(el('h3', 'health-sub', 'Crutch words'));
        out.push(el('p', 'health-hint', 'Words that often creep in during drafting. Many are fine; a high count is worth a look.'));
        out.push(list(r.crutch.slice(0, CRUTCH_SHOWN), (c, largest) => row(c.text, c.count, largest, { element: c.element })));
      }
      return out;
    }
    if (name === 'words') {
      return [
        el('p', 'health-hint', 'The words you use most, leaving out everyday words like “the” and “said”. Names usually top the list.'),
        list(r.overused, (w, largest) => row(w.text, w.count, largest, { element: w.element })),
      ];
    }
    if (name === 'phrases') {
      const hint = el('p', 'health-hint', 'Groups of words that come back again and again. A few are style; many can feel like an echo.');
      if (!r.phrases.length) return [hint, el('p', 'health-none', 'No phrases repeat often. Nice.')];
      return [hint, list(r.phrases, (p, largest) => row(p.text, p.count, largest, { rate: false, quoted: true, element: p.element }))];
    }
    if (name === 'long') {
      const hint = el('p', 'health-hint');
      const choice = makeSelect(
        doc,
        LONG_CHOICES.map((n) => [String(n), String(n)]),
        String(threshold),
        (v) => {
          threshold = Number(v);
          run();
        },
      );
      choice.setAttribute('aria-label', 'Words in a long sentence');
      hint.append('Long sentences can be powerful, but several in a row tire the reader. Show sentences of ', choice, ' words or more.');
      if (!r.longSentences.length) return [hint, el('p', 'health-none', 'None in this text.')];
      const rows = r.longSentences.slice(0, LONG_SHOWN).map((s) => ({ ...s, count: s.words }));
      return [hint, list(rows, (s, largest) => row(s.text, s.words, largest, { rate: false, extra: s.title, element: s.element }))];
    }
    // Adverbs.
    return [
      el('p', 'health-hint', 'Words ending in -ly. A stronger verb often does the same job (“ran quickly” → “raced”).'),
      el('p', 'health-total', fmt(r.adverbTotal || 0) + ' in all, ' + perThousand(r.adverbTotal || 0, r.words) + ' per 1,000 words.'),
      list((r.adverbs || []).slice(0, ADVERBS_SHOWN), (a, largest) => row(a.text, a.count, largest, { element: a.element })),
    ];
  }

  async function run() {
    const mine = ++serial;
    status.textContent = 'Checking…';
    let reply;
    try {
      const saved = ctx.saved ? await ctx.saved() : null;
      reply = await call('ov_health', { book: ctx.book(), scope, selected: ctx.selected(), threshold, ...(Array.isArray(saved) ? { saved } : {}) });
    } catch (error) {
      if (mine === serial) status.textContent = error.message;
      return;
    }
    if (mine !== serial || !body.isConnected) return;
    result = reply;
    scope = reply.scope;
    scopeSelect.value = scope;
    note.textContent = reply.english
      ? 'Every book is different: treat these as places to look, not rules.'
      : 'Word lists (common words, adverbs, readability) are tuned for English, so some checks are hidden.';
    if (!reply.words) {
      status.textContent = 'There’s no text to check yet.';
      status.hidden = false;
      tabs.hidden = pane.hidden = true;
      return;
    }
    status.textContent = '';
    status.hidden = true;
    tabs.hidden = pane.hidden = false;
    drawTabs();
    showTab(tab);
  }

  // Closes the box and shows the row in the text: through the find bar when
  // the window has one, else by opening the element.
  async function goTo(text, element) {
    dialog.close(null);
    const from = scope === 'chapter' ? ctx.selected() : element;
    let { query, wholeWords } = rowQuery(text);
    let hits = [];
    try {
      hits = (await call('ov_find', { book: ctx.book(), query, matchCase: false, wholeWords, only: -1 })).hits || [];
      const shorter = shorterQuery(query);
      if (!hits.length && shorter) {
        query = shorter;
        hits = (await call('ov_find', { book: ctx.book(), query, matchCase: false, wholeWords: false, only: -1 })).hits || [];
      }
    } catch {
      hits = [];
    }
    const hit = hitFrom(hits, from);
    if (!hit) {
      ctx.select(element);
      return;
    }
    const book = ctx.book();
    const target = book.elements[hit[0]];
    const editor = ctx.editor;
    if (!editor || editor.element !== target) ctx.select(hit[0]);
    if (!editor || !(await whenShowing(editor, target))) return;
    const view = editor.view;
    if (!view) return;
    const local = hits.filter((h) => h[0] === hit[0]).indexOf(hit);
    const found = docMatches(view.state.doc, findRegex(query, { wholeWords: wholeWords && query === text.trim() }), editor.schema && editor.schema.marks.tc_del);
    const m = found[local] || found[0];
    if (!m) return;
    const { TextSelection } = editor.kit.state;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, m.from, m.to)).scrollIntoView());
    // The editor sits in a pane of its own that scrolls: bring the words to
    // the middle of it.
    try {
      const at = view.domAtPos(m.from);
      const node = at.node.nodeType === 1 ? at.node : at.node.parentElement;
      if (node && node.scrollIntoView) node.scrollIntoView({ block: 'center' });
    } catch {}
    // The find bar takes the selected words as its query and marks every match.
    if (ctx.actions && typeof ctx.actions.find === 'function') ctx.actions.find();
    else view.focus();
  }

  run();
  return dialog.answer;
}

// Resolves once the editor shows `element` (opening is asynchronous), false
// after five seconds.
function whenShowing(editor, element) {
  if (editor.element === element) return Promise.resolve(true);
  if (typeof editor.onUpdate !== 'function') return Promise.resolve(false);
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

// Tools › Manuscript Health Check… and Publish › Large Print Check…: the menu
// items appear once these actions exist.
export function installHealthActions(ctx) {
  ctx.actions.healthCheck = () => openHealthCheck(ctx);
  ctx.actions.largePrintCheck = () => openLargePrintCheck(ctx);
}
