import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { contractPaste, editKind, mountEditor, withoutMadeQr } from '../../../page/book/editor.js';
import { canonicalHTML, cleanInclude, isBreakText, makeSchema, parseContract } from '../../../page/book/content_schema.js';
import { blockFromLines, editorActions, linesOf, pictureAddress } from '../../../page/book/editor_actions.js';
import { createTextHistory, createTicker } from '../../../page/model/undo.js';

// The editor's toolkit is bundled at set-up into the build's assets.
const KIT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/assets/vendor/prosemirror/prosemirror.js');
const missing = existsSync(KIT) ? false : 'the editor toolkit is not bundled yet (scripts/assets-vendor)';
if (missing) console.log('# ' + missing);
const kit = missing ? null : await import(pathToFileURL(KIT).href);

const dom = new JSDOM('<!DOCTYPE html><body></body>');
const doc = dom.window.document;
const roundTrip = (schema, html) => canonicalHTML(parseContract(kit, schema, doc, html));

test('every block kind of the contract reads and writes back byte for byte', { skip: missing }, () => {
  const schema = makeSchema(kit);
  const cases = [
    '<p>Plain <em>italic</em>, <strong>bold</strong> &amp; <strong><em>both</em></strong></p><p><br></p><p>after an empty line</p>',
    '<p><span class="underline">u</span> <span class="strike">s</span> <span class="smallcaps">c</span> <span class="mono">m</span> <span class="sans">f</span> <span class="nohyph">n</span> x<sup>2</sup> H<sub>2</sub>O</p>',
    '<p>a<br>b<sup class="noteref" data-note="n1"></sup> <a href="https://example.org/?a=1&amp;b=2" data-print="address">site</a> <a href="mailto:me@example.org">me</a></p>',
    '<p><a class="internal-link" data-target="e7">see</a> <a class="store-link" data-ids="{&quot;kindle&quot;:{&quot;id&quot;:&quot;B0&quot;}}">buy</a></p>',
    '<p><ins class="tc" data-tc="t1" data-at="5">new</ins><del class="tc" data-tc="t2" data-at="6">old</del> <span class="cmt" data-cmt="c1">said</span></p>',
    '<h2 class="subhead">One</h2><h4 class="subhead" data-include="print">Three</h4><h6 class="subhead">Five</h6>',
    '<hr><hr class="page-break" data-include="ebook">',
    '<blockquote data-keep="1" data-next="cont"><p>One</p><p>Two</p><p class="attribution">Someone</p></blockquote>',
    '<blockquote class="verse"><p>line<br>turn</p></blockquote>',
    '<div class="note" data-variant="3" data-keep="1"><p data-nal="deep">a</p><p>b</p></div>',
    '<div class="center right" data-inset="1" data-keepnext="1" data-include="print,kindle"><p>x</p></div>',
    '<ul data-keep="1"><li>a<ol data-ltype="a"><li>b</li></ol></li><li><ul><li>only nested</li></ul></li></ul><ol data-cont="1"><li>c</li></ol>',
    '<table class="qtable" data-header="1" data-next="cont"><tbody><tr><td>a</td><td><br></td></tr><tr><td>c<br>d</td><td>e</td></tr></tbody></table>',
    '<pre class="code" data-keep="1">a &lt;b&gt;\n  c</pre><pre class="code"><br></pre>',
    '<div class="callout" data-kind="warning"><p class="callout-title">Careful</p><p>Hot</p></div>',
    '<div class="texts" data-keep="1"><p class="contact">Mara</p><p class="them">Hi</p><p class="me">Yo</p><p class="status">Read</p><p class="time">9:41</p></div>',
    '<figure class="image" contenteditable="false" data-kind="photo" data-size="2" data-flow="left" data-include="print" data-keep="1"><img src="data:image/png;base64,AAAA" alt="a &quot;b&quot;"><figcaption contenteditable="true">Cap <em>x</em></figcaption></figure>',
    '<figure class="image" contenteditable="false" data-size="4" data-page="1"><img src="data:image/jpeg;base64,AAAA" alt=""></figure>',
    '<p>Copyright ©&nbsp;2026 "quoted" it\'s</p>',
  ];
  for (const html of cases) assert.equal(roundTrip(schema, html), html);
});

