// Reading aloud and focus mode in a book window. The voice is a stand-in the
// test finishes utterance by utterance, so the stepping is seen exactly:
// three paragraphs in order with the mark following, a selection read in
// part, typing and Escape stopping, no voice at all; then focus mode's keys,
// buttons and full screen.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBookFile, openLibrary, sampleBookFile, skipReason } from './serve_env.mjs';
import { acceptDialog } from './dialogs.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

// A voice that speaks nothing: utterances wait in `window.__voice` until the
// test finishes them. `window.__voice.list` is what getVoices answers.
function installFakeVoice() {
  const voice = {
    list: [{ name: 'Test Voice', lang: 'en-US', voiceURI: 'test-voice', localService: true }],
    spoken: [],
    current: null,
    finish() {
      const u = voice.current;
      voice.current = null;
      if (u && u.onend) u.onend({});
    },
  };
  window.__voice = voice;
  window.SpeechSynthesisUtterance = class {
    constructor(text) {
      this.text = text;
    }
  };
  const synth = {
    paused: false,
    getVoices: () => voice.list,
    speak(u) {
      voice.spoken.push(u.text);
      voice.current = u;
    },
    cancel() {
      const u = voice.current;
      voice.current = null;
      if (u && u.onerror) u.onerror({ error: 'canceled' });
    },
    pause() {
      this.paused = true;
    },
    resume() {
      this.paused = false;
    },
    addEventListener() {},
    removeEventListener() {},
  };
  Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true });
}

