import { test } from 'node:test';
import assert from 'node:assert/strict';
import { COUNT_AGAIN_DELAY, COUNT_FIRST_DELAY, createPageCount } from '../../../page/print/page_count.js';
import { fakeTimers, settle } from './fake_env.mjs';

function counter(book, answers) {
  const timers = fakeTimers();
  const t = { book, timers, layouts: 0, stored: [] };
  t.count = createPageCount({
    timers,
    book: () => t.book,
    call: async (name) => {
      assert.equal(name, 'ov_print_layout');
      t.layouts++;
      const next = answers.length > 1 ? answers.shift() : answers[0];
      if (next instanceof Error) throw next;
      return { pageCount: next };
    },
    store: (pages) => {
      t.stored.push(pages);
      t.book.printPageCount = pages;
    },
  });
  return t;
}

test('the first count comes soon, later ones after a longer spell, and only a changed count is stored', async () => {
  const t = counter({ id: 'b', savedAt: 1, elements: [] }, [120, 120, 124]);
  t.count.schedule();
  await t.timers.advance(COUNT_FIRST_DELAY);
  assert.deepEqual(t.stored, [120]);
  // Nothing changed: no layout.
  t.count.schedule();
  await t.timers.advance(COUNT_AGAIN_DELAY);
  assert.equal(t.layouts, 1);
  // A save moves the saved time: a count once one is known waits longer.
  t.book.savedAt = 2;
  t.count.schedule();
  await t.timers.advance(COUNT_FIRST_DELAY);
  assert.equal(t.layouts, 1);
  await t.timers.advance(COUNT_AGAIN_DELAY - COUNT_FIRST_DELAY);
  assert.equal(t.layouts, 2);
  assert.deepEqual(t.stored, [120], 'the same count is not stored again');
  t.book.print = { trim: '6x9' };
  t.count.schedule();
  await t.timers.advance(COUNT_AGAIN_DELAY);
  assert.deepEqual(t.stored, [120, 124]);
});

test('a failed count is silent and is tried again at the next change', async () => {
  const t = counter({ id: 'b', savedAt: 1, elements: [] }, [new Error('no fonts'), 80]);
  t.count.schedule();
  await t.timers.advance(COUNT_FIRST_DELAY);
  assert.deepEqual(t.stored, []);
  t.count.schedule();
  await t.timers.advance(COUNT_FIRST_DELAY);
  assert.deepEqual(t.stored, [80]);
});

test('a count overtaken by a newer one is dropped', async () => {
  const t = counter({ id: 'b', savedAt: 1, elements: [] }, [10]);
  const answers = [];
  t.count = createPageCount({
    timers: t.timers,
    book: () => t.book,
    call: () => new Promise((resolve) => answers.push(resolve)),
    store: (pages) => t.stored.push(pages),
  });
  t.count.schedule();
  await t.timers.advance(COUNT_FIRST_DELAY);
  t.book.savedAt = 2;
  t.count.schedule();
  await t.timers.advance(COUNT_FIRST_DELAY);
  assert.equal(answers.length, 2);
  answers[1]({ pageCount: 30 });
  await settle();
  answers[0]({ pageCount: 20 });
  await settle();
  assert.deepEqual(t.stored, [30]);
});
