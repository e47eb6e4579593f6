// The Manuscript Health Check's own reckoning in the page: rates, bars, what
// a row searches for and which hit it shows, and the Overview's figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barWidth, easeLabel, hitFrom, overviewFigures, perThousand, rowQuery, shorterQuery } from '../../../page/aids/health_dialog.js';

test('rates per 1,000 words and bars against the largest row', () => {
  assert.equal(perThousand(596, 122105), '4.9');
  assert.equal(perThousand(3, 0), '0.0');
  assert.equal(barWidth(10, 10), 100);
  assert.equal(barWidth(5, 10), 50);
  assert.equal(barWidth(1, 1000), 2, 'never thinner than 2 %');
  assert.equal(barWidth(0, 0), 2);
});

test('single words are found whole, phrases as typed, and a long phrase falls back to its first three words', () => {
  assert.deepEqual(rowQuery(' darcy '), { query: 'darcy', wholeWords: true });
  assert.deepEqual(rowQuery('in the middle of'), { query: 'in the middle of', wholeWords: false });
  assert.equal(shorterQuery('in the middle of the'), 'in the middle');
  assert.equal(shorterQuery('in the middle'), null);
});

test('the hit shown is the first at or after the row’s element, else the first', () => {
  const hits = [[2, 0, 0, 4], [5, 1, 3, 7], [9, 0, 0, 4]];
  assert.deepEqual(hitFrom(hits, 4), [5, 1, 3, 7]);
  assert.deepEqual(hitFrom(hits, 5), [5, 1, 3, 7]);
  assert.deepEqual(hitFrom(hits, 10), [2, 0, 0, 4]);
  assert.equal(hitFrom([], 0), null);
});

test('the Overview’s figures follow the scope and the language', () => {
  const english = {
    scope: 'book', english: true, words: 2000, elements: 3, sentences: 100, averageWords: 20,
    longSentences: [{}, {}], threshold: 35, readingEase: 72, adverbTotal: 30, dialogueWords: 501, phrases: [{}],
  };
  assert.deepEqual(overviewFigures(english), [
    ['2,000', 'words in 3 elements'],
    ['100', 'sentences'],
    ['20.0', 'words per sentence on average'],
    ['2', 'sentences of 35 words or more'],
    ['72', 'reading ease (easy)'],
    ['15.0', '-ly adverbs per 1,000 words'],
    ['25%', 'of the words are dialogue'],
    ['1', 'repeated phrase'],
  ]);
  const german = { ...english, scope: 'chapter', english: false, readingEase: undefined, adverbTotal: undefined };
  const labels = overviewFigures(german).map(([, label]) => label);
  assert.equal(labels[0], 'words');
  assert.ok(!labels.some((l) => /reading ease|adverbs/.test(l)));
  assert.deepEqual([80, 70, 60, 50, 49].map(easeLabel), ['very easy', 'easy', 'plain English', 'fairly hard', 'hard']);
});
