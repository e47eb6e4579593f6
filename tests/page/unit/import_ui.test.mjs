import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeBridge } from './fake_env.mjs';
import {
  DUPLICATE_TITLE,
  REPLACE_NOTE,
  duplicateQuestion,
  folderFiles,
  folderQuestion,
  importButtonLabel,
  importIntoLibrary,
  reopenReplaced,
  sendFile,
  toBase64,
} from '../../../page/library/import_ui.js';
import { addChaptersFromFile, WRONG_KIND } from '../../../page/book/add_chapters.js';

const bytes = (text) => new TextEncoder().encode(text);
const file = (name, text = 'x', fail = null) => ({
  name,
  read: async () => {
    if (fail) throw new Error(fail);
    return bytes(text);
  },
});

// A library of index entries the fake engine answers from, with
// ov_import_book behaving as the store does for each duplicate answer.
function fakeLibrary(entries = [], extra = {}) {
  const library = entries.map((e) => ({ ...e }));
  let next = 1;
  const same = (a, b) => ['title', 'author', 'editionLabel'].every((k) => (a[k] || '').trim().toLowerCase() === (b[k] || '').trim().toLowerCase());
  const bridge = fakeBridge({
    ov_find_duplicate: ({ book }) => library.find((e) => book.title && same(e, book)) || null,
    ov_element_list: ({ book }) => book.elements.map(() => ({ words: 100 })),
    ov_guess_edition_label: ({ fileName }) => (/large print/i.test(fileName) ? 'Large Print' : ''),
    ov_migrate: ({ book }) => book,
    ov_import_book: ({ book, duplicates }) => {
      const twin = library.find((e) => same(e, book));
      if (twin && duplicates === 'keep') return { kind: 'kept', id: twin.id, title: book.title };
      if (twin && duplicates === 'replace') return { kind: 'replaced', id: twin.id, title: book.title };
      const id = 'b' + next++;
      library.push({ id, title: book.title, author: book.author || '', editionLabel: book.editionLabel || '', profileId: book.profileId });
      return { kind: 'added', id, title: book.title };
    },
    ov_import_summary: ({ batch, asked }) => ({ kind: asked === 1 && batch.done.length === 1 ? 'message' : 'box', batch }),
    ...extra,
  });
  return { library, bridge };
}

const manuscript = (title, extra = {}) => ({ book: { title, elements: [{ type: 'chapter' }], ...extra } });

// The engine's answer for one manuscript: its books, or its problem.
const engineImports = (byName) => (args, headers) => {
  const name = headers ? headers['x-name'] : args.name;
  const made = byName[name];
  if (typeof made === 'string')
    return { books: [], batch: { done: [], ids: [], failed: [name], reasons: [made], notes: [], summaries: [], backup: false } };
  return { books: made ? [made] : [], batch: { done: [], ids: [], failed: [], reasons: [], notes: made?.notes || [], summaries: [] } };
};

function env(bridge, answers = [], more = {}) {
  const asked = [];
  const progress = [];
  return {
    asked,
    progress,
    env: {
      call: bridge.call,
      callBody: bridge.callBody,
      locale: 'en-GB',
      ask: async (question) => {
        asked.push(question);
        return answers.shift() ?? null;
      },
      progress: (t) => progress.push(t),
      ...more,
    },
  };
}

