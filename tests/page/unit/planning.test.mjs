// Workspaces, the planning board's rules and the scratch pad's rules, without
// a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WS_TOOLS,
  WS_NOTE,
  applyWorkspace,
  settingShown,
  shownAddMenu,
  storeDefaultWorkspace,
  storedDefaultWorkspace,
  switchTool,
  wsOff,
  wsShows,
  wsShowsAction,
} from '../../../page/workspace/workspaces.js';
import { boardHint, boardItems, boardTally, boardView, dropTarget, romanNumeral, setPlanningField } from '../../../page/board/board.js';
import {
  currentPageId,
  ensurePad,
  scratchDelete,
  scratchMove,
  scratchName,
  scratchNewPage,
  scratchRemoveFolder,
  scratchRestore,
  withoutLooks,
} from '../../../page/scratch/scratch.js';

const kinds = (kind) => WS_TOOLS.filter((t) => t.kind === kind).map((t) => t.key);

test('each workspace switches off the tools of the other kind; custom its own list; all none', () => {
  for (const [book, want] of [
    [{}, []],
    [{ workspace: 'all', wsOff: ['codex'] }, []],
    [{ workspace: 'fiction' }, kinds('nonfiction')],
    [{ workspace: 'nonfiction' }, kinds('fiction')],
    [{ workspace: 'custom', wsOff: ['verse', 'verse', 'nonsense', 'table'] }, ['verse', 'table']],
    [{ workspace: 'custom' }, []],
    [{ workspace: 'something newer' }, []],
  ])
    assert.deepEqual(wsOff(book), want, JSON.stringify(book));
});

test('verse and written notes are of every kind of book: only a custom choice hides them, as the note says', () => {
  const nonfiction = { workspace: 'nonfiction' };
  for (const key of ['verse', 'note']) {
    assert.equal(wsShows('insert', key, { book: nonfiction }), true, key);
    assert.equal(wsShows('feature', key, { book: nonfiction }), true, key);
    assert.equal(wsShows('insert', key, { book: { workspace: 'custom', wsOff: [key] } }), false, key);
  }
  assert.doesNotMatch(WS_NOTE.nonfiction, /verse|written notes/);
});

test('what a non-fiction book and a fiction book are offered', () => {
  const nf = { book: { workspace: 'nonfiction' } };
  const f = { book: { workspace: 'fiction' } };
  for (const [category, key, inNonfiction, inFiction] of [
    ['type', 'prologue', false, true],
    ['type', 'epilogue', false, true],
    ['type', 'introduction', true, false],
    ['type', 'chapter', true, true],
    ['insert', 'texts', false, true],
    ['insert', 'table', true, false],
    ['insert', 'code', true, false],
    ['insert', 'callout', true, false],
    ['insert', 'picture', true, true],
    ['feature', 'texts', false, true],
    ['cmd', 'findchats', false, true],
    ['tool', 'codex', false, true],
    ['tool', 'corkboard', false, true],
    ['tool', 'timeline', false, true],
    ['opener', 'dropcap', false, true],
    ['opener', 'smallcaps', true, true],
  ]) {
    assert.equal(wsShows(category, key, nf), inNonfiction, `${category} ${key} in non-fiction`);
    assert.equal(wsShows(category, key, f), inFiction, `${category} ${key} in fiction`);
  }
  assert.equal(wsShows('insert', 'picture', { book: { workspace: 'custom', wsOff: ['images'] } }), false);
});

test('a hidden drop-cap opening stays in the list while it is the book’s or the style’s own choice', () => {
  const own = { workspace: 'nonfiction', opts: { opener: 'dropcap-2' } };
  assert.equal(wsShows('opener', 'dropcap-2', { book: own }), true);
  assert.equal(wsShows('opener', 'dropcap', { book: own }), false);
  assert.equal(wsShows('opener', 'dropcap', { book: { workspace: 'nonfiction' }, styleOpener: 'dropcap' }), true);
  assert.equal(wsShows('opener', 'dropcap-line', { book: { workspace: 'nonfiction' }, styleOpener: 'dropcap' }), false);
});

test('menu items, add menus and style settings follow the workspace', () => {
  const opts = { book: { workspace: 'nonfiction' } };
  for (const [action, args, want] of [
    ['addElement', ['prologue'], false],
    ['addElement', ['chapter'], true],
    ['insertBlock', ['texts'], false],
    ['insertBlock', ['verse'], true],
    ['findConversations', [], false],
    ['codex', [], false],
    ['toggleCodexNames', [], false],
    ['corkboard', [], false],
    ['outliner', [], true],
    ['save', [], true],
  ])
    assert.equal(wsShowsAction(action, args, opts), want, action + ' ' + args);
  const groups = [
    { label: 'Body', types: ['prologue', 'chapter'] },
    { label: 'Back', types: ['epilogue'] },
  ];
  assert.deepEqual(shownAddMenu(groups, opts), [{ label: 'Body', types: ['chapter'] }]);
  for (const [key, want] of [
    ['texts', false],
    ['bubbleMe', false],
    ['verse', true],
    ['note2', true],
    ['ornament', true],
  ])
    assert.equal(settingShown(key, opts), want, key);
  // Without a book every tool shows.
  assert.equal(wsShows('insert', 'texts', { book: null }), true);
});

