import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bookText, checkLibraryLanguages, languageMessage, primaryLanguage } from '../../../page/library/languages.js';

test('a book whose text reads as another language changes, with a way back; the rest are only marked', async () => {
  assert.equal(bookText({ elements: [{ html: '<p>Der <b>Hund</b></p>' }, { html: '' }, null] }).replace(/\s+/g, ' ').trim(), 'Der Hund');
  const books = {
    de: { id: 'de', title: 'Hund', language: 'en', elements: [{ html: '<p>der die das</p>' }] },
    en: { id: 'en', title: 'Dog', elements: [{ html: '<p>the dog</p>' }] },
  };
  const entries = [{ id: 'de' }, { id: 'en' }, { id: 'done', langChecked: 2 }, { id: 'gone', deleted: true }, { id: 'lost' }];
  const changes = [];
  const said = [];
  let marks = null;
  await checkLibraryLanguages({
    call: async (name, args) => {
      if (name === 'ov_store_load_book') {
        assert.ok(!['done', 'gone'].includes(args.id), 'checked and removed books are not read');
        return books[args.id] || null;
      }
      return args.text.includes('der') ? 'de' : 'en';
    },
    entries: () => entries,
    saveMarks: async (m) => (marks = m),
    change: async (id, fields) => {
      changes.push([id, fields]);
      return true;
    },
    say: (text, action) => said.push([text, action]),
    languageName: (code) => ({ de: 'German', en: 'English' })[code],
    changed: () => {},
  });
  assert.deepEqual(changes, [['de', { language: 'de', langChecked: 2 }]]);
  assert.deepEqual(marks, { en: { langChecked: 2 } });
  assert.equal(said[0][0], languageMessage('Hund', 'German'));
  assert.equal(said[0][0], '“Hund” reads as German, so its language is now German');
  await said[0][1].run();
  assert.deepEqual(changes[1], ['de', { language: 'en', langChecked: 2 }]);
});

test('a regional language that reads as its own language is only marked, never changed', async () => {
  // [the book's language, the guess, whether the book changes]
  const cases = [
    ['en-GB', 'en', false],
    ['en_US', 'en', false],
    ['pt-BR', 'pt', false],
    ['nb', 'no', false],
    ['nn-NO', 'no', false],
    ['', 'en', false],
    ['en-GB', 'de', true],
    ['no', 'da', true],
  ];
  for (const [language, guess, changes] of cases) {
    const changed = [];
    let marks = null;
    await checkLibraryLanguages({
      call: async (name) => (name === 'ov_store_load_book' ? { id: 'b', title: 'B', language, elements: [] } : guess),
      entries: () => [{ id: 'b' }],
      saveMarks: async (m) => (marks = m),
      change: async (id, fields) => changed.push(fields) > 0,
      say: () => {},
      languageName: (code) => code,
      changed: () => {},
    });
    assert.equal(changed.length > 0, changes, `${language} read as ${guess}`);
    assert.deepEqual(marks, changes ? null : { b: { langChecked: 2 } }, `${language} read as ${guess}`);
  }
  assert.equal(primaryLanguage('EN-gb'), 'en');
});
