// Split Chapter at Cursor: where the cut falls, what each half keeps, and the
// places a split is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { canonicalHTML, makeSchema, parseContract } from '../../../page/book/content_schema.js';
import { splitAt } from '../../../page/book/split.js';

const KIT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/assets/vendor/prosemirror/prosemirror.js');
const missing = existsSync(KIT) ? false : 'the editor toolkit is not bundled yet (scripts/assets-vendor)';
const kit = missing ? null : await import(pathToFileURL(KIT).href);
const doc = new JSDOM('<!DOCTYPE html><body></body>').window.document;

// The state of `html` with the caret just before `mark` (the n-th time it stands).
function caretAt(html, mark) {
  const schema = makeSchema(kit);
  let state = kit.state.EditorState.create({ doc: parseContract(kit, schema, doc, html) });
  let at = null;
  state.doc.descendants((node, pos) => {
    if (at !== null || !node.isText) return at === null;
    const i = node.text.indexOf(mark);
    if (i >= 0) at = pos + i;
    return false;
  });
  if (at === null) at = state.doc.content.size - 1;
  state = state.apply(state.tr.setSelection(kit.state.TextSelection.create(state.doc, at)));
  return { state, schema };
}

test('the cut falls before the caret’s block, after it, or inside it', { skip: missing }, () => {
  const cases = [
    // [html, caret before, first half, second half, mid]
    ['<p>One.</p><p>Two.</p>', 'Two', '<p>One.</p>', '<p>Two.</p>', false],
    ['<p>One.</p><p>Two. Three.</p>', 'Three', '<p>One.</p><p>Two.</p>', '<p>Three.</p>', true],
    ['<p>One.</p><h2 class="subhead">Part two</h2><p>Two.</p>', 'Part', '<p>One.</p>', '<h2 class="subhead">Part two</h2><p>Two.</p>', false],
    // Loose blocks at the cut are dropped on both sides.
    ['<p>One.</p><p><br></p><hr><p>Two.</p>', 'Two', '<p>One.</p>', '<p>Two.</p>', false],
    ['<p>One.</p><hr><p><br></p><p>Two.</p>', 'Two', '<p>One.</p>', '<p>Two.</p>', false],
    // A page break is no loose block.
    ['<p>One.</p><hr class="page-break"><p>Two.</p>', 'Two', '<p>One.</p><hr class="page-break">', '<p>Two.</p>', false],
  ];
  for (const [html, mark, first, second, mid] of cases) {
    const { state, schema } = caretAt(html, mark);
    const out = splitAt(state, schema);
    assert.equal(out.error, undefined, html);
    assert.equal(canonicalHTML(out.first), first, html);
    assert.equal(canonicalHTML(out.second), second, html);
    assert.equal(out.mid, mid, html);
  }
});

test('a split at the very start of the text is refused', { skip: missing }, () => {
  for (const [html, mark] of [
    ['<p>One.</p><p>Two.</p>', 'One'],
    ['<p>Only one.</p>', 'Only'],
  ]) {
    const { state, schema } = caretAt(html, mark);
    assert.equal(splitAt(state, schema).error, 'Click inside a later paragraph to split there.', html);
  }
});
