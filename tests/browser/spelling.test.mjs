// Spelling and writing goals as an author meets them: a misspelt word is
// underlined while writing, the right-click menu corrects it, the stored text
// never holds the underline; words accepted in My Words or for this book stay
// accepted after the book is opened again; Check Spelling lists the book's
// doubtful words; a sprint records its words in the book's days.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

describe('spelling and writing goals', { skip: skipReason || false }, () => {
  let opened;
  let server;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ server, library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  async function openBook(file) {
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
    return book;
  }

  const menu = async (page, top, label) => {
    await page.click(`.menu-bar .menu-title:text-is("${top}")`);
    await page.click(`.menu-layer .menu-label:text-is("${label}")`);
  };

  // Types a new paragraph at the end of the open chapter.
  async function typeParagraph(book, text) {
    await book.click('.editor-surface p >> nth=-1');
    await book.keyboard.press('Control+End');
    await book.keyboard.press('Enter');
    await book.keyboard.type(text, { delay: 5 });
  }

  const doubt = (book, word) => book.locator(`.editor-surface .spell-doubt:text-is("${word}")`);

  test('a misspelling is underlined, corrected from its menu, and never stored', async () => {
    const book = await openBook(sampleBookFile(server, 'Spelling One'));
    await typeParagraph(book, 'Teh harbour lights were lit. ');
    await doubt(book, 'Teh').waitFor();
    await shoot(book, 'spelling-underline');

    await doubt(book, 'Teh').click({ button: 'right' });
    await book.waitForSelector('.popup-menu .menu-label:text-is("The")');
    await shoot(book, 'spelling-word-menu');
    assert.ok(await book.locator('.popup-menu .menu-label:text-is("Add to My Words")').count());
    assert.ok(await book.locator('.popup-menu .menu-label:text-is("Add to This Series")').count(), 'the sample book has a series');
    await book.click('.popup-menu .menu-label:text-is("The")');
    await book.waitForFunction(() => [...document.querySelectorAll('.editor-surface p')].some((p) => p.textContent.startsWith('The harbour lights')));
    await book.waitForTimeout(900);
    assert.equal(await doubt(book, 'Teh').count(), 0);

    const stored = await storedBook(book);
    const html = stored.elements.map((e) => e.html || '').join('');
    assert.match(html, /The harbour lights were lit\./);
    assert.doesNotMatch(html, /spell-doubt|Teh harbour/);
    await book.close();
  });

  test('words accepted for all books and for this book stay accepted when the book opens again', async () => {
    const file = sampleBookFile(server, 'Spelling Two');
    let book = await openBook(file);
    await typeParagraph(book, 'Zorblax met Quixlo at the quay. ');
    await doubt(book, 'Zorblax').waitFor();
    await doubt(book, 'Quixlo').waitFor();

    await doubt(book, 'Zorblax').click({ button: 'right' });
    await book.click('.popup-menu .menu-label:text-is("Add to My Words")');
    await book.waitForSelector('text=“Zorblax” added to My Words. You can take it out in Settings.');
    await doubt(book, 'Quixlo').click({ button: 'right' });
    await book.click('.popup-menu .menu-label:text-is("Ignore in This Book")');
    await book.waitForFunction(() => ![...document.querySelectorAll('.editor-surface .spell-doubt')].some((n) => /^(Zorblax|Quixlo)$/.test(n.textContent)));
    await book.waitForTimeout(700);
    assert.deepEqual((await storedBook(book)).spellIgnore, ['Quixlo']);
    await book.close();

    // Opened again: the book keeps its own word, the library My Words.
    book = await openBook(file);
    await book.waitForFunction(() => [...document.querySelectorAll('.editor-surface p')].some((p) => p.textContent.includes('Zorblax met Quixlo')));
    await typeParagraph(book, 'Zorblax and Quixlo and Blorptic. ');
    await doubt(book, 'Blorptic').waitFor();
    assert.equal(await doubt(book, 'Zorblax').count(), 0);
    assert.equal(await doubt(book, 'Quixlo').count(), 0);

    // Check Spelling over the whole book lists the doubtful word with its
    // place, and the keep lists show what was accepted.
    await menu(book, 'Edit', 'Check Spelling…');
    await book.waitForSelector('dialog.spell-dialog .spell-row .spell-word:text-is("Blorptic")');
    await book.waitForSelector('dialog.spell-dialog .spell-fixes :is(.spell-fix, .spell-nosug)');
    const head = await book.textContent('dialog.spell-dialog .spell-head');
    assert.match(head, /to look at|No spelling mistakes found\./);
    assert.ok(await book.locator('dialog.spell-dialog .spell-chip:has-text("Zorblax")').count());
    assert.ok(await book.locator('dialog.spell-dialog .spell-chip:has-text("Quixlo")').count());
    await shoot(book, 'spelling-check-dialog');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.spell-dialog' }), []);
    await book.click('dialog.spell-dialog .spell-row:has(.spell-word:text-is("Blorptic")) button:text-is("Ignore in This Book")');
    await book.keyboard.press('Escape');
    await book.waitForTimeout(700);
    assert.deepEqual((await storedBook(book)).spellIgnore, ['Blorptic', 'Quixlo']);

    // My Words in Settings: listed with a remove button, and a field that
    // refuses two words at once.
    await menu(book, 'Orvelle', 'Settings…');
    await book.waitForSelector('.my-words .spell-chip:has-text("Zorblax")');
    await book.fill('.my-words-add input', 'two words');
    await book.click('.my-words-add button:text-is("Add")');
    await book.waitForSelector('.my-words .goal-message:text-is("One word at a time, please.")');
    await shoot(book, 'settings-my-words');
    await book.click('.my-words .spell-chip:has-text("Zorblax") .spell-chip-remove');
    await book.waitForSelector('.my-words .spell-chip:has-text("Zorblax")', { state: 'detached' });
    await book.keyboard.press('Escape');
    await book.close();
  });

  test('a sprint records its words by day, and the goals show them in a chart', async () => {
    const book = await openBook(sampleBookFile(server, 'Sprint Book'));
    await menu(book, 'View', 'Writing Goals & Sprints…');
    await book.waitForSelector('dialog.goals-dialog .goal-svg');
    await book.fill('dialog.goals-dialog .goal-field:has-text("Words a day") input', '50');
    await book.press('dialog.goals-dialog .goal-field:has-text("Words a day") input', 'Tab');
    await book.waitForSelector('dialog.goals-dialog .goal-svg .goal-line', { state: 'attached' });
    await book.click('dialog.goals-dialog button:text-is("Start Sprint")');
    await book.waitForSelector('.sprint-chip:not([hidden])');

    await typeParagraph(book, 'The kettle sang while the bread rose, and the harbour filled with boats coming home. ');
    await book.waitForFunction(() => /\d+ words/.test(document.querySelector('.sprint-chip-text').textContent) && !/ 0 words/.test(document.querySelector('.sprint-chip-text').textContent), null, { timeout: 10000 });
    await shoot(book, 'sprint-chip');
    await book.click('.sprint-chip-stop');
    await book.waitForSelector('text=/Sprint stopped: \\d+ words? in 0 minutes\\./');
    await book.waitForTimeout(700);

    const stats = (await storedBook(book)).stats;
    assert.equal(stats.sprints.length, 1);
    assert.ok(stats.sprints[0].words >= 15, 'the sprint counted the words typed: ' + stats.sprints[0].words);
    const today = await book.evaluate(() => {
      const d = new Date();
      return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
    });
    const day = stats.days[today];
    assert.ok(day, 'today is recorded');
    assert.ok(day.last - day.start >= 15, 'today counts the words typed');
    assert.equal(stats.goals.daily, 50);

    await menu(book, 'View', 'Writing Goals & Sprints…');
    await book.waitForSelector('dialog.goals-dialog .sprint-history li');
    const bars = await book.locator('dialog.goals-dialog .goal-svg rect.bar').count();
    assert.equal(bars, 14);
    await shoot(book, 'goals-dialog');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.goals-dialog' }), []);
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.goals-dialog', { state: 'detached' });

    await menu(book, 'View', 'Graph Word Count…');
    await book.waitForSelector('dialog.goals-dialog figcaption:has-text("written in the last 14 days")');
    assert.equal(await book.locator('dialog.goals-dialog .goal-svg rect.bar').count(), 14);
    await shoot(book, 'word-count-graph');
    await book.keyboard.press('Escape');
    await book.close();
  });
});
