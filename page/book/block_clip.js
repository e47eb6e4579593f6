// The block clipboard: a whole block of the text (a list, a table, a verse, a
// picture, a break) cut or copied as one piece with Ctrl+X or Ctrl+C while the
// caret rests in it (or a break is picked), and pasted as one piece with
// Ctrl+V elsewhere in this chapter or another chapter of the window. Its text
// also goes to the system clipboard; when the system clipboard later holds
// something else, a paste pastes that instead and the block is forgotten.
//
//   blockAt(state, schema) → { node, pos, name } or null
//   placeBlock(state, nodes, kit) → transaction
//   installBlockClip(env) → { pasteFromSystem(text) → boolean }
//   env = { kit(), say, book(), view(), undo(), writeText(text) → Promise, syncSelection() }

import { addEditorPlugin } from './editor_plugins.js';
import { canonicalHTML, parseContract } from './content_schema.js';

const NAMES = {
  page_break: 'Page Break',
  scene_break: 'Ornamental Break',
  subhead: 'Subhead',
  center: 'Alignment block',
  texts: 'Text conversation',
  note: 'Written note',
  bullet_list: 'List',
  ordered_list: 'List',
  table: 'Table',
  code: 'Code block',
  callout: 'Callout box',
  paragraph: 'Passage',
};
const BREAKS = ['page_break', 'scene_break'];

export function blockName(node) {
  if (node.type.name === 'quote') return node.attrs.verse ? 'Verse' : 'Block quotation';
  return NAMES[node.type.name] || 'Image';
}

// The current block: a picked break, else the top-level block holding a
// resting caret, when it is a block of its own kind (a plain paragraph is
// not; one shown only in some editions is).
export function blockAt(state) {
  const sel = state.selection;
  if (sel.node && sel.$from.depth === 0 && BREAKS.includes(sel.node.type.name))
    return { node: sel.node, pos: sel.from, name: blockName(sel.node) };
  if (!sel.empty || sel.$from.depth < 1) return null;
  const node = state.doc.child(sel.$from.index(0));
  if (BREAKS.includes(node.type.name)) return null;
  if (node.type.name === 'paragraph' && !node.attrs.include) return null;
  return { node, pos: sel.$from.before(1), name: blockName(node) };
}

const holdsSomething = (node) => /\S/.test(node.textContent) || node.descendants && hasPicture(node);
function hasPicture(node) {
  let found = false;
  node.descendants((n) => {
    if (n.type.name === 'figure' || n.type.name === 'note_ref') found = true;
    return !found;
  });
  return found;
}

// Where a pasted block goes: after a picked break; else by the caret's block
// (an empty paragraph is replaced, a paragraph with no text before the caret
// gets it before, anything else after); with no caret, at the end. A block
// with nothing after it gets an empty paragraph to type on.
export function placeBlock(state, nodes, kit) {
  const { TextSelection, Selection } = kit.state;
  const doc = state.doc;
  const sel = state.selection;
  let from;
  let to;
  if (sel.node && sel.$from.depth === 0 && BREAKS.includes(sel.node.type.name)) {
    from = to = sel.to;
  } else if (sel.$from.depth >= 1) {
    const index = sel.$from.index(0);
    const block = doc.child(index);
    const start = sel.$from.before(1);
    const end = start + block.nodeSize;
    if (block.type.name === 'paragraph' && !holdsSomething(block)) {
      from = start;
      to = end;
    } else if (block.type.name === 'paragraph' && sel.$from.depth === 1 && !/\S/.test(block.textBetween(0, sel.$from.parentOffset))) {
      from = to = start;
    } else {
      from = to = end;
    }
  } else {
    from = to = doc.content.size;
  }
  const tr = state.tr.replaceWith(from, to, nodes);
  let after = from + nodes.reduce((n, node) => n + node.nodeSize, 0);
  if (after >= tr.doc.content.size) tr.insert(after, state.schema.nodes.paragraph.create());
  const next = tr.doc.resolve(Math.min(after, tr.doc.content.size)).nodeAfter;
  if (next && !BREAKS.includes(next.type.name) && next.type.name !== 'figure') {
    try {
      tr.setSelection(TextSelection.create(tr.doc, after + 1));
    } catch {
      tr.setSelection(Selection.near(tr.doc.resolve(after)));
    }
  }
  return tr.scrollIntoView();
}

