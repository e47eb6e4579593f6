// Workspaces in a book window: switching the sample book to non-fiction hides
// exactly what the non-fiction workspace switches off, in every place that
// offers those tools, and nothing else; a verse already in the book can still
// be edited as a verse; switching back brings everything back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, skipReason } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const labelsOf = (page, list) => page.$$eval(`${list} > .menu-item .menu-label`, (els) => els.map((e) => e.textContent.trim()));

async function closeMenus(page) {
  for (let i = 0; i < 3 && (await page.$('.menu-layer .menu-list, .popup-menu')); i++) await page.keyboard.press('Escape');
}

// A menu of the menu bar, or one of its submenus.
async function menuLabels(page, menu, sub = null) {
  await page.click(`.menu-bar .menu-title:text-is("${menu}")`);
  let list = `.menu-layer .menu-list[aria-label="${menu}"]`;
  await page.waitForSelector(list);
  if (sub) {
    await page.hover(`${list} .menu-item:has(.menu-label:text-is("${sub}"))`);
    list = `.menu-layer .menu-list[aria-label="${sub}"]`;
    await page.waitForSelector(list);
  }
  const labels = await labelsOf(page, list);
  await closeMenus(page);
  return labels;
}

// Each place that offers tools: how to read what it offers, what the
// non-fiction workspace must take out of it, and which of those the sample
// book's window surely offers in the All Features workspace (so the test
// fails if a place stops offering them at all).
const PLACES = [
  { name: 'Insert menu', read: (p) => menuLabels(p, 'Insert'), hides: ['Text Conversation'], present: ['Text Conversation'] },
  {
    name: 'Chapter › Add Element',
    read: (p) => menuLabels(p, 'Chapter', 'Add Element'),
    hides: ['Prologue', 'Epilogue'],
    present: ['Prologue', 'Epilogue'],
  },
  {
    name: 'View menu',
    read: (p) => menuLabels(p, 'View'),
    hides: ['Corkboard', 'Timeline', 'Codex (Characters, Places, Items, Lore)…', 'Highlight Codex Names'],
    present: ['Corkboard', 'Timeline'],
  },
  { name: 'Text menu', read: (p) => menuLabels(p, 'Text'), hides: ['Find Text Conversations…'], present: [] },
  {
    name: 'the chapter list’s Add Element',
    read: async (p) => {
      // On a text element, so the format bar stays for the places after.
      await p.click('.chapter-list .side-row:has-text("Prologue")', { button: 'right' });
      await p.waitForSelector('.popup-menu [role="menu"]');
      await p.hover('.popup-menu .menu-item:has(.menu-label:text-is("Add Element"))');
      await p.waitForSelector('.popup-menu .menu-list[aria-label="Add Element"]');
      const labels = await labelsOf(p, '.popup-menu .menu-list[aria-label="Add Element"]');
      await closeMenus(p);
      return labels;
    },
    hides: ['Prologue', 'Epilogue'],
    present: ['Prologue', 'Epilogue'],
  },
  {
    name: 'the format bar’s Insert picker',
    read: async (p) => {
      await p.click('.format-bar button[aria-label="Insert"]');
      await p.waitForSelector('.popup-menu .menu-list');
      const labels = await labelsOf(p, '.popup-menu .menu-list');
      await closeMenus(p);
      return labels;
    },
    hides: ['Text Conversation'],
    present: ['Text Conversation'],
  },
  {
    name: 'the paragraph kind',
    read: (p) => p.$$eval('.format-bar .format-kind option', (os) => os.filter((o) => !o.hidden).map((o) => o.textContent)),
    hides: ['Text Conversation'],
    present: ['Text Conversation'],
  },
  {
    name: 'the style settings',
    read: async (p) => {
      await p.click('.style-button');
      await p.click('[data-tab="settings"]');
      await p.waitForSelector('.style-setting[data-key="ornament"]');
      const keys = await p.$$eval('.style-setting[data-key]', (els) => els.map((e) => e.dataset.key));
      await p.click('.style-button');
      return keys;
    },
    hides: ['texts', 'bubbleMe', 'bubbleThem'],
    present: ['texts', 'bubbleMe', 'bubbleThem'],
  },
  {
    name: 'the command search',
    read: async (p) => {
      await p.keyboard.press('Control+k');
      await p.waitForSelector('dialog.command-search[open]');
      await p.keyboard.type('corkboard');
      await p.waitForTimeout(200);
      const labels = await p.$$eval('.cmd-entry .cmd-label', (els) => els.map((e) => e.textContent.trim()));
      await p.keyboard.press('Escape');
      await p.waitForSelector('dialog.command-search', { state: 'detached' });
      return labels;
    },
    hides: ['Corkboard', 'Timeline'],
    present: ['Corkboard'],
    // A ranked list: with an entry gone, a weaker match may move up.
    ranked: true,
  },
];

