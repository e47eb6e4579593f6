#!/usr/bin/env node
// The library window with 500 books, in chromium against `orvelle serve`:
// how long until the first tiles are painted after the window is opened, and
// how long each keystroke in the search field takes until the narrowed list
// is on screen. Budgets: first paint under 1.5 s, a keystroke under 100 ms.
//
//   node bench/library_view.mjs [--books 500] [--runs 3]
//
// A measurement, not a test: it prints the times and never fails on them.
import { generatedBooks, seedLibrary } from '../tests/browser/library_seed.mjs';
import { openLibrary, skipReason } from '../tests/browser/serve_env.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf('--' + name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const BOOKS = arg('books', 500);
const RUNS = arg('runs', 3);
const TYPED = 'lantern hol';

if (skipReason) {
  console.log(skipReason);
  process.exit(0);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';

const env = await openLibrary();
try {
  const page = env.library;
  await page.waitForSelector('.tile.new-book');
  await seedLibrary(page, generatedBooks(BOOKS, [{ id: 'bfind', title: 'The Lantern at Hollow Reach', author: 'Ann Ash', profileId: 'pann0001' }]));

  const paints = [];
  for (let run = 0; run < RUNS; run++) {
    await page.goto(env.server.address, { waitUntil: 'commit' });
    // Time since the navigation began, read in the frame the tiles show in.
    const at = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const look = () => (document.querySelectorAll('.lib-main .tile[data-id]').length ? requestAnimationFrame(() => resolve(performance.now())) : requestAnimationFrame(look));
          look();
        }),
    );
    paints.push(at);
  }
  const shown = await page.$$eval('.lib-main .tile[data-id]', (t) => t.length);

  const keys = await page.evaluate(async (typed) => {
    const field = document.querySelector('.lib-search');
    field.focus();
    const times = [];
    for (let i = 1; i <= typed.length; i++) {
      const start = performance.now();
      field.value = typed.slice(0, i);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      // The keystroke is done once the frame that shows its list is painted.
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      times.push(performance.now() - start);
    }
    for (let i = typed.length - 1; i >= 0; i--) {
      const start = performance.now();
      field.value = typed.slice(0, i);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      times.push(performance.now() - start);
    }
    return times;
  }, TYPED);

  console.log(`library of ${BOOKS} books (${shown} tiles drawn)`);
  console.log(`first paint: median ${ms(median(paints))}, runs ${paints.map(ms).join(', ')} (budget 1500 ms)`);
  console.log(`search keystroke: median ${ms(median(keys))}, max ${ms(Math.max(...keys))} over ${keys.length} keystrokes (budget 100 ms)`);
} finally {
  await env.close();
}
