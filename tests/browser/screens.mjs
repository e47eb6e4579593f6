// The visual tour and the accessibility check every window and dialog goes
// through in the browser tests: `shoot` saves the page as it stands, in the
// light and the dark theme, to build/screens/NAME-light.png and
// NAME-dark.png; `axeProblems` runs axe-core in the page and answers the
// serious and critical violations, each as one readable line.
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { SOURCE } from './serve_env.mjs';

export const SCREENS = path.join(SOURCE, 'build/screens');
const require = createRequire(import.meta.url);

async function setTheme(page, theme) {
  await page.evaluate((theme) => {
    document.documentElement.dataset.theme = theme;
  }, theme);
  // Let transitions and web fonts settle before the picture is taken.
  await page.evaluate(() => document.fonts && document.fonts.ready);
  await page.waitForTimeout(120);
}

// Saves both themes and puts the page back in the theme it had.
export async function shoot(page, name, { fullPage = false } = {}) {
  mkdirSync(SCREENS, { recursive: true });
  const before = await page.evaluate(() => document.documentElement.dataset.theme || '');
  for (const theme of ['light', 'dark']) {
    await setTheme(page, theme);
    await page.screenshot({ path: path.join(SCREENS, `${name}-${theme}.png`), fullPage });
  }
  await setTheme(page, before || 'light');
  if (!before) await page.evaluate(() => delete document.documentElement.dataset.theme);
}

let axeSource = null;
// Serious and critical axe-core violations in the page (or under `selector`),
// in both themes, since contrast differs between them.
export async function axeProblems(page, { selector = null, themes = ['light', 'dark'] } = {}) {
  if (!axeSource) axeSource = (await import('node:fs')).readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const hasAxe = await page.evaluate(() => typeof window.axe === 'object');
  if (!hasAxe) await page.addScriptTag({ content: axeSource });
  const before = await page.evaluate(() => document.documentElement.dataset.theme || '');
  const problems = [];
  for (const theme of themes) {
    await setTheme(page, theme);
    const found = await page.evaluate(async (selector) => {
      const result = await window.axe.run(selector ? document.querySelector(selector) : document, {
        resultTypes: ['violations'],
      });
      return result.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', ')})`);
    }, selector);
    for (const line of found) problems.push(`${theme}: ${line}`);
  }
  await setTheme(page, before || 'light');
  if (!before) await page.evaluate(() => delete document.documentElement.dataset.theme);
  return problems;
}
