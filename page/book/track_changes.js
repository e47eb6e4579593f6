// Tracked changes in the editor, and the window's review actions.
//
// While the book's `trackChanges` is on, every edit of the open text is
// turned into the content contract's markup after the fact: text that went in
// gets an insertion mark, text that went out is put back with a deletion
// mark. Working on the finished transaction (rather than on keys) covers
// typing, deleting by character or word, cut, paste, drop and the
// autocorrections alike. Deleting one's own unaccepted insertion leaves no
// trace; deleting text already marked deleted changes nothing; a deletion
// that only joins two blocks has no text to keep and stays a plain join.
//
// Accepting and rejecting run in the engine (ov_review_change,
// ov_review_all) over every text element and note, as one undo step of the
// book; the open element is shown again from its new text.
//
// installReviewActions(ctx): ctx = {
//   doc, call, say(text), actions (the window's, to add to), bar (top area)
//   editor, titles(), book(), selected(), select(index), undo, persist(), refresh()
// }

import { addEditorPlugin } from './editor_plugins.js';
import { adoptBookText } from './text_edits.js';
import { installComments } from './comments.js';
import { askDialog, openDialog } from '../workspace/dialog.js';
import { makeButton, makeEl } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';

// A transaction carrying this meta is the review's own (accepting, anchoring
// a comment) and is never tracked again.
export const TRACK_SKIP = 'ovTrackSkip';

// Identifiers as the book model makes them: time and randomness, base 36.
export const reviewUid = () => Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
export const newChangeId = () => 't' + reviewUid();

// The fragment of deleted content as it stays in the text: plain text gains
// the deletion mark, text already deleted is kept as it was, and text of an
// unaccepted insertion is dropped.
export function markDeleted(fragment, schema, delMark) {
  const out = [];
  fragment.forEach((node) => {
    if (node.isText) {
      if (schema.marks.tc_ins.isInSet(node.marks)) return;
      if (schema.marks.tc_del.isInSet(node.marks)) out.push(node);
      else out.push(node.mark(delMark.addToSet(node.marks)));
      return;
    }
    if (node.isLeaf) {
      out.push(node);
      return;
    }
    out.push(node.copy(markDeleted(node.content, schema, delMark)));
  });
  return fragment.constructor.from(out);
}

// Whether a fragment holds any text.
const hasText = (fragment) => {
  let found = false;
  fragment.descendants((n) => {
    if (n.isText) found = true;
    return !found;
  });
  return found;
};

// The transaction that makes the edits of `trs` tracked, or null.
// `backward`: the edit was a backward deletion, so the caret goes before the
// text kept as deleted.
export function trackTransactions(kit, schema, trs, state, { now = Date.now(), newId = newChangeId, backward = false } = {}) {
  const at = String(now);
  const insMark = schema.marks.tc_ins.create({ tc: newId(), at });
  const delMark = schema.marks.tc_del.create({ tc: newId(), at });
  const steps = [];
  for (const tr of trs) tr.steps.forEach((step, i) => steps.push({ step, before: tr.docs[i], map: tr.mapping.maps[i] }));
  const mapAfter = (k, pos, assoc) => {
    for (let j = k + 1; j < steps.length; j++) pos = steps[j].map.map(pos, assoc);
    return pos;
  };
  const inserted = [];
  const removed = [];
  steps.forEach(({ step, before }, k) => {
    const json = step.toJSON();
    if (json.stepType !== 'replace') return;
    const { from, to, slice } = step;
    if (to > from) {
      const gone = before.slice(from, to);
      if (hasText(gone.content)) {
        const kept = markDeleted(gone.content, schema, delMark);
        if (hasText(kept)) removed.push({ pos: mapAfter(k, from, -1), slice: new kit.model.Slice(kept, gone.openStart, gone.openEnd) });
      }
    }
    if (slice.size) inserted.push([mapAfter(k, from, 1), mapAfter(k, from + slice.size, -1)]);
  });
  if (!inserted.length && !removed.length) return null;
  const out = state.tr;
  for (const [a, b] of inserted) {
    if (b <= a) continue;
    state.doc.nodesBetween(a, b, (node, pos) => {
      if (!node.isText) return true;
      const from = Math.max(a, pos);
      const to = Math.min(b, pos + node.nodeSize);
      if (to <= from || schema.marks.tc_ins.isInSet(node.marks)) return false;
      out.removeMark(from, to, schema.marks.tc_del);
      out.addMark(from, to, insMark);
      return false;
    });
  }
  // Text typed inside a deletion goes just after it, so the deleted words stay
  // one piece and the new ones read after them.
  let moved = null;
  if (!removed.length && inserted.length === 1) moved = moveOutOfDeletion(out, schema, inserted[0], state.selection);
  removed.sort((x, y) => y.pos - x.pos);
  let caret = null;
  for (const { pos, slice } of removed) {
    const p = out.mapping.map(pos, -1);
    out.replace(p, p, slice);
    caret = p;
  }
  if (!out.docChanged) return null;
  if (backward && removed.length === 1 && !inserted.length && state.selection.empty) {
    out.setSelection(kit.state.TextSelection.create(out.doc, caret));
  }
  if (moved !== null) out.setSelection(kit.state.TextSelection.create(out.doc, moved));
  return out.setMeta(TRACK_SKIP, true);
}

