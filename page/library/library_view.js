// The library window's view of every book: the selection (author, series,
// language, edition kind), search and filters, the arrangements (shelves by
// series or by author, recent, title), the details table, and the changes made
// to books from here. The rules are plain functions over index entries so they
// can be checked without a page; mountLibrary draws them.
//
// An index entry: { id, title, author, profileId, series, seriesNum, lang,
//   kind ("ebook"|"print"), editionLabel, pubStatus, releaseDate, savedAt,
//   words, thumb, deleted, boxSet, bonus, templatePin, copyName, ebookPrice,
//   printPrice, currency, storeIds, path }

import { makeEl } from '../workspace/dom.js';
import { icon } from '../workspace/icons.js';

export const VIEW_KEY = 'orvelle-lib-view';
export const SIDE_KEY = 'orvelle-home-side';
export const SERIES_NUM_COLORS = ['#2f8f6b', '#2f6db5', '#7c3aed', '#c2410c', '#be185d', '#0e7490', '#a16207', '#b91c1c', '#4d7c0f', '#475569'];
export const DEFAULT_PROFILE_COLOR = '#3d3d46';
const STATUS_ORDER = ['published', 'preorder', 'draft'];
const STATUS_NAMES = { draft: 'Draft', preorder: 'Pre-order', published: 'Published' };

export const DETAIL_COLS = [
  { key: 'title', head: 'Title' },
  { key: 'series', head: 'Series' },
  { key: 'author', head: 'Author' },
  { key: 'status', head: 'Status' },
  { key: 'released', head: 'Publication Date' },
  { key: 'price', head: 'Price' },
  { key: 'stores', head: 'Store Links' },
  { key: 'changed', head: 'Last Changed' },
];

export function seriesNumColor(n) {
  const k = Math.max(1, Math.round(Number(n) || 0)) - 1;
  return SERIES_NUM_COLORS[((k % 10) + 10) % 10];
}

export function languageName(code) {
  try {
    const names = new Intl.DisplayNames(['en'], { type: 'language' });
    return names.of(code === 'no' ? 'nb' : code) || code;
  } catch {
    return code;
  }
}

export function countOf(n, noun, locale, plural = noun + 's') {
  const num = new Intl.NumberFormat(locale).format(n);
  return `${num} ${n === 1 ? noun : plural}`;
}

const norm = (s) => String(s || '').trim().toLowerCase();
const seriesNumber = (b) => {
  const v = parseFloat(b.seriesNum);
  return Number.isFinite(v) ? v : 0;
};

// View preferences: anything unreadable falls back to its default.
export function readViewPrefs(storage) {
  const prefs = { view: 'grid', size: 'm', sort: '', dir: 1 };
  let rec = null;
  try {
    rec = JSON.parse(storage.getItem(VIEW_KEY) || 'null');
  } catch {
    rec = null;
  }
  if (!rec || typeof rec !== 'object') return prefs;
  if (rec.view === 'grid' || rec.view === 'details') prefs.view = rec.view;
  if (['s', 'm', 'l', 'xl'].includes(rec.size)) prefs.size = rec.size;
  if (rec.sort === '' || DETAIL_COLS.some((c) => c.key === rec.sort)) prefs.sort = rec.sort;
  if (rec.dir === 1 || rec.dir === -1) prefs.dir = rec.dir;
  return prefs;
}

export function readSidePrefs(storage) {
  let rec = null;
  try {
    rec = JSON.parse(storage.getItem(SIDE_KEY) || 'null');
  } catch {
    rec = null;
  }
  const w = rec && Number.isFinite(Number(rec.w)) ? Number(rec.w) : 270;
  return { w: Math.min(480, Math.max(190, Math.round(w))), show: !(rec && rec.show === false) };
}

