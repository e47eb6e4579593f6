// The editor: a contenteditable surface showing one element's content as the
// canonical blocks of the content contract. The engine turns the stored HTML
// into the editor's blocks when an element opens; every change writes the
// surface's HTML back into the element and reports the change with its kind,
// which text undo uses to group typing.
//
// mountEditor(root, env): env = {
//   call(name, args)            the engine (ov_to_blocks, ov_blocks_to_editor_html)
//   history                     text undo history (undo.js createTextHistory)
//   now()                       milliseconds
//   changed(element)            after the element's html changed (saves, counts)
// }

import { endsSentence } from '../model/undo.js';

// Where the caret is, as child indexes from the editor root and an offset, so
// it can be put back after the surface's HTML was replaced.
export function selectionPath(root, node, offset) {
  const path = [];
  let n = node;
  while (n && n !== root) {
    const parent = n.parentNode;
    if (!parent) return null;
    path.unshift(Array.prototype.indexOf.call(parent.childNodes, n));
    n = parent;
  }
  return n === root ? { path, offset } : null;
}

export function nodeAtPath(root, sel) {
  let n = root;
  for (const i of sel.path) {
    if (!n.childNodes[i]) return { node: n, offset: n.childNodes.length };
    n = n.childNodes[i];
  }
  const max = n.nodeType === 3 ? n.data.length : n.childNodes.length;
  return { node: n, offset: Math.min(sel.offset, max) };
}

// The kind of an edit for undo grouping, from the input event's type.
export function editKind(inputType, data) {
  switch (inputType) {
    case 'insertText':
      return data === ' ' ? 'space' : 'type';
    case 'deleteContentBackward':
      return 'back';
    case 'deleteContentForward':
      return 'del';
    default:
      return null;
  }
}

// The text just before a caret inside one block, for sentence ends.
function textBefore(root, sel) {
  if (!sel) return '';
  const { node, offset } = nodeAtPath(root, sel);
  if (node.nodeType === 3) return node.data.slice(0, offset);
  return '';
}

export function mountEditor(root, env) {
  const doc = root.ownerDocument;
  let element = null;
  let lastHtml = '';
  let before = null; // the state before the edit under way
  let pendingKind = null;

  root.setAttribute('contenteditable', 'true');
  root.classList.add('editor');

  const currentSelection = () => {
    const s = doc.getSelection && doc.getSelection();
    if (!s || s.rangeCount === 0 || !root.contains(s.anchorNode)) return null;
    return selectionPath(root, s.anchorNode, s.anchorOffset);
  };
  const state = () => ({ html: root.innerHTML, sel: currentSelection() });

  function placeSelection(sel) {
    if (!sel || !doc.getSelection) return;
    const { node, offset } = nodeAtPath(root, sel);
    const range = doc.createRange();
    range.setStart(node, offset);
    range.collapse(true);
    const s = doc.getSelection();
    s.removeAllRanges();
    s.addRange(range);
  }

  async function open(el) {
    element = el;
    if (!el) {
      root.innerHTML = '';
      root.setAttribute('contenteditable', 'false');
      return;
    }
    // The stored HTML becomes the content contract's blocks, and those the
    // editor's canonical children; review marks stay so they can be shown.
    const blocks = await env.call('ov_to_blocks', { html: el.html || '', reviewPreserving: true });
    const html = await env.call('ov_blocks_to_editor_html', { blocks });
    if (element !== el) return;
    // An empty element still offers one paragraph to type in, so what is typed
    // lands in a block and never as bare text.
    root.innerHTML = typeof html === 'string' && html ? html : '<p><br></p>';
    root.setAttribute('contenteditable', 'true');
    lastHtml = root.innerHTML;
    env.history.open(el.id, lastHtml);
  }

  root.addEventListener('beforeinput', (event) => {
    if (!element) return;
    before = state();
    pendingKind = editKind(event.inputType, event.data);
  });

  root.addEventListener('input', () => {
    if (!element) return;
    // Without a beforeinput (some input methods) the last known text stands in.
    const prior = before || { html: lastHtml, sel: null };
    const after = state();
    const sentenceEnd = pendingKind === 'space' && endsSentence(textBefore(root, after.sel).replace(/ $/, ''));
    env.history.change(element.id, prior, after, pendingKind, env.now(), sentenceEnd);
    before = null;
    pendingKind = null;
    lastHtml = root.innerHTML;
    element.html = lastHtml;
    env.changed(element);
  });

  for (const type of ['mousedown', 'keydown']) {
    root.addEventListener(type, (event) => {
      if (type === 'keydown' && !/^(Arrow|Home|End|Page)/.test(event.key)) return;
      env.history.caretMoved();
    });
  }

  // Edit › Undo / Redo inside the open element; answers whether it did anything.
  function step(redoing) {
    if (!element) return false;
    const current = state();
    const target = redoing ? env.history.redo(element.id, current) : env.history.undo(element.id, current);
    if (!target) return false;
    root.innerHTML = target.html;
    placeSelection(target.sel);
    lastHtml = root.innerHTML;
    element.html = lastHtml;
    env.changed(element);
    return true;
  }

  return {
    open,
    undo: () => step(false),
    redo: () => step(true),
    get element() {
      return element;
    },
    focusStart() {
      root.focus();
      placeSelection({ path: [0], offset: 0 });
    },
  };
}
