import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import {
  GEN_KEY,
  NO_COVER_TIP,
  base64Bytes,
  bytesBase64,
  failureText,
  initialChoice,
  openGenerateDialog,
  outcomeTexts,
  platformSummary,
  readGenPrefs,
  storeChoice,
} from '../../../page/ebook/generate_dialog.js';
import { fakeStorage, settle } from './fake_env.mjs';

const TABLE = JSON.parse(readFileSync(new URL('../../../data/platforms.json', import.meta.url), 'utf8'));

test('generation preferences overlay the defaults and ignore values of the wrong kind', () => {
  const storage = fakeStorage();
  assert.deepEqual(readGenPrefs(storage), { kindleImages: 'high', genericFormat: 'epub3', subtitleFolder: true, appendDate: false });
  storage.setItem(GEN_KEY, JSON.stringify({ kindleImages: 'small', genericFormat: 'epub4', subtitleFolder: 'no', appendDate: true, other: 1 }));
  assert.deepEqual(readGenPrefs(storage), { kindleImages: 'small', genericFormat: 'epub3', subtitleFolder: true, appendDate: true });
  storage.setItem(GEN_KEY, '{broken');
  assert.equal(readGenPrefs(storage).kindleImages, 'high');
});

test('the platform summary names the stores in list order', () => {
  for (const [keys, text] of [
    [[], 'None'],
    [['kobo'], 'Kobo'],
    [['kobo', 'kindle'], 'Kindle & Kobo'],
    [['nook', 'kobo', 'kindle', 'generic'], 'Kindle, Nook, Kobo & Generic'],
  ])
    assert.equal(platformSummary(keys, TABLE), text);
});

test('the first choice follows the book, and choices are stored as flags that are removed when off', () => {
  assert.deepEqual(initialChoice({ elements: [] }, false, TABLE), {
    platforms: TABLE.defaults,
    print: false,
    word: false,
    epubCover: true,
    kindleCover: false,
  });
  const chosen = initialChoice({ platforms: ['kobo', 'nope'], docxEnabled: true, opts: { epubCover: false, kindleCover: true } }, true, TABLE);
  assert.deepEqual(chosen, { platforms: ['kobo'], print: true, word: true, epubCover: false, kindleCover: true });
  assert.equal(initialChoice({ platforms: [], printEnabled: true }, false, TABLE).print, true);
  assert.deepEqual(initialChoice({ platforms: [] }, false, TABLE).platforms, [], 'an empty choice stays empty');

  const book = { printEnabled: true, opts: { epubCover: false, dropCaps: true } };
  storeChoice(book, { platforms: ['kobo', 'kindle'], print: false, word: true, epubCover: true, kindleCover: false }, TABLE);
  assert.deepEqual(book, { platforms: ['kindle', 'kobo'], docxEnabled: true, opts: { dropCaps: true } });
  const plain = { opts: { epubCover: false } };
  storeChoice(plain, { platforms: [], print: false, word: false, epubCover: true, kindleCover: false }, TABLE);
  assert.deepEqual(plain, { platforms: [] });
});

test('texts of a failed file and of the end of the run', () => {
  assert.equal(
    failureText('The Word file couldn’t be made: no room.'),
    'Couldn’t build this file: The Word file couldn’t be made: no room. Try again. If it keeps happening, check the pictures and fonts in this book.',
  );
  assert.deepEqual(outcomeTexts(3, 0), {
    heading: 'Your files are ready',
    hint: 'Save each file, or save them all at once as a .zip with a folder for each store.',
  });
  assert.deepEqual(outcomeTexts(2, 1), { heading: 'Some files are ready', hint: 'See the messages below.' });
  assert.deepEqual(outcomeTexts(0, 2), { heading: 'Nothing could be built', hint: 'See the messages below.' });
  const bytes = new Uint8Array(70000).map((_, i) => (i * 7) % 256);
  assert.deepEqual(base64Bytes(bytesBase64(bytes)), bytes);
});

