// Publish › Release Plan…: the library's pre-orders and recent releases week
// by week against the number of new titles KDP takes in a week, and the weeks
// that still have room. The plan itself is the engine's (ov_release_plan).
//
//   openReleasePlan({ doc, call, storage }) → Promise<void>

import { makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { localDay } from './sheet.js';

export const WEEK_LIMIT_KEY = 'orvelle-week-limit';

export async function openReleasePlan({ doc = globalThis.document, call, storage }) {
  addStylesheet(doc, 'publish.css');
  const entries = (await call('ov_store_index', {})) || [];
  const body = makeEl(doc, 'div', 'pub-plan');
  const limitRow = makeEl(doc, 'div', 'pub-field');
  const limit = makeEl(doc, 'input', 'ov-input pub-plan-limit');
  limit.type = 'number';
  limit.min = '1';
  limit.max = '20';
  limit.id = 'pub-plan-limit';
  const label = makeEl(doc, 'label', 'pub-label', 'New titles KDP takes per week, of each kind (ebook, print)');
  label.htmlFor = limit.id;
  limitRow.append(label, limit);
  const plan = makeEl(doc, 'div', 'pub-plan-weeks');
  body.append(limitRow, plan);

  async function draw() {
    let stored = '';
    try {
      stored = storage.getItem(WEEK_LIMIT_KEY) || '';
    } catch {}
    const out = await call('ov_release_plan', { entries, today: localDay(), limit: stored });
    limit.value = String(out.limit);
    plan.replaceChildren();
    if (!out.weeks.length && !out.undated.length)
      plan.append(makeEl(doc, 'p', 'pub-hint', 'No pre-orders or recent releases in the Library yet.'));
    for (const week of out.weeks) {
      const box = makeEl(doc, 'section', 'pub-plan-week' + (week.over ? ' over' : ''));
      const head = makeEl(doc, 'h3', 'pub-section-title', week.label);
      const counts = makeEl(doc, 'span', 'pub-plan-counts', ' ' + week.ebooks + ' ebook' + (week.ebooks === 1 ? '' : 's') + ', ' + week.prints + ' print' + (week.prints === 1 ? '' : 's'));
      head.append(counts);
      box.append(head);
      if (week.warning) {
        const warn = makeEl(doc, 'p', 'pub-warning', week.warning);
        warn.setAttribute('role', 'note');
        box.append(warn);
      }
      const list = makeEl(doc, 'ul', 'pub-plan-books');
      for (const b of week.books) {
        const parts = [b.title || 'Untitled', b.kind];
        if (b.language) parts.push(b.language);
        if (b.author) parts.push(b.author);
        parts.push(b.out, b.state);
        list.append(makeEl(doc, 'li', '', parts.join(' · ')));
      }
      box.append(list);
      plan.append(box);
    }
    if (out.undated.length) {
      const box = makeEl(doc, 'section', 'pub-plan-week');
      box.append(makeEl(doc, 'h3', 'pub-section-title', 'Pre-order, no date yet'));
      const list = makeEl(doc, 'ul', 'pub-plan-books');
      for (const b of out.undated) list.append(makeEl(doc, 'li', '', (b.title || 'Untitled') + ' · ' + b.kind));
      box.append(list);
      plan.append(box);
    }
    const free = makeEl(doc, 'section', 'pub-plan-free');
    free.append(makeEl(doc, 'h3', 'pub-section-title', 'Weeks with free slots'));
    const list = makeEl(doc, 'ul', 'pub-plan-books');
    for (const line of out.free) list.append(makeEl(doc, 'li', '', line));
    free.append(list);
    plan.append(free);
  }

  limit.addEventListener('change', () => {
    try {
      storage.setItem(WEEK_LIMIT_KEY, limit.value.trim());
    } catch {}
    draw();
  });
  await draw();
  const dialog = openDialog({
    doc,
    title: 'Release Plan',
    body,
    className: 'pub-plan-dialog',
    buttons: [{ label: 'Done', value: null, cancel: true, default: true }],
  });
  await dialog.answer;
}
