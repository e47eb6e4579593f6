import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEVICES,
  DEFAULT_RATE,
  POCKET_TEXT,
  READER_SIZES,
  columnPitch,
  createMeasureCache,
  deviceOf,
  fitScale,
  menuDevices,
  pageLine,
  pageOfPlace,
  pageStarts,
  pagesOf,
  partAt,
  placeOf,
  readerEm,
  stepSize,
  windowAround,
} from '../../../page/preview/devices.js';
import { openingPart, readReader, READER_KEY } from '../../../page/preview/device_preview.js';

test('every device has a known frame and platform; unknown keys fall back to the default', () => {
  for (const d of DEVICES) {
    assert.ok(['e-reader', 'tablet', 'phone', 'print'].includes(d.frame), d.key);
    if (d.key !== 'print') assert.ok(['kindle', 'apple', 'nook', 'kobo', 'google', 'generic'].includes(d.platform), d.key);
  }
  assert.equal(new Set(DEVICES.map((d) => d.key)).size, DEVICES.length);
  assert.equal(deviceOf('no-such').key, 'kindle-ereader');
  const menu = menuDevices('ipad');
  assert.equal(menu.length, DEVICES.length);
  assert.deepEqual(menu.filter((d) => d.current).map((d) => d.id), ['ipad']);
});

test('reader text size: phones 0.95, others 1.05, pocket devices 0.47 of that', () => {
  const cases = [
    ['iphone', 1, 0.95],
    ['ipad', 1, 1.05],
    ['kobo', 1.25, 1.25 * 1.05],
    ['xteink-x4', 1, 1.05 * POCKET_TEXT],
    ['kindle-phone', 7, 0.95], // a size not in the list reads as 1
  ];
  for (const [key, size, em] of cases) assert.ok(Math.abs(readerEm(deviceOf(key), size) - em) < 1e-9, key);
  assert.equal(stepSize(1, 1), 1.12);
  assert.equal(stepSize(READER_SIZES[0], -1), READER_SIZES[0]);
  assert.equal(stepSize(1.6, 1), 1.6);
});

test('the frame fits the stage within 0.45 … 2.4; pocket frames count at least 360 × 485', () => {
  const reader = deviceOf('kindle-ereader'); // 360 × 500
  assert.ok(Math.abs(fitScale(reader, 416, 2000) - 1) < 1e-9);
  assert.ok(Math.abs(fitScale(reader, 2000, 564) - 1) < 1e-9);
  assert.equal(fitScale(reader, 100, 100), 0.45);
  assert.equal(fitScale(reader, 5000, 5000), 2.4);
  // The pocket frame is 250 × 340 but is fitted as 360 × 485.
  assert.ok(Math.abs(fitScale(deviceOf('xteink-x3'), 416, 549) - 1) < 1e-9);
});

test('pages: measured counts win, else the rate of the same layout, else 1,100 characters a page', () => {
  const cache = createMeasureCache();
  const part = (key, chars) => ({ key, chars });
  assert.equal(pagesOf(part('a', 3 * DEFAULT_RATE + 1), cache, 'L'), 4);
  assert.equal(pagesOf(part('e', 0), cache, 'L'), 1);
  cache.store('L', 'a', 4000, 2); // 2,000 characters a page
  assert.equal(pagesOf(part('a', 4000), cache, 'L'), 2);
  assert.equal(pagesOf(part('b', 5000), cache, 'L'), 3);
  // Measuring a part again changes its count but not the rate.
  cache.store('L', 'a', 4000, 4);
  assert.equal(pagesOf(part('a', 4000), cache, 'L'), 4);
  assert.equal(cache.rate('L'), 2000);
  // Another layout has its own rate.
  assert.equal(cache.rate('M'), DEFAULT_RATE);
  assert.notEqual(cache.partKey('L', '<p>x</p>'), cache.partKey('M', '<p>x</p>'));
  assert.notEqual(cache.partKey('L', '<p>x</p>'), cache.partKey('L', '<p>y</p>'));
});

test('page starts, the part of a page and the mounted window', () => {
  const { starts, total } = pageStarts([3, 1, 5]);
  assert.deepEqual(starts, [0, 3, 4]);
  assert.equal(total, 9);
  assert.equal(pageStarts([]).total, 1);
  assert.deepEqual([0, 2, 3, 4, 8].map((p) => partAt(starts, p)), [0, 0, 1, 2, 2]);
  assert.deepEqual(windowAround(0, 5), { from: 0, to: 1 });
  assert.deepEqual(windowAround(2, 5), { from: 1, to: 3 });
  assert.deepEqual(windowAround(4, 5), { from: 3, to: 4 });
  assert.deepEqual(windowAround(0, 1), { from: 0, to: 0 });
});