// A dialog over a fake engine: EPUBs answer their platform's name, Kobo
// fails, the print PDF and Word file answer fixed bytes.
async function dialog({
  book = { title: 'Night Train', elements: [], platforms: ['kindle', 'kobo'] },
  edition = 'ebook',
  handlers = {},
  refuse = null,
  printSettings,
} = {}) {
  const dom = new JSDOM('<!DOCTYPE html><head></head><body></body>');
  const doc = dom.window.document;
  const storage = fakeStorage();
  const t = { dom, doc, storage, book, calls: [], writes: [], steps: [], picks: [] };
  const engine = {
    ov_edition_kind: () => edition,
    ov_print_prefs: () => ({ settings: {}, geometry: { trim: { id: '5x8', w: 5, h: 8, label: '5 × 8 in' } } }),
    ov_gen_jobs: ({ platforms, print, word, prefs, date }) => {
      const stamp = prefs.appendDate ? '-' + date : '';
      const jobs = [];
      if (print) jobs.push({ kind: 'print', label: 'Print PDF', file: 'Night-Train-Print' + stamp + '.pdf', folder: 'Print' });
      for (const p of TABLE.order.filter((k) => platforms.includes(k)))
        jobs.push({ kind: 'epub', platform: p, label: TABLE.platforms[p].label + ' ebook', file: 'Night-Train-' + p + stamp + '.epub', folder: p });
      if (word) jobs.push({ kind: 'docx', label: 'Word document', file: 'Night-Train' + stamp + '.docx', folder: 'Word' });
      return jobs;
    },
    ov_print_job_info: () => ({ label: 'Print edition (5 × 8 in)' }),
    ov_print_layout: () => ({ pages: 212 }),
    ov_print_pdf: () => ({ pdf: bytesBase64(new Uint8Array([37, 80, 68, 70])), pages: 212, warnings: [] }),
    ov_build_epub: ({ book, platform }) => {
      if (platform === 'kobo') throw new Error('The picture “a.png” couldn’t be read.');
      return { epub: bytesBase64(new TextEncoder().encode(platform + ':' + (book.uuid || ''))), format: 'epub3', changes: book.uuid ? {} : { uuid: 'u-1' } };
    },
    ov_build_docx: () => new Uint8Array([80, 75]).buffer,
    ov_pick_save: ({ name }) => {
      t.picks.push(name);
      return '/home/a/' + name;
    },
    ov_generated_zip: ({ files }) => ({ name: 'Night-Train-Generated.zip', zip: bytesBase64(new TextEncoder().encode(files.map((f) => f.folder + '/' + f.file).join('|'))) }),
    ...handlers,
  };
  const call = async (name, args) => {
    t.calls.push({ name, args: structuredClone(args) });
    if (!engine[name]) throw new Error('Orvelle doesn’t know the command “' + name + '”.');
    return engine[name](structuredClone(args));
  };
  t.ui = await openGenerateDialog({
    doc,
    call,
    callBody: async (name, bytes, headers) => {
      if (refuse) throw new Error(refuse);
      t.writes.push({ name, text: new TextDecoder().decode(bytes), path: decodeURIComponent(headers['x-path']) });
      return '1:1';
    },
    storage,
    book: () => t.book,
    change: (fn, undoName) => {
      fn(t.book);
      t.steps.push(undoName);
    },
    table: async () => TABLE,
    today: () => '2026-12-13',
    printSettings,
    wait: () => new Promise((resolve) => setImmediate(resolve)),
  });
  t.$ = (s) => doc.querySelector(s);
  t.$$ = (s) => [...doc.querySelectorAll(s)];
  t.click = (n) => n.dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true }));
  t.tick = (n, on) => {
    n.checked = on;
    n.dispatchEvent(new dom.window.Event('change', { bubbles: true }));
  };
  t.rows = () => t.$$('.gen-file').map((li) => [li.querySelector('.gen-file-label').textContent, li.dataset.state]);
  return t;
}

test('the dialog opens with the book’s choices, and nothing chosen asks for a platform', async () => {
  const t = await dialog({ edition: 'print' });
  assert.equal(t.$('.gen-platforms').textContent, 'Kindle & Kobo');
  const print = t.$('.gen-print input[data-key="print"]');
  assert.equal(print.checked, true, 'a print edition preselects the print PDF');
  assert.equal(t.$('.gen-print label').textContent, ' Print PDF (5 × 8 in)');
  t.click(t.$('.gen-change'));
  assert.deepEqual(
    t.$$('.gen-list label').map((l) => l.textContent.trim()),
    ['Kindle', 'Kobo', 'Apple Books', 'Google Play', 'Nook', 'Ream', 'Direct', 'Generic', 'tolino', 'Print PDF (5 × 8 in)', 'Word document'],
  );
  t.tick(t.$('input[data-key="platform:kindle"]'), false);
  t.tick(t.$('input[data-key="platform:kobo"]'), false);
  t.tick(t.$('.gen-print input[data-key="print"]'), false);
  assert.equal(t.$('.gen-platforms').textContent, 'None');
  t.click(t.$('.gen-go'));
  await settle();
  assert.equal(t.$('.gen-status').textContent, 'Choose at least one platform.');
  assert.equal(t.calls.some((c) => c.name === 'ov_gen_jobs'), false);
  assert.deepEqual(t.steps, [], 'nothing is stored in the book');
  // The preferences are kept for every book.
  t.tick(t.$('input[data-key="appendDate"]'), true);
  assert.equal(JSON.parse(t.storage.getItem(GEN_KEY)).appendDate, true);
});

