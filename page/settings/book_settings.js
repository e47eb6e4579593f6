// Book Settings (File › Book Settings…): what belongs to one book and is not
// chosen elsewhere: its publishing status, its stores, its store links and
// affiliate codes, how its chapters and parts are numbered, its own words for
// "Chapter", "Part", "Contents" and "Book", its print size, and the
// generation preferences shared by every book. Every change is saved at once,
// as one undo step of the book. Controls whose feature is still to come in
// this build stay out (WAITING names them).
//
// openBookSettings(env): env = {
//   doc, call, storage, say(text)
//   book()                    the open book
//   change(fn, undoName)      changes the open book as one undo step and saves
//   table(name)               a data table (platforms.json, terms.json)
//   printSettings?()          opens the Print Settings panel
//   today?()                  the local date, YYYY-MM-DD
// }

import { openDialog } from '../workspace/dialog.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { openStoreLinkEditor } from '../publish/store_links.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { localDate, readGenPrefs, writeGenPrefs } from '../ebook/generate_dialog.js';
import { trimText, usesMm } from '../book/print_settings.js';

export const PLATFORMS_HINT = 'The stores you publish to. Generate makes one EPUB for each, and store links show a field for each.';
export const WAITING = {
  amazonStore: 'the Amazon store list',
  chapterLook: 'chapter number looks in Book Settings',
  headers: 'header presets',
  workspace: 'workspaces',
  backMatter: 'linked back matter',
};
const STATUSES = [
  ['draft', 'Draft'],
  ['preorder', 'Pre-order'],
  ['published', 'Published'],
];
const TERMS = [
  ['chapter', 'Chapter'],
  ['part', 'Part'],
  ['contents', 'Contents'],
  ['book', 'Book'],
];

// "First chapter number": a whole number, at least 0; anything else is 0.
export function firstChapterNumber(text) {
  const n = Math.floor(Number(String(text ?? '').trim()));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// The part numbering a book shows: its own choice, else words in English
// books and numerals in others.
export function partStyleOf(book) {
  const own = book.numbering && book.numbering.partStyle;
  if (own === 'word' || own === 'roman' || own === 'numeral') return own;
  return (book.language || 'en') === 'en' ? 'word' : 'numeral';
}

// Sets `key` of the record under `field` of the book, removing the record
// once it is empty; empty values remove the key.
export function setIn(book, field, key, value) {
  const rec = book[field] && typeof book[field] === 'object' ? book[field] : {};
  if (value === '' || value === null || value === undefined || value === false) delete rec[key];
  else rec[key] = value;
  if (Object.keys(rec).length) book[field] = rec;
  else delete book[field];
}

export function longDate(date, locale) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date || ''));
  if (!m) return '';
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
}

