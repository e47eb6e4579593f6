// The version history of the open book (File › Revert to Saved / Version
// History…): every kept version newest first, starred and named ones apart,
// what each differs in from the book now, and naming, starring, downloading
// and restoring. The store keeps the versions; this module only shows them.

import { confirmQuestion, promptDialog } from '../workspace/dialog.js';

export const EMPTY_ALL = 'No versions yet. Orvelle saves one when you open a book and every 5 minutes while you write.';
export const EMPTY_KEPT =
  'No starred or named versions yet. Star a version, or save one with a name (like “Sent to editor”), and it’s kept for good.';
export const UNAVAILABLE = 'Version history isn’t available on this computer.';
export const NAME_QUESTION =
  'Name this version, so you can find it again (for example “Sent to editor” or “Before the big rewrite”):';
const DIFF_ROWS = 12;

const two = (n) => String(n).padStart(2, '0');
const hm = (d) => `${two(d.getHours())}:${two(d.getMinutes())}`;

// How a version's time reads: relative while recent, else the day.
export function whenText(at, now, locale) {
  const d = new Date(at);
  const n = new Date(now);
  const ago = now - at;
  if (ago < 60000) return 'Just now';
  if (ago < 3600000) return `${Math.floor(ago / 60000)} min ago (${hm(d)})`;
  const dayStart = (x) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const days = Math.round((dayStart(n) - dayStart(d)) / 86400000);
  if (days === 0) return 'Today ' + hm(d);
  if (days === 1) return 'Yesterday ' + hm(d);
  const weekday = new Intl.DateTimeFormat(locale, { weekday: 'short' }).format(d);
  const month = new Intl.DateTimeFormat(locale, { month: 'short' }).format(d);
  return `${weekday} ${d.getDate()} ${month} ${hm(d)}`;
}

export function countWith(n, noun, locale) {
  return `${new Intl.NumberFormat(locale).format(n)} ${noun}${n === 1 ? '' : 's'}`;
}

// "1,200 words (300 fewer than now)".
export function wordsText(words, nowWords, locale) {
  const base = countWith(words, 'word', locale);
  if (words === nowWords) return base + ' (same as now)';
  const diff = Math.abs(words - nowWords);
  return `${base} (${countWith(diff, 'word', locale)} ${words > nowWords ? 'more' : 'fewer'} than now)`;
}

const quoted = (t) => `“${t || 'Untitled'}”`;

// How a version differs from the book now, comparing elements by id.
export function differsText(old, now) {
  const before = new Map((old.elements || []).map((e) => [e.id, e]));
  const after = new Map((now.elements || []).map((e) => [e.id, e]));
  const titles = [];
  const texts = [];
  for (const [id, e] of before) {
    const cur = after.get(id);
    if (!cur) continue;
    if ((e.title || '') !== (cur.title || '')) titles.push(`${quoted(e.title)} (now ${quoted(cur.title)})`);
    if ((e.html || '') !== (cur.html || '')) texts.push(quoted(cur.title || e.title));
  }
  const removed = [...before.keys()].filter((id) => !after.has(id)).length;
  const added = [...after.keys()].filter((id) => !before.has(id)).length;
  const parts = [];
  if (titles.length) parts.push('titles ' + titles.slice(0, 2).join(', ') + (titles.length > 2 ? '…' : ''));
  if (texts.length)
    parts.push('the text of ' + texts.slice(0, 3).join(', ') + (texts.length > 3 ? ` and ${texts.length - 3} more` : ''));
  if (removed) parts.push(`it has ${countWith(removed, 'page')} you have removed since (like a chapter)`);
  if (added) parts.push(`it doesn’t have the ${countWith(added, 'page')} you have added since`);
  return parts.length ? 'Differs from now: ' + parts.join('; ') : 'The same as the book now.';
}

export function restoreQuestion(time) {
  return (
    `Restore the text from ${time}? Your Codex, goals and the notes on your cards (synopsis, status, label, point of view) ` +
    'stay as they are now. Your book as it is now is kept in the history first, so you can switch back.'
  );
}

export function tabs(versions) {
  const kept = versions.filter((v) => v.starred || v.name);
  return [
    { key: 'all', label: `All (${versions.length})`, list: versions },
    { key: 'kept', label: `Starred & Named (${kept.length})`, list: kept },
  ];
}