test('generating builds every file in turn; a failure is reported and the rest are built and saved', async () => {
  const t = await dialog();
  t.click(t.$('.gen-change'));
  t.tick(t.$('input[data-key="word"]'), true);
  t.tick(t.$('.gen-print input[data-key="print"]'), true);
  t.click(t.$('.gen-go'));
  await settle();
  await t.ui.settled();
  // The choices went into the book as one step.
  assert.deepEqual(t.book.platforms, ['kindle', 'kobo']);
  assert.equal(t.book.printEnabled, true);
  assert.equal(t.book.docxEnabled, true);
  assert.equal(t.book.uuid, 'u-1', 'the first EPUB’s identifier is kept');
  assert.deepEqual(t.steps, ['Generate settings', null]);
  assert.equal(t.$('.gen-tip').textContent, NO_COVER_TIP);
  assert.deepEqual(t.rows(), [
    ['Print edition (5 × 8 in)', 'ready'],
    ['Kindle ebook', 'ready'],
    ['Kobo ebook', 'failed'],
    ['Word document', 'ready'],
  ]);
  assert.equal(
    t.$('.gen-file[data-state="failed"] .gen-error').textContent,
    'Couldn’t build this file: The picture “a.png” couldn’t be read. Try again. If it keeps happening, check the pictures and fonts in this book.',
  );
  assert.equal(t.$('h2').textContent, 'Some files are ready');
  assert.equal(t.$('.gen-hint').textContent, 'See the messages below.');

  // One file saved alone, then all of them as one zip.
  t.click(t.$$('.gen-save')[1]);
  await settle();
  assert.deepEqual(t.writes[0], { name: 'ov_write', text: 'kindle:', path: '/home/a/Night-Train-kindle.epub' });
  t.click(t.$('.gen-zip'));
  await settle();
  const zip = t.calls.find((c) => c.name === 'ov_generated_zip').args;
  assert.equal(zip.title, 'Night Train');
  assert.deepEqual(
    zip.files.map((f) => [f.folder, f.file]),
    [
      ['Print', 'Night-Train-Print.pdf'],
      ['kindle', 'Night-Train-kindle.epub'],
      ['Word', 'Night-Train.docx'],
    ],
  );
  assert.equal(new TextDecoder().decode(base64Bytes(zip.files[0].data)), '%PDF');
  assert.deepEqual(t.writes[1], {
    name: 'ov_write',
    text: 'Print/Night-Train-Print.pdf|kindle/Night-Train-kindle.epub|Word/Night-Train.docx',
    path: '/home/a/Night-Train-Generated.zip',
  });
});

test('a cancelled save writes nothing, a refused write says why, and a lone file offers no zip', async () => {
  const t = await dialog({
    book: { title: 'Night Train', elements: [], platforms: ['kindle'], cover: 'data:image/png;base64,AA==' },
    handlers: { ov_pick_save: () => null },
  });
  t.click(t.$('.gen-go'));
  await settle();
  await t.ui.settled();
  assert.equal(t.$('.gen-tip'), null, 'a book with a cover gets no tip');
  assert.equal(t.$('h2').textContent, 'Your files are ready');
  assert.equal(t.$('.gen-zip'), null);
  t.click(t.$('.gen-save'));
  await settle();
  assert.deepEqual(t.writes, []);

  const refused = await dialog({
    book: { title: 'Night Train', elements: [], platforms: ['kindle'] },
    refuse: 'Orvelle can’t write to “/root”.',
  });
  refused.click(refused.$('.gen-go'));
  await settle();
  await refused.ui.settled();
  refused.click(refused.$('.gen-save'));
  await settle();
  assert.equal(refused.$('.gen-status').textContent, 'Orvelle can’t write to “/root”.');
  assert.equal(refused.rows()[0][1], 'ready', 'the built file stays to be saved elsewhere');
});

