// The planning board in a book window opened on a book file: dragging a card
// on the corkboard reorders the book, Ctrl+Z takes the move back, and the
// order reaches the file; the planning fields typed on the board are kept in
// the elements; the three views in both themes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, sampleBookFile, skipReason, withBridge, openBookFile } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the planning board', { skip: skipReason || false }, () => {
  let opened;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  const openFile = (file) => openBookFile(library, file, { viewport: { width: 1280, height: 860 } });

  const fileBook = (file) =>
    withBridge(
      library,
      async (bridge, file) => {
        const bytes = await bridge.deskCall('ov_read', { path: file });
        return (await bridge.deskCallBody('ov_open_book_file', bytes, {})).book;
      },
      file,
    );

  const listTitles = (book) => book.$$eval('.chapter-list .side-row .side-title', (els) => els.map((e) => e.textContent));
  const cardTitles = (book) => book.$$eval('.board-card[data-id] .board-title', (els) => els.map((e) => e.value || e.placeholder));

  // The card or row whose title box holds `title`, as a selector.
  async function itemOf(book, title, kind = 'card') {
    const id = await book.waitForFunction(
      ({ title, kind }) => {
        const item = [...document.querySelectorAll(`.board-${kind}[data-id]`)].find((c) => c.querySelector('.board-title').value === title);
        return item ? item.dataset.id : null;
      },
      { title, kind },
    );
    return `.board-${kind}[data-id="${await id.jsonValue()}"]`;
  }

  // Drags the card titled `from` onto the left half of the card titled `onto`.
  async function dragCard(book, from, onto) {
    const handle = book.locator((await itemOf(book, from)) + ' .board-words');
    const target = book.locator(await itemOf(book, onto));
    const a = await handle.boundingBox();
    const b = await target.boundingBox();
    await book.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await book.mouse.down();
    for (let i = 1; i <= 8; i++) await book.mouse.move(a.x + ((b.x + 12 - a.x) * i) / 8, a.y + ((b.y + b.height / 2 - a.y) * i) / 8);
    await book.mouse.up();
  }

  test('a card dragged on the corkboard moves the chapter; Ctrl+Z takes it back; the order reaches the file', async () => {
    const file = sampleBookFile(opened.server, 'Board Order');
    const book = await openFile(file);
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    await book.click('.menu-bar .menu-title:text-is("View")');
    await book.click('.menu-layer .menu-list[aria-label="View"] .menu-label:text-is("Corkboard")');
    await book.waitForSelector('.board-pane:not([hidden]) .board-card[data-id]');
    assert.equal(await book.isVisible('.editor-pane'), false, 'the board takes the editor’s place');
    assert.equal(await book.isVisible('.chapter-list'), true, 'beside the chapter list');
    const before = await listTitles(book);
    const cards = await cardTitles(book);
    assert.ok(cards.indexOf('Never Before Dawn') === cards.indexOf('The Keeper’s Kitchen') + 1, 'the sample’s two chapters follow each other');

    await dragCard(book, 'Never Before Dawn', 'The Keeper’s Kitchen');
    await book.waitForFunction(() => document.querySelector('.message')?.textContent === 'Moved.');
    const moved = await listTitles(book);
    assert.ok(moved.indexOf('Never Before Dawn') < moved.indexOf('The Keeper’s Kitchen'), 'the chapter list shows the new order');
    await book.waitForFunction(() => {
      const t = [...document.querySelectorAll('.board-card[data-id] .board-title')].map((e) => e.value);
      return t.indexOf('Never Before Dawn') < t.indexOf('The Keeper’s Kitchen');
    });

    await book.keyboard.press('Control+z');
    await book.waitForFunction((want) => {
      const t = [...document.querySelectorAll('.chapter-list .side-row .side-title')].map((e) => e.textContent);
      return JSON.stringify(t) === want;
    }, JSON.stringify(before));
    await book.waitForFunction(() => {
      const t = [...document.querySelectorAll('.board-card[data-id] .board-title')].map((e) => e.value);
      return t.indexOf('Never Before Dawn') > t.indexOf('The Keeper’s Kitchen');
    });
    assert.equal(await book.isVisible('.board-pane'), true, 'undo leaves the board open');

    // Moved again, then kept with the window's close: the file has the order.
    await dragCard(book, 'Never Before Dawn', 'The Keeper’s Kitchen');
    await book.waitForFunction(() => {
      const t = [...document.querySelectorAll('.chapter-list .side-row .side-title')].map((e) => e.textContent);
      return t.indexOf('Never Before Dawn') < t.indexOf('The Keeper’s Kitchen');
    });
    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
    const saved = (await fileBook(file)).elements.map((e) => e.title);
    assert.ok(saved.indexOf('Never Before Dawn') < saved.indexOf('The Keeper’s Kitchen'), 'the book file has the new order');
    assert.deepEqual(errors, []);
  });

  test('synopsis, status, label and story time are kept in the elements; the views in both themes', async () => {
    const file = sampleBookFile(opened.server, 'Board Fields');
    const book = await openFile(file);
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    await book.click('.menu-bar .menu-title:text-is("View")');
    await book.click('.menu-layer .menu-list[aria-label="View"] .menu-label:text-is("Corkboard")');
    const card = await itemOf(book, 'The Keeper’s Kitchen');
    await book.fill(`${card} .board-synopsis`, 'Nell wakes the stove.');
    await book.selectOption(`${card} .board-status`, 'draft');
    await book.click(`${card} .board-swatch[aria-label="Green"]`);
    await book.waitForFunction((c) => document.querySelector(c)?.style.getPropertyValue('--label') === '#4f9a5b', card);
    assert.match(await book.textContent('.board-tally'), /1 First Draft/);
    // The chapter list shows the status at once.
    await book.waitForSelector('.chapter-list .side-row:has-text("The Keeper’s Kitchen") [title="First Draft"]');
    await shoot(book, 'board-corkboard');
    assert.deepEqual(await axeProblems(book, { selector: '.board-pane' }), []);

    await book.click('.board-view:text-is("Timeline")');
    const row = await itemOf(book, 'Never Before Dawn', 'row');
    await book.waitForSelector(`${row} .board-when`);
    assert.match(await book.textContent('.board-timeline-hint'), /Add characters to see who appears where\.$/);
    await book.fill(`${row} .board-when`, 'Day 2, dawn');
    await shoot(book, 'board-timeline');
    assert.deepEqual(await axeProblems(book, { selector: '.board-pane' }), []);

    await book.click('.board-view:text-is("Outliner")');
    await book.waitForSelector('.board-table .board-synopsis');
    // Filtering by status.
    await book.selectOption('.board-filter select[data-part="status"]', 'draft');
    await book.waitForFunction(() => document.querySelectorAll('.board-row[data-id]').length === 1);
    assert.deepEqual(await cardOrRowTitles(book), ['The Keeper’s Kitchen']);
    await book.selectOption('.board-filter select[data-part="status"]', 'revised');
    assert.equal(await book.textContent('.board-empty'), 'Nothing matches these filters.');
    await book.selectOption('.board-filter select[data-part="status"]', 'any');
    await book.waitForFunction(() => document.querySelectorAll('.board-row[data-id]').length > 1);
    // Everything: the pages the book makes itself show only their titles.
    const chaptersAndParts = (await book.$$('.board-row[data-id]')).length;
    await book.selectOption('.board-filter select[data-part="show"]', 'all');
    await book.waitForFunction((n) => document.querySelectorAll('.board-row[data-id]').length > n, chaptersAndParts);
    const halfTitle = await book.$$eval('.board-row[data-id]', (rows) => {
      const row = rows.find((r) => r.querySelector('.board-type')?.textContent === 'Half Title');
      return row ? [row.querySelector('.board-title').readOnly, !!row.querySelector('.board-synopsis')] : null;
    });
    assert.deepEqual(halfTitle, [true, false]);
    await book.selectOption('.board-filter select[data-part="show"]', 'chapters');
    await book.waitForFunction((n) => document.querySelectorAll('.board-row[data-id]').length === n, chaptersAndParts);
    await shoot(book, 'board-outliner');
    assert.deepEqual(await axeProblems(book, { selector: '.board-pane' }), []);

    // Alt+Up moves the focused row before the one above it, without a pointer.
    await book.focus(row);
    await book.keyboard.press('Alt+ArrowUp');
    await book.waitForFunction(() => {
      const t = [...document.querySelectorAll('.chapter-list .side-row .side-title')].map((e) => e.textContent);
      return t.indexOf('Never Before Dawn') < t.indexOf('The Keeper’s Kitchen');
    });
    await book.waitForFunction((r) => document.activeElement === document.querySelector(r), row);

    // Renaming: double-click the title box, type, Enter.
    await book.dblclick(`${row} .board-title`);
    await book.keyboard.press('Control+a');
    await book.keyboard.type('Before Dawn');
    await book.keyboard.press('Enter');
    await book.waitForSelector('.chapter-list .side-row:has-text("Before Dawn")');

    // "+ New Chapter" adds a chapter and opens its title for typing.
    const count = (await book.$$('.board-row[data-id]')).length;
    await book.click('.board-add');
    await book.waitForFunction((n) => document.querySelectorAll('.board-row[data-id]').length === n + 1, count);
    const editingNew = (n) => {
      const a = document.activeElement;
      const rows = [...document.querySelectorAll('.board-row[data-id]')];
      return rows.length === n && a.classList.contains('board-title') && !a.readOnly && a.value === '';
    };
    await book.waitForFunction(editingNew, count + 1);
    await book.keyboard.type('A Fresh Chapter');
    await book.keyboard.press('Enter');
    // Added from the menus while the board shows: the same.
    await book.click('.menu-bar .menu-title:text-is("Chapter")');
    await book.click('.menu-layer .menu-list[aria-label="Chapter"] .menu-label:text-is("Add Chapter")');
    await book.waitForFunction(editingNew, count + 2);
    await book.keyboard.type('From The Menu');
    await book.keyboard.press('Enter');
    await book.keyboard.press('Escape');
    await book.waitForSelector('.board-pane', { state: 'hidden' });

    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
    const els = (await fileBook(file)).elements;
    const kitchen = els.find((e) => e.title === 'The Keeper’s Kitchen');
    assert.deepEqual([kitchen.synopsis, kitchen.status, kitchen.label], ['Nell wakes the stove.', 'draft', 'green']);
    assert.equal(els.find((e) => e.title === 'Before Dawn').when, 'Day 2, dawn');
    assert.ok(els.some((e) => e.title === 'A Fresh Chapter' && e.type === 'chapter'));
    assert.ok(els.some((e) => e.title === 'From The Menu' && e.type === 'chapter'), JSON.stringify(els.map((e) => [e.type, e.title])));
    const order = els.map((e) => e.title);
    assert.ok(order.indexOf('Before Dawn') < order.indexOf('The Keeper’s Kitchen'), 'the move made with the keys is kept');
    assert.deepEqual(errors, []);
  });

  const cardOrRowTitles = (book) => book.$$eval('.board-row[data-id] .board-title, .board-card[data-id] .board-title', (els) => els.map((e) => e.value));
});
