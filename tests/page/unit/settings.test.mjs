import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { hintText, limitText, maybeWarnBackups, namedLabel, openBackups, readLimit, sizeText, tickedCount, BACKUP_WARN_KEY } from '../../../page/settings/backups.js';
import { openAppSettings, weekLimit, WEEK_LIMIT_KEY } from '../../../page/settings/app_settings.js';
import { readFileSync } from 'node:fs';
import { firstChapterNumber, openBookSettings, partStyleOf, setIn } from '../../../page/settings/book_settings.js';
import { fakeStorage, settle } from './fake_env.mjs';

test('backup sizes, limits and the hint read as the author expects', () => {
  for (const [bytes, text] of [
    [0, '1 KB'],
    [1499, '1 KB'],
    [999999, '1000 KB'],
    [1000000, '1.0 MB'],
    [2345678901, '2.3 GB'],
  ])
    assert.equal(sizeText(bytes), text);
  const storage = fakeStorage();
  assert.equal(readLimit(storage), '50');
  storage.setItem('orvelle-backup-limit', 'lots');
  assert.equal(readLimit(storage), '0');
  storage.setItem('orvelle-backup-limit', '200');
  assert.equal(readLimit(storage), '200');
  assert.equal(limitText('10'), 'Each book keeps up to 10 MB of backups (the 5 newest and named copies always stay)');
  assert.equal(limitText('0'), 'Backups are kept without a size limit');
  assert.equal(hintText([]), 'No backups yet. Orvelle makes a copy each time you save or close a book.');
  assert.equal(
    hintText([
      { size: 1500000, copies: [{}, {}] },
      { size: 0, copies: [{}] },
    ]),
    '3 backup copies of 2 books, 1.5 MB in all. Orvelle makes a copy each time you save or close a book, and one every 15 minutes while you write. Removed copies go to the Trash.',
  );
  assert.equal(namedLabel({ name: 'Dawn 2025-06-01 14.30 ★ Before ★ edits' }), 'edits');
});

const FOLDERS = [
  {
    folder: '/b/Orvelle Backups/Dawn',
    book: '/b/Dawn.orvelle',
    book_found: true,
    size: 3000,
    copies: [
      { path: '/b/Orvelle Backups/Dawn/Dawn 2026-12-13 10.00 ★ Draft one.orvelle', name: 'Dawn 2026-12-13 10.00 ★ Draft one', time: 1797156000, size: 1000, named: true },
      { path: '/b/Orvelle Backups/Dawn/Dawn 2026-12-12 10.00.orvelle', name: 'Dawn 2026-12-12 10.00', time: 1797069600, size: 2000, named: false },
    ],
  },
  { folder: '/b/Orvelle Backups/Old', book: '/b/Old.orvelle', book_found: false, size: 500, copies: [{ path: '/b/Orvelle Backups/Old/Old 2026-01-01 09.00.orvelle', name: 'Old 2026-01-01 09.00', time: 1767258000, size: 500, named: false }] },
];

test('a ticked folder counts all its copies once', () => {
  assert.equal(tickedCount(FOLDERS, new Set()), 0);
  assert.equal(tickedCount(FOLDERS, new Set([FOLDERS[0].folder, FOLDERS[0].copies[0].path])), 2);
  assert.equal(tickedCount(FOLDERS, new Set([FOLDERS[1].copies[0].path, FOLDERS[0].copies[1].path])), 2);
});

