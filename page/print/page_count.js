// The book's print page count, kept current in the background: the cover's
// spine width and the publishing checks read `book.printPageCount`, and they
// must not wait for the author to open the print preview.
//
// createPageCount(env): env = {
//   call(name, args)    the engine (ov_print_layout; the engine keeps the
//                       layout, so the preview asking for the same book
//                       costs nothing more)
//   timers              { set(fn, ms), clear(handle) }
//   book()              the open book
//   saved?()            the saved styles (a list or a promise of one)
//   store(count)        records a new count in the book and saves it
// }
//
// A count is made when the book's id, its saved time or its print settings
// changed since the last one: soon while no count is known, and only after a
// longer quiet spell once one is, since each count is a whole layout.

export const COUNT_FIRST_DELAY = 300;
export const COUNT_AGAIN_DELAY = 4000;

// What a count depends on. The saved time moves with every saved change.
export function countKey(book) {
  if (!book) return '';
  return JSON.stringify([book.id ?? null, book.savedAt ?? null, book.print ?? null]);
}

export function createPageCount(env) {
  let timer = null;
  let counted = null; // the key of the last count asked for
  let running = 0;

  async function count(key) {
    const job = ++running;
    const book = env.book();
    let args = { book };
    try {
      const saved = env.saved ? await env.saved() : null;
      if (Array.isArray(saved)) args = { ...args, saved };
      const layout = await env.call('ov_print_layout', args);
      // A newer count started meanwhile answers for a newer book.
      if (job !== running) return;
      const pages = layout && Number.isInteger(layout.pageCount) ? layout.pageCount : null;
      if (pages === null) return;
      const open = env.book();
      if (open && open.printPageCount !== pages) env.store(pages);
    } catch {
      // The count is a convenience: a book that can't be laid out says so in
      // the print preview, not here. The next change tries again.
      if (counted === key) counted = null;
    }
  }

  function schedule() {
    const book = env.book();
    const key = countKey(book);
    if (!book || key === counted) return;
    if (timer !== null) env.timers.clear(timer);
    const known = Number.isInteger(book.printPageCount);
    timer = env.timers.set(
      () => {
        timer = null;
        const now = countKey(env.book());
        if (now === counted) return;
        counted = now;
        count(now);
      },
      known ? COUNT_AGAIN_DELAY : COUNT_FIRST_DELAY,
    );
  }

  return {
    schedule,
    stop() {
      if (timer !== null) env.timers.clear(timer);
      timer = null;
      running++;
    },
  };
}
