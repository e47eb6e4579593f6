import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { LAYOUT_KEY, LAYOUT_BOOKS, PREVIEW, SIDE, makeResizer, readLayout, storeLayout } from '../../../page/workspace/panes.js';
import { createBookLayout, shellTools } from '../../../page/workspace/shell.js';

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), map: m };
}

describe('the remembered layout of a book', () => {
  test('unknown books and unreadable records give the starting layout; widths stay within their limits', () => {
    const start = { side: SIDE.start, sideShown: true, preview: null, previewW: PREVIEW.start };
    assert.deepEqual(readLayout(memoryStorage(), 'b1'), start);
    assert.deepEqual(readLayout(memoryStorage({ [LAYOUT_KEY]: '{not json' }), 'b1'), start);
    assert.deepEqual(readLayout(memoryStorage({ [LAYOUT_KEY]: '[1,2]' }), 'b1'), start);
    const s = memoryStorage();
    storeLayout(s, 'b1', { side: 9999, preview: true, previewW: 10, sideShown: false });
    assert.deepEqual(readLayout(s, 'b1'), { side: SIDE.max, sideShown: false, preview: true, previewW: PREVIEW.min });
    storeLayout(s, '', { side: 300 });
    assert.deepEqual(Object.keys(JSON.parse(s.getItem(LAYOUT_KEY))), ['b1'], 'a book without an id is not remembered');
  });

  test('only the most recently used books are kept', () => {
    const s = memoryStorage();
    for (let i = 0; i <= LAYOUT_BOOKS; i++) storeLayout(s, 'b' + i, { side: 200 + i }, 1000 + i);
    const kept = Object.keys(JSON.parse(s.getItem(LAYOUT_KEY)));
    assert.equal(kept.length, LAYOUT_BOOKS);
    assert.ok(!kept.includes('b0'), 'the oldest goes first');
    assert.equal(readLayout(s, 'b100').side, 300);
  });
});

describe('pane handles', () => {
  const page = () => new JSDOM('<!DOCTYPE html><body></body>').window;

  test('arrow keys, Home and End size the pane within its limits; the handle says its width', () => {
    const win = page();
    let width = 260;
    let settled = 0;
    const after = makeResizer(win.document, { label: 'Preview width', limits: PREVIEW, edge: 'after', get: () => width, set: (w) => (width = w), done: () => settled++ });
    const key = (key) => after.handle.dispatchEvent(new win.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    width = 460;
    key('ArrowLeft');
    assert.equal(width, 476, 'a pane on the right grows as its handle moves left');
    key('ArrowRight');
    assert.equal(width, 460);
    key('End');
    assert.equal(width, PREVIEW.max);
    key('Home');
    assert.equal(width, PREVIEW.min);
    key('ArrowLeft');
    key('ArrowRight');
    key('ArrowRight');
    assert.equal(width, PREVIEW.min, 'never past its limit');
    assert.equal(after.handle.getAttribute('aria-valuenow'), String(PREVIEW.min));
    assert.equal(after.handle.getAttribute('role'), 'separator');
    assert.equal(settled, 7);
    assert.equal(key('a'), true, 'other keys are left alone');
  });

  test('a book window’s panes come back as the book was left, and changes are stored for it', () => {
    const win = page();
    const doc = win.document;
    const main = doc.createElement('div');
    const side = doc.createElement('div');
    side.id = 'chapter-list';
    const slot = doc.createElement('div');
    main.append(side, slot);
    doc.body.append(main);
    const storage = memoryStorage();
    storeLayout(storage, 'b1', { side: 300, preview: true, previewW: 500, sideShown: true });
    const layout = createBookLayout(doc, { main, side, previewSlot: slot, storage });
    assert.equal(layout.load('b1'), true);
    assert.equal(main.style.getPropertyValue('--side-w'), '300px');
    assert.equal(main.style.getPropertyValue('--preview-w'), '500px');
    const [sideHandle, previewHandle] = main.querySelectorAll('.pane-resizer');
    assert.equal(sideHandle.previousElementSibling, side);
    assert.equal(previewHandle.nextElementSibling, slot);
    sideHandle.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    assert.equal(readLayout(storage, 'b1').side, 316);
    layout.toggleSide();
    assert.ok(main.classList.contains('no-side'));
    assert.equal(sideHandle.hidden, true);
    layout.setPreview(false, { remember: false });
    assert.equal(readLayout(storage, 'b1').preview, true, 'the window opening or closing it on its own is not the author’s choice');
    layout.setPreview(false);
    assert.equal(readLayout(storage, 'b1').preview, false);
    assert.equal(previewHandle.hidden, true);
    assert.equal(layout.load('b2'), null, 'another book starts fresh');
    assert.equal(main.style.getPropertyValue('--side-w'), SIDE.start + 'px');
    layout.setPreview(true, { remember: false });
    sideHandle.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    assert.deepEqual(readLayout(storage, 'b2'), { side: SIDE.max, sideShown: true, preview: null, previewW: PREVIEW.start }, 'a preview the window opened is not stored as chosen');
  });

  test('tool buttons run the window’s action by name when pressed', () => {
    const doc = page().document;
    const bar = doc.createElement('div');
    const ran = [];
    let actions = null;
    const tools = shellTools(doc, bar, () => actions);
    const [undo, preview] = tools.group('g', [
      ['undo', 'Undo', null, { key: 'Ctrl+Z' }],
      ['togglePreview', 'Print Preview', null, { pressed: false, text: true }],
    ]);
    undo.click();
    assert.deepEqual(ran, [], 'nothing to run before the actions exist');
    actions = { undo: () => ran.push('undo'), togglePreview: () => ran.push('preview') };
    undo.click();
    preview.click();
    assert.deepEqual(ran, ['undo', 'preview']);
    assert.equal(undo.getAttribute('aria-label'), 'Undo');
    assert.equal(undo.title, 'Undo (Ctrl+Z)');
    assert.equal(preview.getAttribute('aria-label'), null, 'a button with its label shown needs no other');
    tools.setPressed('togglePreview', true);
    assert.equal(preview.getAttribute('aria-pressed'), 'true');
  });
});
