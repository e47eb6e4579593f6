// The library window's view of every book: the selection (author, series,
// language, edition kind), search and filters, the arrangements (shelves by
// series or by author, recent, title), the details table, and the words of
// the changes made to books from here. The rules are plain functions over
// index entries so they can be checked without a page; mountLibrary draws
// them.
//
// An index entry (as the store answers it): { id, title, author, profileId,
//   language, seriesName, seriesNumber, editionLabel, kind ("ebook"|"print"),
//   pubStatus, releaseDate, savedAt, words, thumb, deleted, boxSet, bonusFor,
//   templatePin, copyName, ebookPrice, printPrice, currency, storeIds } and,
//   added by the window, path (the book file, or "").

import { makeEl } from '../workspace/dom.js';
import { icon } from '../workspace/icons.js';
import { makeResizer } from '../workspace/panes.js';

export const VIEW_KEY = 'orvelle-lib-view';
export const SIDE_KEY = 'orvelle-home-side';
export const SORT_KEY = 'orvelle-home-sort';
export const SERIES_NUM_COLORS = ['#2f8f6b', '#2f6db5', '#7c3aed', '#c2410c', '#be185d', '#0e7490', '#a16207', '#b91c1c', '#4d7c0f', '#475569'];
export const DEFAULT_PROFILE_COLOR = '#3d3d46';
export const STATUSES = [
  ['draft', 'Draft'],
  ['preorder', 'Pre-order'],
  ['published', 'Published'],
];
const STATUS_ORDER = ['published', 'preorder', 'draft'];
const STATUS_NAMES = Object.fromEntries(STATUSES);
export const KINDS = [
  ['ebook', 'Ebook'],
  ['print', 'Print'],
];
export const ARRANGEMENTS = [
  ['authors', 'By author'],
  ['shelves', 'By series'],
  ['recent', 'Recently edited'],
  ['title', 'Title'],
];
// The stores of the details table, in the order their links are listed.
export const STORE_ORDER = ['kindle', 'apple', 'kobo', 'google', 'nook', 'ream', 'direct'];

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

// The lettering on a colour: white, or near-black where white would not
// read (the lighter greens of the series colours).
export function inkOn(hex) {
  const c = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  const lum = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  return 1.05 / (lum + 0.05) >= 4.5 ? '#ffffff' : '#111111';
}

const languageNames = new Map();
export function languageName(code) {
  if (!languageNames.has(code)) {
    let name = code;
    try {
      name = new Intl.DisplayNames(['en'], { type: 'language' }).of(code === 'no' ? 'nb' : code) || code;
    } catch {}
    if (code === 'no') name = 'Norwegian';
    languageNames.set(code, name);
  }
  return languageNames.get(code);
}

const numberFormats = new Map();
export function countOf(n, noun, locale, plural = noun + 's') {
  const key = locale || '';
  if (!numberFormats.has(key)) numberFormats.set(key, new Intl.NumberFormat(locale));
  return `${numberFormats.get(key).format(n)} ${n === 1 ? noun : plural}`;
}

const norm = (s) => String(s || '').trim().toLowerCase();
const langOf = (b) => b.language || 'en';
const kindOf = (b) => b.kind || 'ebook';
export const seriesOf = (b) => String(b.seriesName || '').trim();
const seriesNumber = (b) => {
  const v = parseFloat(b.seriesNumber);
  return Number.isFinite(v) ? v : 0;
};
const hasNumber = (b) => String(b.seriesNumber ?? '').trim() !== '' && Number.isFinite(parseFloat(b.seriesNumber));

// The form an edition label names: the label without a trailing "edition".
export const formOf = (label) => String(label || '').trim().replace(/\s*edition$/i, '').trim();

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