test('the print PDF shows the engine’s notes while it runs, and the date preference stamps the names', async () => {
  const seen = [];
  let finish;
  const notes = ['Writing the 212 pages of the paperback…', 'Writing page 1 of 212 of the paperback…'];
  const t = await dialog({
    book: { title: 'Night Train', elements: [], platforms: [] },
    edition: 'print',
    handlers: {
      ov_print_pdf: ({ job }) => {
        assert.match(job, /^gen-/);
        return new Promise((resolve) => (finish = () => resolve({ pdf: bytesBase64(new Uint8Array([1])), warnings: [] })));
      },
      // Each poll records what the row shows, then answers the engine's next note.
      ov_print_progress: () => {
        const shown = t.$('.gen-note').textContent;
        if (shown !== seen.at(-1)) seen.push(shown);
        if (seen.length === 3) finish();
        return { note: notes.length > 1 ? notes.shift() : notes[0] };
      },
    },
  });
  t.tick(t.$('input[data-key="appendDate"]'), true);
  t.click(t.$('.gen-go'));
  await settle();
  await t.ui.settled();
  assert.deepEqual(seen, ['Laying out the paperback’s pages…', 'Writing the 212 pages of the paperback…', 'Writing page 1 of 212 of the paperback…']);
  const jobs = t.calls.find((c) => c.name === 'ov_gen_jobs').args;
  assert.equal(jobs.date, '2026-12-13');
  assert.equal(jobs.prefs.appendDate, true);
  assert.equal(t.$('.gen-file-name').textContent, 'Night-Train-Print-2026-12-13.pdf');
  assert.equal(t.$('.gen-note'), null);
});

test('Print Settings… hides the dialog while the panel is open and shows the new trim after', async () => {
  let closePanel;
  let trim = { id: '5x8', w: 5, h: 8, label: '5 × 8 in' };
  const t = await dialog({
    printSettings: (done) => (closePanel = done),
    handlers: { ov_print_prefs: () => ({ settings: { units: 'mm' }, geometry: { trim } }) },
  });
  assert.equal(t.$('.gen-print label').textContent, ' Print PDF (127 × 203 mm)');
  t.click(t.$('.gen-print-settings'));
  assert.equal(t.$('.generate-dialog').hidden, true);
  trim = { id: '6x9', w: 6, h: 9, label: '6 × 9 in' };
  await closePanel();
  assert.equal(t.$('.generate-dialog').hidden, false);
  assert.equal(t.$('.gen-print label').textContent, ' Print PDF (152 × 229 mm)');
});

test('a list of files the engine refuses is said in the dialog, which stays open to choose again', async () => {
  const t = await dialog({
    handlers: {
      ov_gen_jobs: () => {
        throw new Error('Orvelle doesn’t know the store platform “scroll”.');
      },
    },
  });
  t.click(t.$('.gen-go'));
  await settle();
  await t.ui.settled();
  assert.equal(t.$('.gen-status').textContent, 'Orvelle doesn’t know the store platform “scroll”.');
  assert.ok(t.$('.gen-go'), 'the choices are still there');
});

test('warnings the engine answers beside a built file are listed under that file, and the file can still be saved', async () => {
  const t = await dialog({
    edition: 'print',
    book: { title: '', elements: [], platforms: ['kindle', 'kobo'] },
    handlers: {
      ov_print_pdf: () => ({
        pdf: bytesBase64(new Uint8Array([37, 80, 68, 70])),
        warnings: ['A picture in “Chapter 3” (element 5) couldn’t be read, so it was left out.'],
      }),
      ov_build_epub: ({ platform }) => ({
        epub: bytesBase64(new TextEncoder().encode(platform)),
        format: 'epub3',
        changes: {},
        // An older engine answers without the list; a malformed entry is not shown.
        ...(platform === 'kindle' ? { warnings: ['This book has no title: stores need one.', 7] } : {}),
      }),
    },
  });
  t.click(t.$('.gen-go'));
  await settle();
  await t.ui.settled();
  const shown = t.$$('.gen-file').map((li) => [...li.querySelectorAll('.gen-warning')].map((p) => p.textContent));
  assert.deepEqual(shown, [
    ['A picture in “Chapter 3” (element 5) couldn’t be read, so it was left out.'],
    ['This book has no title: stores need one.'],
    [],
  ]);
  assert.deepEqual(t.rows().map((r) => r[1]), ['ready', 'ready', 'ready']);
  assert.equal(t.$('h2').textContent, 'Your files are ready');
  t.click(t.$$('.gen-save')[0]);
  await settle();
  assert.equal(t.writes[0].text, '%PDF');
});
