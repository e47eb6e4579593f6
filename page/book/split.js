// Chapter › Split Chapter at Cursor: the blocks from the caret on become a
// new element right after the open one. The cut is worked out on the
// editor's document (the content contract), so both halves are stored in
// the canonical form; the engine's Merge with Next joins them back.
//
//   splitAt(state, schema) → { first: Node, second: Node, mid } or { error }
//     state: the editor's state (its selection is the caret)

// Whether an inline range holds anything that counts: text other than white
// space, a picture or a note marker.
function holdsSomething(fragment) {
  let found = false;
  fragment.forEach((node) => {
    if (found) return;
    if (node.isText) found = /\S/.test(node.text);
    else found = true;
  });
  return found;
}

// A block that is loose at a cut: a scene break, or a paragraph with no text
// and no picture.
function loose(node) {
  if (node.type.name === 'scene_break') return true;
  return node.type.name === 'paragraph' && !holdsSomething(node.content);
}

export function splitAt(state, schema) {
  const { $from, empty } = state.selection;
  if (!empty && !state.selection.$from.sameParent(state.selection.$to)) return { error: 'Click in the text where the new chapter should start.' };
  const doc = state.doc;
  if ($from.depth < 1) return { error: 'Click in the text where the new chapter should start.' };
  const index = $from.index(0);
  const block = doc.child(index);
  let blocks = [];
  doc.forEach((n) => blocks.push(n));
  let at = index;
  let mid = false;
  if ((block.type.name === 'paragraph' || block.type.name === 'subhead') && $from.depth === 1) {
    const offset = $from.parentOffset;
    const before = block.content.cut(0, offset);
    const after = block.content.cut(offset);
    if (!holdsSomething(before)) at = index;
    else if (!holdsSomething(after)) at = index + 1;
    else {
      mid = block.type.name === 'paragraph';
      // The block is cut at the caret; the second half loses its leading spaces.
      let rest = after;
      const first = rest.firstChild;
      if (first && first.isText) {
        const trimmed = first.text.replace(/^\s+/, '');
        rest = trimmed ? rest.replaceChild(0, schema.text(trimmed, first.marks)) : rest.cut(first.nodeSize);
      }
      blocks = [...blocks.slice(0, index), block.copy(before), block.copy(rest), ...blocks.slice(index + 1)];
      at = index + 1;
    }
  }
  if (at <= 0 || at >= blocks.length) return { error: 'Click inside a later paragraph to split there.' };
  let head = blocks.slice(0, at);
  let tail = blocks.slice(at);
  while (head.length > 1 && loose(head[head.length - 1])) head.pop();
  while (tail.length > 1 && loose(tail[0])) tail.shift();
  if (!head.length) head = [schema.nodes.paragraph.create()];
  return { first: schema.node('doc', null, head), second: schema.node('doc', null, tail), mid };
}
