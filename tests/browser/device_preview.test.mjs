// The ebook preview on reading devices, in a book window on the sample book:
// every device frame pages the book; turning forward and back comes back to
// the same page and words; switching devices keeps the chapter; the reader's
// page colour, size and font; links turn pages and never navigate the window;
// the print device hands the column to the print preview. Screenshots of the
// frames in both themes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const EBOOK_DEVICES = [
  'kindle-ereader',
  'kindle-fire',
  'kindle-phone',
  'ipad',
  'iphone',
  'nook',
  'kobo',
  'android',
  'android-tablet',
  'xteink-x4',
  'xteink-x3',
  'generic',
];

describe('the ebook preview on devices', { skip: skipReason || false }, () => {
  let opened;
  let library;
  let book;
  const errors = [];

  before(async () => {
    opened = await openLibrary();
    ({ library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
    const file = sampleBookFile(opened.server, 'Device Preview');
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    book = await popup;
    book.on('pageerror', (e) => errors.push(e.message));
    await book.setViewportSize({ width: 1360, height: 900 });
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  const pane = '.device-preview';
  const where = () =>
    book.evaluate(() => {
      const p = document.querySelector('.device-preview');
      // The words at the top of the page on show.
      const screen = document.querySelector('.dp-viewport').getBoundingClientRect();
      const x = screen.left + screen.width / 2;
      let words = '';
      for (let y = screen.top + 4; y < screen.bottom && !words; y += 6) {
        const hit = document.elementFromPoint(x, y);
        if (hit && hit.closest('.dp-book')) words = (hit.textContent || '').trim().slice(0, 60);
      }
      return { page: Number(p.dataset.page), pages: Number(p.dataset.pages), info: document.querySelector('.dp-info').textContent, words };
    });
  const paged = () =>
    book.waitForFunction(() => {
      const p = document.querySelector('.device-preview');
      return p && !p.hidden && /· Page \d+ of \d+$/.test(document.querySelector('.dp-info').textContent) && p.dataset.pages;
    });
  async function choose(device) {
    await book.selectOption('.device-preview .dp-device-choice', device);
    await book.waitForFunction((d) => document.querySelector('.dp-device').classList.contains('device-' + d), device);
    await paged();
  }

  test('View › Preview shows the paperback first; a device chosen there takes the column; the Device menu lists every device', async () => {
    await book.click('.menu-bar .menu-title:text-is("View")');
    await book.click('.menu-layer .menu-list[aria-label="View"] .menu-label:text-is("Preview")');
    await book.waitForSelector('.print-preview:not([hidden])');
    assert.equal(await book.isVisible(pane), false);
    await book.selectOption('.print-preview .pp-device-choice', 'kindle-ereader');
    await paged();
    assert.equal(await book.isVisible('.print-preview'), false, 'an ebook device, not the paperback');
    await book.click('.menu-bar .menu-title:text-is("Preview")');
    await book.hover('.menu-layer .menu-label:text-is("Device")');
    await book.waitForSelector('.menu-layer .menu-label:text-is("Kindle: Paperwhite")');
    const labels = await book.$$eval('.menu-layer .menu-label', (els) => els.map((e) => e.textContent));
    for (const label of ['Kindle: Paperwhite', 'Apple Books: iPad', 'Kobo: Clara', 'Xteink: X3', 'Print'])
      assert.ok(labels.includes(label), label + ' in ' + labels.join(', '));
    await book.click('.menu-layer .menu-label:text-is("Apple Books: iPhone")');
    await book.waitForFunction(() => document.querySelector('.dp-device').classList.contains('device-iphone'));
    await paged();
  });

  test('every device frame pages the sample book, forward and back without losing the place', async () => {
    for (const device of EBOOK_DEVICES) {
      await choose(device);
      const start = await where();
      assert.ok(start.pages >= 3, `${device}: ${start.pages} pages`);
      // Far enough to cross into other elements, so other parts are mounted.
      const steps = Math.min(9, start.pages - 1 - start.page);
      for (let i = 0; i < steps; i++) await book.click('.dp-next');
      const ahead = await where();
      assert.equal(ahead.page, start.page + steps, device);
      assert.ok((await book.$$eval('.dp-book > .pv-part', (s) => s.length)) <= 3, `${device}: at most three parts in the page`);
      for (let i = 0; i < steps; i++) await book.click('.dp-prev');
      const back = await where();
      // The count may change as the parts passed are measured; the place stays.
      assert.equal(back.page, start.page, device);
      assert.equal(back.info.split(' · ')[0], start.info.split(' · ')[0], device);
      assert.equal(back.words, start.words, `${device}: the same words at the top of the page`);
    }
  });

  test('long words get soft hyphens at the engine’s break points', async () => {
    await choose('kobo');
    await book.waitForFunction(() => document.querySelector('.dp-book').textContent.includes('\u00AD'), null, { timeout: 15000 });
  });

  test('keys, clicks on the screen and swipes turn pages', async () => {
    await choose('kindle-ereader');
    await book.click('.dp-stage', { position: { x: 5, y: 5 } });
    const start = (await where()).page;
    await book.keyboard.press('ArrowRight');
    assert.equal((await where()).page, start + 1);
    await book.keyboard.press('ArrowLeft');
    assert.equal((await where()).page, start);
    const box = await book.locator('.dp-screen').boundingBox();
    await book.mouse.click(box.x + box.width * 0.8, box.y + box.height * 0.5);
    assert.equal((await where()).page, start + 1, 'a tap on the right turns forward');
    await book.mouse.click(box.x + box.width * 0.2, box.y + box.height * 0.5);
    assert.equal((await where()).page, start, 'a tap on the left turns back');
    await book.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.4);
    await book.mouse.down();
    await book.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.45, { steps: 5 });
    await book.mouse.up();
    assert.equal((await where()).page, start + 1, 'a swipe to the left turns forward');
  });

  test('switching from a Kindle phone to an iPad keeps the reader in the same chapter', async () => {
    await choose('kindle-phone');
    const chapter = await book.$$eval('.dp-jump option', (os) => os.findIndex((o) => o.textContent.includes('Never Before Dawn')));
    assert.ok(chapter > 0);
    await book.selectOption('.dp-jump', String(chapter));
    await book.click('.dp-next');
    const onPhone = await where();
    assert.match(onPhone.info, /^Never Before Dawn · /);
    await choose('ipad');
    const onPad = await where();
    assert.match(onPad.info, /^Never Before Dawn · /);
  });

  test('page colour, text size and font; links turn pages and never navigate the window', async () => {
    await choose('kobo');
    const address = await book.evaluate(() => location.href);
    await book.click('.dp-theme:text-is("Sepia")');
    await book.waitForSelector('.dp-screen.theme-sepia');
    const before = (await where()).pages;
    for (let i = 0; i < 3; i++) await book.click('.dp-larger');
    await book.waitForFunction((n) => Number(document.querySelector('.device-preview').dataset.pages) > n, before);
    await book.selectOption('.dp-font-choice', 'georgia');
    await book.waitForSelector('.dp-book.font-georgia');
    await book.click('.dp-theme:text-is("Black")');
    await book.waitForSelector('.dp-screen.theme-night');
    for (let i = 0; i < 3; i++) await book.click('.dp-smaller');
    await book.selectOption('.dp-font-choice', 'original');

    // The contents page links to the chapters inside the preview.
    const contents = await book.$$eval('.dp-jump option', (os) => os.findIndex((o) => /contents/i.test(o.textContent)));
    if (contents >= 0) {
      await book.selectOption('.dp-jump', String(contents));
      await paged();
      const link = book.locator('.dp-book a[href^="#pv-"]').first();
      if ((await link.count()) > 0 && (await link.isVisible())) {
        const from = (await where()).page;
        await link.click();
        await book.waitForFunction((p) => Number(document.querySelector('.device-preview').dataset.page) !== p, from);
      }
    }
    // An outside address in the book goes to the host, never into this window.
    const asked = await book.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://example.com/a-page';
      a.textContent = 'outside';
      const section = document.querySelector('.dp-book .pv-part');
      section.prepend(a);
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      a.dispatchEvent(event);
      a.remove();
      return event.defaultPrevented;
    });
    assert.equal(asked, true, 'the click was kept from the web view');
    assert.equal(await book.evaluate(() => location.href), address);
  });

  test('the device frames in both themes, and the print device shows the paperback', async () => {
    await book.click('.dp-theme:text-is("White")');
    for (const device of ['kindle-ereader', 'ipad', 'iphone', 'xteink-x4']) {
      await choose(device);
      await book.waitForTimeout(150);
      await shoot(book, 'device-preview-' + device);
    }
    assert.deepEqual(await axeProblems(book, { selector: pane }), []);
    await book.selectOption('.device-preview .dp-device-choice', 'print');
    await book.waitForSelector('.print-preview:not([hidden])');
    assert.equal(await book.isVisible(pane), false);
    await book.waitForFunction(() => [...document.querySelectorAll('.print-preview .pp-page img')].some((i) => i.complete && i.naturalWidth > 0));
    // And back: the ebook preview again, at the place it had.
    await book.click('.menu-bar .menu-title:text-is("Preview")');
    await book.hover('.menu-layer .menu-label:text-is("Device")');
    await book.click('.menu-layer .menu-label:text-is("Kobo: Clara")');
    await paged();
    assert.deepEqual(errors, []);
  });
});
