import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { canonicalHTML, makeSchema, parseContract } from '../../../page/book/content_schema.js';
import { trackTransactions } from '../../../page/book/track_changes.js';
import { quoteOf } from '../../../page/book/comments.js';

const KIT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/assets/vendor/prosemirror/prosemirror.js');
const missing = existsSync(KIT) ? false : 'the editor toolkit is not bundled yet (scripts/assets-vendor)';
const kit = missing ? null : await import(pathToFileURL(KIT).href);
const doc = new JSDOM('<!DOCTYPE html><body></body>').window.document;

// An editor state over `html` whose appended transactions are tracked, as
// the editor plugin does it, with fixed ids and time.
function tracked(html) {
  const schema = makeSchema(kit);
  let n = 0;
  const plugin = new kit.state.Plugin({
    appendTransaction: (trs, old, state) => trackTransactions(kit, schema, trs, state, { now: 7, newId: () => 'id' + ++n, backward: plugin.backward }),
  });
  const state = kit.state.EditorState.create({ doc: parseContract(kit, schema, doc, html), plugins: [plugin] });
  return { schema, state, plugin };
}
const html = (state) => canonicalHTML(state.doc);
// The position just before the n-th occurrence of `text` (1-based).
function posOf(state, text, nth = 1) {
  let found = null;
  let seen = 0;
  state.doc.descendants((node, pos) => {
    if (found !== null || !node.isText) return found === null;
    let at = node.text.indexOf(text);
    while (at >= 0 && found === null) {
      if (++seen === nth) found = pos + at;
      at = node.text.indexOf(text, at + 1);
    }
    return false;
  });
  assert.notEqual(found, null, 'text not found: ' + text);
  return found;
}

test('typing and deleting while tracking write the contract marks', { skip: missing }, () => {
  const cases = [
    {
      name: 'typed text becomes an insertion',
      html: '<p>a dog</p>',
      edit: (s) => s.tr.insertText('big ', posOf(s, 'dog')),
      expect: '<p>a <ins class="tc" data-tc="id1" data-at="7">big </ins>dog</p>',
    },
    {
      name: 'deleted text stays, marked deleted',
      html: '<p>a big dog</p>',
      edit: (s) => s.tr.delete(posOf(s, 'big '), posOf(s, 'big ') + 4),
      expect: '<p>a <del class="tc" data-tc="id2" data-at="7">big </del>dog</p>',
    },
    {
      name: 'typing over a selection: deletion, then insertion',
      html: '<p>a big dog</p>',
      edit: (s) => s.tr.insertText('small', posOf(s, 'big'), posOf(s, 'big') + 3),
      expect: '<p>a <del class="tc" data-tc="id2" data-at="7">big</del><ins class="tc" data-tc="id1" data-at="7">small</ins> dog</p>',
    },
    {
      name: 'deleting own insertion leaves no trace',
      html: '<p>a <ins class="tc" data-tc="t1" data-at="1">big </ins>dog</p>',
      edit: (s) => s.tr.delete(posOf(s, 'big '), posOf(s, 'big ') + 4),
      expect: '<p>a dog</p>',
    },
    {
      name: 'deleting a deletion again changes nothing',
      html: '<p>a <del class="tc" data-tc="t1" data-at="1">big </del>dog</p>',
      edit: (s) => s.tr.delete(posOf(s, 'big '), posOf(s, 'big ') + 4),
      expect: '<p>a <del class="tc" data-tc="t1" data-at="1">big </del>dog</p>',
    },
    {
      name: 'typing after an insertion joins it',
      html: '<p>a <ins class="tc" data-tc="t1" data-at="1">big</ins> dog</p>',
      edit: (s) => s.tr.insertText('ger', posOf(s, 'big') + 3),
      expect: '<p>a <ins class="tc" data-tc="t1" data-at="1">bigger</ins> dog</p>',
    },
    {
      name: 'text typed inside a deletion goes after it',
      html: '<p>a <del class="tc" data-tc="t1" data-at="1">big</del> dog</p>',
      edit: (s) => s.tr.insertText('x', posOf(s, 'big') + 1),
      expect: '<p>a <del class="tc" data-tc="t1" data-at="1">big</del><ins class="tc" data-tc="id1" data-at="7">x</ins> dog</p>',
    },
    {
      name: 'a join of two paragraphs has no text to keep',
      html: '<p>one</p><p>two</p>',
      edit: (s) => s.tr.delete(posOf(s, 'one') + 3, posOf(s, 'two')),
      expect: '<p>onetwo</p>',
    },
    {
      name: 'a deletion across paragraphs keeps both paragraphs',
      html: '<p>one end</p><p>start two</p>',
      edit: (s) => s.tr.delete(posOf(s, ' end'), posOf(s, ' two')),
      expect: '<p>one<del class="tc" data-tc="id2" data-at="7"> end</del></p><p><del class="tc" data-tc="id2" data-at="7">start</del> two</p>',
    },
  ];
  for (const c of cases) {
    const { state } = tracked(c.html);
    const next = state.apply(c.edit(state));
    assert.equal(html(next), c.expect, c.name);
  }
});

test('typing a word and deleting it with backspace leaves no mark', { skip: missing }, () => {
  const { state, plugin } = tracked('<p>a dog</p>');
  let s = state.apply(state.tr.insertText('x', posOf(state, 'dog')));
  plugin.backward = true;
  const at = posOf(s, 'x');
  s = s.apply(s.tr.delete(at, at + 1));
  assert.equal(html(s), '<p>a dog</p>');
});

test('backspace leaves the caret before the text it marked', { skip: missing }, () => {
  const { state, plugin } = tracked('<p>a dog</p>');
  const end = posOf(state, 'dog') + 3;
  let s = state.apply(state.tr.setSelection(kit.state.TextSelection.create(state.doc, end)));
  plugin.backward = true;
  s = s.apply(s.tr.delete(end - 1, end));
  assert.equal(html(s).replace(/data-tc="\w+"/, 'data-tc="x"'), '<p>a do<del class="tc" data-tc="x" data-at="7">g</del></p>');
  assert.equal(s.selection.from, end - 1);
});

test('the quote of a comment leaves out deleted words and collapses spaces', { skip: missing }, () => {
  const { schema, state } = tracked('<p>The <del class="tc" data-tc="t1" data-at="1">old </del>house</p><p>  stood   here</p>');
  const quote = quoteOf(state.doc, 0, state.doc.content.size, schema.marks.tc_del);
  assert.equal(quote, 'The house stood here');
});
