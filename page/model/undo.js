// Undo inside an open book: text undo per element (typing in the editor) and
// book undo (every other change, as whole-book steps), on one time line: both
// draw their step numbers from one counter, so Edit › Undo can always tell
// which of the two newest steps came last. Undo steps live in this window only
// and are never stored.

export const BOOK_UNDO_LIMIT = 30;
export const UNDO_LIMIT = 200;
export const UNDO_GROUP_MS = 1200;
export const UNDO_ELEMENTS = 6;
export const STEP_MERGE_MS = 2000;

export const BOOK_UNDO_KEYS = [
  'codex', 'codexDeleted', 'codexHidden', 'codexMerged', 'codexNewScope', 'povFillAsked', 'seriesNameOnTitle',
  'seriesNumberOnTitle', 'store', 'numbering', 'terms', 'alsoByOff', 'autoBack', 'autoCaps', 'bonusFor',
  'bonusSeriesInEbook', 'chatMe', 'comments', 'docxEnabled', 'edges', 'editionLabel', 'kdp', 'listing', 'narrator',
  'noteFormats', 'notePlace', 'noteRestart', 'platforms', 'printEnabled', 'profileId', 'pubStore', 'scratch',
  'smartQuotes', 'spellIgnore', 'spelling', 'storeIds', 'trackChanges', 'notes', 'headImages', 'styleId',
  'savedStyle', 'styleMods', 'fonts', 'opts', 'cover', 'coverAlt', 'titleLogo', 'title', 'subtitle', 'author',
  'authorParts', 'seriesName', 'seriesNumber', 'contributors', 'publisher', 'publisherLink', 'isbn', 'language',
  'quoteStyle', 'backgrounds', 'print', 'coverCreator',
];

const copy = (value) => (value !== null && typeof value === 'object' ? structuredClone(value) : value);
const sameValue = (a, b) =>
  a === b || (a !== null && b !== null && typeof a === 'object' && typeof b === 'object' && JSON.stringify(a) === JSON.stringify(b));

// The shared step counter.
export function createTicker() {
  let tick = 0;
  return {
    next: () => ++tick,
    get current() {
      return tick;
    },
  };
}

// A book state: copies of the element list and the covered fields, the
// selected element's index and the desk mode.
export function bookState(book, selected = 0, mode = '') {
  const fields = {};
  for (const key of BOOK_UNDO_KEYS) if (key in book) fields[key] = copy(book[key]);
  return { elements: structuredClone(book.elements || []), fields, selected, mode };
}

export function stateChanged(a, b) {
  for (const key of BOOK_UNDO_KEYS) if (!sameValue(a.fields[key], b.fields[key])) return true;
  if (a.elements.length !== b.elements.length) return true;
  for (let i = 0; i < a.elements.length; i++) {
    const x = a.elements[i];
    const y = b.elements[i];
    if (x.id !== y.id || x.html !== y.html || !sameValue(x, y)) return true;
  }
  return false;
}

// Applies `target` onto the book as it is now, keeping what changed since in
// places the step itself did not touch (`other` is the step's opposite state).
function applyState(book, target, other) {
  const now = book.elements;
  const nowById = new Map(now.map((el) => [el.id, el]));
  const otherById = new Map(other.elements.map((el) => [el.id, el]));
  const targetIds = new Set(target.elements.map((el) => el.id));
  const result = [];
  for (const el of target.elements) {
    const current = nowById.get(el.id);
    const before = otherById.get(el.id);
    // An element the step did not change, but that changed since, keeps its
    // current form.
    if (current && before && sameValue(el, before) && !sameValue(current, before)) result.push(current);
    else result.push(structuredClone(el));
  }
  // Elements added after the step stay, after the element now before them.
  for (let i = 0; i < now.length; i++) {
    const el = now[i];
    if (targetIds.has(el.id) || otherById.has(el.id)) continue;
    let at = 0;
    for (let j = i - 1; j >= 0; j--) {
      const k = result.findIndex((r) => r.id === now[j].id);
      if (k >= 0) {
        at = k + 1;
        break;
      }
    }
    result.splice(at, 0, el);
  }
  book.elements.splice(0, book.elements.length, ...result);
  for (const key of BOOK_UNDO_KEYS) {
    const want = target.fields[key];
    const stepOther = other.fields[key];
    if (sameValue(want, stepOther) && !sameValue(book[key], stepOther)) continue;
    if (want === undefined) delete book[key];
    else book[key] = copy(want);
  }
}

