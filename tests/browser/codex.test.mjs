// The Codex as an author meets it in the sample book: entries made by hand
// and found in the text, their mentions counted as whole words, names marked
// in the editor (and not when the marks are off), renaming a character
// everywhere, Find Mentions in the find bar, and the Glossary page made from
// the entries marked for it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBookFile, openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

describe('the codex', { skip: skipReason || false }, () => {
  let opened;
  let book;

  before(async () => {
    opened = await openLibrary();
    await opened.library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    book = await openBookFile(opened.library, sampleBookFile(opened.server, 'Codex Sample'), { viewport: { width: 1280, height: 860 } });
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
  });

  after(() => opened?.close());

  const menu = async (top, label) => {
    await book.click(`.menu-bar .menu-title:text-is("${top}")`);
    await book.click(`.menu-layer .menu-label:text-is("${label}")`);
  };
  const dialog = 'dialog.codex-dialog';
  const openCodex = async () => {
    await menu('View', 'Codex (Characters, Places, Items, Lore)…');
    await book.waitForSelector(`${dialog} .codex-list`);
  };
  const setField = async (name, value) => {
    await book.fill(`${dialog} [data-field=${name}]`, value);
    await book.press(`${dialog} [data-field=${name}]`, 'Tab');
  };
  const selectChapter = (title) => book.click(`.chapter-list :text-is("${title}")`);

  test('entries, mentions, found names and the marks in the editor', async () => {
    await openCodex();
    assert.match(await book.textContent(`${dialog} .codex-scope`), /Shared with every book in the “Harbour Bakes” series\./);
    assert.match(await book.textContent(`${dialog} .codex-none`), /No entries yet/);
    await shoot(book, 'codex-empty');

    await book.click(`${dialog} button:text-is("New Entry")`);
    await setField('name', 'Nell Carrow');
    await setField('aliases', 'Nell');
    // Names found in the text: Saltmouth stands twice in the story and never in lower case.
    await book.click(`${dialog} button:text-is("Find Names in Book…")`);
    const found = 'dialog.codex-find-dialog';
    await book.waitForSelector(`${found} .codex-tick`);
    const names = await book.$$eval(`${found} .codex-found-list label`, (ls) => ls.map((l) => l.textContent));
    assert.ok(names.includes('Saltmouth × 2'), names.join(', '));
    assert.ok(!names.some((n) => n.startsWith('Nell')), 'names in the Codex are not found again');
    await book.check(`${found} label:has-text("Saltmouth") input`);
    await book.fill(`${found} .codex-input`, 'Mara');
    await shoot(book, 'codex-find-names');
    assert.deepEqual(await axeProblems(book, { selector: found }), []);
    await book.click(`${found} button:text-is("Add to Codex")`);
    await book.waitForSelector(`${dialog} .codex-item:has-text("Mara")`);

    // Mentions as whole words: "Nell Carrow" once and "Nell" three times.
    await book.waitForFunction((d) => {
      const item = [...document.querySelectorAll(d + ' .codex-item')].find((b) => b.textContent.includes('Nell Carrow'));
      return item && item.querySelector('.codex-item-count').textContent === '4';
    }, dialog);
    await book.click(`${dialog} .codex-item:has-text("Nell Carrow")`);
    assert.match(await book.textContent(`${dialog} .codex-stats-line`), /^4 mentions in this book, in 4 of \d+ elements, first in Prologue\.$/);
    assert.equal(await book.locator(`${dialog} .codex-apps .codex-app`).count(), 4);
    await book.check(`${dialog} .codex-tick input`);
    await book.fill(`${dialog} textarea >> nth=1`, 'The new keeper of the lighthouse.');
    await book.press(`${dialog} textarea >> nth=1`, 'Tab');
    await shoot(book, 'codex-entry');
    assert.deepEqual(await axeProblems(book, { selector: dialog }), []);

    // The tabs answer the arrow keys.
    await book.focus(`${dialog} [role=tab][aria-selected=true]`);
    await book.keyboard.press('ArrowRight');
    assert.equal(await book.textContent(`${dialog} [role=tab][aria-selected=true]`), 'Characters 3');
    await book.keyboard.press('Escape');
    await book.waitForSelector(dialog, { state: 'detached' });

    const stored = await storedBook(book);
    const entries = stored.codex.map((e) => [e.type, e.name, e.aliases]);
    assert.deepEqual(entries, [['character', 'Nell Carrow', ['Nell']], ['character', 'Saltmouth', []], ['character', 'Mara', []]]);
    assert.ok(stored.codex.every((e) => /^c[0-9a-z]{8}$/.test(e.id)));
    assert.deepEqual(stored.codex.map((e) => e.color), ['#d0543f', '#e08a2e', '#d4b33a']);
    // The series store holds the shared entries for the other books of the series.
    const key = 'codex:' + (stored.profileId || stored.author.trim().toLowerCase()) + '|harbour bakes';
    let record = null;
    for (let tries = 0; tries < 40 && !(record && record.entries.length === 3); tries++) {
      record = await withBridge(book, (bridge, key) => bridge.deskCall('ov_store_get_meta', { key }), key);
      if (!(record && record.entries.length === 3)) await book.waitForTimeout(100);
    }
    assert.deepEqual(record.entries.map((e) => e.name), ['Nell Carrow', 'Saltmouth', 'Mara']);

    // The marks in the open chapter, and none when they are turned off.
    await selectChapter('Never Before Dawn');
    await book.waitForSelector('.editor-surface .codex-name:text-is("Nell")');
    await book.hover('.editor-surface .codex-name:text-is("Nell")');
    await book.waitForSelector('.codex-card');
    assert.match(await book.textContent('.codex-card'), /Character · Supporting.*Nell Carrow.*Also: Nell.*No notes yet\./);
    await shoot(book, 'codex-card');
    await menu('View', 'Highlight Codex Names');
    await book.waitForFunction(() => !document.querySelector('.editor-surface .codex-name'));
    const html = await book.evaluate(() => document.querySelector('.editor-surface').innerHTML);
    assert.ok(!html.includes('codex-name'));
    await menu('View', 'Highlight Codex Names');
    await book.waitForSelector('.editor-surface .codex-name');
  });

  test('renaming a character everywhere, finding mentions, and the glossary page', async () => {
    await openCodex();
    await book.click(`${dialog} .codex-item:has-text("Nell Carrow")`);
    await book.click(`${dialog} button:text-is("Rename…")`);
    await book.click('dialog.ov-dialog:not(.codex-dialog) button:text-is("Nell")');
    await book.fill('dialog.ov-dialog:not(.codex-dialog) input', 'Nora');
    await book.click('dialog.ov-dialog:not(.codex-dialog) button:text-is("Rename")');
    await book.waitForSelector(`${dialog} .codex-item:has-text("Nora Carrow")`);
    await book.waitForFunction(() => (localStorage.getItem('vamel-project-v3') || '').includes('Nora sold out'), null, { timeout: 5000 });
    const stored = await storedBook(book);
    const text = stored.elements.map((e) => e.html || '').join('\n');
    assert.ok(!/\bNell\b/.test(text), 'no Nell is left: ' + stored.elements.filter((e) => /Nell/.test(e.html || '')).map((e) => e.type + ' ' + e.html).join(' / '));
    assert.equal((text.match(/\bNora\b/g) || []).length, 4);
    assert.ok(text.includes('Nora Carrow carried'));
    assert.deepEqual([stored.codex[0].name, stored.codex[0].aliases], ['Nora Carrow', ['Nora']]);
    const versions = await withBridge(book, (bridge, id) => bridge.deskCall('ov_store_versions', { bookId: id }), stored.id);
    assert.ok(versions.some((v) => v.reason === 'Before renaming Nell to Nora'), JSON.stringify(versions.map((v) => v.reason)));

    // Find Mentions opens the find bar on every name of the entry.
    await book.click(`${dialog} button:text-is("Find Mentions")`);
    await book.waitForSelector('.find-bar:not([hidden])');
    assert.equal(await book.inputValue('.find-query'), 'Nora Carrow');
    await book.waitForFunction(() => /of 4/.test(document.querySelector('.find-status').textContent));
    await book.keyboard.press('Escape');

    // The glossary page from the entry marked for it.
    await openCodex();
    await book.click(`${dialog} button:text-is("Make Glossary Page")`);
    await book.waitForFunction(() => {
      const b = JSON.parse(localStorage.getItem('vamel-project-v3') || 'null');
      return b && b.elements.some((e) => e.type === 'glossary');
    });
    const after = await storedBook(book);
    const types = after.elements.map((e) => e.type);
    const g = after.elements[types.indexOf('glossary')];
    assert.equal(types[types.indexOf('glossary') + 1], 'acknowledgments', 'placed before the Acknowledgments');
    assert.equal(g.fromCodex, true);
    assert.equal(g.html, '<p><strong>Nora Carrow</strong>: The new keeper of the lighthouse.</p>');
    await shoot(book, 'codex-glossary');
  });

  test('the board’s point of view and timeline come from the characters', async () => {
    const start = await storedBook(book);
    const nora = start.codex.find((e) => e.name === 'Nora Carrow');
    const kitchen = start.elements.find((e) => e.title === 'The Keeper’s Kitchen');
    const dawn = start.elements.find((e) => e.title === 'Never Before Dawn');
    await menu('View', 'Outliner');
    await book.waitForSelector(`.board-row[data-id="${kitchen.id}"] .board-pov`);
    assert.ok(await book.isVisible('.board-table th:text-is("POV")'));
    await book.selectOption(`.board-row[data-id="${kitchen.id}"] .board-pov`, nora.id);
    await book.waitForFunction((id) => JSON.parse(localStorage.getItem('vamel-project-v3')).elements.find((e) => e.id === id).pov, kitchen.id);
    assert.deepEqual(await axeProblems(book, { selector: '.board-pane' }), []);

    await book.click('.board-view:text-is("Timeline")');
    await book.waitForSelector('.board-timeline .board-dot');
    const heads = await book.$$eval('.board-timeline th', (ths) => ths.map((t) => t.textContent));
    assert.deepEqual(heads, ['#', 'Title', 'When', 'Nora Carrow', 'Saltmouth', 'Mara', 'Words']);
    assert.doesNotMatch(await book.textContent('.board-timeline-hint'), /Add characters/);
    const dots = (id) => book.$$eval(`.board-row[data-id="${id}"] .board-dot`, (ds) => ds.map((d) => d.getAttribute('aria-label')));
    assert.deepEqual(await dots(kitchen.id), ['Nora Carrow appears; point of view', 'Mara appears']);
    assert.deepEqual(await dots(dawn.id), ['Nora Carrow appears']);
    await shoot(book, 'codex-timeline');
    assert.deepEqual(await axeProblems(book, { selector: '.board-pane' }), []);

    // Search Orvelle lists the entries and opens the Codex at one.
    await book.click('.tool-bar .search-button');
    await book.waitForSelector('dialog.command-search[open] .cmd-entry');
    await book.keyboard.type('mara');
    await book.waitForSelector('.cmd-entry[aria-selected="true"] .cmd-label:text-is("Mara")');
    await book.keyboard.press('Enter');
    await book.waitForSelector(`${dialog} .codex-item[aria-current="true"]:has-text("Mara")`);

    // Two chapters titled with one character's names: the board offers their
    // point of view, once.
    await book.click(`${dialog} button:text-is("New Entry")`);
    await setField('name', 'Epilogue');
    await setField('aliases', 'Prologue');
    await book.keyboard.press('Escape');
    await book.waitForSelector(dialog, { state: 'detached' });
    await menu('View', 'Outliner');
    await book.waitForSelector('.board-pov-offer');
    await shoot(book, 'codex-pov-offer');
    assert.deepEqual(await axeProblems(book, { selector: '.board-pane' }), []);
    await book.click('.board-pov-offer button:text-is("Fill In POV")');
    await book.waitForSelector('.board-pov-offer', { state: 'detached' });
    await book.waitForFunction(() => JSON.parse(localStorage.getItem('vamel-project-v3')).povFillAsked === true);
    const filled = await storedBook(book);
    const epilogue = filled.codex.find((e) => e.name === 'Epilogue');
    assert.deepEqual(filled.elements.filter((e) => e.pov === epilogue.id).map((e) => e.type), ['prologue', 'epilogue']);
    assert.equal(filled.povFillAsked, true);

    // The same name twice: the Codex says so and merges them.
    await openCodex();
    await book.click(`${dialog} button:text-is("New Entry")`);
    await setField('name', 'Mara');
    await book.waitForSelector(`${dialog} .codex-twins:has-text("Two entries are called “Mara”.")`);
    await book.click(`${dialog} .codex-twins button:text-is("Show")`);
    await book.click(`${dialog} .codex-twin button:text-is("Merge Them")`);
    await book.waitForFunction((d) => document.querySelectorAll(d + ' .codex-item').length === 4 && document.querySelector(d + ' .codex-twins').hidden, dialog);
    await book.keyboard.press('Escape');
    // The stored copy follows a moment later.
    await book.waitForFunction(() => Object.keys(JSON.parse(localStorage.getItem('vamel-project-v3')).codexMerged || {}).length === 1);
    const merged = await storedBook(book);
    assert.equal(merged.codex.filter((e) => e.name === 'Mara').length, 1);
    assert.deepEqual(merged.codexDeleted, Object.keys(merged.codexMerged));
  });
});