export function writeViewPrefs(storage, prefs) {
  try {
    storage.setItem(VIEW_KEY, JSON.stringify(prefs));
  } catch {}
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

export function readArrangement(storage) {
  let v = null;
  try {
    v = storage.getItem(SORT_KEY);
  } catch {}
  return ARRANGEMENTS.some(([k]) => k === v) ? v : 'shelves';
}

// The profile of an entry: its profileId when that profile exists, else the
// first profile whose name is the book's author (trimmed, ignoring case).
export function profileOf(b, profiles = []) {
  if (b.profileId && profiles.some((p) => p.id === b.profileId)) return b.profileId;
  const author = norm(b.author);
  const p = author ? profiles.find((x) => norm(x.name) === author) : null;
  return p ? p.id : b.profileId || '';
}

// Whether a book is in the selection { pid, lang, series, kind }.
export function inSelection(b, sel, pidOf = (x) => x.profileId || '') {
  if (sel.pid && sel.pid !== 'all') {
    const pid = pidOf(b);
    if (sel.pid === 'none' ? pid : pid !== sel.pid) return false;
  }
  if (sel.series != null && sel.series !== '' && norm(b.seriesName) !== norm(sel.series)) return false;
  if (sel.lang && langOf(b) !== sel.lang) return false;
  if (sel.kind && kindOf(b) !== sel.kind) return false;
  return true;
}

// filters: { search, lang ('' = All), status ('' = All), kind ('' = All) }.
// The search text is matched against title, author and series joined by
// spaces; the joined text of an entry is kept beside it, since it is asked
// for every entry on every keystroke.
const haystacks = new WeakMap();
function haystack(b) {
  let h = haystacks.get(b);
  if (h === undefined) {
    h = [b.title, b.author, b.seriesName].map((x) => x || '').join(' ').toLowerCase();
    haystacks.set(b, h);
  }
  return h;
}
export function matchesFilters(b, f = {}) {
  if (f.search && !haystack(b).includes(f.search.toLowerCase())) return false;
  if (f.lang && langOf(b) !== f.lang) return false;
  if (f.status && (b.pubStatus || 'draft') !== f.status) return false;
  if (f.kind && kindOf(b) !== f.kind) return false;
  return true;
}

export function listBooks(index, sel, filters, pidOf) {
  return index.filter((b) => !b.deleted && inSelection(b, sel, pidOf) && matchesFilters(b, filters));
}

const profileName = (pid, profiles) => (pid === 'none' ? 'No author set' : (profiles.find((p) => p.id === pid) || {}).name || 'Author');

// The title line of the listing.
export function titleLine(sel, filters, profiles = []) {
  let head;
  if (sel.series) head = sel.series;
  else if (!sel.pid || sel.pid === 'all') head = 'All Books';
  else head = profileName(sel.pid, profiles);
  const parts = [head];
  if (sel.lang) parts.push(languageName(sel.lang));
  if (sel.kind) parts.push(sel.kind);
  if (filters.lang && filters.lang !== sel.lang) parts.push(languageName(filters.lang));
  if (filters.status) parts.push(STATUS_NAMES[filters.status] || filters.status);
  if (filters.kind && filters.kind !== sel.kind) parts.push(filters.kind);
  return parts.join(' · ');
}

// The breadcrumbs: each but the last goes back to its selection. Hidden
// (empty) when there is only "Library".
export function breadcrumbs(sel, profiles = []) {
  const crumbs = [{ label: 'Library', sel: { pid: 'all' } }];
  const author = sel.pid && sel.pid !== 'all';
  if (author) crumbs.push({ label: profileName(sel.pid, profiles), sel: { pid: sel.pid } });
  if (sel.series) crumbs.push({ label: sel.series, sel: { pid: sel.pid || 'all', series: sel.series } });
  const tail = [sel.lang ? languageName(sel.lang) : '', sel.kind || ''].filter(Boolean);
  if (tail.length) crumbs.push({ label: tail.join(' · '), sel: { ...sel } });
  if (crumbs.length === 1) return [];
  crumbs[crumbs.length - 1].sel = null;
  return crumbs;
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
      const sa = seriesOf(a);
      const sb = seriesOf(b);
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
  const series = new Set(books.map((b) => norm(b.seriesName)).filter(Boolean));
  if (series.size) parts.push(countOf(series.size, 'series', locale, 'series'));
  const words = books.reduce((s, b) => s + (Number(b.words) || 0), 0);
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
    const key = norm(b.seriesName);
    if (!key) {
      rest.push(b);
      continue;
    }
    if (!groups.has(key)) groups.set(key, { name: seriesOf(b), books: [] });
    groups.get(key).books.push(b);
  }
  const shelves = [...groups.values()].sort((a, b) => coll.compare(a.name.toLowerCase(), b.name.toLowerCase()));
  for (const s of shelves) {
    s.books.sort((a, b) => {
      if (hasNumber(a) !== hasNumber(b)) return hasNumber(a) ? -1 : 1;
      const d = seriesNumber(a) - seriesNumber(b);
      return d || coll.compare(a.title || '', b.title || '');
    });
    // The shelf is named as its first book spells the series.
    s.name = seriesOf(s.books[0]);
    s.head = shelfHead(s.books, locale);
  }
  return { shelves, rest };
}

// Bonus shelves (View › Bonus Books Under Each Series): the bonus books of
// the main books on a series shelf come off the shelves and sit on a shelf of
// their own under it, one place per main book (a ghost "No bonus yet" where
// a main book has none). Bonus books whose main book is not among `books`
// stay where they were.
export const BONUS_KEY = 'orvelle-bonus-shelves';
export function readBonusShelves(storage) {
  try {
    return storage.getItem(BONUS_KEY) === '1';
  } catch {
    return false;
  }
}
export function withBonusShelves(books, locale) {
  const ids = new Set(books.map((b) => b.id));
  const bonusOf = new Map();
  for (const b of books)
    if (b.bonusFor && ids.has(b.bonusFor)) {
      if (!bonusOf.has(b.bonusFor)) bonusOf.set(b.bonusFor, []);
      bonusOf.get(b.bonusFor).push(b);
    }
  const moved = new Set([...bonusOf.values()].flat().map((b) => b.id));
  const { shelves, rest } = seriesShelves(
    books.filter((b) => !moved.has(b.id)),
    locale,
  );
  const out = [];
  const nf = new Intl.NumberFormat(locale);
  for (const s of shelves) {
    out.push(s);
    const mains = s.books.filter((b) => !b.bonusFor && !b.boxSet);
    if (!mains.length) continue;
    const slots = mains.map((m) => ({ main: m, bonus: bonusOf.get(m.id) || [] }));
    const have = slots.filter((x) => x.bonus.length).length;
    const head = `${nf.format(have)} of ${nf.format(mains.length)} ${mains.length === 1 ? 'book has' : 'books have'} a bonus`;
    out.push({ name: s.name + ' Bonus', head, bonusFor: s.name, slots });
  }
  // A moved bonus whose main book is on no series shelf goes back with the rest.
  const shelved = new Set(out.flatMap((x) => (x.slots ? x.slots.map((y) => y.main.id) : [])));
  for (const [main, list] of bonusOf) if (!shelved.has(main)) rest.push(...list);
  return { shelves: out, rest };
}

