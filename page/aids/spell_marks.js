// Underlines under doubtful words while the author writes: an editor plugin
// whose decorations live beside the document, never in it, so the stored
// HTML never holds them. The engine judges the words (ov_spell_check_texts);
// the plugin sends it only paragraphs whose text it has not judged yet, so a
// keystroke costs the one paragraph it touched.
//
//   createSpellMarks(env) → { factory, refresh(), clear(), doubtAt(view, pos) }
//   env: { check(texts) → Promise<[[{from, to, word}]]>, enabled() → bool,
//          menu(view, event) → true when it took the right-click,
//          context() → text that changes when the words to judge against do, timers? }

import { isCodeBlock } from '../book/content_schema.js';

// Pauses before a check: after typing the author is mid-word, so wait longer;
// when a chapter opens (the editor makes a new state, and with it a new
// plugin view) the marks should come quickly.
export const SPELL_PAUSE = 350;
export const SPELL_AFTER_TYPING = 600;
export const SPELL_AFTER_OPENING = 50;
// A long session's memo of judged paragraphs is dropped whole past this.
const MEMO_LIMIT = 4000;

// The text of a text block as the engine reads it: one character per position
// of the block, so offsets in the text are offsets in the block. What is not
// checked (deleted text, code, note markers, breaks) becomes spaces, which
// part words without moving anything.
export function blockText(node) {
  let out = '';
  node.forEach((child) => {
    if (child.isText) {
      const skip = child.marks.some((m) => m.type.name === 'tc_del' || m.type.name === 'mono');
      out += skip ? ' '.repeat(child.text.length) : child.text;
    } else {
      out += ' '.repeat(child.nodeSize);
    }
  });
  return out;
}

// The text blocks of a document that are checked, with where their text starts.
export function checkedBlocks(doc) {
  const blocks = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (!isCodeBlock(node.type)) blocks.push({ start: pos + 1, text: blockText(node) });
    return false;
  });
  return blocks;
}

export function createSpellMarks(env) {
  const timers = env.timers || globalThis;
  const memo = new Map(); // paragraph text → doubtful words in it
  const views = new Set();
  let key = null;
  let context = null; // what the judged paragraphs were judged against

  function decorationsFor(kit, doc, blocks, skipAt) {
    const { Decoration, DecorationSet } = kit.view;
    const decos = [];
    for (const b of blocks) {
      const marks = memo.get(b.text);
      if (!marks) continue;
      for (const m of marks) {
        const from = b.start + m.from;
        const to = b.start + m.to;
        if (skipAt !== null && skipAt >= from && skipAt <= to) continue;
        decos.push(Decoration.inline(from, to, { class: 'spell-doubt', 'data-word': m.word }, { word: m.word }));
      }
    }
    return DecorationSet.create(doc, decos);
  }

  function factory(kit) {
    const { Plugin, PluginKey } = kit.state;
    const { DecorationSet } = kit.view;
    key = key || new PluginKey('ovSpell');
    const pluginKey = key;
    return new Plugin({
      key: pluginKey,
      state: {
        init: () => DecorationSet.empty,
        apply(tr, old) {
          const set = tr.getMeta(pluginKey);
          if (set) return set;
          return tr.docChanged ? old.map(tr.mapping, tr.doc) : old;
        },
      },
      props: {
        decorations: (state) => pluginKey.getState(state),
        // A right-click on a marked word opens the word menu instead of the
        // web view's own.
        handleDOMEvents: {
          contextmenu: (view, event) => (env.menu ? env.menu(view, event) === true : false),
        },
      },
      view(view) {
        let timer = null;
        let running = false;
        let again = false;
        let typedAt = 0;
        const entry = { schedule, view };
        views.add(entry);

        function schedule(delay) {
          timers.clearTimeout(timer);
          timer = timers.setTimeout(run, delay);
        }

        async function run() {
          if (running) {
            again = true;
            return;
          }
          if (!env.enabled()) {
            if (pluginKey.getState(view.state) !== DecorationSet.empty)
              view.dispatch(view.state.tr.setMeta(pluginKey, DecorationSet.empty));
            return;
          }
          running = true;
          try {
            // The book's names or word lists changed (a codex name, a title,
            // another book in the window): every paragraph is judged again.
            const now = env.context ? env.context() : '';
            if (now !== context) {
              memo.clear();
              context = now;
            }
            const doc = view.state.doc;
            const blocks = checkedBlocks(doc);
            const wanted = [...new Set(blocks.map((b) => b.text).filter((t) => /\p{L}/u.test(t) && !memo.has(t)))];
            if (wanted.length) {
              const answers = await env.check(wanted);
              if (memo.size + wanted.length > MEMO_LIMIT) memo.clear();
              wanted.forEach((t, i) => memo.set(t, Array.isArray(answers[i]) ? answers[i] : []));
            }
            if (view.isDestroyed) return;
            if (view.state.doc !== doc) {
              again = true;
              return;
            }
            // The word the caret is in while typing is still being written.
            const sel = view.state.selection;
            const typing = Date.now() - typedAt < 1500 && sel.empty;
            const set = decorationsFor(kit, doc, blocks, typing ? sel.head : null);
            view.dispatch(view.state.tr.setMeta(pluginKey, set));
          } catch {
            // The lists could not be read: the marks stay off until a refresh.
          } finally {
            running = false;
            if (again) {
              again = false;
              schedule(SPELL_PAUSE);
            }
          }
        }

        schedule(SPELL_AFTER_OPENING);
        return {
          update(v, prevState) {
            if (v.state.doc === prevState.doc) return;
            typedAt = Date.now();
            schedule(SPELL_AFTER_TYPING);
          },
          destroy() {
            timers.clearTimeout(timer);
            views.delete(entry);
          },
        };
      },
    });
  }

  return {
    factory,
    // The lists changed: every paragraph is judged again.
    refresh() {
      memo.clear();
      for (const v of views) v.schedule(SPELL_AFTER_OPENING);
    },
    // The doubtful word at a document position: {from, to, word} or null.
    doubtAt(view, pos) {
      if (!key) return null;
      const set = key.getState(view.state);
      if (!set) return null;
      const found = set.find(pos, pos);
      const d = found.find((x) => x.from <= pos && pos <= x.to);
      // The doubted word is the text the mark covers.
      return d ? { from: d.from, to: d.to, word: view.state.doc.textBetween(d.from, d.to) } : null;
    },
  };
}