// Whether a book is in the selection { pid, lang, series, kind }.
export function inSelection(b, sel, profileOf = (x) => x.profileId || '') {
  if (sel.pid && sel.pid !== 'all') {
    const pid = profileOf(b);
    if (sel.pid === 'none' ? pid : pid !== sel.pid) return false;
  }
  if (sel.series != null && sel.series !== '' && norm(b.series) !== norm(sel.series)) return false;
  if (sel.lang && (b.lang || 'en') !== sel.lang) return false;
  if (sel.kind && (b.kind || 'ebook') !== sel.kind) return false;
  return true;
}

// filters: { search, lang ('' = All), status ('' = All), kind ('' = All) }
export function matchesFilters(b, f = {}) {
  if (f.search) {
    const hay = [b.title, b.author, b.series].map((x) => x || '').join(' ').toLowerCase();
    if (!hay.includes(f.search.toLowerCase())) return false;
  }
  if (f.lang && (b.lang || 'en') !== f.lang) return false;
  if (f.status && (b.pubStatus || 'draft') !== f.status) return false;
  if (f.kind && (b.kind || 'ebook') !== f.kind) return false;
  return true;
}

export function listBooks(index, sel, filters, profileOf) {
  return index.filter((b) => !b.deleted && inSelection(b, sel, profileOf) && matchesFilters(b, filters));
}

// The title line of the listing.
export function titleLine(sel, filters, profiles = []) {
  let head;
  if (sel.series) head = sel.series;
  else if (!sel.pid || sel.pid === 'all') head = 'All Books';
  else if (sel.pid === 'none') head = 'No author set';
  else head = (profiles.find((p) => p.id === sel.pid) || {}).name || 'Author';
  const parts = [head];
  if (sel.lang) parts.push(languageName(sel.lang));
  if (sel.kind) parts.push(sel.kind);
  if (filters.lang && filters.lang !== sel.lang) parts.push(languageName(filters.lang));
  if (filters.status) parts.push(STATUS_NAMES[filters.status] || filters.status);
  if (filters.kind && filters.kind !== sel.kind) parts.push(filters.kind);
  return parts.join(' · ');
}

// Order of the listing for an arrangement.
export function sortBooks(books, sort, locale) {
  const out = books.slice();
  if (sort === 'title') {
    const coll = new Intl.Collator(locale);
    out.sort((a, b) => coll.compare(a.title || '', b.title || ''));
  } else if (sort === 'shelves' || sort === 'authors' || sort === 'series') {
    const coll = new Intl.Collator(locale);
    out.sort((a, b) => {
      const sa = (a.series || '').trim();
      const sb = (b.series || '').trim();
      if (!sa !== !sb) return sa ? -1 : 1;
      const c = coll.compare(sa.toLowerCase(), sb.toLowerCase());
      if (c) return c;
      return seriesNumber(a) - seriesNumber(b);
    });
  } else {
    out.sort((a, b) => (b.savedAt || 0) - (a.savedAt || 0));
  }
  return out;
}

export function summaryLine(books, locale) {
  const parts = [countOf(books.length, 'book', locale)];
  const series = new Set(books.map((b) => norm(b.series)).filter(Boolean));
  if (series.size) parts.push(countOf(series.size, 'series', locale, 'series'));
  const words = books.reduce((s, b) => s + (b.words || 0), 0);
  if (words) parts.push(countOf(words, 'word', locale));
  return parts.join(' · ');
}

export function emptyText(filters) {
  if (filters.search) return `No books match “${filters.search}”.`;
  if (filters.lang || filters.status || filters.kind)
    return 'No books match these filters. Choose All in the filters above to see every book.';
  return 'No books here yet. Start one, or import a manuscript.';
}

