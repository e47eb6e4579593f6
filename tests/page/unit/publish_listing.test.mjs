// The Amazon fetch box's rows and ticks, the language names it maps back to
// codes, and which release dates the sheet takes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { amazonRows, langCodeOf } from '../../../page/publish/listing.js';
import { validReleaseDate } from '../../../page/publish/sheet.js';

const found = {
  title: 'Night Tide',
  subtitle: 'A Harbour Mystery',
  people: [{ name: 'Jane Roe', role: 'Author' }],
  description: '<p>A <b>storm</b>.</p>',
  language: 'English',
  price: '4.99',
  categories: ['Cozy', 'Sleuths'],
  cover: 'data:image/jpeg;base64,AAAA',
};

test('rows start ticked when Amazon has a value the book lacks or differs from', () => {
  const book = {
    title: 'Night  Tide',
    author: 'J. Roe',
    language: 'en',
    cover: 'data:image/png;base64,BBBB',
    listing: { description: 'A storm.', ebookPrice: 3.99, categories: ['Old', '', ''] },
  };
  const rows = Object.fromEntries(amazonRows(found, book).map((r) => [r.key, r]));
  // Equal once white space is cleaned and tags are stripped: not ticked.
  assert.equal(rows.title.ticked, false);
  assert.equal(rows.description.ticked, false);
  assert.equal(rows.language.ticked, false);
  assert.equal(rows.subtitle.ticked, true);
  assert.equal(rows.author.ticked, true);
  assert.equal(rows.author.differ, true);
  // Cover, price and categories are ticked only when the book has none.
  assert.equal(rows.cover.ticked, false);
  assert.equal(rows.price.ticked, false);
  assert.equal(rows.categories.ticked, false);
  assert.equal(rows.categories.amazon, 'Cozy · Sleuths');
  // Nothing found: shown, never ticked.
  assert.equal(rows.publisher.amazon, '');
  assert.equal(rows.publisher.ticked, false);

  const blank = Object.fromEntries(amazonRows(found, { listing: {} }).map((r) => [r.key, r]));
  for (const key of ['cover', 'price', 'categories', 'title']) assert.equal(blank[key].ticked, true, key);
});

test('language names map back to codes in English and in their own words', () => {
  assert.equal(langCodeOf('German'), 'de');
  assert.equal(langCodeOf(' deutsch '), 'de');
  assert.equal(langCodeOf('Français'), 'fr');
  assert.equal(langCodeOf('Klingon'), null);
});

test('a release date is a real day from 1900 on', () => {
  for (const ok of ['2031-03-03', '1900-01-01', '2028-02-29']) assert.equal(validReleaseDate(ok), true, ok);
  for (const bad of ['', '1899-12-31', '2027-02-29', '2031-3-3', '03/03/2031']) assert.equal(validReleaseDate(bad), false, bad);
});