describe('importing files into the library', () => {
  test('each file is imported in turn; failures are reported and never stop the rest', async () => {
    const { bridge } = fakeLibrary([], {
      ov_import_file: engineImports({
        'Dusk.md': manuscript('Dusk'),
        'photo.docx': '“photo.docx” is a picture, not a .docx file.',
        'Dawn.docx': manuscript('Dawn'),
      }),
    });
    const e = env(bridge);
    const files = [file('Dusk.md'), file('photo.docx'), file('gone.rtf', '', 'Couldn’t open /x/gone.rtf: No such file'), file('Dawn.docx')];
    const { batch, summary } = await importIntoLibrary(files, e.env);
    assert.deepEqual(batch.done, ['Dusk', 'Dawn']);
    assert.deepEqual(batch.ids, ['b1', 'b2']);
    assert.deepEqual(batch.failed, ['photo.docx', 'gone.rtf']);
    assert.deepEqual(batch.reasons, ['“photo.docx” is a picture, not a .docx file.', 'Couldn’t open /x/gone.rtf: No such file']);
    assert.deepEqual(e.progress, [
      'Importing 1 of 4: Dusk.md…',
      'Importing 2 of 4: photo.docx…',
      'Importing 3 of 4: gone.rtf…',
      'Importing 4 of 4: Dawn.docx…',
      '',
    ]);
    assert.equal(summary.kind, 'box');
    assert.deepEqual(bridge.named('ov_import_summary')[0].args.asked, 4);
  });

  test('one file shows no progress line, and its name travels in a header only when it can', async () => {
    const { bridge } = fakeLibrary([], { ov_import_file: engineImports({ 'Dusk.md': manuscript('Dusk'), 'Café.md': manuscript('Café') }) });
    const e = env(bridge);
    await importIntoLibrary([file('Dusk.md', '# One')], e.env);
    assert.deepEqual(e.progress, ['']);
    const [plain] = bridge.named('ov_import_file');
    assert.deepEqual(plain.headers, { 'x-name': 'Dusk.md' });
    assert.deepEqual([...plain.args], [...bytes('# One')]);

    await importIntoLibrary([file('Café.md', '# Deux')], e.env);
    const accented = bridge.named('ov_import_file')[1];
    assert.equal(accented.headers, undefined);
    assert.deepEqual(accented.args, { name: 'Café.md', data: Buffer.from('# Deux').toString('base64') });
  });

  test('the library profile chosen goes to new manuscripts without one', async () => {
    const { bridge, library } = fakeLibrary([], {
      ov_import_file: engineImports({ 'a.md': manuscript('A'), 'b.md': manuscript('B', { author: 'Kept Author', profileId: 'p0' }) }),
    });
    const e = env(bridge, [], { profile: () => ({ id: 'p1', name: 'Ann Pen' }) });
    await importIntoLibrary([file('a.md'), file('b.md')], e.env);
    const stored = bridge.named('ov_import_book').map((c) => [c.args.book.profileId, c.args.book.author]);
    assert.deepEqual(stored, [['p1', 'Ann Pen'], ['p0', 'Kept Author']]);
    assert.equal(library.length, 2);
  });

  describe('a book already in the library', () => {
    const cases = [
      { answer: 'keep', stored: 0, done: [], failed: ['Dusk.md'], duplicates: null },
      { answer: null, stored: 0, done: [], failed: ['Dusk.md'], duplicates: null },
      { answer: 'both', stored: 1, done: ['Dusk'], failed: [], duplicates: 'both' },
      { answer: 'replace', stored: 1, done: ['Dusk'], failed: [], duplicates: 'replace' },
    ];
    for (const c of cases)
      test(`answered ${c.answer}`, async () => {
        const { bridge } = fakeLibrary([{ id: 'old', title: 'Dusk', words: 1234, savedAt: 1 }], {
          ov_import_file: engineImports({ 'Dusk.md': manuscript('Dusk') }),
        });
        const e = env(bridge, [c.answer]);
        const { batch } = await importIntoLibrary([file('Dusk.md')], e.env);
        assert.equal(e.asked.length, 1);
        assert.equal(e.asked[0].title, DUPLICATE_TITLE);
        assert.deepEqual(batch.done, c.done);
        assert.deepEqual(batch.failed, c.failed);
        const calls = bridge.named('ov_import_book');
        assert.equal(calls.length, c.duplicates ? 1 : 0, 'a book is only stored after a yes');
        if (c.duplicates) assert.equal(calls[0].args.duplicates, c.duplicates);
      });

    test('replacing a book open in a window tells that window and opens it again afterwards', async () => {
      const { bridge } = fakeLibrary([{ id: 'old', title: 'Dusk', savedAt: 1 }], {
        ov_import_file: engineImports({ 'Dusk.md': manuscript('Dusk') }),
      });
      const posted = [];
      let open = 'book-old';
      const e = env(bridge, ['replace'], { openWindowOf: (id) => (id === 'old' ? open : null), post: (k, f) => posted.push([k, f]) });
      const { replaced } = await importIntoLibrary([file('Dusk.md')], e.env);
      assert.deepEqual(posted, [['replacing', { ids: ['old'] }]]);
      assert.deepEqual(replaced.map((r) => r.id), ['old']);

      // The window goes after a few polls; only then does it open again.
      const reopened = [];
      let polls = 0;
      await reopenReplaced(replaced, {
        index: async () => [{ id: 'old', savedAt: replaced[0].at + 5 }],
        openWindowOf: () => (++polls < 3 ? open : null),
        reopen: async (id) => reopened.push(id),
        wait: async () => {},
      });
      assert.deepEqual(reopened, ['old']);
      assert.equal(polls, 3);

      // A book that left the library meanwhile is not opened.
      reopened.length = 0;
      await reopenReplaced(replaced, { index: async () => [], openWindowOf: () => null, reopen: async (id) => reopened.push(id), wait: async () => {} });
      assert.deepEqual(reopened, []);
    });
  });

  test('a book file is opened with its fonts, given an edition label and checked like any book', async () => {
    const opened = [];
    const { bridge } = fakeLibrary([{ id: 'lp', title: 'Dusk', editionLabel: 'Large Print' }], {
      ov_open_book_file: (body) => {
        opened.push(new TextDecoder().decode(body));
        if (opened.length === 2) throw new Error('not a book');
        return { book: { title: 'Dusk', elements: [] }, fonts: [] };
      },
    });
    const e = env(bridge, ['both']);
    const { batch } = await importIntoLibrary([file('Dusk - Large Print.orvelle', 'zip1'), file('Broken.orvelle', 'zip2')], e.env);
    assert.deepEqual(opened, ['zip1', 'zip2']);
    assert.equal(e.asked.length, 1, 'the large print copy matches the library’s large print book');
    assert.equal(bridge.named('ov_import_book')[0].args.book.editionLabel, 'Large Print');
    assert.equal(bridge.named('ov_import_book')[0].args.fileName, 'Dusk - Large Print.orvelle');
    assert.deepEqual(batch.done, ['Dusk']);
    assert.deepEqual(batch.reasons, ['Broken.orvelle couldn’t be read.']);
    assert.deepEqual(batch.failed, ['Broken.orvelle']);
  });

  test('a library backup brings its authors, fonts and books; another zip goes to the engine', async () => {
    const { bridge } = fakeLibrary([], {
      ov_read_library_backup: (body) => {
        if (new TextDecoder().decode(body) !== 'backup') throw new Error('That file holds no Orvelle books.');
        return {
          profiles: [{ id: 'p1', name: 'Ann' }],
          books: [
            { name: 'One.orvelle', book: { title: 'One', elements: [] }, userFonts: { f1: { name: 'Hand' } } },
            { name: 'Two.orvelle', book: { title: 'Two', elements: [] }, userFonts: {} },
          ],
          failed: ['Three.orvelle couldn’t be read.'],
        };
      },
      ov_store_add_profiles: () => 1,
      ov_install_backup_fonts: () => [],
      ov_import_file: engineImports({ 'story.zip': 'That Vellum file couldn’t be read.' }),
    });
    const e = env(bridge);
    const { batch } = await importIntoLibrary([file('Library.zip', 'backup'), file('story.zip', 'other')], e.env);
    assert.equal(batch.backup, true);
    assert.deepEqual(batch.done, ['One', 'Two']);
    assert.deepEqual(batch.reasons, ['Three.orvelle couldn’t be read.', 'That Vellum file couldn’t be read.']);
    assert.deepEqual(batch.failed, ['story.zip']);
    assert.deepEqual(bridge.named('ov_store_add_profiles')[0].args, { profiles: [{ id: 'p1', name: 'Ann' }] });
    assert.deepEqual(bridge.named('ov_install_backup_fonts').map((c) => c.args), [{ userFonts: { f1: { name: 'Hand' } } }]);
  });
});