test('the column pitch follows the end marker only when it agrees within a pixel', () => {
  assert.equal(columnPitch(3 * 316.5, 276, 40), 316.5);
  assert.equal(columnPitch(3 * 330, 276, 40), 316);
  assert.equal(columnPitch(0, 276, 40), 316);
});

test('the reader keeps the place in the element when its pages change', () => {
  const parts = [{ i: -1 }, { i: 0 }, { i: 3 }];
  let counts = [1, 10, 4];
  let { starts } = pageStarts(counts);
  const place = placeOf(parts, counts, starts, 6); // page 5 of 10 in element 0
  assert.equal(place.i, 0);
  assert.ok(Math.abs(place.fraction - 0.55) < 1e-9);
  // The element measures 20 pages now: the same relative place.
  counts = [1, 20, 4];
  ({ starts } = pageStarts(counts));
  assert.equal(pageOfPlace(parts, counts, starts, place), 1 + 11);
  // Never past its last page, and the start for a place in no part.
  assert.equal(pageOfPlace(parts, [1, 2, 4], pageStarts([1, 2, 4]).starts, { i: 0, fraction: 0.99 }), 2);
  assert.equal(pageOfPlace(parts, counts, starts, { i: 99, fraction: 0.5 }), 0);
  assert.equal(pageLine('Chapter 2', 13, 230), 'Chapter 2 · Page 14 of 230');
  assert.equal(pageLine('', 0, 3), 'Cover · Page 1 of 3');
});

test('reader choices read back from storage, anything unknown as the defaults', () => {
  const store = (text) => ({ getItem: (k) => (k === READER_KEY ? text : null) });
  // The paperback until the author picks a reading device.
  assert.deepEqual(readReader(store(null)), { device: 'print', size: 1, font: 'original', theme: 'paper' });
  assert.deepEqual(readReader(store('not json')), { device: 'print', size: 1, font: 'original', theme: 'paper' });
  assert.deepEqual(readReader(store(JSON.stringify({ device: 'kobo', size: 1.25, font: 'georgia', theme: 'night' }))), {
    device: 'kobo',
    size: 1.25,
    font: 'georgia',
    theme: 'night',
  });
  assert.equal(readReader(store(JSON.stringify({ device: 'toaster', theme: 'pink' }))).device, 'print');
});

test('a new look shows at the opening of the selected chapter, else of the first chapter', () => {
  const parts = [
    { id: 'cover', type: '' },
    { id: 't', type: 'title' },
    { id: 'p', type: 'prologue' },
    { id: 'c1', type: 'chapter' },
    { id: 'c2', type: 'chapter' },
  ];
  assert.equal(openingPart(parts, 'c2'), 4);
  assert.equal(openingPart(parts, 'p'), 2);
  assert.equal(openingPart(parts, 't'), 3);
  assert.equal(openingPart(parts, null), 3);
  assert.equal(openingPart(parts.slice(0, 2), 't'), -1);
});

test('preview hyphens: runs of six or more letters get soft hyphens at their break points', async () => {
  const { hyphenWords, withSoftHyphens } = await import('../../../page/preview/hyphens.js');
  const points = new Map([
    ['lighthouse', [5]],
    ['Saltmouth', [4]],
    ['cardamom', []],
    ['naïveté', [2, 4]],
  ]);
  assert.deepEqual(hyphenWords('The lighthouse in Saltmouth, a cardamom tea.', true), ['lighthouse', 'Saltmouth', 'cardamom']);
  assert.deepEqual(hyphenWords('The lighthouse in Saltmouth.', false), ['lighthouse']);
  assert.deepEqual(hyphenWords('Al\u00ADready broken lighthouse', true), [], 'a text with a soft hyphen is left as it is');
  assert.equal(withSoftHyphens('the lighthouse, Saltmouth', points, true), 'the light\u00ADhouse, Salt\u00ADmouth');
  assert.equal(withSoftHyphens('the lighthouse, Saltmouth', points, false), 'the light\u00ADhouse, Saltmouth');
  assert.equal(withSoftHyphens('cardamom and naïveté', points, true), 'cardamom and na\u00ADïv\u00ADeté', 'points count characters');
  assert.equal(withSoftHyphens('unknown', points, true), 'unknown');
});
