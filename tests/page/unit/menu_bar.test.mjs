import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { mountMenuBar, nativeMenuRecords, KEY_ECHO_MS } from '../../../page/workspace/menu_bar.js';
import { openPopupMenu, matchLabel, stepIndex, TYPE_AHEAD_MS } from '../../../page/workspace/popup_menu.js';

// A small model over a window with an editor: File (with a submenu and a
// hidden item), Edit (an item whose enabled state changes) and View.
function setup() {
  const dom = new JSDOM('<!doctype html><html><head></head><body><nav id="bar"></nav><textarea id="editor"></textarea><p id="away">x</p></body></html>', {
    url: 'http://localhost/',
  });
  const doc = dom.window.document;
  const ran = [];
  const state = { canUndo: false, hidden: true, builds: 0 };
  const run = (name) => () => ran.push([name, doc.activeElement && doc.activeElement.id]);
  const build = () => {
    state.builds++;
    return [
      {
        label: 'File',
        items: [
          { label: 'New Book', key: 'n', run: run('new') },
          { label: 'Open…', key: 'o', run: run('open') },
          { label: 'Secret', key: 'j', run: run('secret'), hidden: () => state.hidden },
          '-',
          {
            label: 'Open Recent',
            sub: () => [
              { label: 'Dawn · A. Writer', run: run('dawn') },
              { label: 'Dusk · A. Writer', run: run('dusk') },
            ],
          },
          { label: 'Save', key: 's', run: run('save') },
          { label: 'Save As…', key: 'S', run: run('saveAs') },
        ],
      },
      { label: 'Edit', items: [{ label: 'Undo', key: 'z', run: run('undo'), disabled: () => !state.canUndo }, { label: 'Preview', run: run('preview'), checked: () => true }] },
      { label: 'Hidden', items: [{ label: 'Nothing', run: run('x'), hidden: () => true }] },
      { label: 'View', items: [{ label: 'Sidebar', run: run('sidebar'), checked: () => false }] },
    ];
  };
  const bar = mountMenuBar(doc.getElementById('bar'), { doc, build, mac: false });
  const win = doc.defaultView;
  const key = (k, extra = {}, target = doc.activeElement || doc.body) =>
    target.dispatchEvent(new win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }));
  const keyUp = (k, target = doc.activeElement || doc.body) => target.dispatchEvent(new win.KeyboardEvent('keyup', { key: k, bubbles: true, cancelable: true }));
  const press = (el) => el.dispatchEvent(new win.MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  const title = (label) => doc.querySelector(`.menu-title[data-menu="${label}"]`);
  const focused = () => doc.activeElement && (doc.activeElement.querySelector('.menu-label') || doc.activeElement).textContent;
  const openLists = () => [...doc.querySelectorAll('.menu-list')].map((l) => l.getAttribute('aria-label'));
  doc.getElementById('editor').focus();
  return { doc, win, bar, ran, state, key, keyUp, press, title, focused, openLists };
}

test('the bar draws the menus that have something to show, as a menu bar', () => {
  const { doc, title } = setup();
  const row = doc.querySelector('[role="menubar"]');
  assert.ok(row);
  assert.deepEqual([...row.querySelectorAll('.menu-title')].map((b) => b.textContent), ['File', 'Edit', 'View']);
  assert.equal(title('File').getAttribute('aria-haspopup'), 'menu');
  assert.deepEqual([...row.querySelectorAll('.menu-title')].map((b) => b.tabIndex), [0, -1, -1], 'one stop in the tab order');
});

