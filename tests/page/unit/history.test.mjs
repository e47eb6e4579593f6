import { test } from 'node:test';
import assert from 'node:assert/strict';
import { whenText, wordsText, differsText, restoreQuestion, tabs } from '../../../page/book/history.js';

test('version times read relatively while recent, then by day', () => {
  const now = new Date(2026, 11, 13, 15, 30).getTime();
  const at = (d, h, m) => new Date(2026, 11, d, h, m).getTime();
  assert.equal(whenText(now - 30000, now, 'en-GB'), 'Just now');
  assert.equal(whenText(at(13, 15, 5), now, 'en-GB'), '25 min ago (15:05)');
  assert.equal(whenText(at(13, 9, 7), now, 'en-GB'), 'Today 09:07');
  assert.equal(whenText(at(12, 23, 59), now, 'en-GB'), 'Yesterday 23:59');
  assert.equal(whenText(at(9, 8, 0), now, 'en-GB'), 'Wed 9 Dec 08:00');
});

test('word counts say how they differ from now', () => {
  assert.equal(wordsText(1200, 1200, 'en-US'), '1,200 words (same as now)');
  assert.equal(wordsText(1200, 1500, 'en-US'), '1,200 words (300 words fewer than now)');
  assert.equal(wordsText(1, 0, 'en-US'), '1 word (1 word more than now)');
});

test('a version names what differs from the book now', () => {
  const el = (id, title, html) => ({ id, title, html });
  const now = { elements: [el('a', 'One', 'x'), el('b', 'Two!', 'y'), el('d', 'New', '')] };
  assert.equal(differsText(now, now), 'The same as the book now.');
  const old = { elements: [el('a', 'One', 'old x'), el('b', 'Two', 'y'), el('c', 'Gone', '')] };
  assert.equal(
    differsText(old, now),
    'Differs from now: titles “Two” (now “Two!”); the text of “One”; it has 1 page you have removed since (like a chapter); it doesn’t have the 1 page you have added since',
  );
  const many = { elements: ['a', 'b', 'c', 'd', 'e'].map((id) => el(id, id.toUpperCase(), id)) };
  const changed = { elements: many.elements.map((e) => ({ ...e, html: e.html + '!' })) };
  assert.match(differsText(many, changed), /the text of “A”, “B”, “C” and 2 more$/);
});

test('tabs count every version and the starred or named ones', () => {
  const t = tabs([{ id: 3, starred: true }, { id: 2, name: 'Sent' }, { id: 1 }]);
  assert.deepEqual(t.map((x) => x.label), ['All (3)', 'Starred & Named (2)']);
  assert.match(restoreQuestion('Today 09:07'), /^Restore the text from Today 09:07\? Your Codex/);
});
