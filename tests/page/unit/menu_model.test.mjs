import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildMenus, itemForKey, runnableItems } from '../../../page/workspace/menu_model.js';

const TYPES = JSON.parse(readFileSync(new URL('../../../data/types.json', import.meta.url)));

function context(book, actions) {
  const ran = [];
  const all = {};
  for (const name of actions) all[name] = (...args) => ran.push([name, ...args]);
  return { ran, ctx: { actions: all, book, types: TYPES.types, addMenu: TYPES.addMenu, selectedIndex: 0, canUndo: () => true, canRedo: () => false } };
}

test('only items with an action appear, without stray separators', () => {
  const { ctx } = context(null, ['newBook', 'backUpAll']);
  const menus = buildMenus(ctx);
  assert.deepEqual(menus.map((m) => m.label), ['File']);
  assert.deepEqual(menus[0].items.map((i) => (i === '-' ? '-' : i.label)), ['New Book', '-', 'Back Up All Books…']);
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

test('shortcuts find their items', () => {
  const { ctx } = context({ elements: [] }, ['save', 'undo', 'redo']);
  ctx.canRedo = () => true;
  const menus = buildMenus(ctx);
  assert.equal(itemForKey(menus, 's', false).label, 'Save');
  assert.equal(itemForKey(menus, 'z', false).label, 'Undo');
  assert.equal(itemForKey(menus, 'z', true).label, 'Redo');
  assert.equal(itemForKey(menus, 'q', false), null);
});

test('the Preview menu turns pages only while the preview shows', () => {
  const { ctx, ran } = context({ elements: [] }, ['nextPage', 'previousChapter', 'togglePreview', 'generate']);
  let showing = false;
  ctx.previewShowing = () => showing;
  const labels = () => runnableItems(buildMenus(ctx)).map((i) => i.path + ' › ' + i.item.label);
  assert.deepEqual(labels(), ['Publish › Generate Books…', 'View › Preview']);
  showing = true;
  assert.deepEqual(labels(), ['Preview › Next Page', 'Preview › Previous Chapter', 'Publish › Generate Books…', 'View › Preview']);
  const view = buildMenus(ctx).find((m) => m.label === 'View').items[0];
  assert.equal(view.checked(), true);
  runnableItems(buildMenus(ctx))[0].item.run();
  assert.deepEqual(ran, [['nextPage']]);
});