// Series shelves: grouped by name ignoring case, sorted by name; books by
// series number (missing last), then title. The rest go on "Not in a series".
export function seriesShelves(books, locale) {
  const coll = new Intl.Collator(locale);
  const groups = new Map();
  const rest = [];
  for (const b of books) {
    const key = norm(b.series);
    if (!key) {
      rest.push(b);
      continue;
    }
    if (!groups.has(key)) groups.set(key, { name: b.series.trim(), books: [] });
    groups.get(key).books.push(b);
  }
  const hasNum = (b) => b.seriesNum != null && String(b.seriesNum).trim() !== '' && Number.isFinite(parseFloat(b.seriesNum));
  const shelves = [...groups.values()].sort((a, b) => coll.compare(a.name.toLowerCase(), b.name.toLowerCase()));
  for (const s of shelves) {
    s.books.sort((a, b) => {
      if (hasNum(a) !== hasNum(b)) return hasNum(a) ? -1 : 1;
      const d = seriesNumber(a) - seriesNumber(b);
      return d || coll.compare(a.title || '', b.title || '');
    });
    s.head = shelfHead(s.books, locale);
  }
  return { shelves, rest };
}

function shelfHead(books, locale) {
  const boxes = books.filter((b) => b.boxSet).length;
  let head = countOf(books.length - boxes, 'book', locale);
  if (boxes === 1) head += ' and a box set';
  else if (boxes > 1) head += ` and ${boxes} box sets`;
  return head;
}

// The value a details column sorts by.
export function detailSortValue(b, key) {
  switch (key) {
    case 'title':
      return norm(b.title);
    case 'series':
      return b.series && b.series.trim() ? norm(b.series) + ' ' + String(seriesNumber(b)).padStart(6, '0') : '~';
    case 'author':
      return norm(b.author) || '~';
    case 'status':
      return STATUS_ORDER.indexOf(b.pubStatus || 'draft');
    case 'released':
      return b.releaseDate || '~';
    case 'price': {
      const p = Number(b.ebookPrice) || Number(b.printPrice) || 0;
      return p ? p : 1000000000;
    }
    case 'stores':
      return -Object.keys(b.storeIds || {}).length;
    case 'changed':
      return -(b.savedAt || 0);
    default:
      return 0;
  }
}

// Rows of the details table: stable order by the column's value times dir.
export function detailRows(books, sort, dir) {
  if (!sort) return books.slice();
  return books
    .map((b, i) => ({ b, i, v: detailSortValue(b, sort) }))
    .sort((x, y) => {
      const c = x.v < y.v ? -1 : x.v > y.v ? 1 : 0;
      return c * dir || x.i - y.i;
    })
    .map((x) => x.b);
}

// Putting books into a series: editions of one work share a number, other
// works take the next free one. Returns the changes by id and the message.
export function putInSeries(index, ids, name) {
  let series = String(name || '').trim();
  const changes = {};
  if (!series) {
    for (const id of ids) changes[id] = { series: '', seriesNum: '' };
    return { changes, message: `${countOf(ids.length, 'book')} taken out of their series` };
  }
  const existing = index.find((b) => !b.deleted && norm(b.series) === norm(series));
  if (existing) series = existing.series.trim();
  const work = (b) => norm(b.title) + '|' + norm(b.author);
  const moving = new Set(ids);
  let high = 0;
  const byWork = new Map();
  for (const b of index) {
    if (b.deleted || moving.has(b.id) || norm(b.series) !== norm(series)) continue;
    const n = parseFloat(b.seriesNum);
    const v = Number.isFinite(n) ? n : 0;
    high = Math.max(high, v);
    if (!byWork.has(work(b))) byWork.set(work(b), String(b.seriesNum ?? ''));
  }
  for (const id of ids) {
    const b = index.find((x) => x.id === id);
    if (!b) continue;
    let num = byWork.get(work(b));
    if (num == null || num === '') {
      high += 1;
      num = String(high);
      byWork.set(work(b), num);
    }
    changes[id] = { series, seriesNum: num };
  }
  return { changes, message: `${countOf(ids.length, 'book')} in “${series}”` };
}

// The next free copy name: "Title (2)", "(3)"… not yet any entry's copyName.
export function nextCopyName(book, index) {
  const title = String(book.title || '').trim() || 'Untitled';
  const used = new Set(index.map((b) => b.copyName).filter(Boolean));
  for (let n = 2; ; n++) {
    const name = `${title} (${n})`;
    if (!used.has(name)) return name;
  }
}