// The dialog. env = { call, book(), words(book), now(), locale, doc,
//   restore(book, message), saveFile(label), download(name, text), say(text) }
export async function openHistory(env) {
  const doc = env.doc;
  const box = doc.createElement('dialog');
  box.className = 'history';
  const head = doc.createElement('h2');
  head.textContent = 'Version History';
  const bar = doc.createElement('div');
  bar.className = 'history-tabs';
  const list = doc.createElement('div');
  list.className = 'history-list';
  const foot = doc.createElement('div');
  foot.className = 'history-foot';
  const button = (label, run, parent) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', run);
    parent.append(b);
    return b;
  };
  box.append(head, bar, list, foot);
  doc.body.append(box);
  let tab = 'all';

  async function draw() {
    let versions;
    const book = env.book();
    try {
      versions = (await env.call('ov_store_versions', { bookId: book.id })) || [];
    } catch {
      list.replaceChildren(doc.createTextNode(UNAVAILABLE));
      return;
    }
    versions.sort((a, b) => b.id - a.id);
    const all = tabs(versions);
    bar.replaceChildren();
    for (const t of all) {
      const b = button(t.label, () => {
        tab = t.key;
        draw();
      }, bar);
      b.classList.toggle('current', t.key === tab);
    }
    const shown = all.find((t) => t.key === tab).list;
    list.replaceChildren();
    if (!shown.length) list.append(doc.createTextNode(tab === 'all' ? EMPTY_ALL : EMPTY_KEPT));
    const nowWords = env.words(book);
    for (let i = 0; i < shown.length; i++) {
      const v = shown[i];
      const row = doc.createElement('div');
      row.className = 'history-row';
      const time = whenText(v.savedAt, env.now(), env.locale);
      const star = button(v.starred ? '★' : '☆', async () => {
        await env.call('ov_store_star_version', { id: v.id, starred: !v.starred }).catch(() => {});
        draw();
      }, row);
      star.title = v.starred ? 'Unstar' : 'Star this version (starred versions are kept for good)';
      const text = doc.createElement('span');
      text.textContent = `${v.name ? v.name + ' · ' + time : time} · ${v.title} · ${wordsText(v.words || 0, nowWords, env.locale)} · ${countWith(v.chapters || 0, 'chapter', env.locale)} · ${v.reason}`;
      row.append(text);
      if (i < DIFF_ROWS) {
        const diff = doc.createElement('small');
        diff.className = 'history-diff';
        row.append(diff);
        env.call('ov_store_version', { id: v.id }).then(
          (r) => (diff.textContent = differsText(r.book, env.book())),
          () => {},
        );
      }
      button(v.name ? 'Rename' : 'Name…', async () => {
        const name = await promptDialog({ doc, title: v.name ? 'Rename Version' : 'Name Version', label: NAME_QUESTION, value: v.name || '', okLabel: 'Save Name' });
        if (name === null) return;
        await env.call('ov_store_name_version', { id: v.id, name: name.trim() }).catch(() => {});
        draw();
      }, row);
      button('Download', async () => {
        try {
          const r = await env.call('ov_store_version', { id: v.id });
          env.download(r.downloadName, JSON.stringify(r.book));
        } catch (error) {
          env.say(error.message);
        }
      }, row);
      button('Restore', async () => {
        if (!(await confirmQuestion({ doc, question: restoreQuestion(time), okLabel: 'Restore' }))) return;
        try {
          const restored = await env.call('ov_store_restore_version', { book: env.book(), id: v.id });
          box.close();
          box.remove();
          env.restore(restored, 'Restored the version from ' + time);
        } catch (error) {
          env.say(error.message);
        }
      }, row);
      list.append(row);
    }
  }

  button('Save Version', async () => {
    const name = await promptDialog({ doc, title: 'Save Version', label: NAME_QUESTION, value: '', okLabel: 'Save Version' });
    if (name === null) return;
    try {
      const r = await env.call('ov_store_save_version', { book: env.book(), name: name.trim() });
      env.say(r.message);
      if (env.saveFile) env.saveFile(name.trim() || 'Starred');
    } catch (error) {
      env.say(error.message);
    }
    draw();
  }, foot);
  button('Close', () => {
    box.close();
    box.remove();
  }, foot);
  await draw();
  box.showModal();
  return box;
}