export function createBookUndo(ticker, now = () => Date.now()) {
  let undo = [];
  let redo = [];
  let depth = 0;
  let pending = null; // { book, before, merge }
  let lastElements = null;

  function keepBookForUndo(book, group = null, selected = 0, mode = '') {
    depth += 1;
    if (depth > 1) return;
    const top = undo[undo.length - 1];
    const merge =
      top && group && top.group === group && top.book === book && top.tick === ticker.current && now() - top.time < STEP_MERGE_MS;
    pending = { book, group, before: merge ? null : bookState(book, selected, mode), merge: merge ? top : null };
  }

  // Ends a bracket; answers whether a step was recorded or merged.
  function recordBookChange(selected = 0, mode = '') {
    if (depth === 0) return false;
    depth -= 1;
    if (depth > 0 || !pending) return false;
    const { book, group, before, merge } = pending;
    pending = null;
    const after = bookState(book, selected, mode);
    if (merge) {
      redo = [];
      merge.after = after;
      merge.time = now();
      return true;
    }
    if (!stateChanged(before, after)) return false;
    redo = [];
    if (lastElements && lastElements !== book.elements) undo = [];
    lastElements = book.elements;
    undo.push({ book, before, after, group, tick: ticker.next(), time: now() });
    if (undo.length > BOOK_UNDO_LIMIT) undo.shift();
    return true;
  }

  const newest = (book, list) => {
    // Steps of another book are discarded.
    while (list.length && list[list.length - 1].book !== book) list.pop();
    return list[list.length - 1] || null;
  };

  // Undoes (or redoes) the newest step of this book. Answers the selection to
  // show, or null when there was nothing to do.
  function restoreBook(book, redoing = false) {
    const from = redoing ? redo : undo;
    const to = redoing ? undo : redo;
    const step = newest(book, from);
    if (!step) return null;
    from.pop();
    if (lastElements && lastElements !== book.elements) {
      clear();
      return null;
    }
    const target = redoing ? step.after : step.before;
    const other = redoing ? step.before : step.after;
    applyState(book, target, other);
    to.push(step);
    const selected = Math.max(0, Math.min(target.selected, book.elements.length - 1));
    return { selected, mode: target.mode, message: redoing ? 'Redone' : 'Undone' };
  }

  function clear() {
    undo = [];
    redo = [];
    depth = 0;
    pending = null;
    lastElements = null;
  }

  return {
    keepBookForUndo,
    recordBookChange,
    restoreBook,
    clearBookUndo: clear,
    clearRedo: () => (redo = []),
    newestTick: (book, redoing = false) => {
      const step = newest(book, redoing ? redo : undo);
      return step ? step.tick : null;
    },
    get sizes() {
      return { undo: undo.length, redo: redo.length };
    },
  };
}

// Text undo of one element: states are { html, sel } where `sel` is whatever
// the editor needs to put the selection back.
export const endsSentence = (textBeforeSpace) => /[.!?…]$/.test(textBeforeSpace);

export function createTextHistory(ticker) {
  const histories = new Map(); // element id -> { past, future, html, last }
  let caretMoved = false;

  function open(elementId, html) {
    let h = histories.get(elementId);
    if (h && h.html !== html) h = null; // stored text changed elsewhere
    if (!h) h = { past: [], future: [], html, last: null };
    histories.delete(elementId);
    histories.set(elementId, h);
    while (histories.size > UNDO_ELEMENTS) histories.delete(histories.keys().next().value);
    return h;
  }

  const klass = (kind) => (kind === 'type' || kind === 'space' ? 'type' : kind);

  // One change of the editor's text: `before` is the state before it, `after`
  // the state after, `kind` one of "type", "space", "back", "del" or none
  // (pasting, formatting), `sentenceEnd` true for a space typed after the end
  // of a sentence (see endsSentence).
  function change(elementId, before, after, kind, at, sentenceEnd = false) {
    const h = histories.get(elementId) || open(elementId, before.html);
    const last = h.last;
    const joins =
      Boolean(kind) && last !== null && Boolean(last.kind) && last.tick === ticker.current && at - last.at <= UNDO_GROUP_MS &&
      !last.sentenceEnd && !caretMoved && klass(last.kind) === klass(kind);
    if (!joins) {
      h.past.push({ state: before, tick: ticker.next() });
      if (h.past.length > UNDO_LIMIT) h.past.shift();
    }
    h.last = { kind, at, tick: ticker.current, sentenceEnd: kind === 'space' && sentenceEnd };
    h.future = [];
    h.html = after.html;
    caretMoved = false;
  }

  function step(elementId, current, redoing) {
    const h = histories.get(elementId);
    if (!h) return null;
    const from = redoing ? h.future : h.past;
    const to = redoing ? h.past : h.future;
    const entry = from.pop();
    if (!entry) return null;
    to.push({ state: current, tick: entry.tick });
    h.html = entry.state.html;
    h.last = null;
    return entry.state;
  }

  return {
    open,
    change,
    undo: (id, current) => step(id, current, false),
    redo: (id, current) => step(id, current, true),
    caretMoved: () => (caretMoved = true),
    clearRedo: (id) => {
      const h = histories.get(id);
      if (h) h.future = [];
    },
    newestTick(id, redoing = false) {
      const h = histories.get(id);
      const list = h ? (redoing ? h.future : h.past) : [];
      return list.length ? list[list.length - 1].tick : null;
    },
    has: (id) => histories.has(id),
  };
}

// Edit › Undo and Redo: the newer of the two undo candidates (for Redo, the
// older of the two redo candidates) is the one to take.
export function pickUndo(bookTick, textTick, redoing = false) {
  if (bookTick === null && textTick === null) return null;
  if (bookTick === null) return 'text';
  if (textTick === null) return 'book';
  if (redoing) return bookTick < textTick ? 'book' : 'text';
  return bookTick > textTick ? 'book' : 'text';
}
