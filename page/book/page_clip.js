// The page clipboard: whole pages (elements) cut or copied from one book's
// chapter list and pasted into the same or another book, in any window. The
// record lives in the store's meta "pageClip" (with the notes and heading
// pictures the pages use); a small mark in the key-value storage tells the
// menus what would be pasted.
//
//   clipRecord(book, indices, now) → the record to store
//   placePages(book, record, after, types, newId) → { placed: ids, at } (changes `book`)
//   installPageClip(env) → { copy(cut), paste() }
//   env = { call, storage, book(), state(), setState(s), types(), select(i),
//           change(fn) (a whole-book undo step; fn answers the message),
//           flushText() (pending editor text into the book), say, now() }

import { PAGE_CLIP_KEY, chosenIndices } from './chapter_list.js';

const plural = (n, noun) => (n === 1 ? `1 ${noun}` : `${n} ${noun}s`);
const NOTE_REF = /data-note="([^"]*)"/g;

// The ids of the notes an element's markup cites.
function notesCited(html) {
  return [...String(html || '').matchAll(NOTE_REF)].map((m) => m[1]);
}

export function clipRecord(book, indices, now = Date.now()) {
  const els = indices.map((i) => structuredClone(book.elements[i]));
  const notes = {};
  const heads = {};
  for (const el of els) {
    for (const id of notesCited(el.html)) if (book.notes && book.notes[id]) notes[id] = structuredClone(book.notes[id]);
    if (el.headImage && book.headImages && book.headImages[el.headImage]) heads[el.headImage] = structuredClone(book.headImages[el.headImage]);
  }
  return { from: book.id || '', fromTitle: String(book.title || '').trim() || 'Untitled', els, notes, heads, at: now };
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Pastes the record's pages after index `after` (-1: at the end). A note or
// heading picture the book lacks comes in under its id; one the book already
// has under that id but with other content comes in under a new id, and the
// pasted pages point to it, so a page never shows another page's note.
export function placePages(book, record, after, types, newId) {
  const els = book.elements;
  const at = after >= 0 && after < els.length ? after + 1 : els.length;
  const before = els[at - 1];
  const vol = before ? (before.type === 'volume' ? before.id : before.vol || '') : '';
  const noteIds = new Map();
  for (const [id, note] of Object.entries(record.notes || {})) {
    if (!book.notes || typeof book.notes !== 'object') book.notes = {};
    let target = id;
    if (book.notes[id] && !same(book.notes[id], note)) target = newId();
    if (!book.notes[target]) book.notes[target] = structuredClone(note);
    noteIds.set(id, target);
  }
  const headIds = new Map();
  for (const [key, head] of Object.entries(record.heads || {})) {
    if (!book.headImages || typeof book.headImages !== 'object') book.headImages = {};
    let target = key;
    if (book.headImages[key] && !same(book.headImages[key], head)) target = 'hi-' + newId();
    if (!book.headImages[target]) book.headImages[target] = structuredClone(head);
    headIds.set(key, target);
  }
  const placed = [];
  for (const page of record.els || []) {
    const info = types[page.type];
    if (!info) continue;
    const copy = structuredClone(page);
    delete copy.reuse;
    delete copy.linked;
    delete copy.fromImport;
    copy.id = newId();
    if (typeof copy.html === 'string')
      copy.html = copy.html.replace(NOTE_REF, (m, id) => `data-note="${noteIds.has(id) ? noteIds.get(id) : id}"`);
    if (copy.headImage && headIds.has(copy.headImage)) copy.headImage = headIds.get(copy.headImage);
    if (info.zone === 'body' && copy.type !== 'volume' && vol) copy.vol = vol;
    else delete copy.vol;
    els.splice(at + placed.length, 0, copy);
    placed.push(copy.id);
  }
  return { placed, at };
}

export function installPageClip(env) {
  const newId = () => Date.now().toString(36) + Math.random().toString(36).slice(2, 10);

  async function copy(cut) {
    const book = env.book();
    if (!book) return;
    const indices = chosenIndices(book, env.state());
    if (!indices.length) return;
    if (cut && indices.length >= book.elements.length) return env.say('A book needs at least one page: keep one of them.');
    env.flushText();
    const record = clipRecord(book, indices, env.now());
    try {
      await env.call('ov_store_put_meta', { key: 'pageClip', value: record });
      env.storage.setItem(PAGE_CLIP_KEY, JSON.stringify({ n: indices.length, title: record.fromTitle, at: record.at }));
    } catch (error) {
      return env.say('The pages couldn’t be copied: ' + ((error && error.message) || error));
    }
    const n = plural(indices.length, 'page');
    if (!cut) return env.say(`Copied ${n}. Click where they should go, in this book or another, and press Ctrl+V.`);
    const first = indices[0];
    env.change((b) => {
      for (const i of [...indices].sort((a, c) => c - a)) b.elements.splice(i, 1);
      return `Cut ${n}. Click where they should go and press Ctrl+V. Undo puts them back.`;
    }, Math.min(first, book.elements.length - indices.length - 1), []);
  }

  async function paste() {
    const book = env.book();
    if (!book) return;
    let record = null;
    try {
      record = await env.call('ov_store_get_meta', { key: 'pageClip' });
    } catch {
      record = null;
    }
    if (!record || !Array.isArray(record.els) || !record.els.length)
      return env.say('Nothing to paste yet: choose pages in a book’s chapter list and press Ctrl+C first.');
    const after = env.state().selIndex;
    let placed = [];
    let at = 0;
    env.change((b) => {
      ({ placed, at } = placePages(b, record, after, env.types(), newId));
      if (!placed.length) return null;
      const n = plural(placed.length, 'page');
      return `Pasted ${n} from “${record.fromTitle || 'Untitled'}”. Undo takes ${placed.length === 1 ? 'it' : 'them'} out again.`;
    }, () => at, () => placed);
  }

  return { copy, paste };
}