test('a press opens one menu at a time; hovering another title switches; outside closes', () => {
  const { doc, win, press, title, openLists } = setup();
  press(title('File'));
  assert.deepEqual(openLists(), ['File']);
  assert.equal(title('File').getAttribute('aria-expanded'), 'true');
  const items = [...doc.querySelectorAll('.menu-list .menu-label')].map((x) => x.textContent);
  assert.deepEqual(items, ['New Book', 'Open…', 'Open Recent', 'Save', 'Save As…'], 'the hidden item is not drawn');
  assert.equal(doc.querySelector('.menu-list .menu-key').textContent, 'Ctrl+N');
  assert.equal(doc.querySelectorAll('.menu-list [role="separator"]').length, 1);
  title('Edit').dispatchEvent(new win.MouseEvent('mouseenter'));
  assert.deepEqual(openLists(), ['Edit']);
  assert.equal(title('File').getAttribute('aria-expanded'), 'false');
  press(title('Edit'));
  assert.deepEqual(openLists(), [], 'a second press on the open title closes it');
  title('View').dispatchEvent(new win.MouseEvent('mouseenter'));
  assert.deepEqual(openLists(), [], 'hovering opens nothing while no menu is open');
  press(title('View'));
  assert.ok(doc.querySelector('.menu-list').contains(doc.activeElement), 'the open menu takes the keys');
  press(doc.getElementById('away'));
  assert.deepEqual(openLists(), []);
  assert.ok(!doc.querySelector('nav').contains(doc.activeElement) && !doc.querySelector('.menu-list'));
});

test('the keyboard: F10, Left and Right, Down, Up and Down wrapping, Home and End, Escape', () => {
  const { doc, key, title, focused, openLists } = setup();
  key('F10');
  assert.equal(doc.activeElement, title('File'));
  key('ArrowLeft');
  assert.equal(doc.activeElement, title('View'), 'Left from the first title wraps to the last');
  key('ArrowRight');
  assert.equal(doc.activeElement, title('File'));
  key('ArrowDown');
  assert.deepEqual(openLists(), ['File']);
  assert.equal(focused(), 'New Book');
  key('ArrowUp');
  assert.equal(focused(), 'Save As…', 'Up from the first item wraps');
  key('ArrowDown');
  assert.equal(focused(), 'New Book');
  key('End');
  assert.equal(focused(), 'Save As…');
  key('Home');
  assert.equal(focused(), 'New Book');
  key('ArrowRight');
  assert.deepEqual(openLists(), ['Edit'], 'Right on a plain item moves to the next menu');
  assert.equal(focused(), 'Undo');
  key('ArrowLeft');
  assert.deepEqual(openLists(), ['File']);
  key('Escape');
  assert.deepEqual(openLists(), []);
  assert.equal(doc.activeElement, title('File'), 'Escape closes the menu and stays on its title');
  key('Escape');
  assert.equal(doc.activeElement.id, 'editor', 'a second Escape goes back to the text');
});

test('submenus: Right opens, Left closes, the focus goes back to the item', () => {
  const { key, title, focused, openLists, press } = setup();
  press(title('File'));
  key('ArrowDown');
  key('ArrowDown');
  key('ArrowDown');
  assert.equal(focused(), 'Open Recent');
  key('ArrowRight');
  assert.deepEqual(openLists(), ['File', 'Open Recent']);
  assert.equal(focused(), 'Dawn · A. Writer');
  key('ArrowUp');
  assert.equal(focused(), 'Dusk · A. Writer');
  key('ArrowLeft');
  assert.deepEqual(openLists(), ['File']);
  assert.equal(focused(), 'Open Recent');
  key('Enter');
  assert.deepEqual(openLists(), ['File', 'Open Recent'], 'Enter opens a submenu too');
});

test('choosing runs the item once the menus are closed and the focus is back in the text', () => {
  const { key, ran, title, openLists, press, doc } = setup();
  key('F10');
  key('ArrowDown');
  key('ArrowDown');
  key('Enter');
  assert.deepEqual(openLists(), []);
  assert.deepEqual(ran, [['open', 'editor']]);
  press(title('File'));
  doc.querySelectorAll('.menu-list .menu-item')[3].click();
  assert.deepEqual(ran.at(-1), ['save', 'editor']);
});

