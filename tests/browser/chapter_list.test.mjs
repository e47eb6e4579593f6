// The chapter list in a book window: moving through the rows with keys, its
// menu at a row (by the pointer and by the keyboard), dragging a choice of
// two chapters into a volume, and how the list looks and reads to assistive
// technology in both themes.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('the chapter list', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    library = await (await browser.newContext({ viewport: { width: 1200, height: 800 } })).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile[data-id]');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  afterEach(async () => {
    for (const page of library.context().pages()) if (page !== library) await page.close();
  });

  const selectedIndex = (page) => page.$eval('.chapter-list .side-row.selected', (r) => Number(r.dataset.index));
  const titles = (page) => page.$$eval('.chapter-list .side-row .side-title', (els) => els.map((e) => e.textContent));

  async function openSample() {
    const popup = library.waitForEvent('popup');
    await library.click('.tile[data-id]:has-text("The Lighthouse Recipe")');
    const book = await popup;
    await book.waitForSelector('.chapter-list .side-row.selected');
    return book;
  }

  test('keys move through the rows of one Tab stop, and the list is shot', async () => {
    const book = await openSample();
    const errors = [];
    book.on('pageerror', (e) => errors.push(e.message));
    const count = (await book.$$('.chapter-list .side-row')).length;
    await book.click('.chapter-list .side-row[data-index="0"]');
    const box = book.locator('.chapter-list [role="listbox"]');
    assert.equal(await box.evaluate((b) => b === document.activeElement), true, 'a click leaves the focus in the list');

    for (const [key, want] of [
      ['ArrowDown', 1],
      ['ArrowDown', 2],
      ['End', count - 1],
      ['ArrowUp', count - 2],
      ['Home', 0],
    ]) {
      await book.keyboard.press(key);
      await book.waitForFunction((i) => document.querySelector('.chapter-list .side-row.selected')?.dataset.index === String(i), want);
      const active = await box.getAttribute('aria-activedescendant');
      assert.equal(active, await book.getAttribute(`.chapter-list .side-row[data-index="${want}"]`, 'id'), key);
    }
    // The rows are not Tab stops of their own: Tab leaves the list at once.
    await book.keyboard.press('Tab');
    assert.equal(await box.evaluate((b) => b.contains(document.activeElement)), false);

    // The first chapter, selected with keys, shown with its part above it.
    const chapter = await book.$$eval('.chapter-list .side-row', (rows) => rows.findIndex((r) => r.classList.contains('nested')));
    assert.ok(chapter > 0, 'the sample book has chapters inside a part');
    await book.click('.chapter-list .side-row[data-index="0"]');
    for (let i = 0; i < chapter; i++) await book.keyboard.press('ArrowDown');
    assert.equal(await selectedIndex(book), chapter);
    await book.keyboard.press('Shift+ArrowDown');
    assert.equal((await book.$$('.chapter-list .side-row.chosen')).length, 2, 'Shift+Down chooses two rows');
    assert.ok(await book.$('.chapter-list .side-row.part'), 'parts read as headings');
    assert.ok(await book.$('.chapter-list .side-bar'), 'chapters with words have their bars');
    await book.mouse.move(700, 600);
    await shoot(book, 'chapter-list');

    // The book card names the book and opens Title Info from the keyboard.
    const card = book.locator('.chapter-list .book-card');
    assert.match(await card.textContent(), /The Lighthouse Recipe.*Sample Author.*Ebook edition/);
    assert.equal(await card.evaluate((c) => c.tagName), 'BUTTON');
    await card.focus();
    await book.keyboard.press('Enter');
    await book.waitForSelector('dialog.title-info[open]');
    await book.keyboard.press('Escape');
    await book.waitForSelector('dialog.title-info', { state: 'detached' });
    assert.deepEqual(await axeProblems(book, { selector: '.chapter-list' }), []);
    assert.deepEqual(errors, []);
  });

  test('the list menu opens at a row by right-click and by Shift+F10', async () => {
    const book = await openSample();
    const chapter = await book.$$eval('.chapter-list .side-row', (rows) => rows.findIndex((r) => r.classList.contains('nested')));
    await book.click(`.chapter-list .side-row[data-index="${chapter}"]`, { button: 'right' });
    await book.waitForSelector('.popup-menu [role="menu"]');
    assert.equal(await selectedIndex(book), chapter, 'a right-click selects its row first');
    const labels = await book.$$eval('.popup-menu button', (bs) => bs.map((b) => b.textContent.trim()));
    for (const want of ['Add Chapter', 'Move Up', 'Move Down', 'Edit This Style…'])
      assert.ok(labels.some((l) => l.startsWith(want)), `the menu offers ${want}`);
    assert.ok(labels.some((l) => /^Remove “/.test(l)), 'the menu names what it removes');
    // A chapter already inside a part can't start one.
    const createPart = book.locator('.popup-menu button:has-text("Create Part from Selection")');
    assert.equal(await createPart.evaluate((b) => b.disabled || b.getAttribute('aria-disabled') === 'true'), true);
    await shoot(book, 'chapter-list-menu');
    assert.deepEqual(await axeProblems(book, { selector: '.popup-menu' }), []);
    await book.keyboard.press('Escape');
    await book.waitForSelector('.popup-menu', { state: 'detached' });
    assert.equal(await book.evaluate(() => document.activeElement.getAttribute('role')), 'listbox', 'Escape gives the focus back to the list');

    await book.click(`.chapter-list .side-row[data-index="${chapter}"]`);
    await book.keyboard.press('Shift+F10');
    await book.waitForSelector('.popup-menu [role="menu"]');
    await book.keyboard.press('Escape');
    await book.waitForSelector('.popup-menu', { state: 'detached' });
  });

  test('Create Part from Selection puts an empty part before the selected chapter', async () => {
    const book = await openSample();
    // The prologue is a body element outside any part.
    const prologue = (await titles(book)).indexOf('Prologue');
    assert.ok(prologue > 0);
    await book.click(`.chapter-list .side-row[data-index="${prologue}"]`, { button: 'right' });
    await book.click('.popup-menu button:has-text("Create Part from Selection")');
    await book.waitForFunction(
      (i) => document.querySelector(`.chapter-list .side-row[data-index="${i}"]`)?.classList.contains('part'),
      prologue,
    );
    assert.equal(await selectedIndex(book), prologue);
    assert.equal(await book.textContent('.message'), 'Added a part. The chapters that follow it belong to it, up to the next part.');
    assert.equal(await book.evaluate(() => document.activeElement.classList.contains('element-title')), true, 'its title is ready for typing');
    await book.keyboard.press('Control+z');
    await book.waitForFunction((i) => !document.querySelector(`.chapter-list .side-row[data-index="${i}"]`).classList.contains('part'), prologue);
  });

  test('dragging a choice of two chapters into a volume puts both into it, in order', async () => {
    // A small book: two loose chapters, then a volume with two of its own.
    const id = await withBridge(library, async (bridge) => {
      const call = bridge.deskCall;
      let book = await call('ov_blank_book', {});
      const made = async (type, title, extra = {}) => ({ ...(await call('ov_new_element', { type, book })), title, ...extra });
      const volume = await made('volume', 'Book Two');
      const html = '<p>Some words in this chapter.</p>';
      book.title = 'Two Volumes';
      book.elements = [
        book.elements[0],
        await made('chapter', 'Alpha', { html }),
        await made('chapter', 'Beta', { html }),
        volume,
        await made('chapter', 'Gamma', { html, vol: volume.id }),
        await made('chapter', 'Delta', { html, vol: volume.id }),
      ];
      const named = await call('ov_ensure_book_id', { book });
      book = named.book;
      await call('ov_store_put_book', { book });
      return book.id;
    });
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, id) => bridge.openSetupWindow({ book: id }), id);
    const book = await popup;
    await book.waitForSelector('.chapter-list .side-row.selected');
    const at = async (title) => (await titles(book)).indexOf(title);
    const row = async (title) => book.locator(`.chapter-list .side-row[data-index="${await at(title)}"]`);

    await (await row('Alpha')).click();
    await (await row('Beta')).click({ modifiers: ['Shift'] });
    assert.equal((await book.$$('.chapter-list .side-row.chosen')).length, 2);

    // Press on Alpha, move into the lower half of Gamma, let go.
    const from = await (await row('Alpha')).boundingBox();
    const onto = await (await row('Gamma')).boundingBox();
    await book.mouse.move(from.x + 40, from.y + from.height / 2);
    await book.mouse.down();
    await book.mouse.move(from.x + 40, from.y + from.height / 2 + 10, { steps: 3 });
    await book.mouse.move(onto.x + 40, onto.y + onto.height * 0.8, { steps: 8 });
    assert.ok(await book.$('.chapter-list .side-row.drop-after'), 'the row shows where the drop goes');
    await book.mouse.up();
    await book.waitForFunction(() => /^Moved 2 elements/.test(document.querySelector('.message').textContent));

    assert.equal((await book.$$('.chapter-list .side-row.chosen')).length, 2, 'the moved pair stays chosen');
    const order = await titles(book);
    assert.deepEqual(order.slice(-5), ['Book Two', 'Gamma', 'Alpha', 'Beta', 'Delta']);
    for (const title of ['Alpha', 'Beta', 'Gamma', 'Delta'])
      assert.equal(await (await row(title)).evaluate((r) => r.classList.contains('in-volume')), true, `${title} is inside the volume`);
    await book.mouse.move(700, 600);
    await shoot(book, 'chapter-list-volume');
    assert.deepEqual(await axeProblems(book, { selector: '.chapter-list' }), []);
    // One undo step takes the whole move back.
    await book.keyboard.press('Control+z');
    await book.waitForFunction(() => document.querySelector('.chapter-list .side-row[data-index="1"] .side-title').textContent === 'Alpha');
    assert.equal(await (await row('Alpha')).evaluate((r) => r.classList.contains('in-volume')), false);
  });
});
