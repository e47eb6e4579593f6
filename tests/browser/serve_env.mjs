// Starts `orvelle serve` on a temporary home and Debian's chromium through
// playwright-core, for the browser tests. Without chromium (or without
// playwright-core) the tests skip with a message instead of failing.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE = path.resolve(here, '../..');
export const ORVELLE = process.env.ORVELLE_BIN || path.join(SOURCE, 'build/bin/orvelle');
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

let playwright = null;
try {
  playwright = await import('playwright-core');
} catch {}

// Why the browser tests cannot run here, or null when they can.
export const skipReason = !existsSync(CHROMIUM)
  ? `chromium is not installed at ${CHROMIUM} (scripts/deps installs it); browser tests skipped`
  : !playwright
    ? 'playwright-core is not installed (npm ci); browser tests skipped'
    : null;

// A server on a fresh home: { address, base, port, token, home, books, stop() }.
// `home` reuses a home folder a stopped server kept.
export async function startServer({ home = mkdtempSync(path.join(tmpdir(), 'orvelle-browser-')) } = {}) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  const child = spawn(ORVELLE, ['serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const address = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('orvelle serve printed no address: ' + out + stderr)), 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const found = /http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/index\.html/.exec(out);
      if (found) {
        clearTimeout(timer);
        resolve(found[0]);
      }
    });
    child.on('exit', (code) => reject(new Error(`orvelle serve ended (${code}): ${stderr}`)));
  });
  const url = new URL(address);
  const token = url.pathname.split('/')[1];
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    address,
    base: `${url.origin}/${token}/`,
    port: Number(url.port),
    token,
    home,
    books: path.join(home, 'Documents', 'Orvelle Books'),
    child,
    exited,
    // Ctrl+C: the server asks open pages to save, then ends.
    // `keep` leaves the home folder for a later server.
    async stop({ keep = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGINT');
      const result = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 12000))]);
      if (!result) child.kill('SIGKILL');
      if (!keep) rmSync(home, { recursive: true, force: true });
      return result;
    },
  };
}

export async function launchBrowser() {
  return playwright.chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
}

// Runs fn inside the page with the bridge module the page itself loaded.
export function withBridge(page, fn, arg) {
  return page.evaluate(
    async ({ source, arg }) => {
      const bridge = await import(new URL('bridge.js', location.href).href);
      // eslint-disable-next-line no-new-func
      return new Function('bridge', 'arg', `return (${source})(bridge, arg);`)(bridge, arg);
    },
    { source: fn.toString(), arg },
  );
}

// A server, a browser and the library window open in it, for a test suite's
// `before`; `close()` is its `after`.
export async function openLibrary() {
  const server = await startServer();
  const browser = await launchBrowser();
  const library = await (await browser.newContext()).newPage();
  await library.goto(server.address);
  return {
    server,
    browser,
    library,
    async close() {
      await browser.close();
      await server.stop();
    },
  };
}

// The sample book as a book file named `name` in the server's books folder.
export function sampleBookFile(server, name) {
  mkdirSync(server.books, { recursive: true });
  const file = path.join(server.books, name + '.orvelle');
  execFileSync(ORVELLE, ['sample', '-o', file]);
  return file;
}

// A book file opened from the library in a window of its own, once that
// window has started (`viewport` sizes it first when given).
export async function openBookFile(library, file, { viewport = null } = {}) {
  const popup = library.waitForEvent('popup');
  await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
  const book = await popup;
  if (viewport) await book.setViewportSize(viewport);
  await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
  return book;
}