// The deletion id of a text node, or null.
const deletionOf = (node, schema) => {
  const m = node && node.isText ? schema.marks.tc_del.isInSet(node.marks) : null;
  return m ? m.attrs.tc : null;
};

// Moves the text in [a, b) of `tr`'s document to just after the deletion it
// was typed into, when it was; answers where the caret goes, or null.
function moveOutOfDeletion(tr, schema, [a, b], selection) {
  if (b <= a) return null;
  const $a = tr.doc.resolve(a);
  const $b = tr.doc.resolve(b);
  if ($a.parent !== $b.parent) return null;
  const id = deletionOf($a.nodeBefore, schema);
  if (!id || deletionOf($b.nodeAfter, schema) !== id) return null;
  let end = b;
  for (let i = $b.index(); i < $b.parent.childCount && deletionOf($b.parent.child(i), schema) === id; i++) end += $b.parent.child(i).nodeSize;
  const content = tr.doc.slice(a, b).content;
  tr.delete(a, b);
  const at = end - (b - a);
  tr.insert(at, content);
  return selection.empty && selection.from === b ? at + (b - a) : null;
}

// The editor plugin: tracks while the book says so.
function trackingPlugin(kit, schema, tracking) {
  let backward = false;
  return new kit.state.Plugin({
    props: {
      handleDOMEvents: {
        keydown: (view, event) => {
          backward = event.key === 'Backspace';
          return false;
        },
        beforeinput: (view, event) => {
          backward = /Backward$/.test(event.inputType || '');
          return false;
        },
      },
    },
    appendTransaction(trs, oldState, newState) {
      if (!tracking()) return null;
      if (!trs.some((tr) => tr.docChanged)) return null;
      if (trs.some((tr) => tr.getMeta(TRACK_SKIP) || tr.getMeta('ovRestore'))) return null;
      const out = trackTransactions(kit, schema, trs, newState, { backward });
      backward = false;
      return out;
    },
  });
}

// Runs a review command on the open book as one undo step: the element text,
// notes and comments of the answer become the book's.
export async function reviewEdit(ctx, name, args = {}) {
  const book = ctx.book();
  ctx.undo.keepBookForUndo(book, null, ctx.selected());
  let reply;
  try {
    reply = await ctx.call(name, { book, ...args });
  } catch (error) {
    ctx.undo.recordBookChange(ctx.selected());
    ctx.say(error.message);
    return null;
  }
  let changed = reply && reply.book ? adoptBookText(book, reply.book) : false;
  if (reply && reply.book) {
    const comments = reply.book.comments || {};
    if (JSON.stringify(comments) !== JSON.stringify(book.comments || {})) {
      book.comments = comments;
      changed = true;
    }
  }
  if (ctx.undo.recordBookChange(ctx.selected()) || changed) {
    ctx.persist();
    ctx.select(ctx.selected());
    ctx.refresh();
  }
  const { book: _omit, ...rest } = reply || {};
  return rest;
}

const cut = (text, n) => (text.length > n ? text.slice(0, n) + '…' : text);

