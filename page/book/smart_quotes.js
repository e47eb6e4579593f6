// Quotes and capitals as they are typed: a straight quote becomes the mark
// of the book's language or chosen quotation style, and a lower-case letter
// that starts a sentence becomes a capital. The rules are the engine's
// (core/aids/quotes.cpp), with the same table (data/quotes.json) and the same
// shared cases (tests/aids/quote_cases.json); the whole-book passes (changing
// the marks already in the book, fixing marks that face the wrong way) run in
// the engine.
//
// installQuoteActions(ctx): ctx = {
//   doc, call, say(text), actions (the window's, to add to)
//   editor                      the mounted editor (editor.js)
//   book(), selected(), select(index), undo, persist(), refresh()  (text_edits.js)
//   table?()                    Promise of data/quotes.json (fetched when absent)
// }
// Answers { menuFields() } for the menus' context.

import { isCodeBlock } from './content_schema.js';
import { addEditorPlugin } from './editor_plugins.js';
import { askDialog } from '../workspace/dialog.js';
import { bookFieldEdit, engineTextEdit } from './text_edits.js';

const APOSTROPHE = '\u2019';
const OPENERS = '([{\u2014\u2013\u201C\u2018\u201E\u201A\u00AB\u2039';
const isSpace = (c) => /\s/u.test(c);
const isLetterOrDigit = (c) => /[\p{L}\p{Nd}]/u.test(c);

// The marks [dOpen, dClose, sOpen, sClose] of a language and style.
export function quoteMarksFor(table, language, style) {
  const key = (table.aliases && table.aliases[style]) || style;
  const chosen = key && (table.styles || []).find((s) => s.key === key);
  if (chosen) return chosen.marks;
  const lang = String(language || 'en').slice(0, 2).toLowerCase();
  return table.marks[lang] || table.marks.en;
}

export const bookQuoteMarks = (table, book) => quoteMarksFor(table, book.language || 'en', book.quoteStyle || '');

function countOf(text, mark) {
  if (!mark) return 0;
  let n = 0;
  for (let at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + mark.length)) n++;
  return n;
}

// Whether a mark after `prev` opens. A mark that closes in this set (« in
// Danish) closes there even though it opens in other sets.
function opensAfter(prev, m) {
  if (!prev || isSpace(prev)) return true;
  const closesHere = (prev === m[1] || prev === m[3]) && prev !== m[0] && prev !== m[2];
  if (OPENERS.includes(prev) && !closesHere) return true;
  return m[0] === '\u00BB' && (prev === '\u00BB' || prev === '\u203A');
}

// The mark a typed straight quote q becomes, after the character prev (''
// for none) and the paragraph's text before it.
export function curlQuote(q, prev, before, m) {
  if (q === "'" && prev && isLetterOrDigit(prev)) {
    if (m[2] !== m[3] && countOf(before, m[2]) > countOf(before, m[3])) return m[3];
    return APOSTROPHE;
  }
  const opens = opensAfter(prev, m);
  if (q === '"') return opens ? m[0] : m[1];
  return opens ? m[2] : m[3];
}

// Where an opening single mark typed before a word turns out to be an
// apostrophe: once the word after it is finished and is an elision of the
// table ('tis, 'em) or a decade ('90s). `before` is the block's text up to
// the end of the word; answers the mark's index in it, or -1.
export function elidedMarkAt(before, m, elisions) {
  const open = m[2];
  if (!open || Array.from(open).length !== 1 || open === APOSTROPHE) return -1;
  const word = /[\p{L}\p{Nd}]+$/u.exec(before);
  if (!word) return -1;
  const at = word.index - open.length;
  if (at < 0 || before.slice(at, word.index) !== open) return -1;
  const prev = at > 0 ? before[at - 1] : '';
  if (prev && !isSpace(prev) && !OPENERS.includes(prev)) return -1;
  const w = word[0].toLowerCase();
  return (elisions || []).includes(w) || /^\d0s$/.test(w) ? at : -1;
}

