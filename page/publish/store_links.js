// The store-link editor: one row per store platform of the book, where the
// author types or pastes an identifier or a store address. Each row reads
// its text through the engine (ov_parse_store_input) and shows a chip for
// the kind of entry, or the sentence that says what is wrong; a store
// address pasted into any row goes to the row of its own store.
//
//   openStoreLinkEditor({ doc, call, book, ids, title }) → Promise<ids map | null>

import { makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';

// The text a row starts with for an entry.
export function entryText(entry) {
  if (!entry || typeof entry !== 'object') return '';
  if (entry.custom) return entry.custom;
  return entry.id || '';
}

export async function openStoreLinkEditor({ doc = globalThis.document, call, book, ids = {}, title = '' } = {}) {
  addStylesheet(doc, 'publish.css');
  const result = structuredClone(ids || {});
  const rows = await call('ov_store_link_rows', { book, ids: result });
  const body = makeEl(doc, 'div', 'pub-store-links');
  const views = new Map();
  let problems = 0;

  const showEntry = (view, parsed) => {
    view.chip.textContent = parsed.chip || '';
    view.chip.hidden = !parsed.chip;
    view.error.textContent = parsed.error || '';
    view.input.setAttribute('aria-invalid', parsed.error ? 'true' : 'false');
  };

  const read = async (view) => {
    const text = view.input.value;
    const parsed = await call('ov_parse_store_input', { platform: view.platform, text });
    if (parsed.error) {
      view.bad = true;
    } else {
      view.bad = false;
      if (parsed.entry) result[view.platform] = parsed.entry;
      else delete result[view.platform];
    }
    showEntry(view, parsed);
    problems = [...views.values()].filter((v) => v.bad).length;
  };

  for (const row of rows) {
    const line = makeEl(doc, 'div', 'pub-store-row');
    const id = 'pub-store-' + row.platform;
    const label = makeEl(doc, 'label', 'pub-label', row.label);
    label.htmlFor = id;
    const input = makeEl(doc, 'input', 'ov-input');
    input.id = id;
    input.value = entryText(row.entry);
    input.placeholder = row.hint;
    input.dataset.platform = row.platform;
    const chip = makeEl(doc, 'span', 'pub-chip', row.chip);
    chip.hidden = !row.chip;
    const error = makeEl(doc, 'p', 'pub-error');
    error.setAttribute('role', 'alert');
    const view = { platform: row.platform, input, chip, error, bad: false };
    views.set(row.platform, view);
    input.addEventListener('change', () => read(view));
    input.addEventListener('paste', async (e) => {
      const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
      const found = text ? await call('ov_detect_store_url', { text }) : null;
      if (!found || found.platform === view.platform || !views.has(found.platform)) return;
      e.preventDefault();
      const target = views.get(found.platform);
      target.input.value = text.trim();
      await read(target);
      target.input.focus();
    });
    line.append(label, input, chip, error);
    body.append(line);
  }

  const dialog = openDialog({
    doc,
    title: title ? `Store Links for “${title}”` : 'Store Links',
    body,
    className: 'pub-store-dialog',
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      { label: 'Done', value: 'done', default: true, name: 'done' },
    ],
  });
  const answer = await dialog.answer;
  if (answer !== 'done') return null;
  for (const view of views.values()) await read(view);
  return problems ? null : result;
}
