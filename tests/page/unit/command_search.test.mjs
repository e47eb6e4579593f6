import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { buildMenus } from '../../../page/workspace/menu_model.js';
import {
  CMD_ALIASES,
  CMD_LIMIT,
  cmdCollect,
  cmdResults,
  cmdScore,
  editDistance,
  openCommandSearch,
  whereText,
} from '../../../page/workspace/command_search.js';
import { HELP_ARTICLES } from '../../../page/workspace/help_articles.js';

const TYPES = JSON.parse(readFileSync(new URL('../../../data/types.json', import.meta.url)));

function allMenus(extra = {}) {
  const actions = new Proxy({}, { get: (_, name) => (typeof name === 'string' ? () => {} : undefined) });
  return buildMenus({
    actions,
    book: { elements: [{ id: 'a' }, { id: 'b' }] },
    types: TYPES.types,
    addMenu: TYPES.addMenu,
    selectedIndex: 0,
    desktop: true,
    canUndo: () => true,
    canRedo: () => true,
    previewShowing: () => true,
    ...extra,
  });
}

// A book: a title page, then chapters, some titled and some not, a part
// between them.
const TITLES = ['Dawn', 'The Road', 'Night Falls', 'Rivers', 'Smoke', 'Ashes', 'Glass', 'Salt', 'Iron', 'Wind', 'Frost', 'Ember', 'Thirteen Doors'];
const ELEMENTS = [
  { title: 'Title Page', typeLabel: 'Title Page', number: '' },
  ...TITLES.slice(0, 5).map((title, i) => ({ title, typeLabel: 'Chapter', number: String(i + 1), term: 'Chapter' })),
  { title: 'Part Two', typeLabel: 'Part', number: 'II', term: 'Part' },
  ...TITLES.slice(5).map((title, i) => ({ title, typeLabel: 'Chapter', number: String(i + 6), term: 'Chapter' })),
];

function entries(extra = {}) {
  return cmdCollect({
    elements: ELEMENTS,
    openElement: () => {},
    styles: [{ id: 'harbor', name: 'Harbor', genre: 'Popular Serif', blurb: 'Quiet and classic.', inUse: true }],
    useStyle: () => {},
    menus: allMenus(extra),
    help: HELP_ARTICLES,
    openHelp: () => {},
  });
}

test('a letter missing from each word still finds Print Settings…', () => {
  const all = entries();
  for (const query of ['pint setings', 'prnt settngs', 'prin sttings', 'rint ettings']) {
    const shown = cmdResults(all, query);
    assert.equal(shown[0] && shown[0].label, 'Print Settings…', query);
  }
});

test('chapter and a number find that numbered chapter first among the elements', () => {
  const all = entries();
  for (const [query, want] of [
    ['chapter 3', 'Night Falls'],
    ['chapter 12', 'Ember'],
    ['3', 'Night Falls'],
  ]) {
    const first = cmdResults(all, query).find((e) => e.kind === 'Chapter');
    assert.equal(first.label, want, query);
  }
});

test('a query word that matches nothing drops the entry', () => {
  const entry = { kind: 'Command', label: 'Print Settings…', path: 'Publish', aliases: [] };
  assert.ok(cmdScore('print settings', entry) > 0);
  assert.equal(cmdScore('print zebra', entry), 0);
  assert.ok(!cmdResults(entries(), 'print zebra').some((e) => e.label === 'Print Settings…'));
});

test('scores: where the word is found, the closing ellipsis and the sunk paths', () => {
  const gen = { kind: 'Command', label: 'Generate Books…', path: 'Publish', aliases: ['export publish epub pdf'] };
  const dash = { kind: 'Command', label: 'Em Dash', path: 'Edit › Special Characters', aliases: [] };
  const help = { kind: 'Help', label: 'Generating Ebooks', path: 'Help · Publishing', aliases: [] };
  const cases = [
    ['gen', gen, 12.5], // the label starts with it
    ['books', gen, 9.5], // a word of the label starts with it
    ['erate', gen, 6.5], // inside the label
    ['epub', gen, 4.5], // in the rest
    ['genarate', gen, 12.5 - 12 + 3], // near a word of the label
    ['pubish', gen, 2.5], // near a word of the rest
    ['gen books', gen, 21.5],
    ['dash', dash, 8], // one less under Special Characters
    ['gen', help, 12], // only commands get the ellipsis bonus
    ['', gen, 0.5],
  ];
  for (const [query, entry, want] of cases) assert.equal(cmdScore(query, entry), want, `${query} → ${entry.label}`);
});

