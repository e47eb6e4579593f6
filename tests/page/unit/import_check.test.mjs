// The import check's reckoning in the page (the Show label, the lines of a
// conversation) and the re-import steps around the engine: the stored file,
// the version kept before the book changes, and the words when it fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REOPEN_FAILED, chatsTitle, fixesOf, reimportFile, runLines, showLabel, shownMessage } from '../../../page/import/import_check.js';

test('Show counts the places and says how to reach the next', () => {
  const one = { text: '1 picture without a description.', hits: [{ el: 3 }] };
  const three = { text: 'x', hits: [{ el: 1 }, { el: 2 }, { el: 4 }] };
  assert.equal(showLabel(one, 0), 'Show');
  assert.equal(showLabel(three, 1), 'Show (2 of 3)');
  assert.equal(shownMessage(one, 0), '1 picture without a description.');
  assert.equal(shownMessage(three, 2), '3 of 3. Import › Check Import… shows the next.');
  assert.equal(chatsTitle(1), 'Found 1 text conversation');
  assert.equal(chatsTitle(4), 'Found 4 text conversations');
});

test('a conversation shows its first three messages, each cut to 60 characters', () => {
  const messages = [
    { sender: 'Steph', html: 'r u <em>serious</em> &amp; sure' },
    { sender: 'ME:', html: 'y'.repeat(80) },
    { sender: 'Steph', html: '' },
    { sender: 'Me', html: 'one' },
    { sender: 'Me', html: 'two' },
  ];
  assert.deepEqual(runLines({ messages }), ['Steph: r u serious & sure', 'ME: ' + 'y'.repeat(60), 'Steph: ', '… 2 more']);
  assert.deepEqual(runLines({ messages: messages.slice(0, 2) }).length, 2);
});

test('a finding offers its one fix, or every heading level chapters could come from', () => {
  const one = { fix: { label: 'Remove', action: 'remove-title-pages' } };
  const levels = {
    fix: { label: 'Use Heading 1', action: 'chapter-level-1' },
    fixes: [
      { label: 'Use Heading 1', action: 'chapter-level-1' },
      { label: 'Use Heading 3', action: 'chapter-level-3' },
    ],
  };
  assert.deepEqual(fixesOf(one), [one.fix]);
  assert.deepEqual(fixesOf(levels).map((f) => f.action), ['chapter-level-1', 'chapter-level-3']);
  assert.deepEqual(fixesOf({ text: 'x' }), []);
});

// A book window's surroundings with the host and engine answered by `answers`.
function fakeWindow(answers) {
  const calls = [];
  const said = [];
  const book = { id: 'b1', title: 'Harbour', elements: [{ id: 'a', type: 'chapter', title: 'Arrival', html: '<p>Old.</p>' }], extra: 1 };
  let undoSteps = 0;
  const ctx = {
    doc: null,
    calls,
    said,
    book: () => book,
    selected: () => 0,
    select: () => {},
    say: (text) => said.push(text),
    call: async (name, args) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (answer instanceof Error) throw answer;
      return typeof answer === 'function' ? answer(args) : answer;
    },
    undo: { keepBookForUndo: () => {}, recordBookChange: () => ++undoSteps > 0 },
    persist: () => calls.push(['persist']),
    refresh: () => {},
    redrawList: () => {},
  };
  return { ctx, book };
}

test('Reimport Immediately takes the stored file, keeps a version first, then changes the book', async () => {
  const fresh = { id: 'b1', title: 'Harbour', elements: [{ id: 'a', type: 'chapter', title: 'Arrival', html: '<p>New.</p>' }] };
  const { ctx, book } = fakeWindow({
    ov_store_get_meta: { path: '/books/harbour.docx' },
    ov_reimport_plan: { marked: true, replaced: [0], changed: [], question: 'Replace? Yes.', button: 'Reimport' },
    ov_read: new Uint8Array([80, 75, 3, 4]),
    ov_reimport: { book: fresh, message: 'Reimported 1 chapter from harbour.docx.', version: 'Before reimport' },
    ov_store_snapshot: (args) => {
      assert.equal(args.book.elements[0].html, '<p>Old.</p>', 'the version holds the book from before');
      return { versionId: 7 };
    },
  });
  const reply = await reimportFile(ctx, { pick: false });
  assert.ok(reply);
  assert.deepEqual(
    ctx.calls.map((c) => c[0]),
    ['ov_store_get_meta', 'ov_reimport_plan', 'ov_read', 'ov_reimport', 'ov_store_snapshot', 'persist'],
  );
  assert.equal(ctx.calls[0][1].key, 'reimport:b1');
  assert.equal(ctx.calls[3][1].data, 'UEsDBA==');
  assert.equal(ctx.calls[4][1].reason, 'Before reimport');
  assert.equal(book.elements[0].html, '<p>New.</p>');
  assert.equal('extra' in book, false, 'the book is the engine’s answer');
  assert.deepEqual(ctx.said, ['Reimported 1 chapter from harbour.docx.']);
});

test('a stored file that can’t be read again, and a file that is no manuscript', async () => {
  const gone = fakeWindow({
    ov_store_get_meta: { path: '/books/moved.docx' },
    ov_reimport_plan: { marked: true, replaced: [0], changed: [], question: 'Q? A.', button: 'Reimport' },
    ov_read: new Error('That file isn’t there any more.'),
  });
  assert.equal(await reimportFile(gone.ctx, { pick: false }), null);
  assert.deepEqual(gone.ctx.said, [REOPEN_FAILED]);
  assert.equal(gone.book.elements[0].html, '<p>Old.</p>');

  const refusal = 'Reimport takes a manuscript: Word, a zipped Scrivener project, EPUB, OpenDocument, RTF, Markdown, HTML or text.';
  const vellum = fakeWindow({
    ov_pick_open: ['/books/old.vellum'],
    ov_store_put_meta: null,
    ov_reimport_plan: new Error(refusal),
  });
  assert.equal(await reimportFile(vellum.ctx, { pick: true }), null);
  assert.deepEqual(vellum.ctx.said, [refusal]);
  assert.ok(!vellum.ctx.calls.some((c) => c[0] === 'ov_reimport' || c[0] === 'ov_store_snapshot'));

  const cancelled = fakeWindow({ ov_pick_open: null });
  assert.equal(await reimportFile(cancelled.ctx, { pick: true }), null);
  assert.deepEqual(cancelled.ctx.said, []);
});