test('what the engine would drop or merge on reading is dropped or merged when written', { skip: missing }, () => {
  const schema = makeSchema(kit);
  const cases = [
    ['leading and doubled empty lines', '<p><br></p><p>a</p><p><br></p><p><br></p><p>b</p><p><br></p>', '<p>a</p><p><br></p><p>b</p>'],
    ['an empty line before a break gives way', '<p>a</p><p><br></p><hr><p><br></p><p>b</p>', '<p>a</p><hr><p>b</p>'],
    ['a paragraph that is a scene-break mark', '<p>a</p><p> * * * </p><p>b</p>', '<p>a</p><hr><p>b</p>'],
    ['six asterisks stay text', '<p>******</p>', '<p>******</p>'],
    ['white space runs and ends', '<p>  a \t  b  </p>', '<p>a b</p>'],
    ['empty lines of a quote, a dashed attribution', '<blockquote><p>A</p><p></p><p class="attribution">— Me</p></blockquote>', '<blockquote><p>A</p><p class="attribution">Me</p></blockquote>'],
    ['a quote with no lines', '<p>x</p><blockquote><p> </p></blockquote>', '<p>x</p>'],
    ['an empty list item', '<ul><li>a</li><li><br></li></ul>', '<ul><li>a</li></ul>'],
    ['two nested lists under one item are one', '<ul><li>a<ul><li>b</li></ul><ol><li>c</li></ol></li></ul>', '<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>'],
    ['an empty subhead', '<h2 class="subhead"> </h2><p>a</p>', '<p>a</p>'],
    ['empty messages', '<div class="texts"><p class="me"><br></p><p class="them">hi</p></div>', '<div class="texts"><p class="them">hi</p></div>'],
    ['a picture from the web', '<figure class="image"><img src="https://example.org/a.png" alt=""></figure><p>a</p>', '<p>a</p>'],
    ['unknown include targets', '<p data-include="print, mars,print">a</p>', '<p data-include="print">a</p>'],
    ['code keeps a trailing blank line', '<pre class="code">a\n\n</pre>', '<pre class="code">a\n\n</pre>'],
  ];
  for (const [name, html, want] of cases) assert.equal(roundTrip(schema, html), want, name);
});

test('include lists and scene-break marks follow the engine', () => {
  assert.equal(cleanInclude(' print ,ebook,print,venus'), 'print,ebook');
  for (const [text, want] of [['* * *', true], ['⁂', true], ['#', true], ['******', false], ['* a', false]]) assert.equal(isBreakText(text), want, text);
});

test('blocks made from lines keep each line’s content', { skip: missing }, () => {
  const schema = makeSchema(kit);
  const source = parseContract(kit, schema, doc, '<p>one <em>x</em></p><p>two</p>');
  const lines = [];
  source.forEach((n) => lines.push(...linesOf(n, schema)));
  const html = (kind) => canonicalHTML(schema.node('doc', null, blockFromLines(schema, kind, lines)));
  assert.equal(html('quote'), '<blockquote><p>one <em>x</em></p><p>two</p></blockquote>');
  assert.equal(html('ordered_list'), '<ol><li>one <em>x</em></li><li>two</li></ol>');
  assert.equal(html('code'), '<pre class="code">one x\ntwo</pre>');
  assert.equal(html('subhead2'), '<h3 class="subhead">one <em>x</em></h3><h3 class="subhead">two</h3>');
});

test('pictures are read by their first bytes', () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72]);
  assert.match(pictureAddress(png, 'a.png'), /^data:image\/png;base64,/);
  assert.throws(() => pictureAddress(new TextEncoder().encode('not a picture at all'), 'notes.txt'), /notes\.txt isn’t a picture/);
});

