import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { mountUpdates, reportFailedUpdate, UPDATE_QUIET_KEY, UPDATE_FIRST_MS, UPDATE_EVERY_MS } from '../../../page/workspace/updates.js';
import { fakeBridge, fakeStorage, fakeTimers, settle } from './fake_env.mjs';

const RECORD = { version: '1.0.1170', current: '1.0.1162', notes: null, ready: false };

function setup(handlers, { desktop = true, focused = true, auto = false } = {}) {
  const dom = new JSDOM('<!DOCTYPE html><html><head></head><body></body></html>', { url: 'orvelle://localhost/', pretendToBeVisual: true });
  const doc = dom.window.document;
  doc.hasFocus = () => focused;
  const bridge = fakeBridge(handlers);
  const listeners = {};
  const timers = fakeTimers();
  const said = [];
  const storage = fakeStorage();
  let menuRefreshes = 0;
  const repeat = (fn, ms) => timers.set(() => (fn(), repeat(fn, ms)), ms);
  const updates = mountUpdates({
    doc,
    host: { call: bridge.call, on: (event, fn) => (listeners[event] = fn) },
    desktop,
    say: (t) => said.push(t),
    storage,
    now: timers.now,
    timers: { setTimeout: (fn, ms) => timers.set(fn, ms), setInterval: repeat },
    refreshMenus: () => menuRefreshes++,
    auto,
  });
  const banner = () => doc.getElementById('updateBanner');
  return { doc, bridge, listeners, timers, said, storage, updates, banner, menus: () => menuRefreshes };
}

describe('checking for updates', () => {
  test('an asked check tells the author each outcome', async () => {
    const offline = new Error('Could not resolve host: download.orvelle.app');
    const broken = new Error('the `url` field was not set on the updater response');
    const cases = [
      ['nothing newer', { ov_update_check: () => null }, ['Checking for a new version of Orvelle…', 'You have the newest version of Orvelle.']],
      [
        'found and downloading',
        { ov_update_check: () => RECORD, ov_update_download: () => null },
        ['Checking for a new version of Orvelle…', 'Downloading Orvelle 1.0.1170. You can keep working.'],
      ],
      [
        'offline',
        {
          ov_update_check: () => {
            throw offline;
          },
        },
        ['Checking for a new version of Orvelle…', 'Orvelle couldn’t reach the internet to check for updates. Try again when you’re online.'],
      ],
      [
        'another failure',
        {
          ov_update_check: () => {
            throw broken;
          },
        },
        ['Checking for a new version of Orvelle…', 'Orvelle couldn’t check for updates: the `url` field was not set on the updater response'],
      ],
    ];
    for (const [what, handlers, messages] of cases) {
      const s = setup(handlers);
      await s.updates.check('asked');
      assert.deepEqual(s.said, messages, what);
      assert.deepEqual(s.bridge.named('ov_update_check')[0].args, { auto: false }, what);
      assert.equal(s.updates.state.busy, false, what);
      assert.equal(s.banner(), null, what);
    }
  });

  test('automatic checks are silent, wait for the keyboard, then come at most hourly', async () => {
    let focused = false;
    const s = setup(
      {
        ov_update_check: () => {
          throw new Error('timed out');
        },
      },
      { auto: true, focused: true },
    );
    s.doc.hasFocus = () => focused;
    await s.timers.advance(UPDATE_FIRST_MS);
    assert.equal(s.bridge.named('ov_update_check').length, 0, 'not while another window has the keyboard');
    focused = true;
    await s.timers.advance(60000);
    assert.deepEqual(s.bridge.named('ov_update_check').map((c) => c.args), [{ auto: true }]);
    assert.deepEqual(s.said, []);
    s.updates.dueCheck();
    await settle();
    assert.equal(s.bridge.named('ov_update_check').length, 1, 'not again within the hour');
    await s.timers.advance(UPDATE_EVERY_MS + 300000);
    assert.deepEqual(s.bridge.named('ov_update_check').at(-1).args, { auto: false });
  });

  test('outside the desktop nothing is asked', async () => {
    const s = setup({ ov_update_check: () => RECORD }, { desktop: false, auto: true });
    await s.updates.check('asked');
    await s.timers.advance(UPDATE_FIRST_MS * 2);
    assert.equal(s.bridge.calls.length, 0);
  });
});

describe('the ready banner', () => {
  test('the announcement shows it; Later and Not This Week put it away', async () => {
    const s = setup({ ov_update_restart: () => null });
    s.listeners['orvelle://update-ready']({ ...RECORD, ready: true });
    assert.equal(s.banner().hidden, false);
    assert.match(s.doc.getElementById('updateBannerText').textContent, /^Orvelle 1\.0\.1170 is ready, with the latest fixes/);
    assert.equal(s.doc.activeElement.id, 'updateNow');
    assert.equal(s.menus(), 1, 'the menu item becomes Restart to Update');
    assert.ok(s.updates.ready());

    s.doc.getElementById('updateWeek').click();
    assert.equal(s.banner().hidden, true);
    assert.equal(Number(s.storage.getItem(UPDATE_QUIET_KEY)), s.timers.now() + 7 * 24 * 3600 * 1000);
    assert.deepEqual(s.said, ['No update reminders this week. Updates still install when you quit Orvelle.']);

    // Another window during the quiet week stays quiet, unless the author asks.
    const other = setup({});
    other.storage.setItem(UPDATE_QUIET_KEY, String(other.timers.now() + 1000));
    other.listeners['orvelle://update-ready']({ ...RECORD, ready: true });
    assert.equal(other.banner(), null);
    await other.updates.check('asked');
    assert.equal(other.banner().hidden, false);
    assert.equal(other.bridge.calls.length, 0, 'a ready update is shown without asking the host');
  });

  test('Restart Now hands over to the host and names a failure', async () => {
    const s = setup({
      ov_update_restart: () => {
        throw new Error('The update hasn’t finished downloading.');
      },
    });
    s.updates.showReady({ ...RECORD, ready: true }, true);
    s.doc.getElementById('updateNow').click();
    await settle();
    assert.equal(s.banner().hidden, true);
    assert.deepEqual(s.said, ['The update couldn’t start: The update hasn’t finished downloading.']);
  });
});

test('a failed install is reported once with the version it named', async () => {
  const shown = [];
  const bridge = fakeBridge({ ov_update_failed: () => '1.0.1170 (The administrator password wasn’t given.)' });
  await reportFailedUpdate({ host: bridge, showNotice: async (n) => shown.push(n) });
  assert.equal(shown.length, 1);
  assert.equal(shown[0].title, 'The Update Wasn’t Installed');
  assert.equal(
    shown[0].paragraphs[0],
    'Orvelle downloaded version 1.0.1170 but couldn’t install it when it closed, so you still have this version. Your books are fine.',
  );
  const quiet = fakeBridge({ ov_update_failed: () => null });
  await reportFailedUpdate({ host: quiet, showNotice: async (n) => shown.push(n) });
  assert.equal(shown.length, 1);
});