function shelfHead(books, locale) {
  const boxes = books.filter((b) => b.boxSet).length;
  let head = countOf(books.length - boxes, 'book', locale);
  if (boxes === 1) head += ' and a box set';
  else if (boxes > 1) head += ` and ${boxes} box sets`;
  return head;
}

// Author sections: one per profile (or author name without a profile),
// sorted by name with "No author set" last.
export function authorSections(books, profiles, locale) {
  const coll = new Intl.Collator(locale);
  const groups = new Map();
  for (const b of books) {
    const pid = profileOf(b, profiles);
    const profile = pid ? profiles.find((p) => p.id === pid) : null;
    const key = profile ? 'p:' + pid : norm(b.author) ? 'a:' + norm(b.author) : 'none';
    if (!groups.has(key)) {
      groups.set(key, {
        key,
        pid: profile ? pid : key === 'none' ? 'none' : '',
        name: profile ? profile.name : key === 'none' ? 'No author set' : String(b.author).trim(),
        color: (profile && profile.color) || DEFAULT_PROFILE_COLOR,
        photo: (profile && profile.photo) || '',
        books: [],
        words: 0,
      });
    }
    const g = groups.get(key);
    g.books.push(b);
    g.words += Number(b.words) || 0;
  }
  return [...groups.values()].sort((a, b) => {
    if ((a.key === 'none') !== (b.key === 'none')) return a.key === 'none' ? 1 : -1;
    return coll.compare(a.name, b.name);
  });
}

// The author's main language: the profile's first, else the language most
// of the author's books use (English winning ties).
export function mainLanguage(pid, books, profiles = []) {
  const profile = profiles.find((p) => p.id === pid);
  if (profile && Array.isArray(profile.languages) && profile.languages.length) return profile.languages[0];
  const counts = new Map();
  for (const b of books) counts.set(langOf(b), (counts.get(langOf(b)) || 0) + 1);
  let best = 'en';
  let most = counts.get('en') || 0;
  for (const [lang, n] of counts) if (n > most) [best, most] = [lang, n];
  return best;
}

// The band across a tile: the language and form when the book's language
// is not its author's main one (or the author writes in several), else the
// form and " edition" when the label has one.
export function tileBand(b, authorBooks, profiles = []) {
  const pid = profileOf(b, profiles);
  const langs = new Set(authorBooks.map(langOf));
  const form = formOf(b.editionLabel);
  if (langOf(b) !== mainLanguage(pid, authorBooks, profiles) || langs.size > 1) return `${languageName(langOf(b))} · ${form || 'Ebook'}`;
  return form ? form + ' edition' : '';
}

// "Paperback edition", "German ebook edition": the edition text of a book.
export function editionText(b) {
  let text = formOf(b.editionLabel) || 'Ebook';
  if (langOf(b) !== 'en') text = languageName(langOf(b)) + ' ' + text.toLowerCase();
  text += ' edition';
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The value a details column sorts by.
export function detailSortValue(b, key) {
  switch (key) {
    case 'title':
      return norm(b.title);
    case 'series':
      return seriesOf(b) ? norm(b.seriesName) + ' ' + String(seriesNumber(b)).padStart(6, '0') : '~';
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
      return -Object.keys(b.storeIds && typeof b.storeIds === 'object' ? b.storeIds : {}).length;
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

// The release day in the user's locale: numeric day, short month, year.
export function releaseDay(date, locale) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date || ''));
  if (!m) return '';
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric' }).format(d);
}

// Putting books into a series: editions of one work share a number, other
// works take the next free one, and the highest number moves on with each
// new work, so works moved together are numbered one after another. Returns
// the changes by id and the message.
export function putInSeries(index, ids, name) {
  let series = String(name || '').trim();
  const changes = {};
  if (!series) {
    for (const id of ids) changes[id] = { seriesName: '', seriesNumber: '' };
    return { series, changes, message: `${countOf(ids.length, 'book')} taken out of their series` };
  }
  const existing = index.find((b) => !b.deleted && norm(b.seriesName) === norm(series));
  if (existing) series = seriesOf(existing);
  const work = (b) => norm(b.title) + '|' + norm(b.author);
  const moving = new Set(ids);
  let high = 0;
  const byWork = new Map();
  for (const b of index) {
    if (b.deleted || moving.has(b.id) || norm(b.seriesName) !== norm(series)) continue;
    const n = parseFloat(b.seriesNumber);
    high = Math.max(high, Number.isFinite(n) ? n : 0);
    const num = String(b.seriesNumber ?? '').trim();
    if (num && !byWork.has(work(b))) byWork.set(work(b), num);
  }
  for (const id of ids) {
    const b = index.find((x) => x.id === id);
    if (!b) continue;
    let num = byWork.get(work(b));
    if (!num) {
      high += 1;
      num = String(high);
      byWork.set(work(b), num);
    }
    changes[id] = { seriesName: series, seriesNumber: num };
  }
  return { series, changes, message: `${countOf(ids.length, 'book')} in “${series}”` };
}

