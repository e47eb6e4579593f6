import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BUS_KEY, createBus } from '../../../page/model/bus.js';

// Two windows on one storage: a write by one becomes a storage event in the other.
function twoWindows() {
  const windows = [];
  const storage = {
    value: null,
    setItem(key, value) {
      this.value = value;
      for (const w of windows) w.bus.receive({ key, newValue: value });
    },
  };
  let n = 0;
  for (const label of ['main', 'book-n1']) {
    const w = { label, messages: [], changes: 0, titles: [] };
    w.bus = createBus({
      storage,
      label,
      random: () => ++n,
      onMessage: (m) => w.messages.push(m),
      changed: () => w.changes++,
      title: (t) => w.titles.push(t),
    });
    windows.push(w);
  }
  return windows;
}

test('messages reach the other windows, never their sender', () => {
  const [main, book] = twoWindows();
  main.bus.post('index');
  assert.equal(book.messages.length, 1);
  assert.equal(book.messages[0].t, 'index');
  assert.equal(main.messages.length, 0);
  main.bus.post('index');
  assert.equal(book.messages.length, 2, 'an equal message still arrives');
});

test('here, gone and who keep the registry of windows', () => {
  const [main, book] = twoWindows();
  assert.equal(book.bus.announce('b1', 'Dusk'), true);
  assert.equal(book.bus.announce('b1', 'Dusk'), false, 'the same pair is not announced again');
  assert.deepEqual(book.titles, ['Dusk']);
  assert.equal(main.bus.windowOf('b1'), 'book-n1');
  main.bus.post('who');
  assert.equal(book.bus.announce('b1', 'Dusk'), true, 'after "who" the window announces again');
  book.bus.post('gone');
  assert.equal(main.bus.windowOf('b1'), null);
  book.bus.announce('b2', 'Dawn', true);
  main.bus.prune(['main']);
  assert.equal(main.bus.windowOf('b2'), null);
});

test('a list of open windows asked for before a window announced does not drop it', () => {
  const [main, book] = twoWindows();
  book.bus.announce('b1', 'Dusk');
  const since = main.bus.mark();
  book.bus.announce('b2', 'Dawn');
  main.bus.prune(['main'], since);
  assert.equal(main.bus.windowOf('b2'), 'book-n1', 'heard from after the list was asked for');
  main.bus.prune(['main'], main.bus.mark());
  assert.equal(main.bus.windowOf('b2'), null);
});

test('foreign keys and broken values are ignored', () => {
  const [main] = twoWindows();
  for (const event of [
    { key: 'other', newValue: '{"t":"index","from":"x"}' },
    { key: BUS_KEY, newValue: 'not json' },
    { key: BUS_KEY, newValue: null },
    { key: BUS_KEY, newValue: '{"from":"x"}' },
  ])
    assert.equal(main.bus.receive(event), null);
  assert.equal(main.messages.length, 0);
});
