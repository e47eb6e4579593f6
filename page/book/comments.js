// Comments on the words of a chapter: Text › Add Comment anchors a new
// comment on the selection (one `span.cmt` per covered text node, all with
// the comment's id) and opens its thread for typing; the thread shows the
// comment and its replies, takes a reply, and resolves or deletes it. The
// record lives in the book's `comments`; resolving, deleting and reopening
// run in the engine (ov_comment), which finds the anchors in every element.
//
// installComments(ctx): ctx as installReviewActions (track_changes.js), plus
// openReview(). Answers { openThread(id), act(id, action, text) }.

import { bookFieldEdit } from './text_edits.js';
import { reviewEdit, TRACK_SKIP } from './track_changes.js';
import { openDialog } from '../workspace/dialog.js';
import { makeEl } from '../workspace/dom.js';

const QUOTE_MAX = 240;

// The commented words of a document range: its text without tracked
// deletions, white space collapsed, trimmed, at most 240 characters.
export function quoteOf(docNode, from, to, delMark) {
  let text = '';
  docNode.nodesBetween(from, to, (node, pos) => {
    if (node.isText) {
      if (!(delMark && delMark.isInSet(node.marks))) text += node.text.slice(Math.max(0, from - pos), Math.max(0, to - pos));
      return false;
    }
    if (node.isBlock && text) text += ' ';
    return true;
  });
  return text.replace(/\s+/gu, ' ').trim().slice(0, QUOTE_MAX);
}

export function installComments(ctx) {
  const { doc, actions, editor } = ctx;
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);

  async function act(id, action, text = '') {
    const reply = await reviewEdit(ctx, 'ov_comment', { id, action, text });
    if (reply && reply.message) ctx.say(reply.message);
    return reply && reply.ok ? reply : null;
  }

  actions.addComment = () => {
    const view = editor.view;
    const element = editor.element;
    const { from, to, empty } = view ? view.state.selection : { empty: true };
    if (!view || !element || empty) {
      ctx.say('Select some text in the chapter first, then add a comment.');
      return null;
    }
    const schema = editor.schema;
    const quote = quoteOf(view.state.doc, from, to, schema.marks.tc_del);
    if (!/[\p{L}\p{N}]/u.test(quote)) {
      ctx.say('Select some words in the chapter first, then add a comment.');
      return null;
    }
    const id = 'm' + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
    bookFieldEdit(
      ctx,
      (book) => {
        book.comments = { ...(book.comments || {}), [id]: { text: '', at: Date.now(), quote, el: element.id } };
      },
      'Add Comment',
    );
    view.dispatch(view.state.tr.addMark(from, to, schema.marks.comment.create({ id })).setMeta(TRACK_SKIP, true));
    return openThread(id, { fresh: true });
  };

  const stamp = (at) => (at ? new Date(at).toLocaleString() : '');

  // The comment's thread, with a box for its text (a new comment) or a reply.
  async function openThread(id, { fresh = false } = {}) {
    const c = (ctx.book().comments || {})[id];
    if (!c) return null;
    const body = el('div', 'comment-thread');
    if (c.quote) body.append(el('blockquote', 'comment-quote', c.quote));
    const entry = (label, text, at) => {
      const box = el('div', 'comment-entry');
      box.append(el('div', 'comment-head', label + (at ? ' · ' + stamp(at) : '')), el('p', 'comment-text', text));
      return box;
    };
    if (c.text) body.append(entry('Comment', c.text, c.at));
    for (const r of c.replies || []) if (r && r.text) body.append(entry('Reply', r.text, r.at));
    const input = el('textarea', 'comment-input');
    input.rows = 3;
    input.placeholder = c.text ? 'Write a reply…' : 'Write a comment…';
    input.setAttribute('aria-label', input.placeholder);
    body.append(input);
    const dialog = openDialog({
      doc,
      title: c.text ? 'Comment' : 'New Comment',
      body,
      className: 'comment-dialog',
      buttons: [
        // A comment being written has nothing to resolve yet; Cancel drops it.
        ...(fresh
          ? []
          : [
              { label: 'Delete', value: 'delete', danger: true, name: 'delete' },
              { label: 'Resolve', value: 'resolve', name: 'resolve' },
            ]),
        { label: 'Cancel', value: null, cancel: true },
        { label: c.text ? 'Reply' : 'Save', value: 'save', default: true, name: 'save' },
      ],
    });
    // Ctrl+Enter saves from the text box, where Enter makes a new line.
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        dialog.close('save');
      }
    });
    const answer = await dialog.answer;
    const text = input.value.trim();
    if (answer === 'resolve' || answer === 'delete') return act(id, answer);
    if (answer === 'save' && text) {
      if (!c.text) {
        bookFieldEdit(ctx, (book) => (book.comments[id] = { ...book.comments[id], text }), 'Comment');
        return id;
      }
      return act(id, 'reply', text);
    }
    // A new comment closed without a word would be an empty note on the text.
    if (fresh && !c.text) return act(id, 'delete');
    return null;
  }

  return { openThread, act };
}