test('a QR picture the reader made from a link is not edited as the author’s', () => {
  const blocks = [
    { type: 'p', html: 'See <a href="https://example.org/?a=1&amp;b=2" data-print="qr">this</a>' },
    { type: 'image', kind: 'qr', qr: 'https://example.org/?a=1&b=2', src: 'data:image/png;base64,AA' },
    { type: 'image', kind: 'qr', qr: 'https://example.org/other', src: 'data:image/png;base64,AA' },
  ];
  assert.deepEqual(withoutMadeQr(blocks), [blocks[0], blocks[2]]);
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

test('pasted markup goes through the engine’s blocks, plain text through its text reader', async () => {
  const calls = [];
  const call = async (name, args) => {
    calls.push(name);
    if (name === 'ov_to_blocks') return [{ type: 'p', html: 'x' }];
    if (name === 'ov_plain_text_blocks') return args.text ? [{ type: 'p', html: args.text }] : [];
    return '<p>' + args.blocks.map((b) => b.html).join('') + '</p>';
  };
  assert.equal(await contractPaste(call, { html: '<h1 style="color:red">x</h1>', text: 'x' }), '<p>x</p>');
  assert.deepEqual(calls, ['ov_to_blocks', 'ov_blocks_to_editor_html']);
  assert.equal(await contractPaste(call, { text: 'plain' }), '<p>plain</p>');
  assert.equal(await contractPaste(call, {}), null);
});

// An editor in a document of its own, with the engine's two steps answered
// by the canonical markup itself.
async function setup(html) {
  const page = new JSDOM('<!DOCTYPE html><body><div id="ed"></div></body>');
  // The toolkit's view reaches for the window's globals.
  globalThis.window = page.window;
  globalThis.document = page.window.document;
  // jsdom lays nothing out; scrolling to the caret measures nothing.
  const none = () => Object.assign([], { length: 0 });
  const box = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
  for (const proto of [page.window.Element.prototype, page.window.Range.prototype]) {
    proto.getClientRects = none;
    proto.getBoundingClientRect = box;
  }
  const root = page.window.document.getElementById('ed');
  let t = 0;
  const changed = [];
  const editor = mountEditor(root, {
    kit,
    call: async (name, args) => (name === 'ov_to_blocks' ? [{ type: 'raw', html: args.html }] : args.blocks.map((b) => b.html).join('')),
    history: createTextHistory(createTicker()),
    now: () => t,
    changed: (el) => changed.push(el.html),
  });
  const el = { id: 'e1', html };
  await editor.open(el);
  const view = editor.view;
  // Types the way the browser reports it: the input event, then the change.
  const type = (text, inputType = 'insertText') => {
    root.dispatchEvent(new page.window.InputEvent('beforeinput', { inputType, data: text, bubbles: true }));
    if (inputType === 'deleteContentBackward') {
      const { from } = view.state.selection;
      view.dispatch(view.state.tr.delete(from - 1, from));
    } else view.dispatch(view.state.tr.insertText(text));
    t += 100;
  };
  return { editor, el, view, type, changed, tick: (ms) => (t += ms), page };
}

test('editing writes the canonical markup back into the element', { skip: missing }, async () => {
  const { el, view, type, changed } = await setup('<p>Hi</p>');
  view.dispatch(view.state.tr.setSelection(kit.state.TextSelection.create(view.state.doc, 3)));
  type('!');
  assert.equal(el.html, '<p>Hi!</p>');
  assert.deepEqual(changed, ['<p>Hi!</p>']);
  // A new empty line stores nothing new, so nothing is reported.
  kit.commands.splitBlock(view.state, view.dispatch);
  assert.equal(el.html, '<p>Hi!</p>');
  assert.equal(changed.length, 1);
});

test('undo steps back word groups, then the sentence; redo comes back', { skip: missing }, async () => {
  const { editor, el, type, tick } = await setup('');
  for (const ch of 'It rains.') type(ch);
  type(' ');
  for (const ch of 'Then') type(ch);
  tick(5000);
  type('X', 'deleteContentBackward');
  assert.equal(el.html, '<p>It rains. The</p>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '<p>It rains. Then</p>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '<p>It rains.</p>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '');
  assert.equal(editor.undo(), false);
  assert.equal(editor.redo(), true);
  assert.equal(el.html, '<p>It rains.</p>');
});

test('formatting and inserting are steps of their own', { skip: missing }, async () => {
  const { editor, el, view, type } = await setup('<p>word</p>');
  const actions = editorActions(editor, { doc: view.dom.ownerDocument, call: async () => null });
  view.dispatch(view.state.tr.setSelection(kit.state.TextSelection.create(view.state.doc, 1, 5)));
  actions.actions.bold();
  assert.equal(el.html, '<p><strong>word</strong></p>');
  actions.actions.insertBlock('scene_break');
  assert.equal(el.html, '<p><strong>word</strong></p><hr>');
  type('x');
  assert.equal(el.html, '<p><strong>word</strong></p><hr><p>x</p>');
  actions.actions.insertBlock('quote');
  assert.equal(el.html, '<p><strong>word</strong></p><hr><blockquote><p>x</p></blockquote>');
  assert.equal(editor.undo(), true);
  assert.equal(el.html, '<p><strong>word</strong></p><hr><p>x</p>');
  editor.undo();
  editor.undo();
  assert.equal(el.html, '<p><strong>word</strong></p>');
  editor.undo();
  assert.equal(el.html, '<p>word</p>');
});

test('an empty element opens with one paragraph to type in', { skip: missing }, async () => {
  const { view, el } = await setup('');
  assert.equal(view.state.doc.toString(), 'doc(paragraph)');
  assert.equal(el.html, '');
});