export function installBlockClip(env) {
  let clip = null; // { html, name, sys }
  const doc = globalThis.document;

  let afterCut = null; // the document a cut left, for its Undo button

  function take(state, dispatch, cut, view) {
    const found = blockAt(state);
    if (!found) {
      clip = null; // an ordinary copy or cut empties the block clipboard
      return false;
    }
    const book = env.book();
    if (book && book.trackChanges) {
      env.say('With Track Changes on, select the text to cut or copy it.');
      return true;
    }
    const html = canonicalHTML(state.schema.node('doc', null, [found.node]));
    // Its visible text, line by line (what a paste elsewhere would show).
    const text = found.node.textBetween(0, found.node.content.size, '\n', '\n').trim() || found.name;
    const mine = { html, name: found.name, sys: null };
    clip = mine;
    Promise.resolve(env.writeText(text))
      .then(() => {
        if (clip === mine) mine.sys = text;
      })
      .catch(() => {});
    const lower = found.name.toLowerCase();
    if (!cut) {
      env.say(`Copied ${lower}. Click where it should go and press Ctrl+V.`);
      return true;
    }
    let tr = state.tr.delete(found.pos, found.pos + found.node.nodeSize);
    if (!tr.doc.childCount) tr = tr.insert(0, state.schema.nodes.paragraph.create());
    const { Selection } = env.kit().state;
    tr.setSelection(Selection.near(tr.doc.resolve(Math.min(found.pos, tr.doc.content.size))));
    if (dispatch) dispatch(tr.scrollIntoView());
    afterCut = view ? view.state.doc : null;
    env.say(`Cut ${lower}. Click where it should go and press Ctrl+V.`, {
      label: 'Undo',
      run: () => {
        const now = env.view();
        if (!now || !afterCut || now.state.doc !== afterCut) return env.say('Something newer was changed since. Use Edit › Undo to step back.');
        env.undo();
      },
    });
    return true;
  }

  function paste(view) {
    if (!clip) return false;
    const kit = env.kit();
    const { $from } = view.state.selection;
    for (let d = $from.depth; d > 0; d--) if (['table_cell', 'caption'].includes($from.node(d).type.name)) return false;
    const parsed = parseContract(kit, view.state.schema, doc, clip.html);
    const nodes = [];
    parsed.forEach((n) => nodes.push(n));
    if (!nodes.length) return false;
    view.dispatch(placeBlock(view.state, nodes, kit));
    view.focus();
    return true;
  }

  // Each key reads the caret where the browser has it now.
  const fresh = (state, view) => {
    if (view && env.syncSelection) env.syncSelection();
    return view ? view.state : state;
  };
  addEditorPlugin((kit) =>
    kit.keymap.keymap({
      'Mod-c': (state, dispatch, view) => take(fresh(state, view), view ? view.dispatch : dispatch, false, view),
      'Mod-x': (state, dispatch, view) => take(fresh(state, view), view ? view.dispatch : dispatch, true, view),
      // Before the system clipboard holds the block's text, Ctrl+V pastes
      // the block itself.
      'Mod-v': (state, dispatch, view) => (clip && clip.sys === null && view && view.editable ? (fresh(state, view), paste(view)) : false),
    }),
  );

  return {
    // A paste whose text is the block's own text pastes the block; any other
    // text means the system clipboard holds something newer.
    pasteFromSystem(text) {
      if (!clip) return false;
      if (clip.sys !== null && String(text || '').trim() === clip.sys.trim()) {
        if (env.syncSelection) env.syncSelection();
        const view = env.view();
        return !!view && paste(view);
      }
      clip = null;
      return false;
    },
  };
}