export async function openBookSettings(env) {
  const { doc, call } = env;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  addStylesheet(doc, 'library.css');
  const [platforms, terms] = await Promise.all([env.table('platforms.json'), env.table('terms.json').catch(() => null)]);
  const book = () => env.book();
  const change = (fn) => env.change(fn, 'Book Settings');
  const body = el('div', 'book-settings');

  const sections = new Map();
  const section = (title, note) => {
    const s = el('section', 'settings-section');
    sections.set(title, s);
    s.append(el('h3', 'settings-head', title));
    if (note) s.append(el('p', 'settings-note', note));
    body.append(s);
    return s;
  };
  const row = (parent, label, control, cls = '') => {
    const r = el('label', 'settings-row ' + cls);
    r.append(el('span', 'settings-label', label), control);
    parent.append(r);
    return r;
  };
  const select = (choices, value, onChange) => makeSelect(doc, choices, value, onChange);
  const field = (value, placeholder, onChange, type = 'text') => {
    const i = el('input');
    i.type = type;
    i.value = value ?? '';
    if (placeholder) i.placeholder = placeholder;
    i.addEventListener('change', () => onChange(i.value));
    return i;
  };
  const tick = (parent, label, on, onChange, key) => {
    const r = el('label', 'settings-tick');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = on;
    if (key) box.dataset.key = key;
    box.addEventListener('change', () => onChange(box.checked));
    r.append(box, el('span', 'settings-words', label));
    parent.append(r);
    return box;
  };

  // Status
  const status = section('Status');
  const statusHint = el('p', 'settings-note');
  const release = field(book().releaseDate || '', 'YYYY-MM-DD', (v) => {
    const date = v.trim();
    if (date && !/^\d{4}-\d{2}-\d{2}$/.test(date)) {
      env.say('Write the release date as year-month-day, like 2026-03-14.');
      release.value = book().releaseDate || '';
      return;
    }
    change((b) => (date ? (b.releaseDate = date) : delete b.releaseDate));
    drawStatusHint();
  }, 'date');
  const releaseRow = el('label', 'settings-row');
  releaseRow.append(el('span', 'settings-label', 'Release date'), release);
  function drawStatusHint() {
    const b = book();
    releaseRow.hidden = b.pubStatus !== 'preorder';
    const day = b.pubStatus === 'preorder' ? longDate(b.releaseDate) : '';
    statusHint.textContent = (day ? `On pre-order for ${day}. ` : '') + 'Release dates and store details are kept with the book’s listing.';
  }
  row(status, 'This book is', select(STATUSES, book().pubStatus || 'draft', (v) => {
    change((b) => (v === 'draft' ? delete b.pubStatus : (b.pubStatus = v)));
    drawStatusHint();
  }), 'settings-status');
  status.append(releaseRow, statusHint);
  drawStatusHint();

  // Platforms
  const plat = section('Platforms', PLATFORMS_HINT);
  const chosen = () => (Array.isArray(book().platforms) ? book().platforms : [...(platforms.defaults || [])]);
  for (const key of platforms.order)
    tick(plat, platforms.platforms[key].label, chosen().includes(key), (on) => {
      const now = new Set(chosen());
      if (on) now.add(key);
      else now.delete(key);
      change((b) => (b.platforms = platforms.order.filter((k) => now.has(k))));
    }, 'platform:' + key);

  // Store links
  const links = section('Store links');
  // The book's store links, drawn again after the author edits them.
  const linkList = el('div', 'settings-links');
  links.append(linkList);
  async function drawLinks() {
    linkList.replaceChildren();
    const ids = book().storeIds && typeof book().storeIds === 'object' ? book().storeIds : {};
    const known = platforms.order.filter((k) => ids[k]);
    if (!known.length) linkList.append(el('p', 'settings-note', 'This book has no store links yet. Add them once the book is in a store.'));
    for (const key of known) {
      let address = '';
      try {
        address = await call('ov_store_url', { book: book(), platform: key, entry: ids[key] });
      } catch {}
      if (!address) continue;
      const line = el('div', 'settings-row settings-link');
      const visit = el('a', 'settings-visit', 'Visit');
      visit.href = address;
      visit.target = '_blank';
      visit.rel = 'noopener';
      line.append(el('span', 'settings-label', platforms.platforms[key].label), el('code', 'settings-path', address), visit);
      line.append(
        makeButton(doc, 'Copy', 'settings-copy', async () => {
          try {
            await doc.defaultView.navigator.clipboard.writeText(address);
            env.say('Link copied.');
          } catch {
            env.say('Couldn’t copy. Select the link and copy it by hand.');
          }
        }),
      );
      linkList.append(line);
    }
  }
  await drawLinks();
  links.append(
    makeButton(doc, 'Edit Store Links…', 'ov-button settings-edit-links', async () => {
      const ids = book().storeIds && typeof book().storeIds === 'object' ? book().storeIds : {};
      const next = await openStoreLinkEditor({ doc, call, book: book(), ids, title: book().title || '' });
      if (!next) return;
      change((b) => (b.storeIds = next));
      await drawLinks();
    }),
  );
  const store = () => (book().store && typeof book().store === 'object' ? book().store : {});
  row(links, 'Amazon affiliate tag', field(store().amazonTag, 'Optional, e.g. yourname-20', (v) => change((b) => setIn(b, 'store', 'amazonTag', v.trim()))));
  row(links, 'Apple Books affiliate token', field(store().appleToken, 'Optional', (v) => change((b) => setIn(b, 'store', 'appleToken', v.trim()))));

  // Numbering
  const numbering = section('Numbering');
  const initial = book().numbering && 'initial' in book().numbering ? book().numbering.initial : 1;
  const first = field(String(initial), '', (v) => {
    const n = firstChapterNumber(v);
    first.value = String(n);
    change((b) => (b.numbering = { ...(b.numbering && typeof b.numbering === 'object' ? b.numbering : {}), initial: n }));
  }, 'number');
  first.min = '0';
  row(numbering, 'First chapter number', first);
  row(numbering, 'Chapter numbers across parts', select([
    ['', 'Continue'],
    ['reset', 'Start again in each part'],
  ], book().numbering && book().numbering.resetParts ? 'reset' : '', (v) => change((b) => setIn(b, 'numbering', 'resetParts', v === 'reset'))));
  const lang = book().language || 'en';
  const partWord = (terms && terms.terms && terms.terms[lang] && terms.terms[lang].part) || 'Part';
  const ownPart = book().terms && book().terms.part ? book().terms.part : partWord;
  row(numbering, 'How part numbers look', select([
    ['word', ownPart + ' One'],
    ['roman', ownPart + ' I'],
    ['numeral', ownPart + ' 1'],
  ], partStyleOf(book()), (v) => change((b) => setIn(b, 'numbering', 'partStyle', v))));

  // Terminology
  const words = section('Terminology');
  for (const [key, label] of TERMS) {
    const fallback = (terms && terms.terms && terms.terms[lang] && terms.terms[lang][key]) || label;
    row(words, label, field(book().terms && book().terms[key], fallback, (v) => change((b) => setIn(b, 'terms', key, v.trim()))));
  }

  // Print
  const print = section('Print');
  const size = el('span', 'settings-value', '…');
  row(print, 'Trim size', size);
  row(print, 'Pages', el('span', 'settings-value', book().printPageCount ? String(book().printPageCount) : 'Not counted yet'));
  if (env.printSettings)
    print.append(
      makeButton(doc, 'Print Settings…', 'settings-print', () => {
        dialog.close(null);
        env.printSettings();
      }),
    );
  call('ov_print_prefs', { book: book() })
    .then((reply) => (size.textContent = trimText(reply.geometry.trim, usesMm(reply.settings))))
    .catch(() => (size.textContent = ''));

  // Generation
  const gen = section('Generation', 'These apply to all your books.');
  const prefs = readGenPrefs(env.storage);
  const setPref = (key, value) => {
    prefs[key] = value;
    writeGenPrefs(env.storage, prefs);
  };
  row(gen, 'Kindle image sizing', select([
    ['high', 'Higher Quality (up to 1200 px wide)'],
    ['small', 'Smaller Size (up to 800 px wide)'],
  ], prefs.kindleImages, (v) => setPref('kindleImages', v)));
  row(gen, 'Generic ebook format', select([
    ['epub3', 'EPUB 3'],
    ['epub2', 'EPUB 2'],
  ], prefs.genericFormat, (v) => setPref('genericFormat', v)));
  tick(gen, 'Include the book’s subtitle in the folder name (Save All as .zip)', prefs.subtitleFolder, (on) => setPref('subtitleFolder', on), 'subtitleFolder');
  const example = el('small', 'settings-example');
  const dated = tick(gen, 'Add the date to file names', prefs.appendDate, (on) => {
    setPref('appendDate', on);
    drawExample();
  }, 'appendDate');
  dated.parentElement.querySelector('.settings-words').append(example);
  async function drawExample() {
    try {
      const jobs = await call('ov_gen_jobs', { platforms: ['kindle'], print: false, word: false, title: book().title || '', cover: false, prefs: { ...prefs, appendDate: true }, date: env.today ? env.today() : localDate() });
      example.textContent = jobs.length ? 'For example ' + jobs[0].file : '';
    } catch {
      example.textContent = '';
    }
  }
  drawExample();

  // Editing: quotes and capitals as the author types (page/book/smart_quotes.js).
  const editingSection = section('Editing');
  tick(editingSection, 'Smart quotes: turn straight quotes into curly ones as you type', book().smartQuotes === true, (on) => change((b) => (b.smartQuotes = on)), 'smartQuotes');
  tick(editingSection, 'Capitalize the first letter of each sentence as you type', book().autoCaps !== false, (on) => change((b) => (on ? delete b.autoCaps : (b.autoCaps = false))), 'autoCaps');

  const dialog = openDialog({ doc, title: 'Book Settings', body, className: 'book-settings-dialog', buttons: [{ label: 'Done', value: null, default: true, cancel: true }] });
  // Opened at one section (Chapter › Numbering…, Printed Labels…): it comes
  // into view with its first control focused.
  const at = env.section && sections.get(env.section);
  if (at) {
    if (at.scrollIntoView) at.scrollIntoView({ block: 'start' });
    const first = at.querySelector('input, select, button, textarea');
    if (first) first.focus();
  }
  return dialog;
}
