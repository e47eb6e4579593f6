// Publish › Large Print Check…: the print settings judged against large
// print guidelines, with the changes that make the book (or a copy of it) a
// large print edition. The page count comes from a layout made when the box
// opens; a count that arrives for an older book or after the box closed is
// ignored.
//
//   openLargePrintCheck(ctx) with ctx = { doc, call, book(), saved(), say(text),
//     change(fn, undoName), open(id) }
import { openDialog } from '../workspace/dialog.js';
import { makeEl } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const CHECK_MARKS = {
  ok: ['✓', 'Fine'],
  warn: ['!', 'Worth changing'],
  info: ['i', 'Good to know'],
};

// The book fields large print settings touch, copied into the open book so
// the change is one edit of the record the window holds.
export const LARGE_PRINT_FIELDS = ['print', 'opts', 'fonts'];

export async function openLargePrintCheck(ctx) {
  const { doc, call } = ctx;
  addStylesheet(doc, 'health.css');
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const body = el('div', 'lp');
  const rows = el('ul', 'lp-checks');
  rows.tabIndex = 0; // it scrolls when the window is small
  rows.setAttribute('aria-label', 'Large print checks');
  body.append(rows);
  const dialog = openDialog({
    doc,
    title: 'Large Print Check',
    body,
    className: 'lp-dialog',
    buttons: [
      { label: 'Done', value: null, cancel: true },
      { label: 'Make a Large Print Copy', value: 'copy' },
      { label: 'Apply to This Book', value: 'apply', default: true },
    ],
  });
  const book = ctx.book();
  const saved = ctx.saved ? await ctx.saved() : null;
  const withSaved = (args) => (Array.isArray(saved) ? { ...args, saved } : args);

  async function draw(pages) {
    let reply;
    try {
      reply = await call('ov_large_print_checks', withSaved({ book: ctx.book(), ...(Number.isInteger(pages) ? { pages } : {}) }));
    } catch (error) {
      rows.replaceChildren(el('li', 'lp-failed', error.message));
      return;
    }
    if (!body.isConnected && pages !== undefined) return;
    rows.replaceChildren(
      ...reply.checks.map((c) => {
        const li = el('li', 'lp-check lp-' + c.kind);
        const [mark, words] = CHECK_MARKS[c.kind] || CHECK_MARKS.info;
        const icon = el('span', 'lp-mark', mark);
        icon.setAttribute('role', 'img');
        icon.setAttribute('aria-label', words);
        const text = el('div', 'lp-text');
        text.append(el('strong', 'lp-heading', c.heading), el('p', 'lp-detail', c.detail));
        li.append(icon, text);
        return li;
      }),
    );
  }

  await draw(undefined);
  // Counted again each time the box opens.
  (async () => {
    let counted;
    try {
      counted = await call('ov_print_page_count', withSaved({ book }));
    } catch {
      return;
    }
    const now = ctx.book();
    if (!body.isConnected || !now || now.id !== book.id || !counted || !Number.isInteger(counted.pages)) return;
    await draw(counted.pages);
  })();

  const answer = await dialog.answer;
  if (answer === 'apply') {
    try {
      const reply = await call('ov_apply_large_print', withSaved({ book: ctx.book() }));
      ctx.change((b) => {
        for (const key of LARGE_PRINT_FIELDS) {
          if (reply.book[key] === undefined) delete b[key];
          else b[key] = reply.book[key];
        }
      }, 'Large Print');
      ctx.say(reply.message);
    } catch (error) {
      ctx.say(error.message);
    }
  } else if (answer === 'copy') {
    try {
      const reply = await call('ov_large_print_copy', withSaved({ book: ctx.book() }));
      let made = await call('ov_sanitize_book', { book: reply.book });
      made = (await call('ov_ensure_book_id', { book: made })).book;
      made.savedAt = Date.now();
      made = await call('ov_ensure_defaults', { book: made });
      await call('ov_store_put_book', { book: made });
      if (ctx.open) ctx.open(made.id);
      ctx.say(reply.message);
    } catch (error) {
      ctx.say(error.message);
    }
  }
  return answer;
}