// What to ask before removing books from the library.
export function removeBooksQuestion(books) {
  const what = (list) => (list.length === 1 ? `“${list[0].title || 'Untitled'}”` : countOf(list.length, 'book'));
  const lacking = books.filter((b) => !b.path);
  const head = `Remove ${what(books)} `;
  if (!lacking.length)
    return { ask: head + 'from Orvelle’s Library? The book files stay in their folder, so you can open them again.', button: 'Remove' };
  if (lacking.length === books.length) {
    const one = books.length === 1;
    return {
      ask:
        head +
        `from Orvelle’s Library? ${one ? 'It isn’t' : 'They aren’t'} saved to a file yet, so removing deletes ${one ? 'it' : 'them'} for good. To keep ${one ? 'it' : 'them'}, choose Cancel, open the book and choose File › Save first.`,
      button: 'Delete',
    };
  }
  const one = lacking.length === 1;
  return {
    ask:
      head +
      `from Orvelle’s Library? ${what(lacking)} ${one ? 'isn’t' : 'aren’t'} saved to a file yet, so ${one ? 'it is' : 'they are'} deleted for good. The other book files stay in their folder. To keep everything, choose Cancel and save ${one ? 'that book' : 'those books'} first (File › Save).`,
    button: 'Delete',
  };
}

// What the message after a removal names: the title for one book, else the
// count.
export function removedWhat(books) {
  return books.length === 1 ? `“${books[0].title || 'Untitled'}”` : countOf(books.length, 'book');
}

// The tones of the cards drawn for books without a cover picture: deep
// enough that the light lettering on them always reads. A book keeps its tone
// (chosen from its id), so its card looks the same wherever it shows.
export const CARD_TONES = [
  ['#2f4858', '#1d2d38'],
  ['#5b3a52', '#38233a'],
  ['#3d5a40', '#24372a'],
  ['#6b4a2b', '#432c18'],
  ['#3a4a7a', '#232d4d'],
  ['#6a3434', '#421f22'],
  ['#44546a', '#2a3444'],
  ['#5a4d7a', '#372f4d'],
];

export function cardTone(id) {
  let h = 0;
  for (const ch of String(id || '')) h = (h * 31 + ch.codePointAt(0)) >>> 0;
  return CARD_TONES[h % CARD_TONES.length];
}