test('Manage Backups lists the copies, asks twice for a named one, and moves the ticked ones to the Trash', async () => {
  const dom = new JSDOM('<!doctype html><body></body>');
  const doc = dom.window.document;
  const calls = [];
  let listed = FOLDERS;
  const call = async (name, args) => {
    calls.push({ name, args });
    if (name === 'ov_backups') return listed;
    if (name === 'ov_trash') {
      listed = [FOLDERS[1]];
      return args.paths.length;
    }
    return null;
  };
  const opened = [];
  await openBackups({ doc, call, storage: fakeStorage(), say: () => {}, books: () => ['/b/Dawn.orvelle'], openFile: (p) => opened.push(p), now: () => 1797160000000 });
  assert.deepEqual(calls[0], { name: 'ov_backups', args: { books: ['/b/Dawn.orvelle'] } });
  const box = doc.querySelector('dialog.backups-dialog');
  assert.match(box.querySelector('.backups-hint').textContent, /^3 backup copies of 2 books, 4 KB in all\./);
  assert.equal(box.querySelectorAll('.backup-folder .tag')[0].textContent, 'Book not found');
  assert.deepEqual([...box.querySelectorAll('.backup-copy-words > span')].map((s) => s.textContent).slice(0, 1), ['★ Draft one']);
  const remove = box.querySelector('.backups-remove');
  assert.equal(remove.disabled, true);
  box.querySelector('.backup-folder-head input').click();
  assert.equal(remove.textContent, 'Move 2 Copies to Trash');
  remove.click();
  await settle();
  const confirmAt = () => [...doc.querySelectorAll('dialog.ov-dialog')].pop();
  assert.match(confirmAt().textContent, /Move 2 backup copies to the Trash\?/);
  [...confirmAt().querySelectorAll('button')].find((b) => b.textContent === 'Move to Trash').click();
  await settle();
  assert.match(confirmAt().textContent, /Some of these are versions you named or starred/);
  [...confirmAt().querySelectorAll('button')].find((b) => b.textContent === 'Remove Them Too').click();
  await settle();
  assert.deepEqual(calls.find((c) => c.name === 'ov_trash').args, { paths: ['/b/Orvelle Backups/Dawn'] });
  assert.equal(box.querySelector('.backups-status').textContent, 'Moved 2 copies to the Trash');
  assert.equal(box.querySelectorAll('.backup-folder').length, 1, 'the box is filled again');
  // Open: the box closes and the copy opens like any file.
  const list = box.querySelector('.backup-copies');
  assert.equal(list.hidden, true, 'a folder shows its copies once opened');
  box.querySelector('.backup-folder-words').click();
  assert.equal(box.querySelector('.backup-copies').hidden, false);
  box.querySelector('.backup-open').click();
  assert.deepEqual(opened, ['/b/Orvelle Backups/Old/Old 2026-01-01 09.00.orvelle']);
});

test('the size warning shows at most once a day and only past the mark', async () => {
  const storage = fakeStorage();
  const said = [];
  let size = 999999999;
  const env = { storage, call: async () => [{ size, copies: [] }], books: () => [], say: (t, a) => said.push([t, a && a.label]), now: () => 1797160000000 };
  assert.equal(await maybeWarnBackups(env), false);
  size = 1200000000;
  assert.equal(await maybeWarnBackups(env), true);
  assert.deepEqual(said, [['Backups of your books now take 1.2 GB.', 'Manage Backups']]);
  assert.ok(storage.getItem(BACKUP_WARN_KEY));
  assert.equal(await maybeWarnBackups(env), false);
});

test('the weekly title limit is held between 1 and 20', () => {
  for (const [given, want] of [
    ['50', 20],
    ['-3', 1],
    ['0', 2],
    ['', 2],
    ['lots', 2],
    ['7', 7],
  ])
    assert.equal(weekLimit(given), want, given);
});

test('the settings box offers only what this build reads, and changes it at once', async () => {
  const dom = new JSDOM('<!doctype html><body></body>');
  const doc = dom.window.document;
  const storage = fakeStorage();
  const call = async (name) => (name === 'ov_books_folder' ? { path: '/home/a/Orvelle Books', chosen: null } : null);
  await openAppSettings({ doc, call, storage, say: () => {} });
  await settle();
  const box = doc.querySelector('dialog.app-settings-dialog');
  assert.equal(box.querySelector('.ov-dialog-title').textContent, 'Orvelle Settings');
  assert.equal(box.querySelector('.settings-hint').textContent, 'These apply to all your books.');
  const ticks = [...box.querySelectorAll('.settings-tick')];
  const bars = ticks.find((t) => t.textContent.startsWith('Show chapter lengths'));
  assert.ok(bars.querySelector('input').checked, 'chapter bars are on by default');
  bars.querySelector('input').click();
  assert.equal(storage.getItem('orvelle-chapter-bars'), '0');
  assert.equal(box.querySelector('.settings-path').textContent, '/home/a/Orvelle Books');
  assert.ok(!box.textContent.includes('Typewriter scrolling'), 'a feature still to come has no control yet');
  assert.equal(storage.getItem(WEEK_LIMIT_KEY), null);
});