test('near means one slip, two in long words, within the length bound', () => {
  assert.equal(editDistance('kitten', 'sitting'), 3);
  assert.equal(editDistance('setings', 'settings'), 1);
  const entry = { kind: 'Help', label: 'Chapters', path: '', aliases: [] };
  assert.ok(cmdScore('chaptrs', entry) > 0, 'a letter missing');
  assert.ok(cmdScore('chpters', entry) > 0);
  assert.ok(cmdScore('chpt', entry) > 0, 'near the start of a word');
  assert.equal(cmdScore('xhpt', entry), 0, 'two slips in a short word');
  const long = { kind: 'Help', label: 'Manuscript', path: '', aliases: [] };
  assert.ok(cmdScore('manscrpt', long) > 0, 'two slips in a word of seven letters or more');
  assert.equal(cmdScore('mnscrpt', long), 0, 'three slips');
});

test('ties keep collection order; at most 60 are shown; an empty query shows the first 60', () => {
  const many = Array.from({ length: 100 }, (_, i) => ({ kind: 'Help', label: 'Page ' + i, path: '', aliases: [], run() {} }));
  const shown = cmdResults(many, 'page');
  assert.equal(shown.length, CMD_LIMIT);
  assert.deepEqual(shown.map((e) => e.label), many.slice(0, CMD_LIMIT).map((e) => e.label));
  assert.deepEqual(cmdResults(many, '  '), many.slice(0, CMD_LIMIT));
  // A better match moves ahead of earlier entries.
  const best = cmdResults([...many, { kind: 'Help', label: 'Pages', path: '', aliases: [] }], 'pages');
  assert.equal(best[0].label, 'Pages');
});

test('hidden menu items are never offered; entries come in their order with kinds and paths', () => {
  const labels = (extra) => entries(extra).map((e) => e.label);
  assert.ok(!labels({ desktop: false }).includes('Check for Updates…'));
  assert.ok(labels({ desktop: true }).includes('Check for Updates…'));
  const all = entries();
  const kinds = [...new Set(all.map((e) => e.kind))];
  assert.deepEqual(kinds, ['Title Page', 'Chapter', 'Part', 'Style', 'Command', 'Help']);
  const style = all.find((e) => e.kind === 'Style');
  assert.equal(style.path, 'Styles · in use');
  assert.ok(style.aliases.includes('apply style use look design'));
  const find = all.find((e) => e.label === 'Find Next');
  assert.equal(find.path, 'Edit › Find');
  assert.equal(find.key, 'Ctrl+G');
  assert.equal(all.find((e) => e.label === 'Getting Started').path, 'Help · Basics');
});

test('the alias table: 46 patterns, the examples word for word', () => {
  assert.equal(CMD_ALIASES.length, 46);
  const words = (label) => CMD_ALIASES.filter(([p]) => p.test(label)).map(([, w]) => w);
  assert.deepEqual(words('Generate Books…'), ['export publish epub pdf kindle mobi kobo apple nook google ebook paperback files']);
  assert.deepEqual(words('Print Settings…'), ['trim size margins paper page size bleed print paperback hardcover']);
  // Typing a word of the aliases finds the command.
  assert.equal(cmdResults(entries(), 'bleed').find((e) => e.kind === 'Command').label, 'Print Settings…');
  assert.equal(cmdResults(entries(), 'dark mode').find((e) => e.kind === 'Help').label, 'Designs, Dark Mode and Interface Size');
});

test('the text search entry comes last, only with a query and a way to search', () => {
  const found = [];
  const shown = cmdResults(entries(), 'dawn', { findText: (q) => found.push(q) });
  assert.equal(shown.at(-1).label, 'Search the book’s text for “dawn”');
  shown.at(-1).run();
  assert.deepEqual(found, ['dawn']);
  assert.ok(!cmdResults(entries(), '', { findText: () => {} }).some((e) => e.kind === 'Text'));
});

// ---- the palette ----

function page() {
  const dom = new JSDOM('<!doctype html><html><head></head><body><input id="before"></body></html>', { url: 'http://localhost/' });
  return dom.window.document;
}

const key = (doc, target, k, extra = {}) => target.dispatchEvent(new doc.defaultView.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }));
const tick = () => new Promise((r) => setTimeout(r, 0));

