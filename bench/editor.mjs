#!/usr/bin/env node
// The editor in chromium against `orvelle serve`, on the corpus novel
// imported by the engine: how long a 10,000-word chapter takes to open in the
// editor (the engine's two steps, parsing and the first paint), and how long
// each keystroke's handler takes on the novel's longest chapter (the change,
// the canonical markup written back, the undo step) and until its frame is
// painted. Budgets: opening under 150 ms, a keystroke's handler under 8 ms.
//
//   node bench/editor.mjs [--runs 5] [--keys 200] [--novel PATH.docx]
//
// A measurement, not a test: it prints the times and never fails on them.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { ORVELLE, SOURCE, openLibrary, skipReason, withBridge } from '../tests/browser/serve_env.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf('--' + name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(arg('runs', 5));
const KEYS = Number(arg('keys', 200));
const NOVEL = arg('novel', path.join(SOURCE, '../shared/corpus/pride-and-prejudice.docx'));

if (skipReason) {
  console.log(skipReason);
  process.exit(0);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => x.toFixed(2) + ' ms';

const words = (html) => html.replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean).length;

const env = await openLibrary();
try {
  const page = env.library;
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  // The novel as the engine imports it, read back through the book file
  // commands (the books folder is where the page may read).
  mkdirSync(env.server.books, { recursive: true });
  const file = path.join(env.server.books, 'novel.orvelle');
  execFileSync(ORVELLE, ['import', NOVEL, '-o', file]);
  const book = await withBridge(
    page,
    async (bridge, file) => (await bridge.deskCallBody('ov_open_book_file', await bridge.deskCall('ov_read', { path: file }), {})).book,
    file,
  );
  const chapters = book.elements.filter((e) => typeof e.html === 'string' && e.html.length);
  const longest = chapters.reduce((x, y) => (words(y.html) > words(x.html) ? y : x));
  // A 10,000-word chapter: the novel's chapters one after another.
  let tenK = '';
  for (const c of chapters) {
    if (words(tenK) >= 10000) break;
    tenK += c.html;
  }
  const result = await page.evaluate(
    async ({ tenK, longest, runs, keys }) => {
      const bridge = await import(new URL('bridge.js', location.href).href);
      const call = (name, args) => bridge.deskCall(name, args);
      const { mountEditor } = await import(new URL('book/editor.js', location.href).href);
      const { createTextHistory, createTicker } = await import(new URL('model/undo.js', location.href).href);
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const host = document.createElement('div');
      host.className = 'editor-surface';
      host.style.cssText = 'width: 38em; font: 16px/1.5 serif';
      document.body.replaceChildren(host);
      const editor = mountEditor(host, { call, history: createTextHistory(createTicker()), now: () => Date.now(), changed: () => {} });
      await editor.ready;

      const opens = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        await editor.open({ id: 'ten-' + i, html: tenK });
        await frame();
        opens.push(performance.now() - start);
      }

      await editor.open({ id: 'longest', html: longest });
      await frame();
      const view = editor.view;
      const { TextSelection } = editor.kit.state;
      view.focus();
      view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(Math.floor(view.state.doc.content.size / 2)))));
      const handler = [];
      const painted = [];
      for (let i = 0; i < keys; i++) {
        const ch = i % 6 === 5 ? ' ' : 'e';
        const start = performance.now();
        host.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: ch, bubbles: true }));
        view.dispatch(view.state.tr.insertText(ch));
        handler.push(performance.now() - start);
        await frame();
        painted.push(performance.now() - start);
      }
      return { opens, handler, painted, size: editor.element.html.length };
    },
    { tenK, longest: longest.html, runs: RUNS, keys: KEYS },
  );
  console.log(`open a ${words(tenK)}-word chapter: median ${ms(median(result.opens))} of ${RUNS} (budget 150 ms)`);
  console.log(
    `keystroke on the longest chapter (${words(longest.html)} words): handler median ${ms(median(result.handler))}, 95th ${ms(pct(result.handler, 0.95))}, max ${ms(Math.max(...result.handler))} (budget 8 ms); until painted median ${ms(median(result.painted))}`,
  );
} finally {
  await env.close();
}