test('choosing Customize starts from the present workspace; each switch makes the book custom', () => {
  const book = { workspace: 'fiction' };
  assert.equal(applyWorkspace(book, 'custom'), 'Customize workspace: only the tools you switched on are shown');
  assert.deepEqual(book.wsOff, kinds('nonfiction'));
  switchTool(book, 'table', true);
  switchTool(book, 'verse', false);
  assert.equal(book.workspace, 'custom');
  assert.deepEqual(book.wsOff, ['verse', 'code', 'callout', 'nfpages']);
  const other = { workspace: 'nonfiction', wsOff: ['codex'] };
  applyWorkspace(other, 'custom');
  assert.deepEqual(other.wsOff, ['codex'], 'a book with its own list keeps it');
  assert.equal(applyWorkspace(other, 'fiction'), 'Fiction workspace: ' + WS_NOTE.fiction);
  assert.throws(() => applyWorkspace(other, 'poetry'), /doesn’t know the workspace “poetry”/);
  assert.equal(other.workspace, 'fiction');
});

test('the default for new books is stored, read back and removed', () => {
  const data = new Map();
  const storage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => data.set(k, v), removeItem: (k) => data.delete(k) };
  assert.equal(storedDefaultWorkspace(storage), null);
  storeDefaultWorkspace(storage, { workspace: 'custom', wsOff: ['codex'] }, true);
  assert.deepEqual(storedDefaultWorkspace(storage), { workspace: 'custom', wsOff: ['codex'] });
  storeDefaultWorkspace(storage, { workspace: 'custom', wsOff: ['codex'] }, false);
  assert.equal(storedDefaultWorkspace(storage), null);
  data.set('orvelle-default-ws', '{not json');
  assert.equal(storedDefaultWorkspace(storage), null);
});

const types = {
  halftitle: { zone: 'front', kind: 'auto' },
  dedication: { zone: 'front', kind: 'text' },
  prologue: { zone: 'body', kind: 'text' },
  part: { zone: 'body', kind: 'part' },
  chapter: { zone: 'body', kind: 'text' },
  fullimage: { zone: 'body', kind: 'image' },
  about: { zone: 'back', kind: 'text' },
};
const boardBook = {
  elements: [
    { id: 'h', type: 'halftitle' },
    { id: 'd', type: 'dedication', status: 'final' },
    { id: 'p', type: 'part' },
    { id: 'c1', type: 'chapter', status: 'draft' },
    { id: 'c2', type: 'chapter' },
    { id: 'i', type: 'fullimage', status: 'todo' },
    { id: 'c3', type: 'chapter', status: 'draft' },
    { id: 'a', type: 'about' },
  ],
};
const idsOf = (list) => list.map((i) => boardBook.elements[i].id);

test('the board’s filters pick elements by zone, kind and status', () => {
  for (const [filter, want] of [
    [{}, ['p', 'c1', 'c2', 'i', 'c3']],
    [{ show: 'text' }, ['d', 'p', 'c1', 'c2', 'c3', 'a']],
    [{ show: 'all' }, ['h', 'd', 'p', 'c1', 'c2', 'i', 'c3', 'a']],
    [{ status: 'none' }, ['p', 'c2']],
    [{ status: 'draft' }, ['c1', 'c3']],
    [{ show: 'all', status: 'final' }, ['d']],
    [{ status: 'revised' }, []],
  ])
    assert.deepEqual(idsOf(boardItems(boardBook, types, filter)), want, JSON.stringify(filter));
});

test('the tally counts only the body’s text elements, statuses with none left out', () => {
  assert.equal(boardTally(boardBook, types), '1 No Status · 2 First Draft');
  assert.equal(boardTally({ elements: [] }, types), '');
});

test('board views, drop halves, hints and planning fields', () => {
  const shown = () => true;
  const hidden = (category, key) => !(category === 'tool' && key === 'corkboard');
  for (const [view, shows, want] of [
    ['cards', shown, 'cards'],
    ['timeline', shown, 'timeline'],
    ['nonsense', shown, 'cards'],
    ['cards', hidden, 'outline'],
    ['timeline', hidden, 'outline'],
    ['outline', hidden, 'outline'],
  ])
    assert.equal(boardView(view, shows), want, view);
  for (const [n, want] of [
    [1, 'I'],
    [4, 'IV'],
    [9, 'IX'],
    [14, 'XIV'],
    [2026, 'MMXXVI'],
  ])
    assert.equal(romanNumeral(n), want);
  assert.equal(dropTarget(4, 10, 0, 100), 4);
  assert.equal(dropTarget(4, 60, 0, 100), 5);
  assert.match(boardHint('cards'), /Drag cards to reorder the book\./);
  assert.match(boardHint('outline'), /^Click a title to open it; double-click it to rename it\. Drag rows/);
  const el = { synopsis: 'old', status: 'draft' };
  setPlanningField(el, 'synopsis', '  ');
  setPlanningField(el, 'when', ' Day 1 ');
  setPlanningField(el, 'status', '');
  setPlanningField(el, 'label', 'red');
  assert.deepEqual(el, { when: ' Day 1 ', label: 'red' });
});