test('the palette: typing filters, the arrows wrap, Enter runs after it closes', async () => {
  const doc = page();
  doc.getElementById('before').focus();
  const ran = [];
  const list = [
    { kind: 'Command', label: 'Save', path: 'File', key: 'Ctrl+S', aliases: [], run: () => ran.push(['Save', !!doc.querySelector('.command-search'), doc.activeElement.id]) },
    { kind: 'Command', label: 'Save As…', path: 'File', aliases: [], run: () => ran.push(['Save As…']) },
    { kind: 'Chapter', label: 'Saltwater', path: '', aliases: [], run: () => ran.push(['Saltwater']) },
  ];
  openCommandSearch({ doc, collect: async () => list });
  await tick();
  const field = doc.querySelector('.command-search .cmd-field');
  assert.equal(doc.activeElement, field);
  assert.equal(doc.querySelectorAll('.cmd-entry').length, 3);
  assert.equal(doc.querySelector('.cmd-entry .cmd-key').textContent, 'Ctrl+S');
  assert.equal(doc.querySelectorAll('.cmd-entry .cmd-path')[2].textContent, 'Chapter');
  field.value = 'sav';
  field.dispatchEvent(new doc.defaultView.Event('input'));
  // "Save As…" ends with an ellipsis: it leads by the half point that gives.
  assert.deepEqual([...doc.querySelectorAll('.cmd-label')].map((x) => x.textContent), ['Save As…', 'Save']);
  const selected = () => doc.querySelector('.cmd-entry[aria-selected="true"] .cmd-label').textContent;
  assert.equal(selected(), 'Save As…');
  key(doc, field, 'ArrowUp');
  assert.equal(selected(), 'Save', 'Up from the first wraps to the last');
  key(doc, field, 'ArrowDown');
  assert.equal(selected(), 'Save As…', 'Down from the last wraps to the first');
  key(doc, field, 'ArrowDown');
  assert.equal(selected(), 'Save');
  assert.equal(field.getAttribute('aria-activedescendant'), doc.querySelector('.cmd-entry[aria-selected="true"]').id);
  key(doc, field, 'Enter');
  assert.deepEqual(ran, [['Save', false, 'before']], 'the palette is gone and the focus is back before the entry runs');
});

test('the palette: Enter pressed before the entries arrive runs the best match once they do', async () => {
  const doc = page();
  const ran = [];
  let deliver;
  const arriving = new Promise((r) => (deliver = r));
  openCommandSearch({ doc, collect: () => arriving });
  const field = doc.querySelector('.cmd-field');
  field.value = 'print settings';
  field.dispatchEvent(new doc.defaultView.Event('input'));
  key(doc, field, 'Enter');
  assert.deepEqual(ran, [], 'nothing to run yet');
  deliver([
    { kind: 'Command', label: 'Generate Books…', path: 'Publish', aliases: [], run: () => ran.push('Generate') },
    { kind: 'Command', label: 'Print Settings…', path: 'Publish', aliases: [], run: () => ran.push('Print Settings') },
  ]);
  await tick();
  await tick();
  assert.deepEqual(ran, ['Print Settings']);
  assert.equal(doc.querySelector('.command-search'), null);
});

test('the palette: nothing matches, Escape and Ctrl+K close it, the same key toggles it', async () => {
  const doc = page();
  openCommandSearch({ doc, collect: () => [{ kind: 'Command', label: 'Save', path: 'File', aliases: [], run() {} }] });
  await tick();
  const field = doc.querySelector('.cmd-field');
  field.value = 'zzz';
  field.dispatchEvent(new doc.defaultView.Event('input'));
  assert.equal(doc.querySelector('.cmd-empty').textContent, 'Nothing matches “zzz”.');
  key(doc, field, 'Enter');
  assert.ok(doc.querySelector('.command-search'), 'Enter with nothing listed runs nothing and stays');
  key(doc, field, 'Escape');
  assert.equal(doc.querySelector('.command-search'), null);
  openCommandSearch({ doc, collect: () => [] });
  key(doc, doc.querySelector('.cmd-field'), 'k', { ctrlKey: true });
  assert.equal(doc.querySelector('.command-search'), null);
  openCommandSearch({ doc, collect: () => [] });
  assert.equal(openCommandSearch({ doc, collect: () => [] }), null, 'a second call closes it');
  assert.equal(doc.querySelector('.command-search'), null);
});

test('the line under each entry: the menu path, or the kind and its path once', () => {
  const cases = [
    [{ kind: 'Command', label: 'Find Next', path: 'Edit › Find' }, 'Edit › Find'],
    [{ kind: 'Chapter', label: 'Dawn', path: '' }, 'Chapter'],
    [{ kind: 'Style', label: 'Harbor', path: 'Styles · in use' }, 'Styles · in use'],
    [{ kind: 'Help', label: 'Getting Started', path: 'Help · Basics' }, 'Help · Basics'],
    [{ kind: 'Setting', label: 'Platforms (Book Settings)', path: 'Book Settings' }, 'Setting · Book Settings'],
    [{ kind: 'Character', label: 'Ada', path: 'Codex' }, 'Character · Codex'],
  ];
  for (const [entry, want] of cases) assert.equal(whereText(entry), want, entry.label);
});
