// The notes over the library's books: release reminders for books on
// pre-order, and the offer to sort books whose titles name a series into
// that series. The engine decides what to say (ov_release_reminders,
// ov_series_suggestions); hiding a note keeps its key in
// "orvelle-reminders-seen", so a reminder comes back when its date changes.
//
//   mountLibraryNotes(env) → { el, refresh() }
//   env = { doc, call, storage, entries() (the live index), locale,
//           setStatus(id, status), markPublished(id), releasePlan(),
//           change(id, fields) → Promise<boolean>, reload(), say }

import { makeButton, makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { icon } from '../workspace/icons.js';

export const SEEN_KEY = 'orvelle-reminders-seen';

export function readSeen(storage) {
  try {
    const seen = JSON.parse(storage.getItem(SEEN_KEY) || '{}');
    return seen && typeof seen === 'object' && !Array.isArray(seen) ? seen : {};
  } catch {
    return {};
  }
}

function hide(storage, key) {
  const seen = readSeen(storage);
  seen[key] = true;
  try {
    storage.setItem(SEEN_KEY, JSON.stringify(seen));
  } catch {}
}

// Today in the author's time zone, as the engine reads days.
export function today(now = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

// "3 books look like they are part of a series (Tides, Ash…) but are not in one yet."
export function suggestionText(suggestions) {
  const names = [...new Set(suggestions.map((s) => s.seriesName))];
  const shown = names.slice(0, 3).join(', ') + (names.length > 3 ? '…' : '');
  const n = suggestions.length;
  return n === 1
    ? `1 book looks like it is part of a series (${shown}) but is not in one yet.`
    : `${n} books look like they are part of a series (${shown}) but are not in one yet.`;
}

export function mountLibraryNotes(env) {
  const { doc } = env;
  const box = makeEl(doc, 'div', 'lib-notes');
  box.setAttribute('role', 'region');
  box.setAttribute('aria-label', 'Reminders');
  box.hidden = true;
  let drawing = null;

  function note(text, buttons, key) {
    const row = makeEl(doc, 'div', 'lib-note');
    row.append(makeEl(doc, 'p', 'lib-note-text', text));
    const actions = makeEl(doc, 'div', 'lib-note-buttons');
    for (const [label, run] of buttons) actions.append(makeButton(doc, label, 'ov-button', run));
    const close = makeButton(doc, '', 'tool-button lib-note-hide', () => {
      hide(env.storage, key);
      refresh();
    });
    close.setAttribute('aria-label', 'Hide this note');
    close.title = 'Hide this note';
    close.append(icon(doc, 'x'));
    actions.append(close);
    row.append(actions);
    return row;
  }

  async function draw() {
    const entries = env.entries();
    const seen = readSeen(env.storage);
    const rows = [];
    let reminders = [];
    let series = { suggestions: [], key: '' };
    try {
      reminders = (await env.call('ov_release_reminders', { entries, today: today(), seen })) || [];
      series = (await env.call('ov_series_suggestions', { entries })) || series;
    } catch {
      // The notes wait for the next draw; the books show as they are.
    }
    for (const r of reminders) {
      const buttons = [];
      if (r.kind === 'nodate') buttons.push(['Set Date…', () => env.setStatus(r.id, 'preorder')]);
      else if (r.kind === 'past' || r.kind === 'soon') buttons.push(['Mark Published', () => env.markPublished(r.id)]);
      buttons.push(['Release Plan', () => env.releasePlan()]);
      rows.push(note(r.text, buttons, r.key));
    }
    if (series.suggestions.length && !seen[series.key])
      rows.push(note(suggestionText(series.suggestions), [['Sort Into Series…', () => sortIntoSeries(series.suggestions)]], series.key));
    box.replaceChildren(...rows);
    box.hidden = !rows.length;
  }

  function refresh() {
    drawing = (drawing || Promise.resolve()).then(draw, draw);
    return drawing;
  }

  async function sortIntoSeries(suggestions) {
    const body = makeEl(doc, 'div', 'lib-sort');
    const list = makeEl(doc, 'ul', 'lib-sort-list');
    const ticks = [];
    for (const s of suggestions) {
      const li = makeEl(doc, 'li');
      const label = makeEl(doc, 'label', 'lib-sort-row');
      const box = makeEl(doc, 'input');
      box.type = 'checkbox';
      box.checked = true;
      ticks.push({ box, s });
      label.append(box, makeEl(doc, 'span', 'lib-sort-title', s.title || 'Untitled'), makeEl(doc, 'span', 'lib-sort-series', `${s.seriesName} ${s.seriesNumber}`));
      if (s.newTitle) label.append(makeEl(doc, 'span', 'lib-sort-new', `“${s.newTitle}”`));
      li.append(label);
      list.append(li);
    }
    body.append(list);
    const dialog = openDialog({
      doc,
      title: 'Sort Into Series',
      text: 'Orvelle read the series and the book’s number from each title. Untick any it got wrong.',
      body,
      className: 'lib-sort-dialog',
      buttons: [
        { label: 'Cancel', value: null, cancel: true },
        { label: 'Sort Into Series', value: 'sort', default: true },
      ],
    });
    if ((await dialog.answer) !== 'sort') return;
    const chosen = ticks.filter((t) => t.box.checked).map((t) => t.s);
    let done = 0;
    for (const s of chosen) {
      const fields = { seriesName: s.seriesName, seriesNumber: String(s.seriesNumber) };
      if (s.newTitle) fields.title = s.newTitle;
      if (await env.change(s.id, fields)) done++;
    }
    await env.reload();
    const count = new Set(chosen.map((s) => s.seriesName.trim().toLowerCase())).size;
    env.say(`Sorted ${done} ${done === 1 ? 'book' : 'books'} into ${count} ${count === 1 ? 'series' : 'series'}`);
  }

  return { el: box, refresh };
}
