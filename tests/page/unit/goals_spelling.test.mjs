// The words and figures of writing goals and sprints, and what the spelling
// marks send the engine for one paragraph.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartBars, deadlineLine, ringState, chipText, sprintFinishedText, localDay, CHART_HEIGHT, CHART_MIN_BAR } from '../../../page/aids/goals_text.js';
import { blockText, checkedBlocks } from '../../../page/aids/spell_marks.js';
import { headLine, guessNote, spellContext } from '../../../page/aids/spelling.js';

test('the chart scales to the largest of the goal, the days and 1, with thin days still seen', () => {
  const days = [
    { day: '2026-03-01', words: 0 },
    { day: '2026-03-02', words: 10 },
    { day: '2026-03-03', words: 2000 },
  ];
  const withGoal = chartBars(days, 1000);
  assert.equal(withGoal.top, 2000);
  assert.deepEqual(withGoal.bars.map((b) => b.height), [0, CHART_MIN_BAR, CHART_HEIGHT]);
  assert.equal(withGoal.goalY, CHART_HEIGHT / 2);
  const highGoal = chartBars(days, 4000);
  assert.equal(highGoal.top, 4000);
  assert.equal(highGoal.bars[2].height, CHART_HEIGHT / 2);
  assert.equal(highGoal.goalY, 0);
  const empty = chartBars([{ day: '2026-03-01', words: 0 }], 0);
  assert.equal(empty.top, 1);
  assert.equal(empty.goalY, null);
});

test('the deadline line: words a day, the last day, done and passed', () => {
  const at = (y, m, d, h = 12) => new Date(y, m - 1, d, h).getTime();
  const cases = [
    // Two days left (today and tomorrow), 1,000 words to go.
    [{ deadline: '2026-03-11', goal: 5000, words: 4000, now: at(2026, 3, 10) }, /^500 words a day to reach your goal by March 11 \(2 days left\)\.$/],
    // A deadline of today with words remaining: one day left.
    [{ deadline: '2026-03-10', goal: 5000, words: 4999, now: at(2026, 3, 10, 23) }, /^1 word a day to reach your goal by March 10 \(1 day left\)\.$/],
    [{ deadline: '2026-03-09', goal: 5000, words: 10, now: at(2026, 3, 10) }, /^The deadline has passed\.$/],
    [{ deadline: '2026-03-09', goal: 5000, words: 5000, now: at(2026, 3, 10) }, /^You’ve reached your book goal\.$/],
    [{ deadline: '', goal: 5000, words: 10, now: at(2026, 3, 10) }, /^$/],
  ];
  for (const [args, want] of cases) assert.match(deadlineLine({ ...args, locale: 'en-US' }), want, JSON.stringify(args));
});

test('the goal ring reads the daily goal first, then the book goal', () => {
  assert.deepEqual(ringState({ daily: 0, total: 0, today: 5, bookWords: 10 }), {
    unset: true,
    met: false,
    pct: 0,
    tip: 'Set a writing goal: words a day, or for the whole book',
  });
  const daily = ringState({ daily: 1000, total: 90000, today: 1500, bookWords: 10, locale: 'en-US' });
  assert.equal(daily.pct, 100);
  assert.equal(daily.met, true);
  assert.equal(daily.tip, 'Today: 1,500 of 1,000 words (100%). Click for your writing goals.');
  const book = ringState({ daily: 0, total: 90000, today: 0, bookWords: 30000, locale: 'en-US' });
  assert.equal(book.tip, 'This book: 30,000 of 90,000 words (33%). Click for your writing goals.');
});

