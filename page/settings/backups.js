// Manage Backups: every backup folder the host finds (beside the books folder
// and beside each book file), its timestamped copies, opening one as a book of
// its own, and moving copies or whole folders to the Trash. The host keeps the
// rules (which paths are backups, the Trash); this box only lists and asks.
//
// openBackups(env): env = { doc, call, storage, say(text),
//   books() (paths of the books that have files, or a promise of them),
//   openFile(path), now?() }
// maybeWarnBackups(env): the once-a-day warning when backups grow large.

import { openDialog, confirmDialog } from '../workspace/dialog.js';
import { makeButton, makeEl } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { whenText } from '../book/history.js';

export const BACKUP_LIMIT_KEY = 'orvelle-backup-limit';
export const BACKUP_WARN_KEY = 'orvelle-backup-warned';
export const BACKUP_WARN_AT = 1000000000;
export const LIMITS = [
  ['10', '10 MB'],
  ['50', '50 MB'],
  ['200', '200 MB'],
  ['0', 'any size'],
];
const FILES = 'Files';
const TRASH = 'Trash';

export function plural(n, one, many = one + 's', locale) {
  return `${new Intl.NumberFormat(locale).format(n)} ${n === 1 ? one : many}`;
}

// Sizes in decimal units: "1.2 GB", "3.4 MB", "12 KB" (at least 1 KB).
export function sizeText(bytes) {
  if (bytes >= 1e9) return (bytes / 1e9).toFixed(1) + ' GB';
  if (bytes >= 1e6) return (bytes / 1e6).toFixed(1) + ' MB';
  return Math.max(1, Math.round(bytes / 1000)) + ' KB';
}

// The stored limit as the choice shows it: absent is 50, anything that is
// not a number is no limit.
export function readLimit(storage) {
  let raw = null;
  try {
    raw = storage.getItem(BACKUP_LIMIT_KEY);
  } catch {}
  if (raw === null) return '50';
  const n = Number(raw);
  return Number.isFinite(n) && raw.trim() !== '' ? String(n) : '0';
}

export function limitText(value) {
  return value === '0'
    ? 'Backups are kept without a size limit'
    : `Each book keeps up to ${value} MB of backups (the 5 newest and named copies always stay)`;
}

export function hintText(folders) {
  const copies = folders.reduce((n, f) => n + f.copies.length, 0);
  if (!copies) return 'No backups yet. Orvelle makes a copy each time you save or close a book.';
  const total = folders.reduce((n, f) => n + (f.size || 0), 0);
  return `${plural(copies, 'backup copy', 'backup copies')} of ${plural(folders.length, 'book')}, ${sizeText(total)} in all. Orvelle makes a copy each time you save or close a book, and one every 15 minutes while you write. Removed copies go to the ${TRASH}.`;
}

// How many copies the remove button counts: a ticked folder as all its
// copies, a ticked copy once (not again inside a ticked folder).
export function tickedCount(folders, ticked) {
  let k = 0;
  for (const f of folders) {
    if (ticked.has(f.folder)) k += f.copies.length;
    else k += f.copies.filter((c) => ticked.has(c.path)).length;
  }
  return k;
}

// The label of a named copy: the part of its name after the last " ★ ".
export const namedLabel = (copy) => copy.name.slice(copy.name.lastIndexOf(' ★ ') + 3);