test('a page is named by its title, else its text cut to 40 characters, else “Untitled page”', () => {
  const long = 'It was the best of times, it was the worst of times, it was the age';
  for (const [page, want] of [
    [{ title: '  Blurb  ', html: '<p>x</p>' }, 'Blurb'],
    [{ title: '', html: '<p>Short   and\n<b>bold</b> &amp; fine</p>' }, 'Short and bold & fine'],
    [{ title: ' ', html: `<p>${long}</p>` }, long.slice(0, 40).trim() + '…'],
    [{ html: '<p> </p>' }, 'Untitled page'],
    [{}, 'Untitled page'],
  ])
    assert.equal(scratchName(page), want);
});

test('a pad without its lists opens empty, and broken records are left out', () => {
  for (const scratch of [undefined, null, 'text', [], {}, { folders: 3 }, { pages: [null, { title: 'no id' }] }]) {
    const book = { scratch };
    assert.deepEqual(ensurePad(book), { folders: [], pages: [] }, JSON.stringify(scratch));
  }
});

const padOf = () => ({
  folders: [
    { id: 'A', name: 'Ideas', closed: true },
    { id: 'B', name: '' },
  ],
  pages: [
    { id: 'p1', folder: 'A' },
    { id: 'p2' },
    { id: 'p3', folder: 'B' },
    { id: 'p4', folder: 'gone' },
  ],
});
const layout = (pad) => pad.pages.map((p) => p.id + (p.folder ? ':' + p.folder : ''));

test('dragging a page onto a page, a folder or the loose area', () => {
  for (const [id, target, want, changed] of [
    ['p2', { page: 'p1' }, ['p2:A', 'p1:A', 'p3:B', 'p4:gone'], true],
    ['p1', { page: 'p4' }, ['p2', 'p3:B', 'p1', 'p4:gone'], true],
    ['p1', { folder: 'B' }, ['p2', 'p3:B', 'p4:gone', 'p1:B'], true],
    ['p3', { folder: null }, ['p1:A', 'p2', 'p4:gone', 'p3'], true],
    ['p2', { page: 'p2' }, ['p1:A', 'p2', 'p3:B', 'p4:gone'], false],
    ['p9', { folder: 'A' }, ['p1:A', 'p2', 'p3:B', 'p4:gone'], false],
  ]) {
    const pad = padOf();
    assert.equal(scratchMove(pad, id, target), changed, id + ' ' + JSON.stringify(target));
    assert.deepEqual(layout(pad), want, id + ' ' + JSON.stringify(target));
  }
  const pad = padOf();
  scratchMove(pad, 'p2', { folder: 'A' });
  assert.equal(pad.folders[0].closed, undefined, 'a folder that receives a page opens');
});

test('new pages, removing a folder, deleting and putting back', () => {
  const pad = padOf();
  const page = scratchNewPage(pad, 'A', 5, 'p5');
  assert.deepEqual(page, { id: 'p5', title: '', html: '', at: 5, folder: 'A' });
  assert.equal(pad.folders[0].closed, undefined);
  scratchRemoveFolder(pad, 'A');
  assert.deepEqual(layout(pad), ['p1', 'p2', 'p3:B', 'p4:gone', 'p5'], 'its pages stay, loose, in their order');

  const one = { folders: [], pages: [{ id: 'only', title: 'Only' }] };
  const gone = scratchDelete(one, 'only');
  assert.equal(gone.next, null);
  assert.equal(currentPageId(one, null, 'only'), null);
  scratchRestore(one, gone);
  assert.deepEqual(one.pages, [{ id: 'only', title: 'Only' }]);

  const three = { folders: [], pages: [{ id: 'x' }, { id: 'y' }, { id: 'z' }] };
  assert.equal(scratchDelete(three, 'y').next, 'z');
  assert.equal(scratchDelete(three, 'z').next, 'x');
  assert.equal(scratchDelete(three, 'nope'), null);
  for (const [asked, previous, want] of [
    ['x', null, 'x'],
    ['gone', 'x', 'x'],
    [null, 'gone', 'x'],
  ])
    assert.equal(currentPageId(three, asked, previous), want);
});

test('pasted markup loses its styles and classes and keeps its structure', () => {
  assert.equal(
    withoutLooks('<p class="MsoNormal" style="color:red"><b style=\'font:x\'>Hi</b> <i class=x>there</i></p>'),
    '<p><b>Hi</b> <i>there</i></p>',
  );
});
