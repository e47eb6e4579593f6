// The block clipboard's rules: which block the caret stands in, its name, and
// where a pasted block goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { canonicalHTML, makeSchema, parseContract } from '../../../page/book/content_schema.js';
import { blockAt, placeBlock } from '../../../page/book/block_clip.js';

const KIT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/assets/vendor/prosemirror/prosemirror.js');
const missing = existsSync(KIT) ? false : 'the editor toolkit is not bundled yet (scripts/assets-vendor)';
const kit = missing ? null : await import(pathToFileURL(KIT).href);
const doc = new JSDOM('<!DOCTYPE html><body></body>').window.document;

function stateAt(html, mark, offset = 0, schema = makeSchema(kit)) {
  let state = kit.state.EditorState.create({ doc: parseContract(kit, schema, doc, html) });
  let at = null;
  state.doc.descendants((node, pos) => {
    if (at !== null || !node.isText) return at === null;
    const i = node.text.indexOf(mark);
    if (i >= 0) at = pos + i + offset;
    return false;
  });
  if (at === null) at = 1;
  return state.apply(state.tr.setSelection(kit.state.TextSelection.create(state.doc, at)));
}

test('the caret’s block and its name; a plain paragraph is no block', { skip: missing }, () => {
  for (const [html, mark, name] of [
    ['<p>A.</p><blockquote class="verse"><p>Line one</p></blockquote>', 'Line', 'Verse'],
    ['<p>A.</p><blockquote><p>Quoted</p></blockquote>', 'Quoted', 'Block quotation'],
    ['<ul><li>Item</li></ul>', 'Item', 'List'],
    ['<pre class="code">x = 1</pre>', 'x =', 'Code block'],
    ['<p>Plain words</p>', 'Plain', null],
  ]) {
    const found = blockAt(stateAt(html, mark));
    assert.equal(found ? found.name : null, name, html);
  }
});

test('a pasted block replaces an empty paragraph, goes before a paragraph at its start, else after', { skip: missing }, () => {
  const schema = makeSchema(kit);
  const table = parseContract(kit, schema, doc, '<table class="qtable"><tbody><tr><td>T</td></tr></tbody></table>').firstChild;
  const cases = [
    ['<p>One.</p><p><br></p><p>Two.</p>', null, '<p>One.</p><table class="qtable"><tbody><tr><td>T</td></tr></tbody></table><p>Two.</p>'],
    ['<p>One.</p><p>Two.</p>', 'Two', '<p>One.</p><table class="qtable"><tbody><tr><td>T</td></tr></tbody></table><p>Two.</p>'],
    ['<p>One.</p><p>Two.</p>', 'wo', '<p>One.</p><p>Two.</p><table class="qtable"><tbody><tr><td>T</td></tr></tbody></table>'],
  ];
  for (const [html, mark, want] of cases) {
    let state;
    if (mark) state = stateAt(html, mark, 0, schema);
    else {
      state = kit.state.EditorState.create({ doc: parseContract(kit, schema, doc, html) });
      // The caret in the empty second paragraph.
      state = state.apply(state.tr.setSelection(kit.state.TextSelection.create(state.doc, state.doc.child(0).nodeSize + 1)));
    }
    const next = state.apply(placeBlock(state, [table], kit));
    assert.equal(canonicalHTML(next.doc), want, html + ' @' + mark);
    assert.equal(next.doc.lastChild.type.name, 'paragraph', 'there is a line to type on after the block');
  }
});
