// Spelling in a book window: the underlines while writing, the word menu on
// a right-click, and Edit › Check Spelling… over the whole book. The engine
// owns the word lists and the rules (ov_spell_*); this module shows them.
//
//   installSpellingActions(ctx) with ctx: { actions, editor, call, doc,
//     storage, say, book(), selected(), select(index), bookEdit(name, args,
//     undoName), afterEdit(reply, index), change(fn, undoName) }

import { addEditorPlugin } from '../book/editor_plugins.js';
import { openPopupMenu } from '../workspace/popup_menu.js';
import { openDialog } from '../workspace/dialog.js';
import { makeEl, makeButton, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { createSpellMarks } from './spell_marks.js';

// "0" switches the marks off (on by default).
export const SPELL_KEY = 'vamel-spell';
const TYPO = '\u2019';

// What the engine needs of a book to judge a paragraph: its names and lists,
// not its text.
export function spellContext(book) {
  const out = { elements: [] };
  for (const k of ['language', 'spelling', 'title', 'subtitle', 'author', 'seriesName', 'publisher', 'contributors', 'codex', 'spellIgnore', 'profileId'])
    if (book && book[k] !== undefined) out[k] = book[k];
  return out;
}

const straight = (w) => String(w).replace(/\u2019/g, "'");
const timesText = (n) => (n > 1 ? n + '× · ' : '');

// The head line of the dialog.
export function headLine(words, total) {
  if (!words) return 'No spelling mistakes found.';
  return words + ' to look at' + (total > words ? ', ' + total + ' times in all' : '');
}

// The note under the head line when the variant was guessed.
export function guessNote(report) {
  if (!report || !report.guessed) return '';
  if (!report.evidence) return 'Your book doesn’t show which English yet. Choose UK English here if you spell colour and harbour.';
  return 'Chosen from how your book spells words (' + (report.variant === 'gb' ? 'colour, harbour' : 'color, harbor') + '). Choose the other one if that’s wrong.';
}

export function installSpellingActions(ctx) {
  const { actions, editor, call, doc, storage, say } = ctx;
  let variant = null; // {english, variant} for the open book, asked once
  let lists = null;
  addStylesheet(doc, 'aids.css');

  async function variantNow() {
    const book = ctx.book();
    if (!book) return { english: false };
    const key = (book.id || '') + '|' + (book.language || '') + '|' + (book.spelling || '');
    if (!variant || variant.key !== key) variant = { key, ...(await call('ov_spell_variant', { book })) };
    return variant;
  }

  const marks = createSpellMarks({
    enabled: () => !storage || storage.getItem(SPELL_KEY) !== '0',
    context: () => (ctx.book() ? JSON.stringify(spellContext(ctx.book())) + '|' + (ctx.book().id || '') : ''),
    check: async (texts) => {
      const v = await variantNow();
      if (!v.english) return texts.map(() => []);
      return call('ov_spell_check_texts', { book: spellContext(ctx.book()), variant: v.variant, texts });
    },
    menu: (view, event) => {
      const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
      const doubt = at && marks.doubtAt(view, at.pos);
      if (!doubt) return false;
      event.preventDefault();
      wordMenu(view, doubt, event.clientX, event.clientY);
      return true;
    },
  });
  addEditorPlugin((kit) => marks.factory(kit));

  async function readLists() {
    lists = await call('ov_spell_words', { book: spellContext(ctx.book()) });
    return lists;
  }

  // --- the three levels -------------------------------------------------------
  async function addWord(level, word) {
    const w = straight(word);
    try {
      lists = await call('ov_spell_add_word', { book: spellContext(ctx.book()), level, word: w });
    } catch (error) {
      say(error.message);
      return false;
    }
    marks.refresh();
    const series = (ctx.book().seriesName || '').trim();
    if (level === 'my') say('“' + w + '” added to My Words. You can take it out in Settings.', actions.settings ? { label: 'Settings', run: () => actions.settings() } : null);
    else say('“' + w + '” added to the words of ' + series + '. You can take it out in Settings.');
    return true;
  }
  async function removeWord(level, word) {
    try {
      lists = await call('ov_spell_remove_word', { book: spellContext(ctx.book()), level, word });
    } catch (error) {
      say(error.message);
    }
    marks.refresh();
  }
  function ignoreInBook(word) {
    const w = straight(word);
    ctx.change((book) => {
      const list = new Set(Array.isArray(book.spellIgnore) ? book.spellIgnore : []);
      list.add(w);
      book.spellIgnore = [...list].sort();
    }, 'Ignore in This Book');
    marks.refresh();
  }
  function unignore(word) {
    ctx.change((book) => {
      const list = (Array.isArray(book.spellIgnore) ? book.spellIgnore : []).filter((x) => x !== word);
      if (list.length) book.spellIgnore = list;
      else delete book.spellIgnore;
    }, 'Ignore in This Book');
    marks.refresh();
  }

  // --- the word menu ------------------------------------------------------------
  async function wordMenu(view, doubt, x, y) {
    let suggestions = [];
    try {
      const v = await variantNow();
      [suggestions] = await call('ov_spell_suggest', { variant: v.variant, words: [doubt.word] });
    } catch {}
    const series = (ctx.book().seriesName || '').trim();
    const items = [];
    if (suggestions.length)
      for (const s of suggestions)
        items.push({
          label: s,
          run: () => {
            // The correction goes in as typed text, where the word still is.
            const now = view.state.doc.textBetween(doubt.from, doubt.to);
            if (now !== doubt.word) return;
            const scroller = view.dom.closest('.pane, .editor-scroll') || view.dom.parentElement;
            const top = scroller ? scroller.scrollTop : 0;
            view.dispatch(view.state.tr.insertText(s, doubt.from, doubt.to));
            if (scroller) scroller.scrollTop = top;
            view.focus();
          },
        });
    else items.push({ label: 'No suggestions', disabled: true, run: () => {} });
    items.push('-');
    items.push({ label: 'Add to My Words', hint: 'Right in every book, for all your pen names', run: () => addWord('my', doubt.word) });
    if (series) items.push({ label: 'Add to This Series', hint: 'Right in every book of ' + series, run: () => addWord('series', doubt.word) });
    items.push({ label: 'Ignore in This Book', hint: 'Right in this book only', run: () => ignoreInBook(doubt.word) });
    openPopupMenu({ doc, items, x, y, returnFocus: view.dom, label: 'Spelling' });
  }

  // --- Edit › Check Spelling… and Spelling and Grammar ----------------------------------
  actions.checkSpelling = () => openCheckSpelling();
  actions.toggleSpellingWhileTyping = () => {
    if (!storage) return;
    storage.setItem(SPELL_KEY, storage.getItem(SPELL_KEY) === '0' ? '1' : '0');
    marks.refresh();
  };

  async function openCheckSpelling() {
    addStylesheet(doc, 'aids.css');
    const book = ctx.book();
    const body = makeEl(doc, 'div', 'spell-check');
    const dialog = openDialog({ doc, title: 'Check Spelling', body, buttons: [{ label: 'Done', value: null, default: true, cancel: true }], className: 'spell-dialog' });
    if (!book) {
      body.append(makeEl(doc, 'p', 'spell-head', 'Open a book to check its spelling.'));
      return dialog.answer;
    }
    let chosen = null; // the variant picked in the dialog for this check
    const variantRow = makeEl(doc, 'label', 'spell-variant');
    const select = makeSelect(
      doc,
      [
        ['us', 'US English'],
        ['gb', 'UK English'],
      ],
      'us',
      (v) => {
        chosen = v;
        ctx.change((b) => (b.spelling = v), 'Spelling');
        variant = null;
        marks.refresh();
        fill();
      },
    );
    variantRow.append(makeEl(doc, 'span', '', 'Spelling'), select);
    const head = makeEl(doc, 'p', 'spell-head');
    head.setAttribute('role', 'status');
    const note = makeEl(doc, 'p', 'spell-note');
    const rows = makeEl(doc, 'div', 'spell-rows');
    const keep = makeEl(doc, 'div', 'spell-keep');
    body.append(variantRow, head, note, rows, keep);
    let serial = 0;

    async function fill() {
      const mine = ++serial;
      head.textContent = 'Checking…';
      note.textContent = '';
      rows.replaceChildren();
      let report;
      try {
        report = await call('ov_spell_check_book', { book: ctx.book(), variant: chosen || undefined });
        await readLists();
      } catch (error) {
        head.textContent = /word lists/.test(error.message) ? error.message : 'The word lists couldn’t be loaded (' + error.message + ').';
        return;
      }
      if (mine !== serial) return;
      if (!report.english) {
        head.textContent = 'Check Spelling is for books in English for now. This book’s language is set in Title Info.';
        select.disabled = true;
        drawKeep();
        return;
      }
      select.value = report.variant;
      head.textContent = headLine(report.words.length, report.total);
      note.textContent = guessNote(report);
      note.hidden = !note.textContent;
      if (!report.words.length) rows.append(makeEl(doc, 'p', 'spell-none', 'No spelling mistakes found in the text. (Titles, Title Info and the Codex aren’t checked.)'));
      const els = ctx.book().elements;
      const made = report.words.map((w) => drawRow(w, els[w.element]));
      drawKeep();
      // Corrections a few rows at a time, so the window stays responsive.
      for (let i = 0; i < made.length; i += 3) {
        if (mine !== serial || !body.isConnected) return;
        const part = made.slice(i, i + 3);
        let found = [];
        try {
          found = await call('ov_spell_suggest', { variant: report.variant, words: part.map((r) => r.word) });
        } catch {}
        part.forEach((r, j) => r.fill(found[j] || []));
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }

    function drawRow(w, element) {
      const series = (ctx.book().seriesName || '').trim();
      const row = makeEl(doc, 'div', 'spell-row');
      const word = makeButton(doc, w.word, 'spell-word', () => showWord(w));
      word.title = 'Show it in the text';
      const where = makeEl(doc, 'span', 'spell-where', timesText(w.count) + ((element && (element.title || '').trim()) || 'Untitled'));
      const buttons = makeEl(doc, 'div', 'spell-buttons');
      const done = (text) => {
        row.classList.add('spell-done');
        buttons.replaceChildren(makeEl(doc, 'span', 'spell-done-text', text));
      };
      buttons.append(
        makeButton(doc, 'Ignore in This Book', 'ov-button', () => {
          ignoreInBook(w.word);
          done('Ignored in this book');
          drawKeep();
        }),
      );
      if (series)
        buttons.append(
          makeButton(doc, 'Add to This Series', 'ov-button', async () => {
            if (await addWord('series', w.word)) done('Added to this series');
            drawKeep();
          }),
        );
      buttons.append(
        makeButton(doc, 'Add to My Words', 'ov-button', async () => {
          if (await addWord('my', w.word)) done('Added to My Words');
          drawKeep();
        }),
      );
      const fixes = makeEl(doc, 'div', 'spell-fixes', '…');
      row.append(makeEl(doc, 'div', 'spell-line', ''), fixes);
      row.firstChild.append(word, where, buttons);
      rows.append(row);
      return {
        word: w.word,
        fill(list) {
          fixes.replaceChildren();
          if (!list.length) {
            fixes.append(makeEl(doc, 'span', 'spell-nosug', 'No suggestions'));
            return;
          }
          fixes.append(makeEl(doc, 'span', 'spell-change', 'Change to'));
          for (const s of list)
            fixes.append(
              makeButton(doc, s, 'ov-button spell-fix', async () => {
                await changeEverywhere(w.word, s);
                done('Changed to “' + s + '”');
              }),
            );
        },
      };
    }

    function chip(word, remove) {
      const c = makeEl(doc, 'span', 'spell-chip', word);
      const x = makeButton(doc, '×', 'spell-chip-remove', remove);
      x.setAttribute('aria-label', 'Take out ' + word);
      c.append(x);
      return c;
    }
    function drawKeep() {
      keep.replaceChildren();
      const b = ctx.book();
      const series = (b.seriesName || '').trim();
      const groups = [['Ignored in this book', 'right in this book only', Array.isArray(b.spellIgnore) ? b.spellIgnore : [], (w) => unignore(w)]];
      if (series) groups.push(["This series' words", 'right in every book of the series', (lists && lists.seriesWords) || [], (w) => removeWord('series', w)]);
      groups.push(['My Words', 'right in every book, for all your pen names, in this computer', (lists && lists.myWords) || [], (w) => removeWord('my', w)]);
      for (const [title, hint, words, remove] of groups) {
        const g = makeEl(doc, 'section', 'spell-keep-group');
        g.append(makeEl(doc, 'h3', '', title), makeEl(doc, 'p', 'spell-hint', '(' + hint + ')'));
        const list = makeEl(doc, 'div', 'spell-chips');
        if (!words.length) list.append(makeEl(doc, 'span', 'spell-empty', 'None yet'));
        for (const w of words)
          list.append(
            chip(w, async () => {
              await remove(w);
              drawKeep();
            }),
          );
        g.append(list);
        keep.append(g);
      }
      if (actions.settings)
        keep.append(
          makeButton(doc, 'Open My Words in Settings', 'spell-link', () => {
            dialog.close(null);
            actions.settings();
          }),
        );
    }

    // Shows the word in the text: its first element opens with the word
    // chosen (whole word, the case as listed).
    async function showWord(w) {
      dialog.close(null);
      ctx.select(w.element);
      await editor.ready;
      await new Promise((resolve) => setTimeout(resolve, 50));
      const view = editor.view;
      if (!view) return;
      let found = null;
      const re = new RegExp('(^|[^\\p{L}\\p{N}\'’])(' + w.word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/'/g, "['’]") + ')(?=$|[^\\p{L}\\p{N}])', 'u');
      view.state.doc.descendants((node, pos) => {
        if (found || !node.isText) return !found;
        const m = re.exec(node.text);
        if (m) found = pos + m.index + m[1].length;
        return false;
      });
      if (found === null) return;
      const { TextSelection } = editor.kit.state;
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, found, found + w.word.length)).scrollIntoView());
      view.focus();
    }

    // "Change to": every whole-word, case-sensitive occurrence in the book,
    // as one undo step, through the find bar's Replace All.
    async function changeEverywhere(word, to) {
      const typographic = to.includes(TYPO);
      const variants = [word];
      if (word.includes("'")) variants.push(word.replace(/'/g, TYPO));
      for (const query of variants) {
        const replacement = query.includes(TYPO) || typographic ? to.replace(/'/g, TYPO) : to.replace(/\u2019/g, "'");
        const reply = await ctx.bookEdit('ov_replace_all', { query, replacement, matchCase: true, wholeWords: true }, 'Change Spelling');
        if (reply) await ctx.afterEdit(null, ctx.selected());
      }
      marks.refresh();
    }

    fill();
    return dialog.answer;
  }

  return { marks, readLists };
}