// The library in the window. env = {
//   doc, index() (entries), profiles(), storage, locale,
//   openBook(id), newBook(sel), sel() / setSel(s), filters(),
//   bookMenu(id, x, y, from) (the tile's menu; `from` gets the focus back)
// }
export function mountLibrary(root, env) {
  const doc = env.doc || root.ownerDocument;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  function tile(b) {
    const title = b.title || 'Untitled';
    const t = el('div', 'tile');
    t.dataset.id = b.id;
    // The button is named by what it shows: the card's words, or the
    // picture's description.
    const open = el('button', 'tile-open');
    open.type = 'button';
    if (b.thumb) {
      const img = el('img', 'cover');
      img.src = b.thumb;
      img.alt = b.author ? `${title} by ${b.author}` : title;
      open.append(img);
    } else {
      const c = el('div', 'cover generated');
      const [a, z] = cardTone(b.id);
      c.style.setProperty('--cover-a', a);
      c.style.setProperty('--cover-b', z);
      c.append(el('span', 'title', title), el('span', 'rule'), el('span', 'author', b.author || ''));
      open.append(c);
    }
    const badges = el('div', 'tile-badges');
    if (b.series && b.seriesNum) {
      const n = el('span', 'series-num', String(b.seriesNum));
      n.style.background = seriesNumColor(b.seriesNum);
      n.title = `Book ${b.seriesNum} of ${b.series}`;
      badges.append(n);
    }
    const form = String(b.editionLabel || '').trim().replace(/\s*edition$/i, '');
    if (form) badges.append(el('span', 'edition', form + ' edition'));
    if (b.pubStatus === 'published') badges.append(el('span', 'tag', 'Published'));
    else if (b.pubStatus === 'preorder') badges.append(el('span', 'tag', 'Pre-order'));
    if (badges.childNodes.length) open.append(badges);
    t.append(open);

    const meta = el('div', 'tile-meta');
    const words = el('div', 'tile-words');
    words.append(el('span', 'tile-name', b.copyName || title));
    const file = el('span', 'file', b.path ? b.path.split('/').pop() : 'Not saved to a file');
    if (!b.path) file.title = 'This book is only in the Library. Open it and choose File › Save to keep it as a .orvelle file on your computer.';
    words.append(file);
    const more = el('button', 'tile-menu');
    more.type = 'button';
    more.dataset.action = 'menu';
    more.setAttribute('aria-label', `More for ${title}`);
    more.setAttribute('aria-haspopup', 'menu');
    more.title = 'More';
    more.append(icon(doc, 'dots'));
    meta.append(words, more);
    t.append(meta);
    if (env.isOpen && env.isOpen(b.id)) t.classList.add('open');
    return t;
  }
  function render() {
    const sel = env.sel();
    const filters = env.filters();
    const prefs = readViewPrefs(env.storage);
    const books = sortBooks(listBooks(env.index(), sel, filters), 'recent', env.locale);
    const head = el('h1', 'lib-title', titleLine(sel, filters, env.profiles()));
    const summary = el('p', 'lib-summary', summaryLine(books, env.locale));
    const body = el('div', 'lib-books ' + prefs.view + ' size-' + prefs.size);
    const newTile = el('button', 'tile new-book');
    newTile.type = 'button';
    newTile.dataset.action = 'new';
    newTile.append(icon(doc, 'plus'), el('span', '', 'New book'));
    body.append(newTile);
    if (!books.length) body.append(el('p', 'lib-empty', emptyText(filters)));
    for (const b of books) body.append(tile(b));
    // Drawing again keeps the focus on the same tile's control.
    const focused = doc.activeElement && root.contains(doc.activeElement) ? doc.activeElement : null;
    const again = focused && focused.closest('.tile[data-id]');
    const where = again ? [again.dataset.id, focused.classList.contains('tile-menu') ? '.tile-menu' : '.tile-open'] : null;
    root.replaceChildren(head, summary, body);
    if (where) {
      const tileAgain = [...body.querySelectorAll('.tile[data-id]')].find((x) => x.dataset.id === where[0]);
      const back = tileAgain && tileAgain.querySelector(where[1]);
      if (back) back.focus();
    }
  }
  const menuAt = (t, button) => {
    const r = button.getBoundingClientRect();
    env.bookMenu && env.bookMenu(t.dataset.id, r.left, r.bottom + 4, button);
  };
  root.addEventListener('click', (e) => {
    const t = e.target.closest && e.target.closest('.tile');
    if (!t) return;
    if (t.dataset.action === 'new') env.newBook(env.sel());
    else if (e.target.closest('.tile-menu')) menuAt(t, e.target.closest('.tile-menu'));
    else if (e.target.closest('.tile-open')) env.openBook(t.dataset.id);
  });
  root.addEventListener('contextmenu', (e) => {
    const t = e.target.closest && e.target.closest('.tile[data-id]');
    if (!t || !env.bookMenu) return;
    e.preventDefault();
    env.bookMenu(t.dataset.id, e.clientX, e.clientY, doc.activeElement);
  });
  // The menu key (or Shift+F10) on a focused tile opens its menu.
  root.addEventListener('keydown', (e) => {
    if (!(e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey))) return;
    const t = e.target.closest && e.target.closest('.tile[data-id]');
    if (!t) return;
    // Taken here: F10 on its own is the menu bar's.
    e.preventDefault();
    e.stopPropagation();
    menuAt(t, t.querySelector('.tile-menu'));
  });
  return { render };
}
