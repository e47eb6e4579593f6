import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLocalSave, STORE_KEY, IN_DB_KEY } from '../../../page/model/local_save.js';
import { LOCAL_SAVE_FAILED_DETAIL, REASON_TAB_COPY } from '../../../page/model/save_state.js';
import { fakeWindow, settle } from './fake_env.mjs';

const book = () => ({ id: 'b1', title: 'Dusk', savedAt: 100, elements: [{ id: 'e1', type: 'chapter', html: '<p>a</p>' }] });

function savingWindow(handlers = {}) {
  const w = fakeWindow(
    {
      ov_store_save_book: ({ book: b }) => ({ tookOver: false, id: b.id, savedAt: w.timers.now(), versionClock: { lastAt: 5, changed: false } }),
      ...handlers,
    },
    book(),
  );
  w.local = createLocalSave(w.env);
  return w;
}

test('typing saves once, 400 ms after the last change', async () => {
  const w = savingWindow();
  for (let i = 0; i < 5; i++) {
    w.local.persist();
    await w.timers.advance(399);
  }
  assert.equal(w.bridge.named('ov_store_save_book').length, 0);
  assert.equal(w.state(), 'edited');
  await w.timers.advance(1);
  assert.equal(w.bridge.named('ov_store_save_book').length, 1);
  assert.equal(w.state(), 'saved');
  const saved = w.session.book.savedAt;
  assert.equal(JSON.parse(w.storage.getItem(STORE_KEY)).savedAt, saved);
  assert.equal(w.storage.getItem(IN_DB_KEY), '1');
  assert.deepEqual(w.broadcasts, [{ id: 'b1', savedAt: saved }]);
  assert.deepEqual(w.afterSaves, [true]);
  assert.deepEqual(w.local.versionClock, { lastAt: 5, changed: false });
});

test('failures: the store alone failing is not shown as saved; both failing counts', async (t) => {
  const cases = [
    { name: 'store fails, quick copy written', full: false, quick: true, failures: 0 },
    { name: 'both fail', full: true, quick: false, failures: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const w = savingWindow({
        ov_store_save_book: () => {
          throw new Error('disk I/O error');
        },
      });
      w.storage.full = c.full;
      w.local.persist();
      await w.timers.advance(400);
      assert.deepEqual(w.states.at(-1), ['failed', LOCAL_SAVE_FAILED_DETAIL]);
      assert.equal(w.storage.getItem(STORE_KEY) !== null, c.quick);
      assert.equal(w.local.failures, c.failures);
      assert.deepEqual(w.afterSaves, [false], 'the file write is still scheduled');
    });
  }
});

test('another window saved first: its copy is shown, ours noted as kept', async () => {
  const newer = { ...book(), savedAt: 900, title: 'Dawn' };
  const w = savingWindow({ ov_store_save_book: () => ({ tookOver: true, book: newer, savedAt: 900 }) });
  w.local.persist();
  await w.timers.advance(400);
  assert.equal(w.session.book.title, 'Dawn');
  assert.equal(w.bridge.named('ov_store_save_book')[0].args.unsavedEdits, true);
  assert.equal(w.notices.length, 1);
  assert.match(w.notices[0].paragraphs[0], /changed in another window/);
  assert.equal(w.broadcasts.length, 0);
});

test('a newer save announced for the open book is taken over', async (t) => {
  for (const edited of [false, true]) {
    await t.test(edited ? 'with unsaved edits' : 'without edits', async () => {
      const stored = { ...book(), title: 'From elsewhere', savedAt: 500 };
      const w = savingWindow({ ov_store_load_book: () => stored, ov_store_keep_version: () => 7 });
      if (edited) w.local.persist();
      await w.local.onBroadcast({ id: 'b1', savedAt: 500 });
      assert.equal(w.session.book.title, 'From elsewhere');
      const kept = w.bridge.named('ov_store_keep_version');
      assert.equal(kept.length, edited ? 1 : 0);
      if (edited) assert.equal(kept[0].args.reason, REASON_TAB_COPY);
      assert.equal(w.notices.length, edited ? 1 : 0);
      await w.timers.advance(1000);
      assert.equal(w.bridge.named('ov_store_save_book').length, 0, 'the pending save was cancelled');
    });
  }
  await t.test('older or other books are ignored', async () => {
    const w = savingWindow({ ov_store_load_book: () => assert.fail('no read') });
    await w.local.onBroadcast({ id: 'b1', savedAt: 50 });
    await w.local.onBroadcast({ id: 'other', savedAt: 5000 });
    assert.equal(w.shown.length, 0);
  });
});

test('leaving the page writes the quick copy at once with its base', async () => {
  const w = savingWindow();
  w.local.noteSeen('b1', 300);
  w.local.persist();
  assert.equal(w.local.leaving(), false);
  const quick = JSON.parse(w.storage.getItem(STORE_KEY));
  assert.equal(quick.quickBase, 300);
  assert.equal(quick.savedAt, w.timers.now());
  await settle();
  assert.equal(w.bridge.named('ov_store_save_book').length, 1);
});

test('saves wait while storage is not ready, then go through', async () => {
  const w = savingWindow();
  w.local.setReady(false);
  w.local.persist();
  await w.timers.advance(400 + 300 * 3);
  assert.equal(w.bridge.named('ov_store_save_book').length, 0);
  w.local.setReady(true);
  await w.timers.advance(300);
  assert.equal(w.bridge.named('ov_store_save_book').length, 1);
});

test('a discarded book is never saved again', async () => {
  const w = savingWindow();
  w.local.persist();
  w.local.discard();
  await w.timers.advance(1000);
  await w.local.saveNow();
  assert.equal(w.bridge.named('ov_store_save_book').length, 0);
});
