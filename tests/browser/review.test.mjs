// Tracked changes and comments on the sample book: an edit session with
// Track Changes on (an insertion, a deletion, a comment) survives closing and
// reopening the book, goes to Word with its revisions and comments (read back
// by our importer), and Accept All leaves no mark in any element or note.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ORVELLE, openLibrary, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));
const TC = /class="tc"/;

describe('tracked changes and comments', { skip: skipReason || false }, () => {
  let opened;
  let server;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ server, library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  // The sample book with a first chapter of known words, a footnote, and a
  // tracked change already in that note (as an imported manuscript brings).
  function bookFile(name) {
    mkdirSync(server.books, { recursive: true });
    const json = path.join(server.books, name + '.json');
    execFileSync(ORVELLE, ['sample', '-o', json]);
    const book = JSON.parse(readFileSync(json, 'utf8'));
    book.title = name;
    const first = book.elements.find((e) => e.type === 'chapter');
    first.html = '<p>The rain fell on the harbour.<sup class="noteref" data-note="nrev"></sup></p><p>Nobody came to the quay that night.</p>';
    book.notes = { ...(book.notes || {}), nrev: { html: '<p>A <ins class="tc" data-tc="tnote" data-at="1">cold</ins> harbour town.</p>' } };
    const file = path.join(server.books, name + '.orvelle');
    writeFileSync(file, JSON.stringify(book));
    return { file, chapter: first.id, index: book.elements.indexOf(first) };
  }

  async function openBook(file) {
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
    return book;
  }

  const menu = async (page, top, ...labels) => {
    await page.click(`.menu-bar .menu-title:text-is("${top}")`);
    let list = `.menu-layer .menu-list[aria-label="${top}"]`;
    for (const label of labels) {
      await page.click(`${list} .menu-label:text-is("${label}")`);
      list = `.menu-layer .menu-list[aria-label="${label}"]`;
    }
  };

  // Opens the chapter with our words, unless it is open already.
  async function showChapter(page, index) {
    if (await page.evaluate(() => document.querySelector('.editor-surface').textContent.includes('harbour'))) return;
    await page.click(`.chapter-list .side-row[data-index="${index}"]`);
    await page.waitForFunction(() => document.querySelector('.editor-surface').textContent.includes('harbour'));
  }

  const chapterOf = (stored, id) => stored.elements.find((e) => e.id === id);

  test('a tracked session survives reopening, exports to Word and is accepted whole', async () => {
    const { file, chapter, index } = bookFile('Reviewed');
    let book = await openBook(file);
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    // The chapter with our words is the one shown first, or chosen.
    await showChapter(book, index);

    await menu(book, 'Edit', 'Track Changes', 'Track Changes');
    await book.waitForSelector('.tc-pill:not([hidden])');

    // An insertion at the end of the second paragraph.
    await book.click('.editor-surface p:nth-of-type(2)');
    await book.keyboard.press('End');
    await book.keyboard.type(' Or so they said', { delay: 10 });
    // A deletion: "Nobody" taken back word by word from the start.
    await book.keyboard.press('Home');
    for (let i = 0; i < 6; i++) await book.keyboard.press('Shift+ArrowRight');
    await book.keyboard.press('Backspace');
    // Typing a word and deleting it leaves nothing.
    await book.keyboard.type('zz');
    await book.keyboard.press('Backspace');
    await book.keyboard.press('Backspace');

    // A comment on "rain fell".
    await book.evaluate(() => {
      const p = document.querySelector('.editor-surface p');
      const text = p.firstChild;
      const range = document.createRange();
      range.setStart(text, 4);
      range.setEnd(text, 13);
      const sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    });
    await book.waitForTimeout(100);
    await menu(book, 'Text', 'Add Comment');
    await book.waitForSelector('.comment-dialog textarea');
    await book.fill('.comment-dialog textarea', 'Is it raining all night?');
    await shoot(book, 'review-comment');
    assert.deepEqual(await axeProblems(book, { selector: '.comment-dialog' }), []);
    await book.click('.comment-dialog button[data-name="save"]');
    await book.waitForTimeout(700);

    let stored = await storedBook(book);
    let html = chapterOf(stored, chapter).html;
    assert.match(html, /<ins class="tc" data-tc="t\w+" data-at="\d+"> Or so they said<\/ins>/);
    assert.match(html, /<del class="tc" data-tc="t\w+" data-at="\d+">Nobody<\/del>/);
    assert.doesNotMatch(html.replace(/<[^>]*>/g, ''), /zz/);
    assert.match(html, /<span class="cmt" data-cmt="(m\w+)">rain fell<\/span>/);
    const commentId = html.match(/data-cmt="(m\w+)"/)[1];
    assert.equal(stored.comments[commentId].text, 'Is it raining all night?');
    assert.equal(stored.comments[commentId].quote, 'rain fell');
    assert.equal(stored.comments[commentId].el, chapter);
    assert.equal(stored.trackChanges, true);

    // The review dialog lists them, in both themes.
    await book.click('.tc-pill');
    await book.waitForSelector('.review-dialog .review-row');
    assert.equal(await book.textContent('.review-tab[data-tab="changes"]'), 'Changes (3)');
    assert.equal(await book.textContent('.review-tab[data-tab="comments"]'), 'Comments (1)');
    await shoot(book, 'review-dialog');
    assert.deepEqual(await axeProblems(book, { selector: '.review-dialog' }), []);
    await book.keyboard.press('Escape');

    // Closed and opened again, the marks and the comment are still there.
    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
    book = await openBook(file);
    book.on('pageerror', (e) => errors.push(e.message));
    await showChapter(book, index);
    assert.equal(await book.textContent('.editor-surface ins.tc'), ' Or so they said');
    assert.equal(await book.textContent('.editor-surface del.tc'), 'Nobody');
    assert.equal(await book.textContent('.editor-surface span.cmt'), 'rain fell');
    await book.waitForSelector('.tc-pill:not([hidden])');

    // The Word file keeps revisions and comments; our importer reads them back.
    const back = await withBridge(book, async (bridge) => {
      const stored = JSON.parse(localStorage.getItem('vamel-project-v3'));
      const bytes = await bridge.deskCall('ov_build_docx', { book: stored, review: true });
      return bridge.deskCall('ov_convert_manuscript', bytes, { headers: { 'x-name': 'Reviewed.docx' } });
    });
    assert.match(back.html, /<ins class="tc"[^>]*>\s*Or so they said<\/ins>/);
    assert.match(back.html, /<del class="tc"[^>]*>Nobody<\/del>/);
    assert.match(back.html, /<span class="cmt" data-cmt="m\w+">rain fell<\/span>/);
    assert.deepEqual(Object.values(back.comments).map((c) => c.text), ['Is it raining all night?']);

    // One change rejected from a click on it: the deleted word comes back.
    await book.click('.editor-surface del.tc');
    await book.waitForSelector('.tc-bubble');
    await book.click('.tc-bubble button:text-is("Reject")');
    await book.waitForFunction(() => !document.querySelector('.editor-surface del.tc'));

    // Accept All: no mark anywhere, the note's own change included.
    await menu(book, 'Edit', 'Track Changes', 'Accept All Changes');
    await book.waitForFunction(() => !document.querySelector('.editor-surface ins.tc, .editor-surface del.tc'));
    await book.waitForTimeout(700);
    stored = await storedBook(book);
    for (const e of stored.elements) assert.doesNotMatch(e.html || '', TC, e.title);
    for (const [id, note] of Object.entries(stored.notes || {})) assert.doesNotMatch(note.html || '', TC, id);
    html = chapterOf(stored, chapter).html;
    assert.match(html, /<p>Nobody came to the quay that night\. Or so they said<\/p>/);
    assert.equal(stored.notes.nrev.html, '<p>A cold harbour town.</p>');

    // Resolving the comment takes its anchor out and lists it as resolved.
    await book.click('.editor-surface span.cmt');
    await book.waitForSelector('.comment-dialog');
    await book.click('.comment-dialog button[data-name="resolve"]');
    await book.waitForFunction(() => !document.querySelector('.editor-surface span.cmt'));
    await book.waitForTimeout(700);
    stored = await storedBook(book);
    assert.ok(stored.comments[commentId].resolved > 0);

    // Reopened from the Resolved tab, it is anchored on its words again.
    await book.click('.tc-pill');
    await book.click('.review-tab[data-tab="resolved"]');
    await book.click('.review-row.resolved button:text-is("Reopen")');
    await book.waitForFunction(() => document.querySelector('.editor-surface span.cmt')?.textContent === 'rain fell');
    await book.waitForTimeout(700);
    stored = await storedBook(book);
    assert.equal(stored.comments[commentId].resolved, undefined);

    // A reply joins the thread under the comment.
    await book.click('.editor-surface span.cmt');
    await book.waitForSelector('.comment-dialog .comment-entry');
    await book.fill('.comment-dialog textarea', 'Only until dawn.');
    await book.click('.comment-dialog button[data-name="save"]');
    await book.waitForTimeout(700);
    stored = await storedBook(book);
    assert.deepEqual(stored.comments[commentId].replies.map((r) => r.text), ['Only until dawn.']);
    await book.click('.editor-surface span.cmt');
    await book.waitForSelector('.comment-dialog .comment-entry:nth-of-type(2)');
    await shoot(book, 'review-thread');
    assert.deepEqual(await axeProblems(book, { selector: '.comment-dialog' }), []);
    await book.keyboard.press('Escape');
    assert.deepEqual(errors, []);
    await book.close();
  });

  test('Generate first offers the open changes for review', async () => {
    const { file } = bookFile('Generate Review');
    const book = await openBook(file);
    await book.evaluate(() => document.querySelector('.menu-bar .menu-title'));
    await menu(book, 'Publish', 'Generate Books…');
    await book.waitForSelector('.ov-dialog');
    assert.match(await book.textContent('.ov-dialog'), /1 tracked change still needs reviewing\. Generated books read as if every change were accepted\. Generate anyway\?/);
    await book.click('.ov-dialog button:text-is("Review Changes")');
    await book.waitForSelector('.review-dialog');
    assert.equal(await book.textContent('.review-tab[data-tab="changes"]'), 'Changes (1)');
    await book.keyboard.press('Escape');
    await book.close();
  });
});
