import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { editKind, mountEditor, nodeAtPath, selectionPath } from '../../../page/book/editor.js';
import { createTextHistory, createTicker } from '../../../page/model/undo.js';

function setup() {
  const dom = new JSDOM('<div id="ed"></div>');
  const doc = dom.window.document;
  const root = doc.getElementById('ed');
  let t = 0;
  const changed = [];
  const editor = mountEditor(root, {
    // The engine's two steps: stored HTML to blocks, blocks to editor HTML.
    call: async (name, args) => {
      if (name === 'ov_to_blocks') return [{ type: 'p', html: args.html }];
      assert.equal(name, 'ov_blocks_to_editor_html');
      assert.ok(Array.isArray(args.blocks));
      return args.blocks[0].html || '<p><br></p>';
    },
    history: createTextHistory(createTicker()),
    now: () => t,
    changed: (el) => changed.push(el.html),
  });
  // Types into the first paragraph the way a browser reports it.
  const type = (text, inputType = 'insertText') => {
    root.dispatchEvent(new dom.window.InputEvent('beforeinput', { inputType, data: text }));
    const p = root.querySelector('p');
    if (inputType === 'deleteContentBackward') p.textContent = p.textContent.slice(0, -1);
    else p.textContent += text;
    // A browser leaves the caret after what was typed.
    const sel = dom.window.getSelection();
    sel.removeAllRanges();
    const range = doc.createRange();
    range.setStart(p.firstChild || p, p.firstChild ? p.firstChild.data.length : 0);
    sel.addRange(range);
    root.dispatchEvent(new dom.window.InputEvent('input', { inputType, data: text }));
    t += 100;
  };
  return { dom, root, editor, type, changed, tick: (ms) => (t += ms) };
}

test('editing writes the surface back into the element', async () => {
  const { editor, type, changed } = setup();
  const el = { id: 'e1', html: '<p>Hi</p>' };
  await editor.open(el);
  type('!');
  assert.equal(el.html, '<p>Hi!</p>');
  assert.deepEqual(changed, ['<p>Hi!</p>']);
});

test('undo steps back word groups, then the sentence; redo comes back', async () => {
  const { editor, type, tick } = setup();
  const el = { id: 'e1', html: '<p></p>' };
  await editor.open(el);
  for (const ch of 'It rains.') type(ch, ch === ' ' ? 'insertText' : 'insertText');
  type(' ');
  for (const ch of 'Then') type(ch);
  tick(5000);
  type('X', 'deleteContentBackward');
  assert.equal(el.html, '<p>It rains. The</p>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '<p>It rains. Then</p>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '<p>It rains. </p>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '<p></p>');
  assert.equal(editor.undo(), false);
  assert.equal(editor.redo(), true);
  assert.equal(el.html, '<p>It rains. </p>');
});

test('selection paths survive replacing the surface', () => {
  const { root } = setup();
  root.innerHTML = '<p>one</p><p>two <em>three</em></p>';
  const text = root.childNodes[1].childNodes[1].firstChild;
  const sel = selectionPath(root, text, 2);
  assert.deepEqual(sel, { path: [1, 1, 0], offset: 2 });
  root.innerHTML = '<p>one</p><p>two <em>three</em></p>';
  const back = nodeAtPath(root, sel);
  assert.equal(back.node.data, 'three');
  assert.equal(back.offset, 2);
  assert.deepEqual(nodeAtPath(root, { path: [9], offset: 4 }), { node: root, offset: 2 });
});

test('input types map to undo kinds', () => {
  const cases = [
    ['insertText', 'a', 'type'],
    ['insertText', ' ', 'space'],
    ['deleteContentBackward', null, 'back'],
    ['deleteContentForward', null, 'del'],
    ['insertFromPaste', null, null],
    ['formatBold', null, null],
  ];
  for (const [type, data, want] of cases) assert.equal(editKind(type, data), want);
});

test('an empty element opens with one paragraph to type in', async () => {
  const dom = new JSDOM('<div id="ed"></div>');
  const root = dom.window.document.getElementById('ed');
  const editor = mountEditor(root, {
    call: async (name) => (name === 'ov_to_blocks' ? [] : ''),
    history: createTextHistory(createTicker()),
    now: () => 0,
    changed: () => {},
  });
  await editor.open({ id: 'e1', html: '' });
  assert.equal(root.innerHTML, '<p><br></p>');
});
