import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { readTheme, shownTheme, stepSize, startTheme, themeActions, DESIGN_KEY, SIZE_KEY, coloursKey } from '../../../page/workspace/theme.js';

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
    map: m,
  };
}

// A window whose "prefers dark" answer the test turns.
function themedWindow({ dark = false, storage = memoryStorage() } = {}) {
  const dom = new JSDOM('<!DOCTYPE html><html><body></body></html>');
  const win = dom.window;
  const listeners = [];
  const query = {
    matches: dark,
    addEventListener: (type, fn) => listeners.push(fn),
  };
  win.matchMedia = () => query;
  const turn = (on) => {
    query.matches = on;
    for (const fn of listeners) fn({ matches: on });
  };
  // Another window storing a choice: the shared storage changes, then this
  // window hears of it through the storage event.
  const fromOtherWindow = (key, value) => {
    storage.setItem(key, value);
    win.dispatchEvent(new win.StorageEvent('storage', { key, newValue: value }));
  };
  const root = win.document.documentElement;
  const look = () => [root.dataset.design, root.dataset.theme, root.style.getPropertyValue('--ov-scale')];
  return { win, doc: win.document, storage, turn, fromOtherWindow, look };
}

describe('the stored look', () => {
  test('unknown or missing choices read as their defaults; colours belong to their design', () => {
    const cases = [
      [{}, { design: 'studio', colours: 'system', size: 'normal' }],
      [{ [DESIGN_KEY]: 'neon', [SIZE_KEY]: 'huge', [coloursKey('studio')]: 'purple' }, { design: 'studio', colours: 'system', size: 'normal' }],
      [{ [DESIGN_KEY]: 'paper', [coloursKey('studio')]: 'dark' }, { design: 'paper', colours: 'system', size: 'normal' }],
      [{ [DESIGN_KEY]: 'paper', [coloursKey('paper')]: 'light', [SIZE_KEY]: 'larger' }, { design: 'paper', colours: 'light', size: 'larger' }],
    ];
    for (const [stored, expected] of cases) assert.deepEqual(readTheme(memoryStorage(stored)), expected, JSON.stringify(stored));
    const broken = { getItem() { throw new Error('no storage'); } };
    assert.deepEqual(readTheme(broken), { design: 'studio', colours: 'system', size: 'normal' });
  });

  test('matching the computer follows its answer; a fixed choice ignores it', () => {
    for (const [colours, prefersDark, shown] of [
      ['system', true, 'dark'],
      ['system', false, 'light'],
      ['light', true, 'light'],
      ['dark', false, 'dark'],
    ])
      assert.equal(shownTheme({ colours }, prefersDark), shown, `${colours} ${prefersDark}`);
  });

  test('sizes step within their ends', () => {
    assert.equal(stepSize('normal', 1), 'large');
    assert.equal(stepSize('large', 1), 'larger');
    assert.equal(stepSize('larger', 1), null);
    assert.equal(stepSize('normal', -1), null);
    assert.equal(stepSize('larger', -1), 'large');
  });
});

describe('a window’s look', () => {
  test('starts from the stored choices and follows the computer while matching it', () => {
    const w = themedWindow({ dark: true });
    startTheme({ doc: w.doc, storage: w.storage, win: w.win });
    assert.deepEqual(w.look(), ['studio', 'dark', '1']);
    w.turn(false);
    assert.deepEqual(w.look(), ['studio', 'light', '1']);
    themeActions().setColours('dark');
    w.turn(false);
    assert.equal(w.look()[1], 'dark', 'a fixed choice stays');
    assert.equal(w.storage.getItem(coloursKey('studio')), 'dark');
  });

  test('follows what another window stores, and tells the menus', () => {
    const w = themedWindow();
    const c = startTheme({ doc: w.doc, storage: w.storage, win: w.win });
    const heard = [];
    c.onChange((s) => heard.push(s.design + '/' + s.size));
    w.fromOtherWindow(DESIGN_KEY, 'paper');
    w.fromOtherWindow(SIZE_KEY, 'large');
    w.fromOtherWindow('orvelle-lib-view', '{}');
    assert.deepEqual(w.look(), ['paper', 'light', '1.15']);
    assert.deepEqual(heard, ['paper/normal', 'paper/large']);
    w.fromOtherWindow(coloursKey('paper'), 'dark');
    assert.deepEqual(w.look(), ['paper', 'dark', '1.15']);
    assert.equal(themeActions().state().theme, 'dark');
  });

  test('Bigger, Smaller and Actual Size store the size and stop at the ends', () => {
    const w = themedWindow();
    startTheme({ doc: w.doc, storage: w.storage, win: w.win });
    const a = themeActions();
    assert.equal(a.canSmaller(), false);
    a.smaller();
    assert.equal(w.storage.getItem(SIZE_KEY), null, 'nothing smaller than the actual size');
    a.bigger();
    a.bigger();
    a.bigger();
    assert.equal(w.storage.getItem(SIZE_KEY), 'larger');
    assert.equal(a.canBigger(), false);
    assert.deepEqual([a.state().canBigger, a.state().canSmaller], [false, true], 'the menus read the ends from the state');
    assert.equal(w.look()[2], '1.3');
    a.actualSize();
    assert.equal(w.look()[2], '1');
    a.setDesign('neon');
    assert.equal(w.storage.getItem(DESIGN_KEY), null, 'an unknown design is not stored');
  });

  test('Make Everything Bigger… shows each step at once and Cancel puts the size back', async () => {
    const w = themedWindow();
    startTheme({ doc: w.doc, storage: w.storage, win: w.win });
    const run = async (finish) => {
      const shown = themeActions().makeBigger();
      const slider = w.doc.querySelector('dialog input[type="range"]');
      slider.value = '2';
      slider.dispatchEvent(new w.win.Event('input'));
      assert.equal(w.look()[2], '1.3', 'the step shows while the slider moves');
      assert.equal(slider.getAttribute('aria-valuetext'), 'Larger');
      [...w.doc.querySelectorAll('dialog button')].find((b) => b.textContent === finish).click();
      await shown;
    };
    await run('Cancel');
    assert.equal(w.look()[2], '1');
    assert.equal(w.storage.getItem(SIZE_KEY), 'normal');
    await run('Done');
    assert.equal(w.storage.getItem(SIZE_KEY), 'larger');
  });
});
