// Whole-book text edits made by the engine (replace all, quotation marks):
// one undo step of the book, the answer's text copied into the records the
// window already holds (the editor writes into them), the open element shown
// again from its new text.
//
// ctx = { call, say, book(), selected(), select(index), undo (createBookUndo),
//         persist(), refresh() }

// Copies the element text and notes of the engine's answer into the open
// book; answers whether anything changed.
export function adoptBookText(book, answered) {
  let changed = false;
  const byId = new Map((answered.elements || []).map((e) => [e && e.id, e]));
  for (const el of book.elements) {
    const fresh = byId.get(el.id);
    if (fresh && typeof fresh.html === 'string' && fresh.html !== el.html) {
      el.html = fresh.html;
      changed = true;
    }
  }
  if (answered.notes && JSON.stringify(answered.notes) !== JSON.stringify(book.notes)) {
    book.notes = answered.notes;
    changed = true;
  }
  return changed;
}

// Runs engine command `name` on the open book as one undo step. Answers the
// engine's reply (without its book), or null after saying why it failed.
export async function engineTextEdit(ctx, name, args = {}) {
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
  const changed = reply && reply.book ? adoptBookText(book, reply.book) : false;
  // Nothing changed: the step is dropped, not kept as an empty undo.
  if (ctx.undo.recordBookChange(ctx.selected()) || changed) {
    ctx.persist();
    ctx.select(ctx.selected());
    ctx.refresh();
  }
  const { book: _omit, ...rest } = reply || {};
  return rest;
}

// A change of book fields made here (a switch, a style) as one undo step.
export function bookFieldEdit(ctx, fn, undoName = null) {
  const book = ctx.book();
  ctx.undo.keepBookForUndo(book, undoName, ctx.selected());
  fn(book);
  if (ctx.undo.recordBookChange(ctx.selected())) ctx.persist();
}
