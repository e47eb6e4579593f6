// The application's settings box ("Orvelle Settings"): what applies to all
// books on this computer. Each control only sets a preference another part of
// the page owns and reads; a control whose feature is not in this build yet
// stays out of the box (WAITING names them), so nothing here does nothing.
//
// openAppSettings(env): env = { doc, call, storage, say(text),
//   bookOpen (true in a book window), openBookSettings?() }

import { openDialog } from '../workspace/dialog.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { DESIGNS, readStored as read, themeActions, writeStored as write } from '../workspace/theme.js';
import { BARS_KEY, barsOn } from '../book/chapter_list.js';
import { mountMyWords } from '../aids/my_words.js'; // spelling

export const SPELL_KEY = 'vamel-spell';
export const TYPEWRITER_KEY = 'vamel-typewriter';
export const CELEBRATE_KEY = 'vamel-celebrate';
export const WEEK_LIMIT_KEY = 'orvelle-week-limit';
export const CELEBRATIONS = [
  ['fireworks', 'Fireworks'],
  ['message', 'Just a message'],
  ['off', 'Off'],
];

// The controls whose feature reads them elsewhere and is still to come in
// this build; each appears once its feature sets `ready` here.
export const WAITING = {
  spelling: { ready: true, feature: 'spelling' },
  typewriter: { ready: false, feature: 'typewriter scrolling' },
  celebrations: { ready: true, feature: 'writing goals' },
  weekLimit: { ready: false, feature: 'the release plan' },
};

// New titles KDP takes per week: 1 to 20; larger values are 20, negative
// ones 1, and 0 or anything that is not a number 2.
export function weekLimit(value) {
  const n = Math.round(Number(String(value ?? '').trim()));
  if (!Number.isFinite(n) || n === 0 || String(value ?? '').trim() === '') return 2;
  if (n < 0) return 1;
  return Math.min(20, n);
}


export async function openAppSettings(env) {
  const { doc, storage } = env;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  addStylesheet(doc, 'library.css');
  const body = el('div', 'app-settings');
  const hint = el('p', 'settings-hint', 'These apply to all your books.');
  if (env.bookOpen && env.openBookSettings) {
    hint.append(' ');
    hint.append(makeButton(doc, 'Book Settings', 'link-button', () => {
      dialog.close(null);
      env.openBookSettings();
    }));
  }
  body.append(hint);

  const section = (title) => {
    const s = el('section', 'settings-section');
    s.append(el('h3', 'settings-head', title));
    body.append(s);
    return s;
  };
  const tick = (parent, label, on, change, note) => {
    const row = el('label', 'settings-tick');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = on;
    box.addEventListener('change', () => change(box.checked));
    const words = el('span', 'settings-words');
    words.append(el('span', '', label));
    if (note) words.append(el('small', '', note));
    row.append(box, words);
    parent.append(row);
    return box;
  };
  const choose = (parent, label, choices, value, change) => {
    const row = el('label', 'settings-row');
    const s = makeSelect(doc, choices, value, change);
    row.append(el('span', 'settings-label', label), s);
    parent.append(row);
    return s;
  };

  // Look
  const look = section('Look');
  const theme = themeActions();
  if (theme) {
    const state = theme.state();
    choose(look, 'Design', DESIGNS.map((d) => [d.name, d.label]), state.design, (v) => theme.setDesign(v));
    const colours = choose(look, 'Colours', [
      ['light', 'Light'],
      ['dark', 'Dark'],
    ], state.theme, (v) => theme.setColours(v));
    const match = tick(look, 'Match my computer (light or dark)', state.colours === 'system', (on) => {
      theme.setColours(on ? 'system' : theme.state().theme);
      colours.disabled = on;
      colours.value = theme.state().theme;
    });
    colours.disabled = match.checked;
  }

  // Writing
  const writing = section('Writing');
  if (WAITING.spelling.ready)
    tick(writing, 'Check spelling while typing', read(storage, SPELL_KEY) !== '0', (on) => write(storage, SPELL_KEY, on ? '1' : '0'));
  if (WAITING.spelling.ready) mountMyWords(writing, { doc, call: env.call });
  if (WAITING.typewriter.ready)
    tick(writing, 'Typewriter scrolling', read(storage, TYPEWRITER_KEY) === '1', (on) => write(storage, TYPEWRITER_KEY, on ? '1' : '0'), 'Keep the line you’re typing in the middle of the screen');
  tick(writing, 'Show chapter lengths', barsOn(storage), (on) => write(storage, BARS_KEY, on ? '1' : '0'), 'A small bar beside each chapter in the list');
  if (WAITING.celebrations.ready) {
    const now = read(storage, CELEBRATE_KEY);
    choose(writing, 'Celebrations', CELEBRATIONS, CELEBRATIONS.some(([k]) => k === now) ? now : 'fireworks', (v) => write(storage, CELEBRATE_KEY, v));
  }
  // The books folder (the host keeps the choice).
  const folderRow = el('div', 'settings-row settings-folder');
  const folderPath = el('code', 'settings-path', '…');
  const folderButtons = el('span', 'settings-buttons');
  folderRow.append(el('span', 'settings-label', 'Books folder'), folderPath, folderButtons);
  writing.append(folderRow);
  async function showFolder() {
    try {
      const rec = await env.call('ov_books_folder', {});
      folderPath.textContent = rec.path;
      folderButtons.replaceChildren(makeButton(doc, 'Change…', 'folder-change', () => chooseFolder(false)));
      if (rec.chosen) folderButtons.append(makeButton(doc, 'Use the Default', 'folder-reset', () => chooseFolder(true)));
    } catch (error) {
      folderPath.textContent = error.message;
    }
  }
  async function chooseFolder(reset) {
    try {
      await env.call('ov_choose_books_folder', { reset });
    } catch (error) {
      env.say(error.message);
    }
    await showFolder();
  }
  showFolder();

  // Publishing
  if (WAITING.weekLimit.ready) {
    const publishing = section('Publishing');
    const row = el('label', 'settings-row');
    const input = el('input');
    input.type = 'number';
    input.min = '1';
    input.max = '20';
    input.value = String(weekLimit(read(storage, WEEK_LIMIT_KEY) ?? 2));
    input.addEventListener('change', () => {
      const n = weekLimit(input.value);
      input.value = String(n);
      write(storage, WEEK_LIMIT_KEY, String(n));
    });
    row.append(el('span', 'settings-label', 'New titles KDP takes per week, for each format'), input);
    publishing.append(row, el('p', 'settings-note', 'Used by the Release Plan to warn when a week is too full.'));
  }

  const dialog = openDialog({ doc, title: 'Orvelle Settings', body, className: 'app-settings-dialog', buttons: [{ label: 'Done', value: null, default: true, cancel: true }] });
  return dialog;
}
