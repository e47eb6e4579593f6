import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  MENU_ORDER,
  actsOnBook,
  buildMenus,
  itemForKey,
  runnableItems,
  shortcutItems,
  shortcutText,
  visibleItems,
  visibleMenus,
} from '../../../page/workspace/menu_model.js';

const TYPES = JSON.parse(readFileSync(new URL('../../../data/types.json', import.meta.url)));

function context(book, actions) {
  const ran = [];
  const all = {};
  for (const name of actions) all[name] = (...args) => ran.push([name, ...args]);
  return { ran, ctx: { actions: all, book, types: TYPES.types, addMenu: TYPES.addMenu, selectedIndex: 0, canUndo: () => true, canRedo: () => false } };
}

// A window that has every action: the whole model shows.
function everything(extra = {}) {
  const ran = [];
  const actions = new Proxy({}, { get: (_, name) => (typeof name === 'string' ? (...args) => ran.push([name, ...args]) : undefined) });
  const ctx = {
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
  };
  return { ran, ctx };
}

const labelsOf = (items) => visibleItems(items).map((i) => (i === '-' ? '-' : i.label));
const menu = (menus, label) => menus.find((m) => m.label === label);

test('the whole model: menus in their order, every item names its action', () => {
  const { ctx } = everything();
  const menus = buildMenus(ctx);
  assert.deepEqual(menus.map((m) => m.label), MENU_ORDER);
  assert.deepEqual(labelsOf(menu(menus, 'Help').items), [
    'Orvelle Help',
    "What's New",
    'Getting Started Tutorial',
    'Open the Sample Book',
    'Uploading to Amazon and Other Stores',
    '-',
    'Search Orvelle…',
    'Keyboard Shortcuts',
    '-',
    'Report a Problem…',
    'Suggest a Feature…',
    '-',
    'About Orvelle',
  ]);
  const file = labelsOf(menu(menus, 'File').items).filter((l) => l !== '-');
  assert.deepEqual(file.slice(0, 3), ['Library…', 'New Book', 'New from Template']);
  assert.equal(file.at(-1), 'Book Settings…');
  const walk = (items) => {
    for (const it of items) {
      // Lines such as "No recent books" say something and run nothing.
      if (it === '-' || it.heading || (!it.run && !it.sub)) continue;
      assert.equal(typeof it.action, 'string', `${it.label} names no action`);
      if (it.sub) walk(it.sub());
    }
  };
  for (const m of menus) walk(m.items);
});

test('an item shows only once its window has the action; separators never pile up', () => {
  const none = buildMenus(context(null, []).ctx);
  assert.deepEqual(none.map((m) => m.label), MENU_ORDER, 'the model keeps every menu');
  assert.deepEqual(visibleMenus(none), []);
  assert.deepEqual(runnableItems(none), []);
  const { ctx } = context(null, ['newBook', 'backUpAll']);
  const menus = visibleMenus(buildMenus(ctx));
  assert.deepEqual(menus.map((m) => m.label), ['File']);
  assert.deepEqual(labelsOf(menus[0].items), ['New Book', '-', 'Back Up All Books…']);
  // A submenu whose items are all hidden is hidden too, and a heading with
  // nothing under it goes with them.
  const sub = { label: 'More', action: 'x', sub: () => [{ label: 'Group', heading: true }, { label: 'Gone', hidden: () => true, run() {} }] };
  assert.deepEqual(labelsOf([{ label: 'A', run() {} }, '-', sub, '-']), ['A']);
});

test('the update item is offered on the desktop only, and says when an update is ready', () => {
  const offered = (extra) => runnableItems(buildMenus(everything(extra).ctx)).map((i) => i.item.label);
  assert.ok(!offered({ desktop: false }).includes('Check for Updates…'));
  assert.ok(offered({ desktop: true }).includes('Check for Updates…'));
  const ready = offered({ desktop: true, updateReady: true });
  assert.ok(ready.includes('Restart to Update Orvelle') && !ready.includes('Check for Updates…'));
});

test('book items are disabled without a book and the add menu follows the type groups', () => {
  const book = { elements: [{ id: 'a' }, { id: 'b' }] };
  const { ctx, ran } = context(book, ['save', 'undo', 'redo', 'addElement', 'moveUp', 'moveDown']);
  const items = runnableItems(buildMenus(ctx));
  const paths = items.map((i) => i.path + ' › ' + i.item.label);
  assert.ok(paths.includes('File › Save'));
  assert.ok(paths.includes('Edit › Undo'));
  assert.ok(!paths.includes('Edit › Redo'), 'nothing to redo');
  assert.ok(!paths.includes('Chapter › Move Up'), 'the first element cannot move up');
  assert.ok(paths.includes('Chapter › Move Down'));
  assert.ok(paths.includes('Chapter › Add Element › Chapter'));
  const groups = TYPES.addMenu.reduce((n, g) => n + g.types.length, 0);
  assert.equal(items.filter((i) => i.path === 'Chapter › Add Element').length, groups);
  items.find((i) => i.item.label === 'Dedication').item.run();
  assert.deepEqual(ran, [['addElement', 'dedication']]);
  const closed = runnableItems(buildMenus({ ...ctx, book: null })).map((i) => i.item.label);
  assert.ok(!closed.includes('Save'));
});