describe('the duplicate question', () => {
  const at = Date.UTC(2026, 0, 5, 10, 0);
  const cases = [
    { file: at + 60000, lib: at, says: 'the same time as the Library’s copy' },
    { file: at + 60001, lib: at, says: 'newer than the Library’s copy' },
    { file: at - 61000, lib: at, says: 'older than the Library’s copy' },
  ];
  for (const c of cases)
    test(c.says, () => {
      const question = duplicateQuestion({ title: 'Dusk', incoming: { words: 1200, savedAt: c.file }, library: { words: 1, savedAt: c.lib }, locale: 'en-GB' });
      const lines = question.text.split('\n');
      assert.equal(lines[0], '“Dusk” is already in your Library.');
      assert.match(lines[1], new RegExp(`^This file: 1,200 words, last edited .*\\(${c.says}\\)\\.$`));
      assert.match(lines[2], /^The Library’s copy: 1 word, last edited /);
      assert.equal(lines[3], REPLACE_NOTE);
    });

  test('names its choices for importing and for opening', () => {
    const ask = (importing) => duplicateQuestion({ title: 'A', incoming: {}, library: {}, importing }).buttons.map((b) => b.label);
    assert.deepEqual(ask(true), ['Keep the one in the Library', 'Replace it with this file', 'Keep both']);
    assert.equal(ask(false)[0], 'Open the one in the Library');
  });
});

