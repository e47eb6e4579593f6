// Alt+Shift+Up and Down: a block swaps places with its neighbour and the
// caret stays inside it; at either end the author is told why nothing moved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { canonicalHTML, makeSchema, parseContract } from '../../../page/book/content_schema.js';
import { moveBlock } from '../../../page/book/block_moves.js';

const KIT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/assets/vendor/prosemirror/prosemirror.js');
const missing = existsSync(KIT) ? false : 'the editor toolkit is not bundled yet (scripts/assets-vendor)';
const kit = missing ? null : await import(pathToFileURL(KIT).href);
const doc = new JSDOM('<!DOCTYPE html><body></body>').window.document;

function stateAt(html, mark) {
  const schema = makeSchema(kit);
  let state = kit.state.EditorState.create({ doc: parseContract(kit, schema, doc, html) });
  let at = null;
  state.doc.descendants((node, pos) => {
    if (at !== null || !node.isText) return at === null;
    const i = node.text.indexOf(mark);
    if (i >= 0) at = pos + i;
    return false;
  });
  return state.apply(state.tr.setSelection(kit.state.TextSelection.create(state.doc, at)));
}

test('a block swaps with its neighbour and keeps the caret inside it', { skip: missing }, () => {
  const html = '<p>One.</p><blockquote><p>Quoted words.</p></blockquote><p>Three.</p>';
  for (const [dir, want] of [
    [-1, '<blockquote><p>Quoted words.</p></blockquote><p>One.</p><p>Three.</p>'],
    [1, '<p>One.</p><p>Three.</p><blockquote><p>Quoted words.</p></blockquote>'],
  ]) {
    const state = stateAt(html, 'words');
    const out = moveBlock(state, dir, kit);
    const next = state.apply(out.tr);
    assert.equal(canonicalHTML(next.doc), want);
    const { $from } = next.selection;
    assert.equal(next.doc.textBetween($from.pos, $from.pos + 5), 'words', 'the caret moved with the block');
  }
});

test('at the ends nothing moves and the author is told', { skip: missing }, () => {
  const html = '<p>One.</p><p>Two.</p>';
  assert.equal(moveBlock(stateAt(html, 'One'), -1, kit).message, 'It’s already at the top of the chapter.');
  assert.equal(moveBlock(stateAt(html, 'Two'), 1, kit).message, 'It’s already at the end of the chapter.');
});