test('type-ahead moves to the item whose label starts with the letters typed', async () => {
  const { key, press, title, focused } = setup();
  press(title('File'));
  key('ArrowDown');
  key('s');
  assert.equal(focused(), 'Save');
  key('s');
  assert.equal(focused(), 'Save As…', 'the same letter again moves on');
  await new Promise((r) => setTimeout(r, TYPE_AHEAD_MS + 50));
  for (const k of 'open r') key(k);
  assert.equal(focused(), 'Open Recent', 'letters typed together, a space among them');
  assert.equal(matchLabel(['Open', 'Open Recent', 'Save'], 'open r', 0), 1);
  assert.equal(matchLabel(['a', 'b'], 'z', 0), -1);
  assert.deepEqual([stepIndex('ArrowDown', -1, 3), stepIndex('ArrowDown', 2, 3), stepIndex('ArrowUp', 0, 3), stepIndex('x', 0, 3)], [0, 0, 2, -1]);
});

test('enabled, ticked and hidden are asked again each time a menu opens', () => {
  const { doc, press, title, state, key, ran } = setup();
  press(title('Edit'));
  const undo = () => doc.querySelector('.menu-list .menu-item');
  assert.equal(undo().getAttribute('aria-disabled'), 'true');
  undo().click();
  assert.deepEqual(ran, [], 'a disabled item does nothing');
  const preview = doc.querySelectorAll('.menu-list .menu-item')[1];
  assert.equal(preview.getAttribute('role'), 'menuitemcheckbox');
  assert.equal(preview.getAttribute('aria-checked'), 'true');
  assert.equal(preview.querySelector('.menu-tick').textContent, '✓');
  press(title('Edit'));
  state.canUndo = true;
  press(title('Edit'));
  assert.equal(undo().getAttribute('aria-disabled'), null);
  key('Escape');
  state.hidden = false;
  press(title('File'));
  assert.ok([...doc.querySelectorAll('.menu-list .menu-label')].some((x) => x.textContent === 'Secret'));
});

test('shortcuts run the model’s items from anywhere; hidden and disabled ones do nothing', () => {
  const { key, ran, state, doc } = setup();
  const editor = doc.getElementById('editor');
  key('s', { ctrlKey: true }, editor);
  key('S', { ctrlKey: true, shiftKey: true }, editor);
  key('z', { ctrlKey: true }, editor); // nothing to undo
  key('j', { ctrlKey: true }, editor); // hidden
  key('s', {}, editor); // no modifier
  key('s', { metaKey: true }, editor); // not the modifier here
  assert.deepEqual(ran.map((r) => r[0]), ['save', 'saveAs']);
  state.canUndo = true;
  const plain = key('z', { ctrlKey: true }, editor);
  assert.equal(plain, false, 'the key is taken');
  assert.deepEqual(ran.at(-1), ['undo', 'editor']);
});

test('Alt pressed and let go alone takes the focus to the bar and back', () => {
  const { doc, key, keyUp, title } = setup();
  key('Alt');
  keyUp('Alt');
  assert.equal(doc.activeElement, title('File'));
  key('Alt');
  keyUp('Alt');
  assert.equal(doc.activeElement.id, 'editor');
  key('Alt');
  key('x', { altKey: true });
  keyUp('Alt');
  assert.equal(doc.activeElement.id, 'editor', 'Alt with another key is not for the bar');
});

test('the native menu: records with identifiers that lead back to the items', async () => {
  const records = nativeMenuRecords(
    [
      { label: 'File', items: [{ label: 'Save', key: 's', run() {} }, '-', { label: 'Gone', run() {}, hidden: () => true }, { label: 'Recent', sub: () => [{ label: 'A', run() {} }] }] },
      { label: 'Edit', items: [{ label: 'Undo', key: 'Z', run() {}, disabled: () => true }, { label: 'Preview', run() {}, checked: () => true }] },
      { label: 'Empty', items: [] },
    ],
    false,
  );
  assert.deepEqual(records.menus, [
    { label: 'File', items: [{ id: 'm1', label: 'Save', enabled: true, key: 'Ctrl+S' }, { sep: true }, { label: 'Recent', items: [{ id: 'm2', label: 'A', enabled: true }] }] },
    { label: 'Edit', items: [{ id: 'm3', label: 'Undo', enabled: false, key: 'Ctrl+Shift+Z' }, { id: 'm4', label: 'Preview', enabled: true, checked: true }] },
  ]);
  assert.equal(records.table.get('m2').item.label, 'A');
  assert.equal(records.table.get('m2').menu, 'File');
});