const CLOSING = '[\\u201D\\u2019"\'\\u00BB)\\]]*';
const AFTER = '\\s+[\\u201C\\u2018"\'(\\[\\u00AB]*$';
const LEAD = /^[\s\u201C\u2018"'(\[\u00AB\u2014\u2013-]*$/u;
const SENTENCE_END = new RegExp('[.!?]' + CLOSING + AFTER, 'u');
const NOT_AFTER = [
  new RegExp('\\.\\.\\.' + CLOSING + AFTER, 'u'),
  new RegExp('(?<![\\p{L}\\p{Nd}])(e\\.g|i\\.e|etc|vs|cf|approx|ca)\\.' + CLOSING + AFTER, 'iu'),
  new RegExp('[?!][\\u201D\\u2019"\'\\u00BB]' + CLOSING + AFTER, 'u'),
];

// Whether a lower-case letter typed after `before` (the block's text before
// the caret, tracked deletions left out) starts a sentence.
export function autoCapFor(before) {
  const text = String(before).replace(/[\u00A0\u202F]/g, ' ');
  if (LEAD.test(text)) return true;
  if (!SENTENCE_END.test(text)) return false;
  return !NOT_AFTER.some((re) => re.test(text));
}

// The blocks in which typing is prose: sentence capitals apply there.
function capsBlock($from) {
  const type = $from.parent.type.name;
  for (let d = $from.depth - 1; d > 0; d--) {
    const n = $from.node(d);
    if (n.type.name === 'quote' && n.attrs.verse) return false;
  }
  if (type === 'subhead') return $from.parent.attrs.level <= 4;
  return ['paragraph', 'list_text', 'caption', 'quote_line', 'note_line', 'center_line', 'callout_line', 'message'].includes(type);
}

// The block's text before the caret, tracked deletions left out; a line
// break reads as a space and other inline nodes as an object mark.
function textBefore($from, delMark) {
  const parent = $from.parent;
  let out = '';
  parent.forEach((child, offset) => {
    if (offset >= $from.parentOffset) return;
    if (child.isText) {
      if (delMark && delMark.isInSet(child.marks)) return;
      out += child.text.slice(0, Math.max(0, $from.parentOffset - offset));
    } else out += child.type.name === 'hard_break' ? '\n' : '\uFFFC';
  });
  return out;
}

// The editor plugins: input rules for quotes and capitals, and Backspace
// right after a quote was curled gives back the straight quote.
export function smartQuotesPlugins(kit, schema, env) {
  const { InputRule, inputRules, undoInputRule } = kit.inputrules;
  const delMark = schema.marks.tc_del;
  const inCode = (state, start) => isCodeBlock(state.doc.resolve(start).parent.type);
  const quotes = new InputRule(/["']$/, (state, match, start, end) => {
    const book = env.book();
    const table = env.table();
    if (!book || !table || book.smartQuotes !== true || inCode(state, start)) return null;
    const $from = state.doc.resolve(start);
    const before = textBefore($from, delMark);
    const mark = curlQuote(match[0], Array.from(before).pop() || '', before, bookQuoteMarks(table, book));
    return state.tr.insertText(mark, start, end);
  });
  // Not undoable: Backspace after a capital deletes it, as after any letter.
  const capitals = new InputRule(/\p{Ll}$/u, (state, match, start, end) => {
    const book = env.book();
    if (!book || book.autoCaps === false || start !== end || inCode(state, start)) return null;
    if (!state.selection.empty) return null;
    const $from = state.doc.resolve(start);
    if (!capsBlock($from) || !autoCapFor(textBefore($from, delMark))) return null;
    const upper = match[0].toLocaleUpperCase(book.language || 'en');
    return upper === match[0] ? null : state.tr.insertText(upper, start, end);
  }, { undoable: false });
  // A character that ends a word after 'tis, 'em or '90s: the opening
  // mark typed before it was an apostrophe. Not undoable, so that Backspace
  // takes back the character typed and nothing else.
  const elision = new InputRule(/[^\p{L}\p{Nd}'"\u2019]$/u, (state, match, start, end) => {
    const book = env.book();
    const table = env.table();
    if (!book || !table || book.smartQuotes !== true || start !== end || inCode(state, start)) return null;
    const $from = state.doc.resolve(start);
    const before = $from.parent.textBetween(0, $from.parentOffset, undefined, '\uFFFC');
    const marks = bookQuoteMarks(table, book);
    const at = elidedMarkAt(before, marks, table.elisions);
    if (at < 0) return null;
    const pos = $from.start() + at;
    return state.tr.insertText(APOSTROPHE, pos, pos + marks[2].length).insertText(match[0], start, end);
  }, { undoable: false });
  return [inputRules({ rules: [quotes, capitals, elision] }), kit.keymap.keymap({ Backspace: undoInputRule })];
}

// The quotation-mark menu: "As in <language>" and the chosen styles.
export function quoteStyleChoices(table, book, languageName) {
  const current = book.quoteStyle ? (table.aliases && table.aliases[book.quoteStyle]) || book.quoteStyle : '';
  return [
    { id: '', label: 'As in ' + languageName, current: !current },
    ...(table.styles || []).map((s) => ({ id: s.key, label: s.label, current: current === s.key })),
  ];
}

export function languageName(language, locale = 'en') {
  try {
    return new Intl.DisplayNames([locale], { type: 'language' }).of(language || 'en') || language;
  } catch {
    return language || 'English';
  }
}

// The question shown before the marks already in the book change.
export function changeQuestion(marks) {
  const shown = (s) => s.replace(/[\u202F\u00A0]/g, ' ');
  const pair = shown(marks[0]) + '…' + shown(marks[1]);
  return `Quotes you type from now on are ${pair}. Change the quotation marks already in the book to ${pair} too?`;
}

export function installQuoteActions(ctx) {
  let table = null;
  const load = ctx.table || (() => fetch(new URL('../data/quotes.json', import.meta.url)).then((r) => r.json()));
  const ready = Promise.resolve(load()).then((t) => (table = t));
  ready.catch(() => {});
  addEditorPlugin((kit, schema) => smartQuotesPlugins(kit, schema, { book: ctx.book, table: () => table }));

  const { actions } = ctx;
  actions.toggleSmartQuotes = () =>
    bookFieldEdit(ctx, (b) => {
      if (b.smartQuotes === true) b.smartQuotes = false;
      else b.smartQuotes = true;
    }, 'Smart Quotes');
  actions.toggleCapitalizeSentences = () =>
    bookFieldEdit(ctx, (b) => {
      if (b.autoCaps === false) delete b.autoCaps;
      else b.autoCaps = false;
    }, 'Capitalize Sentences');
  actions.setQuoteStyle = async (id) => {
    await ready;
    const book = ctx.book();
    const oldStyle = book.quoteStyle || '';
    const before = bookQuoteMarks(table, book);
    bookFieldEdit(ctx, (b) => {
      if (id) b.quoteStyle = id;
      else delete b.quoteStyle;
    }, 'Quotation Marks');
    const after = bookQuoteMarks(table, book);
    if (before.join('') === after.join('')) return;
    const answer = await askDialog({
      doc: ctx.doc,
      title: 'Quotation Marks',
      text: changeQuestion(after),
      buttons: [
        { label: 'Not Now', value: false, cancel: true },
        { label: 'Change Them', value: true, default: true },
      ],
    });
    if (!answer) return;
    const language = book.language || 'en';
    const reply = await engineTextEdit(ctx, 'ov_convert_quotes', { from: { language, quoteStyle: oldStyle }, to: { language, quoteStyle: id } });
    if (reply) ctx.say(reply.message);
  };
  // Edit › Transformations › Apply Smart Quotes: the straight quotes of the
  // selection (or of the whole open text) curled as if typed there, as one
  // edit the text's own undo takes back.
  actions.applySmartQuotes = async () => {
    await ready;
    const m = bookQuoteMarks(table, ctx.book());
    ctx.editor.run((state, dispatch) => {
      const { from, to, empty } = state.selection;
      const start = empty ? 0 : from;
      const end = empty ? state.doc.content.size : to;
      const delMark = state.schema.marks.tc_del;
      const changes = [];
      state.doc.nodesBetween(start, end, (node, pos) => {
        if (!node.isTextblock) return true;
        if (isCodeBlock(node.type)) return false;
        let before = '';
        node.forEach((child, offset) => {
          const at = pos + 1 + offset;
          if (!child.isText) {
            before += child.type.name === 'hard_break' ? '\n' : '\uFFFC';
            return;
          }
          const skip = delMark && delMark.isInSet(child.marks);
          for (let i = 0; i < child.text.length; i++) {
            const c = child.text[i];
            if (!skip && (c === '"' || c === "'") && at + i >= start && at + i < end) {
              const mark = curlQuote(c, before.slice(-1), before, m);
              changes.push([at + i, mark]);
              before += mark;
            } else before += c;
          }
        });
        return false;
      });
      if (!changes.length) return false;
      if (dispatch) {
        const tr = state.tr;
        for (const [at, mark] of changes.reverse()) tr.insertText(mark, at, at + 1);
        dispatch(tr);
      }
      return true;
    });
  };
  // The rest of Edit › Transformations: the case of the selected text, in the
  // book's language (Turkish i, German ß), each run of text keeping its marks.
  const changeCase = (fn) =>
    ctx.editor.run((state, dispatch) => {
      const { from, to, empty } = state.selection;
      if (empty) return false;
      const runs = [];
      let word = false; // whether the previous character was a letter, across runs
      state.doc.nodesBetween(from, to, (node, pos) => {
        if (!node.isText) {
          if (node.isBlock || node.type.name === 'hard_break') word = false;
          return true;
        }
        const a = Math.max(from, pos);
        const b = Math.min(to, pos + node.text.length);
        const text = node.text.slice(a - pos, b - pos);
        const out = fn(text, word);
        word = /\p{L}$/u.test(text);
        if (out !== text) runs.push([a, b, out]);
        return false;
      });
      if (!runs.length) return false;
      if (dispatch) {
        const tr = state.tr;
        for (const [a, b, out] of runs.reverse()) tr.insertText(out, a, b);
        // The same text stays selected, so another transformation can follow.
        const { TextSelection } = ctx.editor.kit.state;
        tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(from, -1), tr.mapping.map(to, 1)));
        dispatch(tr);
      }
      return true;
    });
  const lang = () => ctx.book().language || 'en';
  actions.makeUpperCase = () => changeCase((t) => t.toLocaleUpperCase(lang()));
  actions.makeLowerCase = () => changeCase((t) => t.toLocaleLowerCase(lang()));
  actions.capitalize = () =>
    changeCase((t, inWord) =>
      t.replace(/\p{L}+/gu, (w, at) => (at === 0 && inWord ? w.toLocaleLowerCase(lang()) : w.charAt(0).toLocaleUpperCase(lang()) + w.slice(1).toLocaleLowerCase(lang()))),
    );
  actions.fixQuotationMarks = async () => {
    const reply = await engineTextEdit(ctx, 'ov_fix_quotes', {});
    if (reply) ctx.say(reply.message);
  };

  return {
    menuFields: () => {
      const book = ctx.book();
      if (!book || !table) return {};
      return {
        smartQuotes: book.smartQuotes === true,
        capitalizeSentences: book.autoCaps !== false,
        quoteStyles: quoteStyleChoices(table, book, languageName(book.language)),
      };
    },
  };
}