const table = (name) => JSON.parse(readFileSync(new URL('../../../data/' + name, import.meta.url), 'utf8'));

test('book settings rules: the first chapter number, the part look, records that empty themselves', () => {
  for (const [given, want] of [
    ['3', 3],
    ['0', 0],
    ['', 0],
    ['x', 0],
    ['-2', 0],
    ['2.7', 2],
  ])
    assert.equal(firstChapterNumber(given), want, given);
  assert.equal(partStyleOf({}), 'word');
  assert.equal(partStyleOf({ language: 'de' }), 'numeral');
  assert.equal(partStyleOf({ language: 'de', numbering: { partStyle: 'roman' } }), 'roman');
  const book = { store: { amazonTag: 'me-20' } };
  setIn(book, 'store', 'appleToken', 'tok');
  assert.deepEqual(book.store, { amazonTag: 'me-20', appleToken: 'tok' });
  setIn(book, 'store', 'amazonTag', '');
  setIn(book, 'store', 'appleToken', '');
  assert.equal('store' in book, false);
});

test('Book Settings changes the open book at once, one undo step a change', async () => {
  const dom = new JSDOM('<!doctype html><body></body>');
  const doc = dom.window.document;
  const book = { title: 'Dawn', language: 'en', platforms: ['kindle', 'kobo'], elements: [] };
  const steps = [];
  const call = async (name) => (name === 'ov_gen_jobs' ? [{ file: 'Dawn-Kindle-2026-12-13.epub' }] : name === 'ov_print_prefs' ? Promise.reject(new Error('no')) : null);
  await openBookSettings({
    doc,
    call,
    storage: fakeStorage(),
    say: () => {},
    book: () => book,
    change: (fn, name) => {
      fn(book);
      steps.push(name);
    },
    table: async (name) => table(name),
    today: () => '2026-12-13',
  });
  await settle();
  const box = doc.querySelector('dialog.book-settings-dialog');
  const set = (input, value) => {
    input.value = value;
    input.dispatchEvent(new dom.window.Event('change'));
  };
  // Unticking every platform leaves the book with none.
  for (const key of ['kindle', 'kobo']) box.querySelector(`input[data-key="platform:${key}"]`).click();
  assert.deepEqual(book.platforms, []);
  const rows = [...box.querySelectorAll('.settings-row')];
  const rowOf = (label) => rows.find((r) => r.querySelector('.settings-label')?.textContent === label);
  set(rowOf('First chapter number').querySelector('input'), '');
  assert.equal(book.numbering.initial, 0, 'clearing the field gives 0');
  set(rowOf('How part numbers look').querySelector('select'), 'roman');
  assert.equal(book.numbering.partStyle, 'roman');
  set(rowOf('Chapter').querySelector('input'), '  Kapitel ');
  assert.deepEqual(book.terms, { chapter: 'Kapitel' });
  assert.equal(rowOf('Contents').querySelector('input').placeholder, 'Contents');
  set(rowOf('Amazon affiliate tag').querySelector('input'), ' me-20 ');
  assert.deepEqual(book.store, { amazonTag: 'me-20' });
  set(rowOf('This book is').querySelector('select'), 'preorder');
  assert.equal(book.pubStatus, 'preorder');
  assert.ok(steps.length >= 7 && steps.every((s) => s === 'Book Settings'));
  assert.equal(box.querySelector('.settings-example').textContent, 'For example Dawn-Kindle-2026-12-13.epub');
});