describe('adding chapters from a file', () => {
  function bookWindow(handlers, editReply) {
    const bridge = fakeBridge(handlers);
    const w = { said: [], done: [], edits: [], undone: 0 };
    w.env = {
      call: bridge.call,
      selected: () => 4,
      edit: async (args) => {
        w.edits.push(args);
        return typeof editReply === 'function' ? editReply(args) : editReply;
      },
      done: async (reply) => w.done.push(reply.at),
      undo: () => w.undone++,
      say: (text, action) => w.said.push([text, action ? action.label : null, action]),
    };
    return { w, bridge };
  }

  test('chapters of a picked file go in as one edit with an Undo button', async () => {
    const reply = { at: 5, count: 2, message: 'Added 2 chapters from “Dusk.md” after “Chapter 3”.' };
    const { w } = bookWindow({ ov_pick_open: () => ['/home/a/Dusk.md'], ov_read: () => bytes('# One') }, reply);
    assert.equal(await addChaptersFromFile(w.env), reply);
    assert.deepEqual(w.edits, [{ selected: 4, name: 'Dusk.md', data: toBase64(bytes('# One')) }]);
    assert.deepEqual(w.done, [5]);
    assert.deepEqual(w.said.map((s) => s.slice(0, 2)), [[reply.message, 'Undo']]);
    w.said[0][2].run();
    assert.equal(w.undone, 1);
  });

  test('a second file follows the first one’s chapters', async () => {
    const { w } = bookWindow({ ov_read: () => bytes('x') }, (args) => ({ at: args.selected + 1, count: 3, message: 'Added' }));
    await addChaptersFromFile(w.env, ['/a/one.docx', '/a/two.odt']);
    assert.deepEqual(w.edits.map((e) => e.selected), [4, 7]);
  });

  test('files it can’t use are explained and change nothing', async () => {
    const { w } = bookWindow(
      {
        ov_read: ({ path }) => {
          if (path.endsWith('gone.md')) throw new Error('Couldn’t open /a/gone.md: No such file or directory');
          return bytes('x');
        },
      },
      null,
    );
    await addChaptersFromFile(w.env, ['/a/Book.epub', '/a/novel.orvelle', '/a/gone.md', '/a/empty.txt']);
    assert.deepEqual(w.said.map((s) => s[0]), [WRONG_KIND, WRONG_KIND, 'Couldn’t open /a/gone.md: No such file or directory']);
    assert.equal(w.edits.length, 1, 'only the readable text file reaches the engine');
    assert.deepEqual(w.done, []);
  });

  test('a cancelled pick does nothing', async () => {
    const { w } = bookWindow({ ov_pick_open: () => null }, null);
    assert.equal(await addChaptersFromFile(w.env), null);
    assert.deepEqual(w.said, []);
  });
});

test('base-64 of a large file matches node’s', () => {
  const big = new Uint8Array(200001).map((_, i) => (i * 7) % 256);
  assert.equal(toBase64(big), Buffer.from(big).toString('base64'));
  assert.equal(toBase64(big.buffer), Buffer.from(big).toString('base64'));
});

