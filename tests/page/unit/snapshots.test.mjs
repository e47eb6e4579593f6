import { test } from 'node:test';
import assert from 'node:assert/strict';
import { takeSnapshot, SNAP_MAX, TAKEN, NOT_TEXT } from '../../../page/book/snapshots.js';

test('snapshots go first, keep at most 25, and only text elements take them', () => {
  const el = { html: '<p>v0</p>' };
  for (let i = 0; i < SNAP_MAX + 3; i++) {
    el.html = `<p>v${i}</p>`;
    assert.equal(takeSnapshot(el, 'text', i === 0 ? 'First' : '', 1000 + i, 's' + i).message, TAKEN);
  }
  assert.equal(el.snapshots.length, SNAP_MAX);
  assert.equal(el.snapshots[0].html, `<p>v${SNAP_MAX + 2}</p>`);
  assert.equal(el.snapshots.at(-1).id, 's3', 'the oldest fall off the end');
  const toc = { html: '' };
  assert.deepEqual(takeSnapshot(toc, 'auto'), { ok: false, message: NOT_TEXT });
  assert.equal(toc.snapshots, undefined);
});