describe('workspaces', { skip: skipReason || false }, () => {
  let opened;
  let book;

  before(async () => {
    opened = await openLibrary();
    const { library } = opened;
    await library.waitForSelector('.tile[data-id]');
    const popup = library.waitForEvent('popup');
    await library.click('.tile[data-id]:has-text("The Lighthouse Recipe")');
    book = await popup;
    await book.setViewportSize({ width: 1280, height: 860 });
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
  });

  after(() => opened?.close());

  async function chooseWorkspace(label) {
    await book.click('.menu-bar .menu-title:text-is("Orvelle")');
    await book.hover('.menu-layer .menu-item:has(.menu-label:text-is("Workspace"))');
    await book.click(`.menu-layer .menu-list[aria-label="Workspace"] .menu-label:text-is("${label}")`);
  }

  async function readAll() {
    const out = {};
    for (const place of PLACES) out[place.name] = await place.read(book);
    return out;
  }

  test('non-fiction hides exactly what its workspace switches off, everywhere, and All Features brings it back', async () => {
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    const all = await readAll();
    for (const place of PLACES)
      for (const label of place.present) assert.ok(all[place.name].includes(label), `${place.name} offers ${label} with every tool on`);

    await chooseWorkspace('Non-fiction');
    await book.waitForFunction(() => document.querySelector('.message')?.textContent.startsWith('Non-fiction workspace: '));
    assert.equal(
      await book.textContent('.message'),
      'Non-fiction workspace: the Codex, Corkboard, Story Timeline, text conversations, drop caps, prologue and epilogue are hidden',
    );
    const nonfiction = await readAll();
    for (const place of PLACES) {
      const before = all[place.name];
      const after = nonfiction[place.name];
      const gone = before.filter((l) => !after.includes(l));
      assert.deepEqual(gone.sort(), place.hides.filter((l) => before.includes(l)).sort(), `${place.name}: what non-fiction hides`);
      if (!place.ranked) assert.deepEqual(after.filter((l) => !before.includes(l)), [], `${place.name}: nothing new appears`);
    }

    // The Workspace menu ticks the book's workspace.
    await book.click('.menu-bar .menu-title:text-is("Orvelle")');
    await book.hover('.menu-layer .menu-item:has(.menu-label:text-is("Workspace"))');
    const ticked = book.locator('.menu-list[aria-label="Workspace"] .menu-item:has(.menu-label:text-is("Non-fiction"))');
    assert.equal(await ticked.getAttribute('aria-checked'), 'true');
    await closeMenus(book);

    // A verse already in the book is still a verse, offered as one where the
    // caret is in it.
    await book.click('.chapter-list .side-row:has-text("The Harbour Market")');
    await book.waitForSelector('.editor-surface blockquote.verse');
    await book.click('.editor-surface blockquote.verse > * >> nth=0');
    await book.waitForFunction(() => document.querySelector('.format-kind').value === 'verse');
    const kinds = await book.$$eval('.format-kind option', (os) => os.filter((o) => !o.hidden).map((o) => o.value));
    assert.ok(kinds.includes('verse'));

    // The board opens as the Outliner, without the corkboard's views.
    await book.click('.menu-bar .menu-title:text-is("View")');
    await book.click('.menu-layer .menu-list[aria-label="View"] .menu-label:text-is("Outliner")');
    await book.waitForSelector('.board-pane:not([hidden]) .board-table');
    assert.deepEqual(await book.$$eval('.board-view', (bs) => bs.map((b) => b.textContent)), ['Outliner']);
    await book.keyboard.press('Escape');
    await book.waitForSelector('.board-pane', { state: 'hidden' });

    await chooseWorkspace('All Features');
    await book.waitForFunction(() => document.querySelector('.message')?.textContent === 'All Features workspace: every tool is shown');
    await book.click('.chapter-list .side-row:has-text("Prologue")');
    await book.click('.editor-surface p >> nth=0');
    assert.deepEqual(await readAll(), all, 'every place offers what it did before');
    assert.deepEqual(errors, []);
  });

  test('the workspace boxes: choosing one, and customizing each tool', async () => {
    // The pick box, answered with the keyboard alone.
    await chooseWorkspace('Choose Workspace…');
    await book.waitForSelector('dialog.ws-dialog[open] input[value="all"]:focus');
    await shoot(book, 'workspace-choose');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.ws-dialog' }), []);
    await book.keyboard.press('ArrowDown');
    await book.keyboard.press('ArrowDown');
    assert.equal(await book.evaluate(() => document.activeElement.value), 'fiction');
    await book.keyboard.press('Enter');
    await book.waitForSelector('dialog.ws-dialog', { state: 'detached' });
    await book.waitForFunction(() => document.querySelector('.message')?.textContent.startsWith('Fiction workspace: '));
    assert.equal((await menuLabels(book, 'Insert')).includes('Table'), false, 'fiction leaves out tables');

    await chooseWorkspace('Customize');
    await book.waitForSelector('dialog.ws-custom-dialog[open]');
    await shoot(book, 'workspace-customize');
    assert.deepEqual(await axeProblems(book, { selector: 'dialog.ws-custom-dialog' }), []);
    // Customize starts from what fiction switched off; switching text
    // conversations off as well takes them out of the Insert menu at once.
    assert.equal(await book.isChecked('dialog.ws-custom-dialog input[data-tool="table"]'), false);
    assert.equal(await book.isChecked('dialog.ws-custom-dialog input[data-tool="texts"]'), true);
    await book.click('dialog.ws-custom-dialog input[data-tool="texts"]');
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.ws-custom-dialog', { state: 'detached' });
    const insert = await menuLabels(book, 'Insert');
    assert.equal(insert.includes('Table'), false);
    assert.equal(insert.includes('Text Conversation'), false);
    assert.equal(insert.includes('Verse'), true);
    await chooseWorkspace('All Features');
  });
});
