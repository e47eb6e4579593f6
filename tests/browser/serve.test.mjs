// The page in a browser against `orvelle serve`: the token gate, a command
// round trip with bytes, dialogs answered by the page, two windows that talk
// over the window bus and close through the host's handshake, and a quit.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, skipReason, startServer, withBridge } from './serve_env.mjs';

if (skipReason) console.log('# ' + skipReason);

function request(port, pathname, { method = 'GET', host = `127.0.0.1:${port}`, body } = {}) {
  return new Promise((resolve, reject) => {
    const headers = { host, ...(body ? { 'content-length': Buffer.byteLength(body) } : {}) };
    const req = http.request({ host: '127.0.0.1', port, path: pathname, method, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

describe('orvelle serve in a browser', { skip: skipReason || false }, () => {
  let server;
  let browser;
  let library;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    const context = await browser.newContext();
    library = await context.newPage();
    await library.goto(server.address);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // Runs last: the server is stopped here.
  const quitTest = () =>
    test('Ctrl+C asks the open page to save and ends the server cleanly', async () => {
      await withBridge(library, (bridge) => {
        bridge.onBeforeClose((why) => localStorage.setItem('library-closed', why));
      });
      const ended = await server.stop();
      assert.deepEqual(ended, { code: 0, signal: null });
      assert.equal(await library.evaluate(() => localStorage.getItem('library-closed')), 'quit');
    });

  test('only the printed address with its token is answered', async () => {
    const { port, token } = server;
    const cases = [
      { name: 'the printed address', path: `/${token}/index.html`, status: 200 },
      { name: 'no token', path: '/index.html', status: 403 },
      { name: 'a wrong token', path: `/${token.replace(/.$/, (c) => (c === '0' ? '1' : '0'))}/index.html`, status: 403 },
      { name: 'a foreign Host', path: `/${token}/index.html`, host: `attacker.example:${port}`, status: 403 },
      { name: 'a command without the token', path: '/ov/ov_folder', method: 'POST', body: '{}', status: 403 },
      { name: 'events without the token', path: '/events?label=main', status: 403 },
      { name: 'a file outside the page', path: `/${token}/..%2f..%2fCMakeLists.txt`, status: 404 },
    ];
    for (const c of cases) {
      const answer = await request(port, c.path, c);
      assert.equal(answer.status, c.status, c.name);
      assert.equal(answer.headers['access-control-allow-origin'], undefined, c.name);
    }
    // The browser sees the same refusal.
    const stranger = await library.context().newPage();
    const response = await stranger.goto(`http://127.0.0.1:${port}/index.html`);
    assert.equal(response.status(), 403);
    assert.match(await stranger.textContent('body'), /token/);
    await stranger.close();
  });

  test('a command round trip carries bytes both ways and fails in a sentence', async () => {
    const file = server.books + '/round trip.orvelle';
    const result = await withBridge(
      library,
      async (bridge, file) => {
        const bytes = new Uint8Array(256 * 3);
        for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
        const written = await bridge.deskCallBody('ov_write', bytes, {
          'x-path': encodeURIComponent(file),
          'x-backup': 'none',
          'x-expect': '',
        });
        const read = await bridge.deskCall('ov_read', { path: file });
        let failure = null;
        try {
          await bridge.deskCall('ov_read', { path: 'relative/book.orvelle' });
        } catch (error) {
          failure = error.message;
        }
        let unknown = null;
        try {
          await bridge.deskCall('ov_try_features', {});
        } catch (error) {
          unknown = error.message;
        }
        return {
          stamp: written.stamp,
          isBuffer: read instanceof ArrayBuffer,
          same: read.byteLength === bytes.length && new Uint8Array(read).every((b, i) => b === bytes[i]),
          failure,
          unknown,
          stampNow: await bridge.deskCall('ov_stamp', { path: file }),
        };
      },
      file,
    );
    assert.match(result.stamp, /^768:\d+$/);
    assert.equal(result.stampNow, result.stamp);
    assert.equal(result.isBuffer, true);
    assert.equal(result.same, true, 'the bytes read back are the bytes written');
    assert.equal(result.failure, 'Not a full path');
    assert.ok(result.unknown && result.unknown.includes('ov_try_features'), result.unknown);
  });

  // A script in the page can't grant itself a file: the host's dialogs are
  // refused in a browser, and the files the page may read are the ones the
  // person gave the browser's own chooser.
  // A script in the page can't grant itself a file: the host's dialogs are
  // refused in a browser, and the only new files the page may read are the
  // ones uploaded from the browser's own chooser, under paths the host makes.
  test('files come from the browser’s chooser, never from a path the page names; zoom and title', async () => {
    const result = await withBridge(library, async (bridge, secret) => {
      const refusals = [];
      for (const name of ['ov_pick_open', 'ov_pick_save', 'ov_pick_folder', 'ov_web_dialog_answer']) {
        const body = JSON.stringify({ name: 'a.md', id: 1, paths: [secret] });
        const r = await fetch(new URL('ov/' + name, location.href), { method: 'POST', headers: { 'content-type': 'application/json' }, body });
        refusals.push([r.status, await r.text()]);
      }
      const readOf = async (path) => {
        try {
          return new TextDecoder().decode(await bridge.deskCall('ov_read', { path }));
        } catch (error) {
          return error.message;
        }
      };
      const uploaded = await bridge.deskCallBody('ov_web_upload', new TextEncoder().encode('# Chosen'), { 'x-name': encodeURIComponent('../Chosen.md') });
      await bridge.deskCall('ov_set_zoom', { scale: 3 });
      await bridge.deskCall('ov_window_title', { title: 'A Title Of Its Own' });
      // Events travel on their own stream and may land after the answers.
      while (document.title !== 'A Title Of Its Own' || !document.documentElement.style.zoom)
        await new Promise((resolve) => setTimeout(resolve, 20));
      return {
        refusals,
        secret: await readOf(secret),
        uploaded,
        text: await readOf(uploaded),
        saved: await bridge.deskCall('ov_pick_save', { name: 'Dusk.orvelle', folder: null }),
        zoom: document.documentElement.style.zoom,
        title: document.title,
      };
    }, '/etc/hostname');
    const chooser = 'In a browser, files are chosen with the browser’s own file chooser.';
    assert.deepEqual(result.refusals.slice(0, 3), [[422, chooser], [422, chooser], [422, chooser]]);
    assert.equal(result.refusals[3][0], 422, 'no command takes a dialog answer from the page');
    assert.equal(result.secret, 'Orvelle may only open files you chose: /etc/hostname');
    assert.match(result.uploaded, /\/orvelle-uploads-[^/]+\/\d+\/Chosen\.md$/);
    assert.equal(result.text, '# Chosen');
    assert.equal(result.saved, '/(download)/Dusk.orvelle', 'a save is a download, not a place');
    assert.equal(result.zoom, '2', 'the factor is clamped to 2');
    assert.equal(result.title, 'A Title Of Its Own');
  });

  test('two windows exchange bus messages and a book window closes through the handshake', async () => {
    const popup = library.waitForEvent('popup');
    const label = await withBridge(library, (bridge) => bridge.openSetupWindow({ probe: 1 }));
    assert.match(label, /^book-n[a-z0-9]+$/);
    const book = await popup;
    // Ready, not only connected: the window announces the blank book it makes
    // once its view is up, which would replace the book announced below.
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    assert.equal(await book.evaluate(() => document.documentElement.dataset.window), label);

    // The book window's boot announced it; the library keeps it in its registry.
    await library.waitForFunction(
      async (label) => (await import(new URL('bridge.js', location.href).href)).winRegistry.has(label),
      label,
    );
    const labels = await withBridge(library, (bridge) => bridge.deskCall('ov_window_labels'));
    assert.deepEqual([...labels].sort(), ['main', label].sort());

    // A message one way and an answer the other.
    await withBridge(book, (bridge) => {
      window.__heard = [];
      bridge.onBus('index', (m) => window.__heard.push(m));
    });
    await withBridge(library, (bridge) => {
      window.__heard = [];
      bridge.onBus('profiles', (m) => window.__heard.push(m));
      bridge.busPost('index', { note: 'from the library' });
    });
    await book.waitForFunction(() => window.__heard.length === 1);
    const got = await book.evaluate(() => window.__heard[0]);
    assert.equal(got.t, 'index');
    assert.equal(got.from, 'main');
    assert.equal(got.note, 'from the library');
    await withBridge(book, (bridge) => bridge.busPost('profiles'));
    await library.waitForFunction(() => window.__heard.length === 1);
    assert.equal(await library.evaluate(() => window.__heard[0].from), label);
    assert.equal(await book.evaluate(() => window.__heard.length), 1, 'a window does not hear itself');

    // A book that announces itself is found by openBookWindow instead of opening twice.
    await withBridge(book, (bridge) => bridge.announce('b-42', 'Dusk'));
    await library.waitForFunction(
      async (label) => (await import(new URL('bridge.js', location.href).href)).winRegistry.get(label)?.id === 'b-42',
      label,
    );
    const again = await withBridge(library, (bridge) => bridge.openBookWindow('b-42'));
    assert.equal(again, label, 'the open window is focused, not a second one made');

    // The window's own Close: its page runs its hooks, says "gone" on the bus
    // and answers ov_close_ready; the host lets the window go.
    await withBridge(book, (bridge) => {
      bridge.onBeforeClose(async (why) => {
        localStorage.setItem('closed-why', why);
      });
    });
    const closed = book.waitForEvent('close');
    // The page goes while it waits for the answer, so nothing comes back.
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
    assert.equal(await library.evaluate(() => localStorage.getItem('closed-why')), 'close');
    await library.waitForFunction(
      async (label) => !(await import(new URL('bridge.js', location.href).href)).winRegistry.has(label),
      label,
    );
    const left = await withBridge(library, (bridge) => bridge.deskCall('ov_window_labels'));
    assert.deepEqual(left, ['main']);
  });

  quitTest();
});