test('sprint texts', () => {
  assert.equal(chipText({ end: 65000, onBreak: false }, 0, 12), 'Sprint 1:05 · 12 words');
  assert.equal(chipText({ end: 5000, onBreak: true }, 0, 12), 'Break 0:05');
  assert.equal(sprintFinishedText(10, 255), 'In 10 minutes, about 26 a minute. Nicely done. It’s saved in Writing Goals & Sprints.');
  assert.equal(sprintFinishedText(0, 20), 'In 0 minutes. Nicely done. It’s saved in Writing Goals & Sprints.');
  assert.equal(localDay(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
});

// Stand-ins for the editor's nodes, enough for the walk.
const text = (t, marks = []) => ({ isText: true, text: t, marks: marks.map((name) => ({ type: { name } })), nodeSize: t.length });
const leaf = () => ({ isText: false, nodeSize: 1 });
const block = (children, code = false) => ({
  isTextblock: true,
  type: { name: code ? 'code' : 'paragraph' },
  forEach: (fn) => children.forEach((c) => fn(c)),
});

test('a paragraph goes to the engine with what is not checked blanked, offsets unchanged', () => {
  const para = block([text('Teh '), text('gonne', ['tc_del']), leaf(), text('cat'), text(' varr', ['mono'])]);
  assert.equal(blockText(para), 'Teh ' + '     ' + ' ' + 'cat' + '     ');
  const doc = {
    descendants(fn) {
      // Two paragraphs and a code block, as the document lists them.
      const kids = [
        [para, 0],
        [block([text('x')], true), 20],
        [block([text('Fine')]), 25],
      ];
      for (const [node, pos] of kids) fn(node, pos);
    },
  };
  assert.deepEqual(
    checkedBlocks(doc).map((b) => [b.start, b.text.trim()]),
    [
      [1, 'Teh' + ' '.repeat(7) + 'cat'],
      [26, 'Fine'],
    ],
  );
});

test('the Check Spelling head line and the guess note', () => {
  assert.equal(headLine(0, 0), 'No spelling mistakes found.');
  assert.equal(headLine(3, 3), '3 to look at');
  assert.equal(headLine(3, 7), '3 to look at, 7 times in all');
  assert.equal(guessNote({ guessed: false }), '');
  assert.match(guessNote({ guessed: true, evidence: true, variant: 'gb' }), /\(colour, harbour\)/);
  assert.match(guessNote({ guessed: true, evidence: false }), /^Your book doesn’t show which English yet/);
  const ctx = spellContext({ title: 'T', elements: [{ html: '<p>long</p>' }], codex: [], stats: {} });
  assert.deepEqual(ctx, { elements: [], title: 'T', codex: [] });
});

// The marks in a real editor: a keystroke sends only the paragraph it
// touched, and the stored text never holds the marks.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { canonicalHTML, makeSchema, parseContract } from '../../../page/book/content_schema.js';
import { createSpellMarks } from '../../../page/aids/spell_marks.js';

const KIT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/assets/vendor/prosemirror/prosemirror.js');
const noKit = existsSync(KIT) ? false : 'the editor toolkit is not bundled yet (scripts/assets-vendor)';

test('a keystroke re-checks only its paragraph, and the marks stay out of the stored text', { skip: noKit }, async () => {
  const kit = await import(pathToFileURL(KIT).href);
  const dom = new JSDOM('<!DOCTYPE html><body><div id="ed"></div></body>');
  const doc = dom.window.document;
  for (const k of ['document', 'window', 'navigator', 'getComputedStyle']) if (!(k in globalThis)) globalThis[k] = k === 'document' ? doc : k === 'getComputedStyle' ? dom.window.getComputedStyle : dom.window[k] || dom.window;
  const pending = [];
  const timers = { setTimeout: (fn) => (pending.push(fn), pending.length), clearTimeout: () => {} };
  const flush = async () => {
    while (pending.length) await pending.shift()();
  };
  const sent = [];
  const marks = createSpellMarks({
    timers,
    enabled: () => true,
    // Words spelt "teh" in any case are doubtful.
    check: async (texts) => {
      sent.push(texts);
      return texts.map((t) => [...t.matchAll(/teh/gi)].map((m) => ({ from: m.index, to: m.index + 3, word: m[0] })));
    },
  });
  const schema = makeSchema(kit);
  const html = '<p>Teh first line.</p><p>A second line.</p><pre class="code">teh code</pre>';
  const state = kit.state.EditorState.create({ doc: parseContract(kit, schema, doc, html), plugins: [marks.factory(kit, schema)] });
  const view = new kit.view.EditorView(doc.getElementById('ed'), { state });
  await flush();
  assert.deepEqual(sent, [['Teh first line.', 'A second line.']], 'code is not checked');
  assert.equal(view.dom.querySelectorAll('.spell-doubt').length, 1);
  assert.deepEqual(marks.doubtAt(view, 2), { from: 1, to: 4, word: 'Teh' });

  // Typing in the second paragraph sends that paragraph alone.
  const end = view.state.doc.child(0).nodeSize + view.state.doc.child(1).nodeSize - 1;
  const typed = view.state.tr.insertText(' teh mor', end);
  view.dispatch(typed.setSelection(kit.state.TextSelection.create(typed.doc, end + 8)));
  await flush();
  assert.deepEqual(sent[1], ['A second line. teh mor']);
  assert.equal(view.dom.querySelectorAll('.spell-doubt').length, 2);
  // The word the caret is in while typing is not marked yet.
  const more = view.state.tr.insertText('teh', end + 8);
  view.dispatch(more.setSelection(kit.state.TextSelection.create(more.doc, end + 11)));
  await flush();
  assert.deepEqual(sent[2], ['A second line. teh morteh']);
  assert.equal(view.dom.querySelectorAll('.spell-doubt').length, 2);
  assert.equal(canonicalHTML(view.state.doc), '<p>Teh first line.</p><p>A second line. teh morteh</p><pre class="code">teh code</pre>');

  // A word accepted elsewhere: every paragraph is judged again.
  marks.refresh();
  await flush();
  assert.equal(sent[3].length, 2);
  view.destroy();
});

test('the word-count chart has its axes, a bar and a label for each day, and the goal line', async () => {
  const { chartSvg } = await import('../../../page/aids/goals.js');
  const doc = new JSDOM('<!DOCTYPE html><body></body>').window.document;
  const days = Array.from({ length: 14 }, (_, i) => ({ day: '2026-03-' + String(i + 1).padStart(2, '0'), words: i * 100 }));
  const svg = chartSvg(doc, days, 500);
  assert.equal(svg.querySelectorAll('line.axis').length, 2);
  assert.equal(svg.querySelectorAll('rect.bar').length, 14);
  assert.equal(svg.querySelectorAll('rect.bar.met').length, 9);
  const labels = [...svg.querySelectorAll('text.axis-label')].map((t) => t.textContent);
  assert.deepEqual(labels.slice(0, 2), ['0', '1,300']);
  assert.deepEqual(labels.slice(2, 4), ['1', '2']);
  assert.equal(svg.querySelector('.goal-label').textContent, 'Goal 500');
  assert.equal(svg.querySelector('rect.bar:last-of-type title').textContent, '2026-03-14: 1,300 words');
  assert.equal(chartSvg(doc, days, 0).querySelector('.goal-line'), null);
});