export function installReviewActions(ctx) {
  const { doc, actions, editor } = ctx;
  addStylesheet(doc, 'review.css');
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const tracking = () => !!(ctx.book() && ctx.book().trackChanges);
  addEditorPlugin((kit, schema) => [trackingPlugin(kit, schema, tracking), clickPlugin(kit)]);

  // The pill in the top area while tracking is on.
  const pill = el('button', 'tc-pill', 'Track Changes');
  pill.type = 'button';
  pill.title = 'Track Changes is on. Click to review changes and comments.';
  pill.addEventListener('click', () => openReview());
  // Beside the save state in the tool bar, where the book's own state shows.
  const saveState = ctx.bar && ctx.bar.querySelector('.tool-bar .save-state');
  if (saveState) saveState.before(pill);
  else if (ctx.bar) ctx.bar.append(pill);
  const drawPill = () => (pill.hidden = !tracking());
  drawPill();
  // The book arrives (and comes back from an undo) after the window is set up.
  if (editor.onUpdate) editor.onUpdate(drawPill);

  actions.toggleTrackChanges = () => {
    const book = ctx.book();
    ctx.undo.keepBookForUndo(book, 'Track Changes', ctx.selected());
    if (book.trackChanges) delete book.trackChanges;
    else book.trackChanges = true;
    if (ctx.undo.recordBookChange(ctx.selected())) ctx.persist();
    drawPill();
    ctx.say(book.trackChanges ? 'Track Changes is on: edits are marked so you can accept or reject them.' : 'Track Changes is off.');
  };

  async function decideOne(id, accept) {
    const reply = await reviewEdit(ctx, 'ov_review_change', { id, accept });
    return !!reply;
  }
  async function decideAll(accept) {
    const reply = await reviewEdit(ctx, 'ov_review_all', { accept });
    if (reply) ctx.say(reply.message);
    return reply;
  }
  actions.acceptAllChanges = () => decideAll(true);
  actions.rejectAllChanges = () => decideAll(false);
  actions.changesAndComments = () => openReview();

  const comments = installComments({ ...ctx, openReview: () => openReview() });

  // A click on a change in the text offers to accept or reject it there.
  let bubble = null;
  function closeBubble() {
    if (bubble) bubble.remove();
    bubble = null;
  }
  function clickPlugin(kit) {
    return new kit.state.Plugin({
      props: {
        handleDOMEvents: {
          click: (view, event) => {
            const t = event.target && event.target.closest ? event.target : null;
            const change = t && t.closest('ins.tc[data-tc], del.tc[data-tc]');
            const anchor = t && t.closest('span.cmt[data-cmt]');
            if (anchor && view.dom.contains(anchor)) comments.openThread(anchor.getAttribute('data-cmt'));
            else if (change && view.dom.contains(change)) showBubble(change);
            else closeBubble();
            return false;
          },
        },
      },
    });
  }
  function showBubble(node) {
    closeBubble();
    const id = node.getAttribute('data-tc');
    const insertion = node.tagName === 'INS';
    bubble = el('div', 'tc-bubble');
    bubble.setAttribute('role', 'group');
    bubble.setAttribute('aria-label', insertion ? 'Added text' : 'Deleted text');
    const when = Number(node.getAttribute('data-at'));
    bubble.append(el('span', 'tc-bubble-kind', (insertion ? 'Added' : 'Deleted') + (when ? ' ' + new Date(when).toLocaleString() : '')));
    const run = (accept) => async () => {
      closeBubble();
      await decideOne(id, accept);
    };
    bubble.append(makeButton(doc, 'Reject', 'ov-button', run(false)), makeButton(doc, 'Accept', 'ov-button primary', run(true)));
    bubble.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeBubble();
        if (editor.view) editor.view.focus();
      }
    });
    const r = node.getBoundingClientRect();
    bubble.style.left = Math.max(8, r.left) + 'px';
    bubble.style.top = r.bottom + 6 + 'px';
    doc.body.append(bubble);
  }

  // The review dialog: changes, open comments and resolved comments of the
  // whole book.
  async function openReview(tab = 'changes') {
    let items;
    try {
      items = await ctx.call('ov_review_items', { book: ctx.book() });
    } catch (error) {
      ctx.say(error.message);
      return;
    }
    const book = ctx.book();
    const titles = ctx.titles();
    const titleOf = (i) => (i >= 0 ? titles[i] || (book.elements[i] && book.elements[i].title) || 'Untitled' : 'Notes');
    const body = el('div', 'review');
    const tabs = el('div', 'review-tabs');
    tabs.setAttribute('role', 'tablist');
    const pane = el('div', 'review-pane');
    pane.setAttribute('role', 'tabpanel');
    body.append(tabs, pane);
    const all = book.comments || {};
    const names = {
      changes: 'Changes (' + items.changes.length + ')',
      comments: 'Comments (' + items.open.length + ')',
      resolved: 'Resolved (' + items.resolved.length + ')',
    };
    let dialog = null;
    const again = async (next) => {
      dialog.close(null);
      await openReview(next);
    };
    const goTo = (i) => {
      if (i < 0) return;
      dialog.close(null);
      ctx.select(i);
    };
    const row = (cls, parts, buttons, element) => {
      const r = el('div', 'review-row ' + cls);
      const words = el('button', 'review-go');
      words.type = 'button';
      for (const p of parts) words.append(p);
      words.addEventListener('click', () => goTo(element));
      r.append(words, ...buttons);
      return r;
    };
    const drawers = {
      changes: () =>
        items.changes.length
          ? items.changes.map((c) =>
              row(
                c.kind,
                [el('span', 'review-kind', c.kind === 'ins' ? 'Added' : 'Deleted'), el('span', 'review-text', cut(c.text, 160)), el('span', 'review-where', titleOf(c.element) + (c.note && c.element >= 0 ? ' · note' : ''))],
                [
                  makeButton(doc, 'Reject', 'ov-button', async () => (await decideOne(c.id, false)) && again('changes')),
                  makeButton(doc, 'Accept', 'ov-button', async () => (await decideOne(c.id, true)) && again('changes')),
                ],
                c.element,
              ),
            )
          : [el('p', 'review-empty', 'No tracked changes.')],
      comments: () =>
        items.open.length
          ? items.open.map((id) => {
              const c = all[id] || {};
              const replies = (c.replies || []).length;
              const where = book.elements.findIndex((e) => e.id === c.el);
              return row(
                'comment',
                [
                  el('span', 'review-text', c.text || '(empty)'),
                  el('span', 'review-meta', replies + (replies === 1 ? ' reply' : ' replies') + ' · “' + cut(c.quote || '', 60) + '”'),
                  el('span', 'review-where', titleOf(where)),
                ],
                [
                  makeButton(doc, 'Reply', 'ov-button', () => {
                    dialog.close(null);
                    comments.openThread(id);
                  }),
                  makeButton(doc, 'Resolve', 'ov-button', async () => (await comments.act(id, 'resolve')) && again('comments')),
                ],
                where,
              );
            })
          : [el('p', 'review-empty', 'No open comments.')],
      resolved: () =>
        items.resolved.length
          ? items.resolved.map((id) => {
              const c = all[id] || {};
              const where = book.elements.findIndex((e) => e.id === c.el);
              return row(
                'resolved',
                [el('span', 'review-text', c.text || '(empty)'), el('span', 'review-meta', '“' + cut(c.quote || '', 60) + '”'), el('span', 'review-where', titleOf(where))],
                [
                  makeButton(doc, 'Delete', 'ov-button danger', async () => (await comments.act(id, 'delete')) && again('resolved')),
                  makeButton(doc, 'Reopen', 'ov-button', async () => {
                    if (!(await comments.act(id, 'reopen'))) return;
                    dialog.close(null);
                    if (where >= 0) ctx.select(where);
                  }),
                ],
                where,
              );
            })
          : [el('p', 'review-empty', 'No resolved comments.')],
    };
    const tabButtons = {};
    const show = (name) => {
      for (const [k, b] of Object.entries(tabButtons)) {
        b.setAttribute('aria-selected', String(k === name));
        b.tabIndex = k === name ? 0 : -1;
      }
      pane.replaceChildren(...drawers[name]());
    };
    for (const name of Object.keys(drawers)) {
      const b = makeButton(doc, names[name], 'review-tab', () => show(name));
      b.setAttribute('role', 'tab');
      b.dataset.tab = name;
      tabButtons[name] = b;
      tabs.append(b);
    }
    tabs.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
      const keys = Object.keys(tabButtons);
      const now = keys.findIndex((k) => tabButtons[k].getAttribute('aria-selected') === 'true');
      const next = keys[(now + (e.key === 'ArrowRight' ? 1 : keys.length - 1)) % keys.length];
      show(next);
      tabButtons[next].focus();
      e.preventDefault();
    });
    show(tab);
    const none = !items.changes.length;
    dialog = openDialog({
      doc,
      title: 'Changes & Comments',
      body,
      className: 'review-dialog',
      buttons: [
        { label: 'Reject All', value: 'reject', name: 'reject-all' },
        { label: 'Accept All', value: 'accept', name: 'accept-all' },
        { label: 'Close', value: null, cancel: true, default: true },
      ],
    });
    for (const name of ['reject-all', 'accept-all']) {
      const b = dialog.box.querySelector('[data-name="' + name + '"]');
      if (b) b.disabled = none;
    }
    const answer = await dialog.answer;
    if (answer === 'accept' || answer === 'reject') await decideAll(answer === 'accept');
  }

  // Generate first offers the open changes for review: generated books read
  // as if every change were accepted.
  const generate = actions.generate;
  if (generate) {
    actions.generate = async (...args) => {
      let n = 0;
      try {
        n = (await ctx.call('ov_review_items', { book: ctx.book() })).changes.length;
      } catch {}
      if (n) {
        const text = n + (n === 1 ? ' tracked change still needs' : ' tracked changes still need') + ' reviewing. Generated books read as if every change were accepted. Generate anyway?';
        const answer = await askDialog({
          doc,
          title: 'Generate',
          text,
          buttons: [
            { label: 'Cancel', value: null, cancel: true },
            { label: 'Review Changes', value: 'review' },
            { label: 'Generate', value: 'go', default: true },
          ],
        });
        if (answer === 'review') return openReview('changes');
        if (answer !== 'go') return undefined;
      }
      return generate(...args);
    };
  }

  return { openReview, drawPill, comments };
}