// Asking for a series name, naming the series the library has.
export function askSeriesText(names) {
  return 'Series name' + (names.length ? ' (or one you have: ' + names.join(', ') + ')' : '') + ':';
}

export function seriesNumberText(b, series) {
  return `Number of “${b.title || 'Untitled'}” (${editionText(b)}) in ${series} (like 3, or 2.5 for a novella between books 2 and 3):`;
}

// The series names of the library, each once (first spelling), by name.
export function seriesNames(index, locale) {
  const seen = new Map();
  for (const b of index) if (!b.deleted && seriesOf(b) && !seen.has(norm(b.seriesName))) seen.set(norm(b.seriesName), seriesOf(b));
  return [...seen.values()].sort(new Intl.Collator(locale).compare);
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

// What the choosing bar says.
export function chooseCountText(n, forSeries) {
  if (n) return `${countOf(n, 'book')} chosen, numbered in the order you tapped them`;
  return forSeries
    ? 'New series: tap its books in reading order, then choose Put in a Series…'
    : 'Tap the books you want (in reading order, if they’re for a series)';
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
//   doc, index() (entries, with path), profiles(), storage, locale,
//   sel() / setSel(s), filters() / setFilters(f), arrangement() / setArrangement(a),
//   pick() (ids chosen, in order, or null when not choosing),
//   togglePick(id), endPick(), isOpen(id),
//   openBook(id), newBook(sel), bookMenu(id, x, y, from), seriesMenu(name, x, y, from),
//   profileMenu?(pid) (a second click on a selected author),
//   chooseBar() (the bar's element while choosing, else null),
//   notes() (the reminders' element, else null)
// }
// Answers { render }.
export function mountLibrary(root, env) {
  const doc = env.doc || root.ownerDocument;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  root.classList.add('lib-layout');
  const side = el('nav', 'lib-side');
  side.setAttribute('aria-label', 'Authors, series and languages');
  const main = el('section', 'lib-main');
  main.setAttribute('aria-label', 'Books');
  side.id = 'lib-side';
  // The side list's width follows its handle and is kept for the next start.
  const sideHandle = makeResizer(doc, {
    label: 'Side list width',
    controls: 'lib-side',
    limits: { min: 190, max: 480, start: 270 },
    get: () => readSidePrefs(env.storage).w,
    set: (w) => {
      side.style.width = w + 'px';
      sideWidth = w;
    },
    done: () => {
      try {
        env.storage.setItem(SIDE_KEY, JSON.stringify({ ...readSidePrefs(env.storage), w: sideWidth }));
      } catch {}
    },
  });
  let sideWidth = readSidePrefs(env.storage).w;
  root.replaceChildren(side, sideHandle.handle, main);

  // Tiles are kept between draws: typing in the search only chooses which
  // ones show, so a keystroke costs no more than the list it leaves.
  const tiles = new Map(); // id -> { entry, mark, node }
  const profiles = () => env.profiles() || [];

  function coverOf(b, cls) {
    const title = b.title || 'Untitled';
    if (b.thumb) {
      const img = el('img', 'cover ' + cls);
      img.src = b.thumb;
      img.alt = b.author ? `${title} by ${b.author}` : title;
      img.loading = 'lazy';
      img.decoding = 'async';
      return img;
    }
    const c = el('div', 'cover generated ' + cls);
    const profile = profiles().find((p) => p.id === profileOf(b, profiles()));
    const [a, z] = profile && profile.color ? [profile.color, '#16161a'] : cardTone(b.id);
    c.style.setProperty('--cover-a', a);
    c.style.setProperty('--cover-b', z);
    c.append(el('span', 'author', b.author || ''), el('span', 'rule'), el('span', 'title', title));
    return c;
  }

  function tile(b, band, picked) {
    const title = b.title || 'Untitled';
    const t = el('div', 'tile');
    t.dataset.id = b.id;
    const open = el('button', 'tile-open');
    open.type = 'button';
    open.append(coverOf(b, ''));
    if (band) open.append(el('span', 'tile-band', band));
    const badges = el('div', 'tile-badges');
    if (seriesOf(b) && String(b.seriesNumber ?? '').trim()) {
      const n = el('span', 'series-num', String(b.seriesNumber));
      n.style.background = seriesNumColor(b.seriesNumber);
      n.style.color = inkOn(seriesNumColor(b.seriesNumber));
      n.title = `Book ${b.seriesNumber} of ${seriesOf(b)}`;
      badges.append(n);
    }
    if (b.pubStatus === 'published') badges.append(el('span', 'tag published', 'Published'));
    else if (b.pubStatus === 'preorder') {
      const day = releaseDay(b.releaseDate, env.locale);
      badges.append(el('span', 'tag preorder', day ? 'Pre-order ' + day.replace(/,? \d{4}$/, '') : 'Pre-order'));
    }
    if (b.bonusFor) badges.append(el('span', 'tag bonus', 'Bonus'));
    if (b.templatePin) {
      const pin = el('span', 'tag pin', '📌');
      pin.title = 'Pinned as a template';
      badges.append(pin);
    }
    if (badges.childNodes.length) open.append(badges);
    if (picked) {
      const n = el('span', 'pick-num', String(picked));
      n.title = `Chosen ${picked}`;
      open.append(n);
      t.classList.add('picked');
    }
    if (env.pick() !== null) open.setAttribute('aria-pressed', picked ? 'true' : 'false');
    t.append(open);

    const meta = el('div', 'tile-meta');
    const words = el('div', 'tile-words');
    words.append(el('span', 'tile-name', b.copyName || title));
    const file = el('span', 'file', b.path ? b.path.split('/').pop() : 'Not saved to a file');
    if (!b.path) file.title = 'This book is only in the Library. Open it and choose File › Save to keep it as a .orvelle file on your computer.';
    words.append(file);
    meta.append(words, menuButton(`More for ${title}`));
    t.append(meta);
    return t;
  }

  function menuButton(label) {
    const more = el('button', 'tile-menu');
    more.type = 'button';
    more.dataset.action = 'menu';
    more.setAttribute('aria-label', label);
    more.setAttribute('aria-haspopup', 'menu');
    more.title = 'More';
    more.append(icon(doc, 'dots'));
    return more;
  }

  // The tile of an entry, made again only when what it shows changed.
  function tileFor(b, band, picks) {
    const picked = picks ? picks.indexOf(b.id) + 1 : 0;
    const open = env.isOpen && env.isOpen(b.id);
    const mark = `${band}|${picked}|${open ? 1 : 0}|${picks ? 1 : 0}|${b.path || ''}`;
    let cached = tiles.get(b.id);
    if (!cached || cached.entry !== b || cached.mark !== mark) {
      cached = { entry: b, mark, node: tile(b, band, picked) };
      cached.node.classList.toggle('open', !!open);
      tiles.set(b.id, cached);
    }
    return cached.node;
  }

  function newTile(sel) {
    const t = el('button', 'tile new-book');
    t.type = 'button';
    t.dataset.action = 'new';
    t.append(icon(doc, 'plus'), el('span', '', 'New book'));
    if (sel.series) t.append(el('span', 'new-for', 'in ' + sel.series));
    else if (sel.pid && sel.pid !== 'all' && sel.pid !== 'none') t.append(el('span', 'new-for', 'by ' + profileName(sel.pid, profiles())));
    return t;
  }

  // ---- the side list ----------------------------------------------------
  function sideButton(label, count, selected, run, color) {
    const b = el('button', 'side-item' + (selected ? ' selected' : ''));
    b.type = 'button';
    if (selected) b.setAttribute('aria-current', 'true');
    if (color) {
      const dot = el('span', 'side-dot');
      dot.style.background = color;
      b.append(dot);
    }
    b.append(el('span', 'side-label', label), el('span', 'side-count', String(count)));
    b.addEventListener('click', run);
    return b;
  }
  function drawSide(all, sel) {
    const prefs = readSidePrefs(env.storage);
    side.hidden = !prefs.show;
    sideHandle.handle.hidden = !prefs.show;
    side.style.width = prefs.w + 'px';
    sideWidth = prefs.w;
    sideHandle.sync();
    if (!prefs.show) return;
    const list = profiles();
    const pidOf = (b) => profileOf(b, list);
    const parts = [];
    const group = (head, items) => {
      if (!items.length) return;
      const g = el('div', 'side-group');
      g.append(el('h2', 'side-head', head), ...items);
      parts.push(g);
    };
    const byAuthor = new Map();
    for (const b of all) byAuthor.set(pidOf(b) || 'none', (byAuthor.get(pidOf(b) || 'none') || 0) + 1);
    const authors = [sideButton('All Books', all.length, !sel.pid || sel.pid === 'all', () => env.setSel({ pid: 'all' }))];
    for (const p of list) {
      const chosen = sel.pid === p.id && !sel.series && !sel.lang && !sel.kind;
      const b = sideButton(p.name || 'Author', byAuthor.get(p.id) || 0, chosen, () => (chosen && env.profileMenu ? env.profileMenu(p.id) : env.setSel({ pid: p.id })), p.color || DEFAULT_PROFILE_COLOR);
      if (chosen && env.profileMenu) b.title = 'Click again to edit ' + (p.name || 'this author');
      authors.push(b);
    }
    if (byAuthor.get('none')) authors.push(sideButton('No author set', byAuthor.get('none'), sel.pid === 'none' && !sel.series, () => env.setSel({ pid: 'none' })));
    group('Authors', authors);
    const mine = all.filter((b) => inSelection(b, { pid: sel.pid || 'all' }, pidOf));
    const series = seriesShelves(mine, env.locale).shelves;
    group(
      'Series',
      series.map((s) => sideButton(s.name, s.books.length, norm(sel.series) === norm(s.name), () => env.setSel({ pid: sel.pid || 'all', series: s.name }))),
    );
    const langs = [...new Set(mine.map(langOf))];
    if (langs.length > 1)
      group(
        'Languages',
        langs
          .sort((a, b) => languageName(a).localeCompare(languageName(b)))
          .map((l) => sideButton(languageName(l), mine.filter((b) => langOf(b) === l).length, sel.lang === l, () => env.setSel({ ...sel, lang: sel.lang === l ? undefined : l }))),
      );
    const kinds = KINDS.filter(([k]) => mine.some((b) => kindOf(b) === k));
    if (kinds.length > 1)
      group(
        'Editions',
        kinds.map(([k, label]) => sideButton(label, mine.filter((b) => kindOf(b) === k).length, sel.kind === k, () => env.setSel({ ...sel, kind: sel.kind === k ? undefined : k }))),
      );
    side.replaceChildren(...parts);
  }

  // ---- the head: crumbs, title, controls ------------------------------
  function select(label, cls, choices, value, set) {
    const wrap = el('label', 'lib-control ' + cls);
    wrap.append(el('span', 'lib-control-label', label));
    const s = el('select');
    for (const [v, text] of choices) {
      const o = el('option', '', text);
      o.value = v;
      o.selected = v === value;
      s.append(o);
    }
    s.addEventListener('change', () => set(s.value));
    wrap.append(s);
    return wrap;
  }
  function head(all, sel, filters, prefs, books) {
    const out = [];
    const crumbs = breadcrumbs(sel, profiles());
    if (crumbs.length) {
      const nav = el('nav', 'lib-crumbs');
      nav.setAttribute('aria-label', 'Where you are');
      const ol = el('ol');
      for (const c of crumbs) {
        const li = el('li');
        if (c.sel) {
          const b = el('button', 'crumb', c.label);
          b.type = 'button';
          b.addEventListener('click', () => env.setSel(c.sel));
          li.append(b);
        } else {
          const here = el('span', 'crumb current', c.label);
          here.setAttribute('aria-current', 'page');
          li.append(here);
        }
        ol.append(li);
      }
      nav.append(ol);
      out.push(nav);
    }
    const row = el('div', 'lib-head');
    const h1 = el('h1', 'lib-title');
    const profile = sel.pid && !sel.series ? profiles().find((p) => p.id === sel.pid) : null;
    if (profile && profile.photo) {
      const img = el('img', 'lib-photo');
      img.src = profile.photo;
      img.alt = '';
      h1.append(img);
    }
    h1.append(titleLine(sel, filters, profiles()));
    row.append(h1);
    const controls = el('div', 'lib-controls');
    const setFilter = (key) => (v) => env.setFilters({ ...env.filters(), [key]: v });
    const present = [...new Set(all.map(langOf))].sort((a, b) => languageName(a).localeCompare(languageName(b)));
    if (present.length > 1) controls.append(select('Language', 'filter-lang', [['', 'All'], ...present.map((l) => [l, languageName(l)])], filters.lang || '', setFilter('lang')));
    controls.append(select('Status', 'filter-status', [['', 'All'], ...STATUSES], filters.status || '', setFilter('status')));
    controls.append(select('Format', 'filter-kind', [['', 'All'], ...KINDS], filters.kind || '', setFilter('kind')));
    if (prefs.view === 'grid') controls.append(select('Arrange', 'arrange', ARRANGEMENTS, env.arrangement(), (v) => env.setArrangement(v)));
    const views = el('div', 'lib-views');
    views.setAttribute('role', 'group');
    views.setAttribute('aria-label', 'View');
    for (const [v, label] of [
      ['grid', 'Grid'],
      ['details', 'Details'],
    ]) {
      const b = el('button', 'view-' + v + (prefs.view === v ? ' selected' : ''), label);
      b.type = 'button';
      b.setAttribute('aria-pressed', prefs.view === v ? 'true' : 'false');
      b.addEventListener('click', () => {
        writeViewPrefs(env.storage, { ...readViewPrefs(env.storage), view: v });
        render();
      });
      views.append(b);
    }
    controls.append(views);
    if (prefs.view === 'grid')
      controls.append(
        select('Size', 'tile-size', [
          ['s', 'Small'],
          ['m', 'Medium'],
          ['l', 'Large'],
          ['xl', 'Extra large'],
        ], prefs.size, (v) => {
          writeViewPrefs(env.storage, { ...readViewPrefs(env.storage), size: v });
          render();
        }),
      );
    row.append(controls);
    out.push(row, el('p', 'lib-summary', summaryLine(books, env.locale)));
    return out;
  }

  // ---- the books --------------------------------------------------------
  function bandsFor(all) {
    const list = profiles();
    const byAuthor = new Map();
    for (const b of all) {
      const key = profileOf(b, list) || 'a:' + norm(b.author);
      if (!byAuthor.has(key)) byAuthor.set(key, []);
      byAuthor.get(key).push(b);
    }
    return (b) => tileBand(b, byAuthor.get(profileOf(b, list) || 'a:' + norm(b.author)) || [b], list);
  }
  function grid(books, band, picks, withNew, sel) {
    const g = el('div', 'lib-grid');
    if (withNew) g.append(newTile(sel));
    for (const b of books) g.append(tileFor(b, band(b), picks));
    return g;
  }
  function shelf(name, headText, books, band, picks, opts = {}) {
    const s = el('section', 'lib-shelf');
    const h = el('div', 'shelf-head');
    const h2 = el(opts.level || 'h2', 'shelf-title', name);
    h.append(h2, el('span', 'shelf-count', headText));
    if (opts.series) {
      const more = menuButton(`More for the series ${name}`);
      more.dataset.series = opts.series;
      h.append(more);
    }
    s.append(h, grid(books, band, picks, opts.withNew, opts.sel || {}));
    return s;
  }
  function bonusShelf(s, band, picks, level) {
    const section = el('section', 'lib-shelf bonus-shelf');
    const h = el('div', 'shelf-head');
    h.append(el(level || 'h2', 'shelf-title', s.name), el('span', 'shelf-count', s.head));
    const g = el('div', 'lib-grid');
    for (const slot of s.slots) {
      if (slot.bonus.length) for (const b of slot.bonus) g.append(tileFor(b, band(b), picks));
      else {
        const ghost = el('div', 'tile ghost-tile');
        ghost.setAttribute('aria-label', `No bonus yet for ${slot.main.title || 'Untitled'}`);
        ghost.append(el('span', 'ghost-text', 'No bonus yet'), el('span', 'ghost-for', slot.main.title || 'Untitled'));
        g.append(ghost);
      }
    }
    section.append(h, g);
    return section;
  }
  function shelvesOf(books, band, picks, sel, level) {
    const bonus = readBonusShelves(env.storage);
    const { shelves, rest } = bonus ? withBonusShelves(books, env.locale) : seriesShelves(books, env.locale);
    const out = shelves.map((s) => (s.slots ? bonusShelf(s, band, picks, level) : shelf(s.name, s.head, s.books, band, picks, { series: s.name, level })));
    out.push(shelf('Not in a series', countOf(rest.length, 'book', env.locale), rest, band, picks, { withNew: true, sel, level }));
    return out;
  }
  function details(books, prefs, picks) {
    const table = el('table', 'lib-details');
    const thead = el('thead');
    const tr = el('tr');
    const cover = el('th', 'col-cover');
    cover.append(el('span', 'visually-hidden', 'Cover'));
    tr.append(cover);
    for (const c of DETAIL_COLS) {
      const th = el('th', 'col-' + c.key);
      th.setAttribute('aria-sort', prefs.sort === c.key ? (prefs.dir === 1 ? 'ascending' : 'descending') : 'none');
      const b = el('button', 'sort', c.head + (prefs.sort === c.key ? (prefs.dir === 1 ? ' ▲' : ' ▼') : ''));
      b.type = 'button';
      b.dataset.sort = c.key;
      th.append(b);
      tr.append(th);
    }
    const menu = el('th', 'col-menu');
    menu.append(el('span', 'visually-hidden', 'Book menu'));
    tr.append(menu);
    thead.append(tr);
    const tbody = el('tbody');
    const list = profiles();
    const when = env.whenText || ((t) => (t ? new Date(t).toLocaleDateString(env.locale) : ''));
    for (const b of detailRows(books, prefs.sort, prefs.dir)) {
      const row = el('tr', 'tile detail-row');
      row.dataset.id = b.id;
      if (env.isOpen && env.isOpen(b.id)) row.classList.add('open');
      if (picks && picks.includes(b.id)) row.classList.add('picked');
      const c0 = el('td', 'col-cover');
      if (b.thumb) c0.append(coverOf(b, 'mini'));
      else {
        const sw = el('span', 'swatch');
        const p = list.find((x) => x.id === profileOf(b, list));
        sw.style.background = (p && p.color) || DEFAULT_PROFILE_COLOR;
        c0.append(sw);
      }
      const titleCell = el('td', 'col-title');
      const open = el('button', 'tile-open row-title', b.title || 'Untitled');
      open.type = 'button';
      titleCell.append(open);
      if (b.editionLabel) titleCell.append(el('div', 'row-sub', b.editionLabel));
      const storeIds = b.storeIds && typeof b.storeIds === 'object' ? b.storeIds : {};
      const stores = el('td', 'col-stores');
      STORE_ORDER.filter((k) => storeIds[k]).forEach((k, i) => {
        if (i) stores.append(' · ');
        const a = el('a', '', (env.storeLabel && env.storeLabel(k)) || k);
        const href = env.storeURL ? env.storeURL(k, storeIds[k], b) : '';
        if (href) {
          a.href = href;
          a.target = '_blank';
          a.rel = 'noopener';
        }
        stores.append(a);
      });
      const price = el('td', 'col-price');
      const cur = b.currency || 'USD';
      if (Number(b.ebookPrice)) price.append(el('div', '', `Ebook ${b.ebookPrice} ${cur}`));
      if (Number(b.printPrice)) price.append(el('div', '', `Paperback ${b.printPrice} ${cur}`));
      const last = el('td', 'col-menu');
      last.append(menuButton(`More for ${b.title || 'Untitled'}`));
      row.append(
        c0,
        titleCell,
        el('td', 'col-series', seriesOf(b) ? (seriesOf(b) + ' ' + String(b.seriesNumber ?? '')).trim() : ''),
        el('td', 'col-author', b.author || ''),
        el('td', 'col-status', STATUS_NAMES[b.pubStatus || 'draft'] || ''),
        el('td', 'col-released', releaseDay(b.releaseDate, env.locale)),
        price,
        stores,
        el('td', 'col-changed', when(b.savedAt || 0)),
        last,
      );
      tbody.append(row);
    }
    table.append(thead, tbody);
    return table;
  }

  function render() {
    const sel = env.sel();
    const filters = env.filters();
    const prefs = readViewPrefs(env.storage);
    const all = env.index().filter((b) => !b.deleted);
    const pidOf = (b) => profileOf(b, profiles());
    const arrangement = env.arrangement();
    const books = sortBooks(listBooks(all, sel, filters, pidOf), arrangement, env.locale);
    const picks = env.pick();
    drawSide(all, sel);
    const body = el('div', 'lib-books ' + prefs.view + ' size-' + prefs.size);
    const band = bandsFor(all);
    if (prefs.view === 'details') {
      if (books.length) body.append(details(books, prefs, picks));
      else body.append(el('p', 'lib-empty', emptyText(filters)));
    } else if (!books.length) {
      body.append(grid([], band, picks, true, sel), el('p', 'lib-empty', emptyText(filters)));
    } else if (!sel.series && arrangement === 'authors') {
      for (const section of authorSections(books, profiles(), env.locale)) {
        const s = el('section', 'lib-author');
        s.style.setProperty('--author-color', section.color);
        const h = el('button', 'author-head');
        h.type = 'button';
        h.dataset.pid = section.pid;
        if (section.photo) {
          const img = el('img', 'author-photo');
          img.src = section.photo;
          img.alt = '';
          h.append(img);
        } else h.append(el('span', 'author-dot'));
        h.append(el('span', 'author-name', section.name));
        if (section.words) h.append(el('span', 'author-words', countOf(section.words, 'word', env.locale)));
        const h2 = el('h2', 'author-title');
        h2.append(h);
        s.append(h2, ...shelvesOf(section.books, band, picks, { pid: section.pid || sel.pid }, 'h3'));
        body.append(s);
      }
    } else if (!sel.series && arrangement === 'shelves' && books.some((b) => seriesOf(b))) {
      body.append(...shelvesOf(books, band, picks, sel, 'h2'));
    } else {
      body.append(grid(books, band, picks, true, sel));
    }
    // Drawing again keeps the focus on the same control of the same book.
    const focused = doc.activeElement && main.contains(doc.activeElement) ? doc.activeElement : null;
    const again = focused && focused.closest('.tile[data-id]');
    const where = again ? [again.dataset.id, focused.classList.contains('tile-menu') ? '.tile-menu' : '.tile-open'] : null;
    const bar = env.chooseBar ? env.chooseBar() : null;
    const notes = env.notes ? env.notes() : null;
    main.replaceChildren(...head(all, sel, filters, prefs, books), ...(notes ? [notes] : []), ...(bar ? [bar] : []), body);
    if (where) {
      const back = [...body.querySelectorAll('.tile[data-id]')].find((x) => x.dataset.id === where[0]);
      const control = back && back.querySelector(where[1]);
      if (control) control.focus();
    }
  }

  const menuAt = (button, run) => {
    const r = button.getBoundingClientRect();
    run(r.left, r.bottom + 4, button);
  };
  main.addEventListener('click', (e) => {
    const sort = e.target.closest && e.target.closest('button.sort');
    if (sort) {
      const prefs = readViewPrefs(env.storage);
      const key = sort.dataset.sort;
      writeViewPrefs(env.storage, { ...prefs, sort: key, dir: prefs.sort === key ? -prefs.dir : 1 });
      render();
      return;
    }
    const author = e.target.closest && e.target.closest('.author-head');
    if (author) {
      const pid = author.dataset.pid;
      if (!pid) return;
      if (env.sel().pid === pid && env.profileMenu) env.profileMenu(pid);
      else env.setSel({ pid });
      return;
    }
    const seriesMore = e.target.closest && e.target.closest('.shelf-head .tile-menu');
    if (seriesMore) {
      menuAt(seriesMore, (x, y, from) => env.seriesMenu && env.seriesMenu(seriesMore.dataset.series, x, y, from));
      return;
    }
    const t = e.target.closest && e.target.closest('.tile');
    if (!t) return;
    if (t.dataset.action === 'new') env.newBook(env.sel());
    else if (e.target.closest('.tile-menu')) menuAt(e.target.closest('.tile-menu'), (x, y, from) => env.bookMenu(t.dataset.id, x, y, from));
    else if (e.target.closest('.tile-open') || t.classList.contains('detail-row')) {
      // A store link opens in the author's browser, never in this window.
      const link = e.target.closest('a[href]');
      if (link) {
        e.preventDefault();
        if (env.openLink) env.openLink(link.href);
        return;
      }
      if (e.target.closest('a')) return;
      if (env.pick() !== null) env.togglePick(t.dataset.id);
      else env.openBook(t.dataset.id);
    }
  });
  main.addEventListener('dblclick', (e) => {
    const t = e.target.closest && e.target.closest('.tile[data-id]');
    if (!t || env.pick() === null) return;
    env.endPick();
    env.openBook(t.dataset.id);
  });
  main.addEventListener('contextmenu', (e) => {
    const t = e.target.closest && e.target.closest('.tile[data-id]');
    if (!t || !env.bookMenu) return;
    e.preventDefault();
    env.bookMenu(t.dataset.id, e.clientX, e.clientY, doc.activeElement);
  });
  // The menu key (or Shift+F10) on a focused tile opens its menu.
  main.addEventListener('keydown', (e) => {
    if (!(e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey))) return;
    const t = e.target.closest && e.target.closest('.tile[data-id]');
    if (!t) return;
    // Taken here: F10 on its own is the menu bar's.
    e.preventDefault();
    e.stopPropagation();
    menuAt(t.querySelector('.tile-menu'), (x, y, from) => env.bookMenu(t.dataset.id, x, y, from));
  });
  return { render };
}
