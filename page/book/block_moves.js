// Moving a block of the text up or down (Alt+Shift+Up, Alt+Shift+Down): the
// top-level block holding the selection swaps places with its neighbour, and
// the selection stays where it was inside the block.
//
//   moveBlock(state, dir, kit) → { tr } or { message }
//   installBlockMoves({ say, kit }) adds the keys to every editor.

import { addEditorPlugin } from './editor_plugins.js';

export function moveBlock(state, dir, kit) {
  const { $from, $to } = state.selection;
  if ($from.depth < 1) return { message: null };
  const index = $from.index(0);
  if ($to.index(0) !== index) return { message: null };
  const doc = state.doc;
  const other = index + dir;
  if (other < 0) return { message: 'It’s already at the top of the chapter.' };
  if (other >= doc.childCount) return { message: 'It’s already at the end of the chapter.' };
  const start = $from.before(1);
  const block = doc.child(index);
  const neighbour = doc.child(other);
  const from = dir < 0 ? start - neighbour.nodeSize : start;
  const to = dir < 0 ? start + block.nodeSize : start + block.nodeSize + neighbour.nodeSize;
  const pair = dir < 0 ? [block, neighbour] : [neighbour, block];
  const tr = state.tr.replaceWith(from, to, kit.model.Fragment.from(pair));
  // The selection moves with the block by the neighbour's size.
  const shift = dir < 0 ? -neighbour.nodeSize : neighbour.nodeSize;
  const { anchor, head } = state.selection;
  try {
    tr.setSelection(kit.state.TextSelection.create(tr.doc, anchor + shift, head + shift));
  } catch {
    // A selection that cannot be made again (a picture) falls where it may.
  }
  return { tr: tr.scrollIntoView() };
}

export function installBlockMoves({ say }) {
  addEditorPlugin((kit) => {
    const key = (dir) => (state, dispatch) => {
      const out = moveBlock(state, dir, kit);
      if (out.tr) {
        if (dispatch) dispatch(out.tr);
        return true;
      }
      if (out.message) say(out.message);
      return !!out.message;
    };
    return kit.keymap.keymap({ 'Alt-Shift-ArrowUp': key(-1), 'Alt-Shift-ArrowDown': key(1) });
  });
}