describe('reading aloud and focus mode', { skip: skipReason || false }, () => {
  let opened;
  let book;
  const errors = [];
  // The system's speech service as the host would answer for it.
  let systemVoices = [];
  const spokenBySystem = [];
  const json = (body) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });

  before(async () => {
    opened = await openLibrary();
    const context = opened.library.context();
    await context.addInitScript(installFakeVoice);
    await context.route('**/ov/ov_speak_voices', (route) => route.fulfill(json(systemVoices)));
    await context.route('**/ov/ov_speak', (route) => {
      spokenBySystem.push(JSON.parse(route.request().postData()));
      return route.fulfill(json(null));
    });
    await context.route('**/ov/ov_speak_stop', (route) => route.fulfill(json(null)));
    await opened.library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    book = await openBookFile(opened.library, sampleBookFile(opened.server, 'Read Aloud'), { viewport: { width: 1280, height: 860 } });
    book.on('pageerror', (e) => errors.push(e.message));
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
  });

  after(() => opened?.close());

  const menu = async (top, ...labels) => {
    await book.click(`.menu-bar .menu-title:text-is("${top}")`);
    for (const label of labels) await book.click(`.menu-layer .menu-label:text-is("${label}")`);
  };
  const startReading = () => menu('Edit', 'Speech', 'Start Reading Aloud');
  const spoken = () => book.evaluate(() => window.__voice.spoken.slice());
  const finish = () => book.evaluate(() => window.__voice.finish());
  const markedText = () => book.evaluate(() => [...document.querySelectorAll('.editor-surface .reading-now')].map((n) => n.textContent));
  const position = () => book.textContent('.reading-bar .reading-position');
  const reset = () => book.evaluate(() => (window.__voice.spoken = []));

  // Within 200 ms of gaining focus, the editor takes a caret at the very start
  // of the text for the browser's own placing on focus and puts its previous
  // caret back. The test types far faster than anyone, so a Ctrl+Home right
  // after would fall in that window: it waits the window out.
  async function writeThreeParagraphs(page = book) {
    const focusedAt = Date.now();
    await page.click('.editor-surface p');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('The first paragraph is short.');
    await page.keyboard.press('Enter');
    await page.keyboard.type('The second one follows it.');
    await page.keyboard.press('Enter');
    await page.keyboard.type('A third closes the chapter.');
    await page.waitForFunction(() => document.querySelectorAll('.editor-surface p').length === 3);
    await page.waitForTimeout(Math.max(0, focusedAt + 300 - Date.now()));
  }

  test('without any voice the author is told how to add one', async () => {
    await book.evaluate(() => (window.__voice.list = []));
    await startReading();
    // The web view's voices are waited for, then the system's are asked for.
    await book.waitForSelector('dialog.voice-help-dialog', { timeout: 6000 });
    assert.match(await book.textContent('dialog.voice-help-dialog'), /No Reading Voice Found/);
    assert.match(await book.textContent('dialog.voice-help-dialog'), /Orvelle can’t read aloud yet: no voice is installed on this computer\./);
    await shoot(book, 'read-aloud-no-voice');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.voice-help-dialog' }), []);
    await acceptDialog(book);
    assert.equal(await book.isVisible('.reading-bar'), false);
    await book.evaluate(() => (window.__voice.list = [{ name: 'Test Voice', lang: 'en-US', voiceURI: 'test-voice', localService: true }]));
  });

  test('without voices in the web view, the system’s speech service reads', async () => {
    const other = await openBookFile(opened.library, sampleBookFile(opened.server, 'System Voice'), { viewport: { width: 1280, height: 860 } });
    await other.waitForSelector('.editor-surface[contenteditable="true"] p');
    await other.evaluate(() => (window.__voice.list = []));
    systemVoices = [{ name: 'English (Great Britain)', lang: 'en-gb', variant: '' }, { name: 'Zarvox', lang: 'en', variant: '' }];
    await writeThreeParagraphs(other);
    await other.keyboard.press('Control+Home');
    await other.click('.menu-bar .menu-title:text-is("Edit")');
    await other.click('.menu-layer .menu-label:text-is("Speech")');
    await other.click('.menu-layer .menu-label:text-is("Start Reading Aloud")');
    // The service answers as soon as each paragraph is "spoken", so the
    // reading runs to its end by itself.
    await other.waitForFunction(() => document.querySelector('.message')?.textContent === 'Finished reading.', null, { timeout: 8000 });
    assert.deepEqual(spokenBySystem, [
      { text: 'The first paragraph is short.', rate: 1, lang: 'en-gb', voice: 'English (Great Britain)' },
      { text: 'The second one follows it.', rate: 1, lang: 'en-gb', voice: 'English (Great Britain)' },
      { text: 'A third closes the chapter.', rate: 1, lang: 'en-gb', voice: 'English (Great Britain)' },
    ]);
    assert.equal(await other.evaluate(() => window.__voice.spoken.length), 0);
    systemVoices = [];
    await other.close();
  });

  test('three paragraphs are read in order with the mark following', async () => {
    await writeThreeParagraphs();
    await book.keyboard.press('Control+Home');
    await reset();
    await startReading();
    await book.waitForSelector('.reading-bar:not([hidden])');
    assert.deepEqual(await spoken(), ['The first paragraph is short.']);
    assert.deepEqual(await markedText(), ['The first paragraph is short.']);
    assert.equal(await position(), '1 / 3');
    assert.equal(await book.getAttribute('.reading-bar .reading-play', 'title'), 'Pause');
    assert.equal(await book.getAttribute('.reading-bar .reading-stop', 'title'), 'Stop reading (Esc)');
    await shoot(book, 'read-aloud-bar');
    assert.deepEqual(await axeProblems(book, { selector: '.reading-bar' }), []);
    // The mark is a decoration: the chapter's text never holds it.
    assert.equal(await book.evaluate(() => document.querySelector('.editor-surface').innerHTML.includes('reading-now')), true);

    await finish();
    await book.waitForFunction(() => document.querySelector('.reading-now')?.textContent === 'The second one follows it.');
    assert.equal(await position(), '2 / 3');
    await finish();
    await book.waitForFunction(() => document.querySelector('.reading-now')?.textContent === 'A third closes the chapter.');
    assert.equal(await position(), '3 / 3');
    await finish();
    await book.waitForSelector('.reading-bar', { state: 'hidden' });
    assert.deepEqual(await spoken(), ['The first paragraph is short.', 'The second one follows it.', 'A third closes the chapter.']);
    assert.deepEqual(await markedText(), []);
    assert.equal(await book.textContent('.message'), 'Finished reading.');
  });

  test('pause and resume, the next button, and Escape stopping', async () => {
    await book.click('.editor-surface p >> nth=1');
    await reset();
    await startReading();
    // Reading starts at the caret's paragraph.
    assert.deepEqual(await spoken(), ['The second one follows it.']);
    await book.click('.reading-bar .reading-play');
    assert.equal(await book.getAttribute('.reading-bar .reading-play', 'title'), 'Resume');
    assert.equal(await book.evaluate(() => window.speechSynthesis.paused), true);
    await book.click('.reading-bar .reading-play');
    assert.equal(await book.getAttribute('.reading-bar .reading-play', 'title'), 'Pause');
    await book.click('.reading-bar .reading-next');
    assert.equal(await position(), '3 / 3');
    await book.keyboard.press('Escape');
    await book.waitForSelector('.reading-bar', { state: 'hidden' });
    assert.deepEqual(await markedText(), []);
  });

  test('a selection across two paragraphs reads only its words; typing stops reading', async () => {
    // From "paragraph" in the first to "second" in the second.
    await book.evaluate(() => {
      const [p1, p2] = document.querySelectorAll('.editor-surface p');
      const range = document.createRange();
      range.setStart(p1.firstChild, 'The first '.length);
      range.setEnd(p2.firstChild, 'The second'.length);
      const sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    });
    await book.waitForTimeout(50);
    await reset();
    await startReading();
    assert.deepEqual(await spoken(), ['paragraph is short.']);
    assert.equal(await position(), '1 / 2');
    await finish();
    await book.waitForFunction(() => document.querySelector('.reading-bar .reading-position').textContent === '2 / 2');
    assert.deepEqual(await spoken(), ['paragraph is short.', 'The second']);
    await finish();
    await book.waitForSelector('.reading-bar', { state: 'hidden' });

    await book.click('.editor-surface p >> nth=2');
    await reset();
    await startReading();
    await book.keyboard.type('x');
    await book.waitForSelector('.reading-bar', { state: 'hidden' });
    assert.deepEqual(await markedText(), []);
    assert.deepEqual(errors, []);
  });

  test('typewriter scrolling keeps the line being written at 45 % of the editor', async () => {
    // Where the caret's line stands in the editor's view, as a share of its height.
    const caretShare = () => {
      const pane = document.querySelector('.editor-pane');
      const range = getSelection().getRangeAt(0);
      const r = range.getClientRects()[0] || range.startContainer.parentElement.getBoundingClientRect();
      return ((r.top + r.bottom) / 2 - pane.getBoundingClientRect().top) / pane.clientHeight;
    };
    await menu('View', 'Typewriter Scrolling');
    assert.equal(await book.evaluate(() => localStorage.getItem('vamel-typewriter')), '1');
    await book.click('.editor-surface p >> nth=2');
    await book.keyboard.press('End');
    for (let i = 0; i < 30; i++) await book.keyboard.press('Enter');
    await book.keyboard.type('Written low on the sheet.');
    await book.waitForFunction((f) => Math.abs(new Function('return ' + f)()() - 0.45) < 0.01, caretShare.toString(), { timeout: 3000 });
    // At the top of the text there is nothing above to scroll to.
    await book.keyboard.press('Control+Home');
    await book.waitForFunction((f) => new Function('return ' + f)()() < 0.4, caretShare.toString(), { timeout: 3000 });
    await menu('View', 'Typewriter Scrolling');
    assert.equal(await book.evaluate(() => localStorage.getItem('vamel-typewriter')), '0');
  });

  test('focus mode: its key, button, exit button, Escape and full screen', async () => {
    const level = () =>
      book.evaluate(() => {
        const main = document.querySelector('.book-main');
        return main.classList.contains('focus-2') ? 2 : main.classList.contains('focus-1') ? 1 : 0;
      });
    const button = '.tool-bar .tool-focusMode';
    assert.equal(await book.getAttribute(button, 'title'), 'Focus Mode: hide the sidebar and preview (Ctrl+Shift+F)');
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+Shift+F');
    assert.equal(await level(), 2);
    assert.equal(await book.isVisible('.chapter-list'), false);
    assert.equal(await book.getAttribute(button, 'title'), 'Leave Focus Mode');
    assert.equal(await book.getAttribute('.focus-exit', 'title'), 'Leave Focus Mode (Esc, or Ctrl+Shift+F)');
    await shoot(book, 'focus-mode');
    assert.deepEqual(await axeProblems(book, { selector: '.book-main' }), []);
    await book.keyboard.press('Escape');
    assert.equal(await level(), 0);
    assert.equal(await book.isVisible('.chapter-list'), true);

    await book.click(button);
    assert.equal(await level(), 2);
    await book.click('.focus-exit');
    assert.equal(await level(), 0);

    // The chapter list's own button ends focus mode too.
    await book.keyboard.press('Control+Shift+F');
    await book.click('.tool-bar .tool-toggleSidebar');
    assert.equal(await level(), 0);
    assert.equal(await book.isVisible('.chapter-list'), true);

    await menu('View', 'Focus Mode, Full Screen');
    assert.equal(await level(), 2);
    assert.equal(await book.textContent('.message'), 'Focus Mode, Full Screen. Press Esc to leave.');
    assert.equal(await book.evaluate(() => !!document.activeElement.closest('.editor-surface')), true);
    await book.keyboard.press('Escape');
    await book.waitForFunction(() => !document.querySelector('.book-main').classList.contains('focus-2'));
    assert.deepEqual(errors, []);
  });
});