// The same rules against the real engine (`orvelle call` on a fresh
// library): the argument and reply shapes the page relies on.
const here = path.dirname(fileURLToPath(import.meta.url));
const ORVELLE = process.env.ORVELLE_BIN || path.resolve(here, '../../../build/bin/orvelle');

describe('with the engine', { skip: existsSync(ORVELLE) ? false : `${ORVELLE} is not built; engine checks skipped` }, () => {
  function engine() {
    const home = mkdtempSync(path.join(tmpdir(), 'orvelle-import-ui-'));
    const run = (name, args) => {
      const r = spawnSync(ORVELLE, ['call', name, '-'], {
        input: JSON.stringify(args ?? {}),
        env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config') },
        maxBuffer: 64 << 20,
      });
      if (r.status !== 0) throw new Error(r.stderr.toString().trim());
      return JSON.parse(r.stdout.toString());
    };
    return {
      home,
      call: async (name, args) => run(name, args),
      // `orvelle call` takes JSON only, so bytes go as base 64 as the page
      // does for names a header can't carry.
      callBody: async (name, body, headers) => run(name, { name: headers['x-name'], data: toBase64(body) }),
    };
  }

  test('a manuscript imported twice: the second asks, and keeps both or stays out', async () => {
    const e = engine();
    try {
      const text = '# Chapter 1: Arrival\n\nThe ship came in at dawn.\n\n# Chapter 2\n\nThen it left.\n';
      const answers = [];
      const asked = [];
      const ui = {
        call: e.call,
        callBody: e.callBody,
        locale: 'en',
        ask: async (question) => {
          asked.push(question);
          return answers.shift();
        },
      };
      const first = await importIntoLibrary([file('Harbour Lights.md', text)], ui);
      assert.deepEqual(first.batch.done, ['Harbour Lights']);
      assert.deepEqual(first.summary, {
        kind: 'message',
        title: '',
        text: 'Added “Harbour Lights” to your Library. Click its cover to open it.',
        lines: [],
      });

      answers.push('both', 'keep');
      const second = await importIntoLibrary([file('Harbour Lights.md', text), file('Harbour Lights.md', text), file('empty.md', '')], ui);
      assert.equal(asked.length, 2);
      assert.match(asked[0].text, /This file: \d+ words?, last edited/);
      assert.deepEqual(second.batch.done, ['Harbour Lights']);
      assert.deepEqual(second.batch.failed, ['Harbour Lights.md', 'empty.md']);
      assert.equal(second.summary.title, 'Added 1 to your Library');
      assert.deepEqual(second.summary.lines, [
        'Harbour Lights',
        'Not imported:',
        '“empty.md” is empty: there’s nothing in it to import.',
        'Not imported (unreadable, already in your Library, or cancelled): Harbour Lights.md, empty.md.',
      ]);
      // Opened from File › Open, the one book is named as opened.
      const opened = await importIntoLibrary([file('Tide.md', '# One\n\nWater.\n')], ui, true);
      assert.equal(opened.summary.text, 'Opened “Tide”. It’s in your Library too.');

      const index = (await e.call('ov_store_index', {})).filter((b) => b.title !== 'Tide');
      assert.deepEqual(index.map((b) => [b.title, b.copyName]).sort(), [
        ['Harbour Lights', ''],
        ['Harbour Lights', 'Harbour Lights (2)'],
      ]);
    } finally {
      rmSync(e.home, { recursive: true, force: true });
    }
  });

  test('chapters from a file join an open book after the selection', async () => {
    const e = engine();
    try {
      const book = await e.call('ov_sample_book', {});
      const at = book.elements.findIndex((x) => x.type === 'chapter');
      const said = [];
      const reply = await addChaptersFromFile(
        {
          call: async (name, args) => (name === 'ov_read' ? bytes('# Storm\n\nRain.\n\n# Calm\n\nSun.\n') : e.call(name, args)),
          selected: () => at,
          edit: (args) => e.call('ov_add_chapters_from_file', { book, ...args }),
          done: async () => {},
          undo: () => {},
          say: (text) => said.push(text),
        },
        ['/a/more.md'],
      );
      assert.equal(reply.at, at + 1);
      assert.deepEqual(reply.book.elements.slice(at + 1, at + 3).map((x) => x.title), ['Storm', 'Calm']);
      assert.match(said[0], /^Added 2 chapters from “more\.md” after “.+”\.$/);
    } finally {
      rmSync(e.home, { recursive: true, force: true });
    }
  });
});