export async function openBackups(env) {
  const { doc, call } = env;
  const now = env.now || (() => Date.now());
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  addStylesheet(doc, 'library.css');
  const body = el('div', 'backups');
  body.id = 'backupsOverlay';
  const hint = el('p', 'backups-hint', 'Looking for backups…');
  const list = el('div', 'backups-list');
  const status = el('p', 'backups-status');
  status.setAttribute('role', 'status');
  const foot = el('div', 'backups-foot');
  const limitLabel = el('label', 'ov-field backups-limit');
  const limit = el('select');
  for (const [v, text] of LIMITS) {
    const o = el('option', '', text);
    o.value = v;
    limit.append(o);
  }
  limit.value = readLimit(env.storage);
  const limitWords = el('span', 'backups-limit-text', limitText(limit.value));
  limitLabel.append(el('span', '', 'Keep per book'), limit);
  limit.addEventListener('change', () => {
    try {
      env.storage.setItem(BACKUP_LIMIT_KEY, limit.value);
    } catch {}
    limitWords.textContent = limitText(limit.value);
  });
  const remove = makeButton(doc, 'Move to Trash', 'backups-remove danger', () => removeTicked());
  foot.append(limitLabel, limitWords, el('span', 'tool-spacer'), remove);
  body.append(hint, list, foot, status);
  const dialog = openDialog({ doc, title: 'Manage Backups', body, className: 'backups-dialog', buttons: [{ label: 'Done', value: null, default: true, cancel: true }] });

  let folders = [];
  const ticked = new Set();
  const expanded = new Set();
  const when = (seconds) => whenText(seconds * 1000, now(), undefined);

  function updateRemove() {
    const k = tickedCount(folders, ticked);
    remove.textContent = k ? `Move ${plural(k, 'Copy', 'Copies')} to Trash` : 'Move to Trash';
    remove.disabled = !k;
  }
  function check(label, on, change) {
    const box = el('input');
    box.type = 'checkbox';
    box.checked = on;
    box.setAttribute('aria-label', label);
    box.addEventListener('change', () => change(box.checked));
    return box;
  }
  function draw() {
    hint.textContent = hintText(folders);
    list.replaceChildren();
    for (const f of folders) {
      const entry = el('div', 'backup-folder');
      const head = el('div', 'backup-folder-head');
      const name = f.folder.split('/').pop();
      head.append(
        check('All copies of ' + name, ticked.has(f.folder), (on) => {
          if (on) ticked.add(f.folder);
          else ticked.delete(f.folder);
          for (const c of f.copies) if (on) ticked.add(c.path);
          else ticked.delete(c.path);
          draw();
        }),
      );
      // The folder's line opens and closes its list of copies.
      const words = el('button', 'backup-folder-words');
      words.type = 'button';
      words.setAttribute('aria-expanded', expanded.has(f.folder) ? 'true' : 'false');
      words.append(el('b', '', name));
      if (!f.book_found) words.append(el('span', 'tag', 'Book not found'));
      const times = f.copies.length ? ` · ${when(f.copies[f.copies.length - 1].time)} to ${when(f.copies[0].time)}` : '';
      words.append(el('small', 'backup-folder-meta', `${plural(f.copies.length, 'copy', 'copies')} · ${sizeText(f.size || 0)}${times}`));
      words.addEventListener('click', () => {
        if (expanded.has(f.folder)) expanded.delete(f.folder);
        else expanded.add(f.folder);
        draw();
      });
      head.append(
        words,
        makeButton(doc, 'Show in ' + FILES, 'backup-reveal', () => {
          call('ov_reveal', { path: f.copies.length ? f.copies[0].path : f.folder }).catch((error) => (status.textContent = error.message));
        }),
      );
      entry.append(head);
      const copies = el('ul', 'backup-copies');
      copies.hidden = !expanded.has(f.folder);
      for (const c of f.copies) {
        const li = el('li', 'backup-copy');
        const label = c.named ? '★ ' + namedLabel(c) : when(c.time);
        li.append(
          check(label, ticked.has(c.path) || ticked.has(f.folder), (on) => {
            if (on) ticked.add(c.path);
            else {
              ticked.delete(c.path);
              ticked.delete(f.folder);
            }
            draw();
          }),
        );
        const w = el('span', 'backup-copy-words');
        w.append(el('span', '', label), el('small', '', (c.named ? when(c.time) + ' · ' : '') + sizeText(c.size || 0)));
        const open = makeButton(doc, 'Open', 'backup-open', () => {
          dialog.close(null);
          env.openFile(c.path);
        });
        open.title = 'Open this copy to look at it or bring it back';
        li.append(w, open);
        copies.append(li);
      }
      entry.append(copies);
      list.append(entry);
    }
    updateRemove();
  }

  async function fill() {
    try {
      const answer = await call('ov_backups', { books: await env.books() });
      folders = Array.isArray(answer) ? answer : [];
    } catch {
      folders = [];
    }
    const known = new Set(folders.flatMap((f) => [f.folder, ...f.copies.map((c) => c.path)]));
    for (const p of [...ticked]) if (!known.has(p)) ticked.delete(p);
    draw();
  }

  async function removeTicked() {
    const k = tickedCount(folders, ticked);
    if (!k) return;
    if (!(await confirmDialog({ doc, title: `Move ${plural(k, 'backup copy', 'backup copies')} to the ${TRASH}?`, text: 'Your books themselves are not touched.', okLabel: 'Move to Trash', danger: true })))
      return;
    const named = folders.some((f) => f.copies.some((c) => c.named && (ticked.has(f.folder) || ticked.has(c.path))));
    if (named && !(await confirmDialog({ doc, title: 'Some of these are versions you named or starred, which Orvelle keeps for good. Remove them too?', okLabel: 'Remove Them Too', danger: true })))
      return;
    const paths = [];
    for (const f of folders) {
      if (ticked.has(f.folder)) paths.push(f.folder);
      else for (const c of f.copies) if (ticked.has(c.path)) paths.push(c.path);
    }
    try {
      await call('ov_trash', { paths });
      status.textContent = `Moved ${plural(k, 'copy', 'copies')} to the ${TRASH}`;
      ticked.clear();
    } catch (error) {
      status.textContent = error.message;
    }
    await fill();
  }

  await fill();
  return dialog;
}

// At most once a day: when all backups together take BACKUP_WARN_AT bytes or
// more, a passing message says so and offers the box.
export async function maybeWarnBackups(env) {
  const today = new Date(env.now ? env.now() : Date.now()).toDateString();
  try {
    if (env.storage.getItem(BACKUP_WARN_KEY) === today) return false;
  } catch {}
  let folders = [];
  try {
    folders = (await env.call('ov_backups', { books: await env.books() })) || [];
  } catch {
    return false;
  }
  const total = folders.reduce((n, f) => n + (f.size || 0), 0);
  if (total < BACKUP_WARN_AT) return false;
  try {
    env.storage.setItem(BACKUP_WARN_KEY, today);
  } catch {}
  env.say(`Backups of your books now take ${sizeText(total)}.`, { label: 'Manage Backups', run: () => openBackups(env) });
  return true;
}
