// Quitting while a save is still waiting loses nothing: the quit handshake
// lets the page save before the server ends, and a new start finds the text.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';
import { closeTitleInfo } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

describe('quitting during a pending save', { skip: skipReason || false }, () => {
  let browser;
  let home;
  after(async () => {
    await browser?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('the text typed just before quitting is there after the next start', async () => {
    const server = await startServer();
    home = server.home;
    browser = await launchBrowser();
    const library = await (await browser.newContext()).newPage();
    await library.goto(server.address);
    await library.waitForSelector('.tile.new-book');
    const popup = library.waitForEvent('popup');
    await library.click('.tile.new-book');
    const book = await popup;
    await closeTitleInfo(book);
    await book.waitForSelector('.chapter-list .side-row.selected');
    const last = (await book.$$('.chapter-list .side-row')).length - 1;
    await book.click(`.chapter-list .side-row[data-index="${last}"]`);
    await book.click('.editor-surface');
    await book.keyboard.type('Typed at the last moment.');
    // Quit at once, inside the 400 ms before the save would start.
    const ended = await server.stop({ keep: true });
    assert.deepEqual(ended, { code: 0, signal: null });

    const again = await startServer({ home });
    try {
      const page = await (await browser.newContext()).newPage();
      await page.goto(again.address);
      await page.waitForSelector('.tile.new-book');
      const found = await withBridge(page, async (bridge) => {
        for (const entry of await bridge.deskCall('ov_store_index', {})) {
          const stored = await bridge.deskCall('ov_store_load_book', { id: entry.id });
          if (stored.elements.some((e) => (e.html || '').includes('Typed at the last moment.'))) return true;
        }
        return false;
      });
      assert.ok(found, 'the stored book holds the text typed before quitting');
    } finally {
      await again.stop({ keep: true });
    }
  });
});