test('which commands act on the open book', () => {
  const cases = [
    ['Edit', 'Undo', false],
    ['Edit', 'Select All', false],
    ['Edit', 'Find…', true],
    ['Chapter', 'Add Chapter', true],
    ['Publish', 'Generate Books…', true],
    ['File', 'New Book', false],
    ['File', 'Save As…', true],
    ['File', 'Show in Files', true],
    ['File', 'Book Properties (Title Info)…', true],
    ['View', 'Go to Text', true],
    ['View', 'Preview', true],
    ['View', 'Focus Mode, Full Screen', true],
    ['View', 'Library…', false],
    ['View', 'Appearance', false],
    ['Help', 'Keyboard Shortcuts', false],
  ];
  for (const [m, label, want] of cases) assert.equal(actsOnBook(m, label), want, `${m} › ${label}`);
});

test('shortcuts find their items, never a hidden or disabled one, and no key is taken twice', () => {
  const { ctx } = context({ elements: [] }, ['save', 'undo', 'redo', 'bigger', 'commandSearch', 'keyboardShortcuts', 'settings']);
  ctx.canRedo = () => true;
  const menus = buildMenus(ctx);
  const cases = [
    ['s', false, 'Save'],
    ['z', false, 'Undo'],
    ['Z', true, 'Redo'],
    ['z', true, 'Redo'],
    ['+', true, 'Bigger'],
    ['=', false, 'Bigger'],
    ['k', false, 'Search Orvelle…'],
    ['/', false, 'Keyboard Shortcuts'],
    [',', false, 'Settings…'],
    ['b', false, null], // Bold: no action in this window
    ['q', false, null],
  ];
  for (const [key, shift, want] of cases) {
    const item = itemForKey(menus, key, shift);
    assert.equal(item ? item.label : null, want, `${shift ? 'Shift+' : ''}${key}`);
  }
  ctx.canUndo = () => false;
  assert.equal(itemForKey(buildMenus(ctx), 'z', false), null, 'nothing to undo');

  const seen = new Map();
  for (const { item, path } of shortcutItems(buildMenus(everything().ctx))) {
    assert.ok(!seen.has(item.key), `${path} › ${item.label} takes ${item.key}, already ${seen.get(item.key)}`);
    seen.set(item.key, item.label);
  }
});

test('shortcuts are written with the platform modifier', () => {
  const cases = [
    ['s', false, 'Ctrl+S'],
    ['S', false, 'Ctrl+Shift+S'],
    [',', false, 'Ctrl+,'],
    ['/', false, 'Ctrl+/'],
    ['s', true, '⌘S'],
    ['Z', true, '⇧⌘Z'],
    ['k', true, '⌘K'],
  ];
  for (const [key, mac, want] of cases) assert.equal(shortcutText(key, mac), want);
});

test('ticks and runs of the look, the window list and the recent books', () => {
  const { ctx, ran } = everything({
    theme: { design: 'paper', colours: 'system', size: 'large', canBigger: true, canSmaller: true },
    windows: [
      { label: 'main', title: 'Orvelle Library', current: false },
      { label: 'book-a', title: 'Dawn', current: true },
    ],
    recent: [],
  });
  const menus = buildMenus(ctx);
  const items = runnableItems(menus);
  const find = (path, label) => items.find((i) => i.path === path && i.item.label === label).item;
  assert.equal(find('Orvelle › Design', 'Paper').checked(), true);
  assert.equal(find('Orvelle › Design', 'Studio').checked(), false);
  assert.equal(find('View', 'Match My Computer (Light or Dark)').checked(), true);
  assert.equal(find('View › Interface Size', 'Actual Size').checked(), false);
  assert.equal(find('View', 'Dawn').checked(), true);
  find('Orvelle › Design', 'Studio').run();
  find('View › Appearance', 'Dark').run();
  find('View', 'Orvelle Library').run();
  assert.deepEqual(ran, [['setDesign', 'studio'], ['setColours', 'dark'], ['focusWindow', 'main']]);
  // No recent books: a line that says so and cannot be chosen.
  const recent = visibleItems(menu(menus, 'File').items).find((i) => i.label === 'Open Recent').sub();
  assert.deepEqual(recent.map((i) => i.label), ['No recent books']);
  assert.ok(!items.some((i) => i.item.label === 'No recent books'));
  // At the largest size there is no Bigger.
  ctx.theme = { ...ctx.theme, canBigger: false };
  assert.ok(!runnableItems(buildMenus(ctx)).some((i) => i.item.label === 'Bigger'));
});

test('the Preview menu turns pages only while the preview shows', () => {
  const { ctx, ran } = context({ elements: [] }, ['nextPage', 'previousChapter', 'togglePreview', 'generate']);
  let showing = false;
  ctx.previewShowing = () => showing;
  const labels = () => runnableItems(buildMenus(ctx)).map((i) => i.path + ' › ' + i.item.label);
  assert.deepEqual(labels(), ['Publish › Generate Books…', 'View › Preview']);
  showing = true;
  assert.deepEqual(labels(), ['Preview › Next Page', 'Preview › Previous Chapter', 'Publish › Generate Books…', 'View › Preview']);
  const view = visibleItems(buildMenus(ctx).find((m) => m.label === 'View').items)[0];
  assert.equal(view.checked(), true);
  runnableItems(buildMenus(ctx))[0].item.run();
  assert.deepEqual(ran, [['nextPage']]);
});