test('the native channel: the menus are sent, and a chosen item runs in the window it names', async () => {
  const dom = new JSDOM('<!doctype html><body><nav></nav><dialog id="d"></dialog></body>', { url: 'http://localhost/' });
  const doc = dom.window.document;
  const sent = [];
  const handlers = {};
  const ran = [];
  let answer = true;
  const build = () => [{ label: 'File', items: [{ label: 'Save', key: 's', run: () => ran.push('save') }, { label: 'Close', run: () => ran.push('close'), disabled: () => true }] }];
  const bar = mountMenuBar(doc.querySelector('nav'), {
    doc,
    build,
    mac: false,
    native: { call: async (name, args) => (sent.push([name, args]), answer), on: (event, fn) => (handlers[event] = fn), label: 'book-a' },
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(sent.length, 1);
  assert.equal(sent[0][0], 'ov_set_menu');
  assert.equal(sent[0][1].menus[0].items[0].label, 'Save');
  const menu = handlers['orvelle://menu'];
  menu({ id: 'm1', to: 'main' });
  assert.deepEqual(ran, [], 'for another window');
  menu({ id: 'm2', to: 'book-a' });
  assert.deepEqual(ran, [], 'disabled');
  menu({ id: 'm1', to: 'book-a' });
  menu('m1');
  assert.deepEqual(ran, ['save', 'save']);
  // The key was pressed a moment ago: the native echo of it is ignored.
  doc.body.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
  menu({ id: 'm1', to: 'book-a' });
  assert.deepEqual(ran, ['save', 'save', 'save']);
  await new Promise((r) => setTimeout(r, KEY_ECHO_MS + 20));
  menu({ id: 'm1', to: 'book-a' });
  assert.equal(ran.length, 4);
  // A host that draws no menu of its own gets no more menus.
  answer = false;
  bar.refresh();
  await new Promise((r) => setTimeout(r, 300));
  bar.refresh();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(sent.length, 2);
});

test('a menu at the pointer: same items and keys, back to where the focus was', () => {
  const dom = new JSDOM('<!doctype html><body><div id="list" tabindex="0"></div></body>', { url: 'http://localhost/' });
  const doc = dom.window.document;
  const ran = [];
  const list = doc.getElementById('list');
  list.focus();
  const menu = openPopupMenu({
    doc,
    x: 10,
    y: 20,
    items: [
      { label: 'Add Chapter', run: () => ran.push(['add', doc.activeElement.id]) },
      { label: 'Add Element', sub: () => [{ label: 'Group', heading: true }, { label: 'Dedication', run: () => ran.push(['dedication']) }] },
      '-',
      { label: 'Remove “Dawn”', run: () => ran.push(['remove']), disabled: () => true },
    ],
  });
  const key = (k) => doc.activeElement.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  assert.ok(doc.querySelector('.popup-menu [role="menu"]'));
  assert.deepEqual([...doc.querySelectorAll('.popup-menu button')].map((b) => b.textContent), ['Add Chapter', 'Add Element›', 'Remove “Dawn”']);
  assert.equal(doc.activeElement.textContent, 'Add Chapter');
  key('ArrowDown');
  key('ArrowRight');
  assert.equal(doc.querySelector('.popup-menu .menu-list:last-child .menu-heading').textContent, 'Group');
  assert.equal(doc.activeElement.textContent, 'Dedication');
  key('ArrowLeft');
  key('ArrowUp');
  key('Enter');
  assert.equal(menu.isOpen, false);
  assert.equal(doc.querySelector('.popup-menu'), null);
  assert.deepEqual(ran, [['add', 'list']]);
  const again = openPopupMenu({ doc, x: 0, y: 0, items: [{ label: 'One', run() {} }] });
  key('Escape');
  assert.equal(again.isOpen, false);
  assert.equal(doc.activeElement, list);
});
