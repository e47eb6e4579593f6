// Footnotes and endnotes in the text: Insert › Footnote or Endnote puts a
// note marker at the caret and opens the note; clicking a marker opens its
// note again. A note's text is edited on the same editor surface as the book
// (so it holds only what the content contract allows) in a box of its own,
// where it can also become the other kind of note or be removed.
//
//   installNotes(env) → { add(kind), open(id) }
//   env = {
//     doc, call, editor (the book's mountEditor), book(), say,
//     change(fn, undoName)     a change of the book as one undo step
//     newId()                  a fresh note id
//   }

import { makeEl, makeSelect } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { mountEditor } from './editor.js';
import { createTextHistory, createTicker } from '../model/undo.js';

export const NOTE_KINDS = [
  ['foot', 'Footnote'],
  ['end', 'Endnote'],
];

// Whether a note's text holds any words (an empty note is left out of every
// edition, so one that was never written goes away again).
export function noteIsEmpty(html) {
  return !String(html || '')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;|\u00a0/g, ' ')
    .trim();
}

// The note box: the note's kind and its text. Answers { kind, html },
// 'remove', or null when closed without a change.
export async function openNoteBox({ doc, call, kit, note, isNew }) {
  const body = makeEl(doc, 'div', 'note-box');
  let kind = note.kind === 'end' ? 'end' : 'foot';
  const kindRow = makeEl(doc, 'label', 'note-kind');
  const select = makeSelect(doc, NOTE_KINDS, kind, (v) => (kind = v));
  kindRow.append(makeEl(doc, 'span', 'note-kind-label', 'Kind'), select);
  const surface = makeEl(doc, 'div', 'editor-surface note-surface');
  surface.setAttribute('aria-label', 'Note text');
  body.append(kindRow, surface);
  const element = { id: 'note:' + note.id, html: note.html || '<p><br></p>' };
  const editor = mountEditor(surface, {
    call,
    kit,
    history: createTextHistory(createTicker()),
    now: () => Date.now(),
    changed: () => {},
  });
  const dialog = openDialog({
    doc,
    title: isNew ? (kind === 'end' ? 'New Endnote' : 'New Footnote') : kind === 'end' ? 'Endnote' : 'Footnote',
    body,
    className: 'note-dialog',
    buttons: [
      ...(isNew ? [] : [{ label: 'Remove Note', value: 'remove', danger: true, name: 'remove' }]),
      { label: 'Cancel', value: null, cancel: true },
      { label: 'Done', value: 'done', default: true, name: 'done' },
    ],
  });
  await editor.open(element);
  editor.focusStart();
  const answer = await dialog.answer;
  if (answer === 'remove') return 'remove';
  if (answer !== 'done') return null;
  return { kind, html: element.html };
}

export function installNotes(env) {
  const { doc, call, editor, say } = env;

  // The marker goes in at the caret as a text edit; the note itself is a
  // book change of its own.
  function insertMarker(id) {
    const view = editor.view;
    if (!view || !editor.element) return false;
    const type = editor.schema.nodes.note_ref;
    editor.run((state, dispatch) => {
      const { to } = state.selection;
      dispatch(state.tr.insert(to, type.create({ note: id })).scrollIntoView());
      return true;
    });
    return true;
  }

  function removeMarkers(id) {
    editor.run((state, dispatch) => {
      const tr = state.tr;
      const found = [];
      state.doc.descendants((node, pos) => {
        if (node.type.name === 'note_ref' && node.attrs.note === id) found.push(pos);
      });
      for (const pos of found.reverse()) tr.delete(pos, pos + 1);
      if (found.length) dispatch(tr);
      return true;
    });
  }

  async function add(kind) {
    if (!editor.view || !editor.element) {
      say('Choose a chapter and put the cursor where the note belongs first.');
      return;
    }
    const id = env.newId();
    const out = await openNoteBox({ doc, call, kit: editor.kit, note: { id, kind, html: '' }, isNew: true });
    if (!out || out === 'remove' || noteIsEmpty(out.html)) return;
    env.change((book) => {
      if (!book.notes || typeof book.notes !== 'object') book.notes = {};
      book.notes[id] = { kind: out.kind, html: out.html };
    }, 'Add Note');
    insertMarker(id);
  }

  async function open(id) {
    const book = env.book();
    const note = book && book.notes && book.notes[id];
    if (!note) {
      say('That note isn’t in this book any more.');
      return;
    }
    const out = await openNoteBox({ doc, call, kit: editor.kit, note: { id, ...note }, isNew: false });
    if (!out) return;
    if (out === 'remove') {
      removeMarkers(id);
      return;
    }
    if (out.kind === note.kind && out.html === note.html) return;
    env.change((b) => {
      b.notes[id] = { ...b.notes[id], kind: out.kind, html: out.html };
    }, 'Edit Note');
  }

  return { add, open };
}
