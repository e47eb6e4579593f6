// Check Import, Find Text Conversations and Reimport as an author meets them:
// a manuscript with planted problems lists exactly those, a fix changes the
// book and the list, typed chat lines become bubbles with the chosen sender
// on the right, and a newer manuscript replaces the chapters, which keep
// their ids, with the book from before kept in History.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ORVELLE, openLibrary, skipReason, withBridge } from './serve_env.mjs';
import { answerFileChoosers } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const FIRST = [
  '# Chapter 1: Arrival',
  '',
  'The boat came in at dawn. Nobody was waiting on the pier.',
  '',
  'She said "hello" to the harbour master -- who did not answer.',
  '',
  'o0o',
  '',
  'Steph: r u serious',
  '',
  'Me: yes',
  '',
  'Steph: omg',
  '',
  '# Chapter 2: The Storm',
  '',
  'Rain fell for three days and the boats stayed in.',
  '',
].join('\n');

const SECOND = [
  '# Chapter 1: Arrival',
  '',
  'The ferry came in at dawn.',
  '',
  '# Chapter 2: The Storm',
  '',
  'Rain fell for a whole week.',
  '',
  '# Chapter 3: Calm',
  '',
  'Then the sun came out.',
  '',
].join('\n');

describe('import check, text conversations and reimport', { skip: skipReason || false }, () => {
  let opened;
  let server;
  let library;
  let book;
  let file;

  before(async () => {
    opened = await openLibrary();
    ({ server, library } = opened);
    mkdirSync(server.books, { recursive: true });
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    const md = path.join(server.books, 'harbour.md');
    writeFileSync(md, FIRST);
    file = path.join(server.books, 'Harbour.orvelle');
    execFileSync(ORVELLE, ['import', md, '-o', file]);
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
  });

  after(() => opened?.close());

  const menu = async (top, label) => {
    await book.click(`.menu-bar .menu-title:text-is("${top}")`);
    await book.click(`.menu-layer .menu-label:text-is("${label}")`);
  };
  const findings = () => book.$$eval('dialog.import-check-dialog .ic-text', (n) => n.map((x) => x.textContent));
  const message = (re) => book.waitForFunction((re) => new RegExp(re).test(document.querySelector('.message')?.textContent || ''), re.source);
  const reimportVersions = () =>
    withBridge(book, async (bridge) => {
      const b = JSON.parse(localStorage.getItem('vamel-project-v3'));
      const list = await bridge.deskCall('ov_store_versions', { bookId: b.id });
      return JSON.stringify(list).split('Before reimport').length - 1;
    });

  test('Check Import lists the planted problems and a fix changes only those', async () => {
    await menu('Import', 'Check Import…');
    const dialog = 'dialog.import-check-dialog';
    await book.waitForSelector(`${dialog} .ic-finding`);
    assert.equal(await book.textContent(`${dialog} .ic-lead`), 'Things in the book that may need a look:');
    assert.equal(await book.textContent(`${dialog} .ic-head`), '2 chapters · 47 words');
    assert.deepEqual(await findings(), [
      '1 line of symbols that may be meant as scene breaks.',
      'Straight or wrong-way quotes in 1 paragraph.',
      'Double hyphens (--) in 1 paragraph.',
      '1 text conversation found.',
    ]);
    await shoot(book, 'import-check');
    assert.deepEqual(await axeProblems(book, { selector: dialog }), []);

    // Keyboard: the first button of the first finding is reachable with Tab.
    await book.focus(`${dialog} .ic-finding .ic-show`);
    await book.keyboard.press('Tab');
    assert.equal(await book.evaluate(() => document.activeElement.textContent), 'Make Scene Breaks');
    await book.keyboard.press('Enter');
    await book.waitForSelector(`${dialog} .ic-status:text-is("Made 1 scene break")`);
    assert.deepEqual(await findings(), ['Straight or wrong-way quotes in 1 paragraph.', 'Double hyphens (--) in 1 paragraph.', '1 text conversation found.']);

    await book.click(`${dialog} .ic-fix:text-is("Make Curly")`);
    await book.waitForSelector(`${dialog} .ic-status:text-is("Changed straight quotes to curly ones")`);
    await book.click(`${dialog} .ic-fix:text-is("Make Em Dashes")`);
    await book.waitForSelector(`${dialog} .ic-status:text-is("Changed -- to em dashes")`);
    assert.deepEqual(await findings(), ['1 text conversation found.']);
    await shoot(book, 'import-check-fixed');
    const text = await book.$eval('.editor-surface', (n) => n.innerHTML);
    assert.match(text, /She said “hello” to the harbour master—who did not answer\./);
    assert.match(text, /<hr/);

    // Show selects the conversation's first line in the text.
    await book.click(`${dialog} .ic-show`);
    await book.waitForSelector(dialog, { state: 'detached' });
    await book.waitForFunction(() => /Steph: r u serious/.test(window.getSelection().toString()));
  });

  test('Find Text Conversations makes chat bubbles with the chosen sender on the right', async () => {
    await menu('Import', 'Check Import…');
    const dialog = 'dialog.import-check-dialog';
    await book.waitForSelector(`${dialog} .ic-act`);
    await book.click(`${dialog} .ic-act`);
    const chats = 'dialog.find-chats-dialog';
    await book.waitForSelector(`${chats} .ic-run`);
    assert.equal(await book.textContent(`${chats} .ov-dialog-title`), 'Found 1 text conversation');
    assert.deepEqual(await book.$$eval(`${chats} option`, (n) => n.map((o) => o.textContent)), ['Steph (2)', 'Me (1)']);
    assert.deepEqual(await book.$$eval(`${chats} .ic-run-line`, (n) => n.map((o) => o.textContent)), ['Steph: r u serious', 'Me: yes', 'Steph: omg']);
    await book.selectOption(`${chats} select`, 'Me');
    await shoot(book, 'find-chats');
    assert.deepEqual(await axeProblems(book, { selector: chats }), []);
    await book.click(`${chats} button:text-is("Make Chat Bubbles")`);
    await book.waitForSelector(chats, { state: 'detached' });
    await message(/Formatted 1 conversation as chat bubbles/);
    await book.waitForFunction(async () => {
      const b = JSON.parse(localStorage.getItem('vamel-project-v3') || 'null');
      const el = b && b.elements.find((e) => e.title === 'Arrival');
      return el && /<div class="texts"><p class="contact">Steph<\/p><p class="them">r u serious<\/p><p class="contact">Me<\/p><p class="me">yes<\/p>/.test(el.html) && b.chatMe === 'Me';
    });
    // Nothing more to find: asking says so.
    await menu('Text', 'Find Text Conversations…');
    await book.waitForSelector('dialog.notice:has-text("No text conversations found.")');
    await shoot(book, 'find-chats-none');
    await book.keyboard.press('Escape');
    await menu('Import', 'Check Import…');
    await book.waitForSelector(`${dialog} .ic-clean`);
    assert.equal(await book.textContent(`${dialog} .ic-lead`), '✓ Nothing to fix: chapters, breaks, spacing and quotes all look right.');
    await shoot(book, 'import-check-clean');
    await book.keyboard.press('Escape');
  });

  test('Reimport replaces the chapters, keeps their ids and takes a version first', async () => {
    await book.evaluate(async () => {
      const b = JSON.parse(localStorage.getItem('vamel-project-v3'));
      window.__before = b.elements.map((e) => e.id);
    });
    const second = path.join(server.books, 'harbour v2.md');
    writeFileSync(second, SECOND);
    answerFileChoosers(book, second);
    await menu('Import', 'Reimport Word File…');
    const ask = 'dialog.ov-dialog:has-text("Replace this book’s manuscript")';
    await book.waitForSelector(ask);
    const words = await book.textContent(`${ask} .ov-dialog-text`);
    assert.match(words, /Chapters that came from your last import are replaced; everything you added in Orvelle is kept\./);
    assert.match(words, /You changed the words or title of this chapter in Orvelle since the last import, and that change is lost: “Arrival”\./);
    await shoot(book, 'reimport-confirm');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.ov-dialog' }), []);
    await book.click(`${ask} button:text-is("Reimport Anyway")`);
    await message(/^Reimported 3 chapters from harbour v2\.md\. Your Orvelle changes to 1 were replaced/);
    // The chapter list shows the new chapter once its titles are worked out again.
    await book.waitForFunction(() => [...document.querySelectorAll('.chapter-list .side-row .side-title')].some((x) => /Calm/.test(x.textContent)));
    await book.waitForFunction(() => {
      const b = JSON.parse(localStorage.getItem('vamel-project-v3') || 'null');
      const arrival = b && b.elements.find((e) => e.title === 'Arrival');
      return arrival && /ferry/.test(arrival.html) && window.__before.includes(arrival.id) && b.importSource.name === 'harbour v2.md';
    });
    // A version of the book from before was kept.
    assert.equal(await reimportVersions(), 1);
    await shoot(book, 'reimport-done');

    // Reimport Immediately uses the stored file; nothing changed here, so no question.
    await menu('Import', 'Reimport Immediately');
    await message(/^Reimported 3 chapters from harbour v2\.md\. The pages you added in Orvelle were kept/);
    assert.equal(await book.locator(ask).count(), 0);
    assert.equal(await reimportVersions(), 2);
  });

  test('a manuscript opened from the library shows the check by itself when it finds something', async () => {
    const story = path.join(server.books, 'Pier Story.md');
    writeFileSync(story, '# Chapter 1: Dusk\n\nShe said "come in" and shut the door.\n\n# Chapter 2: Night\n\nThe lamps went out.\n');
    answerFileChoosers(library, story);
    const popup = library.waitForEvent('popup');
    await library.click('.tool-bar button:text-is("Open…")');
    const fresh = await popup;
    const dialog = 'dialog.import-check-dialog';
    await fresh.waitForSelector(`${dialog} .ic-finding`, { timeout: 20000 });
    assert.equal(await fresh.textContent(`${dialog} .ic-lead`), 'Your book is in. A few things in the manuscript may need a look:');
    assert.deepEqual(await fresh.$$eval(`${dialog} .ic-text`, (n) => n.map((x) => x.textContent)), ['Straight or wrong-way quotes in 1 paragraph.']);
    await shoot(fresh, 'import-check-after-import');
    await fresh.keyboard.press('Escape');
    await fresh.waitForSelector(dialog, { state: 'detached' });
    await fresh.close();
  });
});
