import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { allOpenText, failedBuildText, generateLibraryBooks, generateQuestion, generationNames, outcome } from '../../../page/library/generate_books.js';
import { fakeStorage, settle } from './fake_env.mjs';

const TABLE = JSON.parse(readFileSync(new URL('../../../data/platforms.json', import.meta.url), 'utf8'));

test('books generated together are named apart: by edition when titles repeat, then by number', () => {
  assert.deepEqual(
    generationNames([
      { title: 'Dawn' },
      { title: ' dawn ', editionLabel: 'Paperback' },
      { title: 'Dusk' },
      { title: '' },
      { title: 'Dusk (Ebook edition)' },
      { title: 'Dusk', language: 'de' },
    ]),
    ['Dawn (Ebook edition)', 'dawn (Paperback edition)', 'Dusk (Ebook edition)', 'Untitled', 'Dusk (Ebook edition) 2', 'Dusk (German ebook edition)'],
  );
});

test('the questions and outcomes of a batch', () => {
  assert.equal(allOpenText(1), 'That book is open in its own window. Generate from there, or close it first.');
  assert.equal(allOpenText(3), 'Those books are open in their own windows. Generate from there, or close them first.');
  assert.equal(
    generateQuestion(2, ['Dawn']),
    'Generate 2 books. The ebooks are made for each book’s own stores, after its Also By, author pages and reused elements are brought up to date. Left out, because it is open in another window: “Dawn”.',
  );
  assert.match(generateQuestion(1, ['A', 'B']), /Left out, because they are open in another window: “A”, “B”\.$/);
  assert.equal(failedBuildText(''), 'Couldn’t build this file: unknown problem. Open the book and generate it on its own to see more.');
  assert.deepEqual(outcome(2, 2, 0), { heading: 'Your files are ready', hint: 'Save each file, or save them all as one .zip with a folder for each book and store.' });
  assert.equal(outcome(1, 3, 0).heading, 'Some files are ready');
  assert.deepEqual(outcome(0, 3, 0), { heading: 'Nothing could be built', hint: 'See the messages below.' });
  assert.match(outcome(1, 1, 2).hint, / Brought the back matter up to date in 2 books\.$/);
});

// A batch run against a fake engine: one book shown in another window is
// left out, one can't be read, one builds its Kindle file and fails its Kobo
// file, and the built files go into one zip.
test('a batch builds every file it can, names the ones it can’t, and zips the rest by book', async () => {
  const dom = new JSDOM('<!doctype html><body></body>');
  const doc = dom.window.document;
  const calls = [];
  const books = {
    a: { id: 'a', title: 'Dawn', platforms: ['kindle', 'kobo'], elements: [] },
    c: { id: 'c', title: 'Dusk', platforms: ['kindle'], elements: [] },
  };
  const call = async (name, args) => {
    calls.push({ name, args });
    if (name === 'ov_store_load_book') {
      if (!books[args.id]) throw new Error('That book couldn’t be read.');
      return structuredClone(books[args.id]);
    }
    if (name === 'ov_ensure_defaults') return args.book;
    if (name === 'ov_gen_jobs')
      return args.platforms.map((p) => ({ kind: 'epub', platform: p, label: TABLE.platforms[p].label + ' ebook', file: `${args.title}-${p}.epub`, folder: TABLE.platforms[p].label }));
    if (name === 'ov_build_epub') {
      if (args.platform === 'kobo') throw new Error('the cover picture couldn’t be read.');
      return { epub: btoa('PK'), changes: { uuid: 'u-' + args.book.id } };
    }
    if (name === 'ov_library_zip') return { name: 'Orvelle Books.zip', zip: btoa('zip') };
    if (name === 'ov_pick_save') return null;
    return null;
  };
  const messages = [];
  const run = generateLibraryBooks(['a', 'b', 'x', 'c'], {
    call,
    callBody: async () => ({}),
    doc,
    storage: fakeStorage(),
    say: (t) => messages.push(t),
    entries: () => [{ id: 'a', title: 'Dawn' }, { id: 'b', title: 'Lost' }, { id: 'x', title: 'Open Elsewhere' }, { id: 'c', title: 'Dusk' }],
    shownElsewhere: (id) => id === 'x',
    table: async () => TABLE,
    wait: async () => {},
  });
  await settle();
  const question = doc.querySelector('dialog.ov-dialog');
  assert.match(question.textContent, /Generate 3 books\..*Left out, because it is open in another window: “Open Elsewhere”\./);
  [...question.querySelectorAll('button')].find((b) => b.textContent === 'Ebooks only').click();
  await run;
  const rows = [...doc.querySelectorAll('.lib-gen-file')].map((li) => [li.querySelector('.lib-gen-label').textContent, li.dataset.state]);
  assert.deepEqual(rows, [
    ['Dawn · Kindle ebook', 'done'],
    ['Dawn · Kobo ebook', 'failed'],
    ['Lost · Book', 'failed'],
    ['Dusk · Kindle ebook', 'done'],
  ]);
  assert.equal(doc.querySelectorAll('.lib-gen-error')[0].textContent, 'Couldn’t build this file: the cover picture couldn’t be read. Open the book and generate it on its own to see more.');
  assert.equal(doc.querySelectorAll('.lib-gen-error')[1].textContent, 'This book couldn’t be read from the Library.');
  assert.equal(doc.querySelector('.lib-generate .ov-dialog-title').textContent, 'Some files are ready');
  // Ebooks only: no print job was asked for, and the Kobo file shared the
  // identifier the Kindle file gave the book.
  assert.ok(calls.filter((c) => c.name === 'ov_gen_jobs').every((c) => c.args.print === false && c.args.word === false));
  assert.equal(calls.filter((c) => c.name === 'ov_build_epub')[1].args.book.uuid, 'u-a');
  doc.querySelector('.lib-gen-zip').click();
  await settle();
  const zip = calls.find((c) => c.name === 'ov_library_zip').args;
  assert.deepEqual(zip.files.map((f) => [f.book, f.folder, f.file]), [
    ['Dawn', 'Kindle', 'Dawn-kindle.epub'],
    ['Dusk', 'Kindle', 'Dusk-kindle.epub'],
  ]);
  assert.equal(zip.date, undefined, 'no date in the name unless the preference asks for one');
});

test('nothing is generated when every chosen book is open in another window', async () => {
  const dom = new JSDOM('<!doctype html><body></body>');
  const messages = [];
  await generateLibraryBooks(['x'], {
    call: async () => assert.fail('nothing is asked of the engine'),
    doc: dom.window.document,
    storage: fakeStorage(),
    say: (t) => messages.push(t),
    entries: () => [{ id: 'x', title: 'Dawn' }],
    shownElsewhere: () => true,
    table: async () => TABLE,
  });
  assert.deepEqual(messages, [allOpenText(1)]);
  assert.equal(dom.window.document.querySelector('dialog'), null);
});