test('sendFile chooses the header form only for plain names without extra arguments', async () => {
  const seen = [];
  const env = { call: async (n, a) => seen.push(['json', a.name]), callBody: async (n, b, h) => seen.push(['body', h['x-name']]) };
  await sendFile(env, 'ov_import_file', 'a.md', bytes('x'));
  await sendFile(env, 'ov_import_file', 'ä.md', bytes('x'));
  await sendFile(env, 'ov_import_file', 'a\nb.md', bytes('x'));
  assert.deepEqual(seen, [['body', 'a.md'], ['json', 'ä.md'], ['json', 'a\nb.md']]);
});

describe('importing a folder', () => {
  const rows = [
    { rel: 'Harbour/Book 1.docx', ticked: true, words: 81234, reason: '' },
    { rel: 'Harbour/Plot notes.docx', ticked: false, words: 900, reason: 'looks like notes' },
    { rel: 'Harbour/Book 1.epub', ticked: false, words: null, reason: 'another copy of Book 1.docx' },
  ];

  test('the proposal names what was found, what was left unticked and what was skipped', () => {
    const question = folderQuestion('Drafts', rows, 3, 'en-GB');
    assert.equal(question.title, 'Import from “Drafts”');
    assert.equal(
      question.text,
      'Orvelle found 1 book and 2 other files it left unticked: notes, short files and second copies stay out of your Library. Tick anything that should come in, or untick what shouldn’t.',
    );
    assert.deepEqual(question.books, [{ rel: 'Harbour/Book 1.docx', line: 'Harbour ▸ Book 1.docx · 81,234 words' }]);
    assert.deepEqual(
      question.notTicked.map((r) => r.line),
      ['Harbour ▸ Plot notes.docx · 900 words · looks like notes', 'Harbour ▸ Book 1.epub · another copy of Book 1.docx'],
    );
    assert.equal(question.skipped, '3 (pictures, PDFs, Scrivener projects and the like) were skipped.');
  });

  test('singular and empty forms', () => {
    const question = folderQuestion(null, [{ rel: 'a.md', ticked: true, words: 1 }], 1, 'en');
    assert.equal(question.title, 'Import Dropped Files');
    assert.equal(question.text, 'Orvelle found 1 book. Tick anything that should come in, or untick what shouldn’t.');
    assert.equal(question.skipped, '1 (pictures, PDFs, Scrivener projects and the like) was skipped.');
    assert.equal(folderQuestion('x', [], 0).skipped, '');
    assert.deepEqual([importButtonLabel(0), importButtonLabel(2)], ['Import', 'Import 2']);
  });

  test('only files whose words count are read, and one that can’t be read is marked so', async () => {
    const read = [];
    const call = async (name, { path }) => {
      read.push(path);
      if (path.endsWith('locked.rtf')) throw new Error('Couldn’t open');
      return bytes('words here');
    };
    const files = await folderFiles(call, [
      { rel: 'a.md', path: '/f/a.md', size: 10 },
      { rel: 'b.epub', path: '/f/b.epub', size: 10 },
      { rel: 'c.scriv', path: '/f/c.scriv', size: 10 },
      { rel: 'huge.txt', path: '/f/huge.txt', size: 20000001 },
      { rel: 'locked.rtf', path: '/f/locked.rtf', size: 10 },
    ]);
    assert.deepEqual(read, ['/f/a.md', '/f/locked.rtf']);
    assert.deepEqual(
      files.map((f) => [f.rel, f.data && Buffer.from(f.data, 'base64').toString(), f.readable]),
      [
        ['a.md', 'words here', true],
        ['b.epub', '', true],
        ['c.scriv', '', true],
        ['huge.txt', '', true],
        ['locked.rtf', '', false],
      ],
    );
  });
});
