// Reused pages in a book window: the picker that reuses elements from another
// book (linked) or a book file (copied), the bar over a reused element with
// its Update, Open Source and Detach buttons, the top-bar indicator, the
// offer to update the books that reuse a page the author just changed, the
// sneak-peek dialog and Create Volume from Selection. The engine does the
// work (core/publish/reuse.cpp, peek_box.cpp); this module asks and shows.
//
//   installReuse(env) → { check(), statusOf(el), noteSelected(el), menuBooks(), reuseBar }
//   env = {
//     doc, call, host, session, actions, say,
//     selected()              index of the selected element
//     edit(name, args)        an engine edit of the book as one undo step (reply or null)
//     afterEdit(reply, index) redraws, selects `index`, says reply.message
//     adopt(book)             takes an engine answer that is not an author's edit (no undo step)
//     saveNow()               the book reaches the store (and its file)
//     readOnly(on)            the editor and title field for a reused element
//     indicator               a tool-bar button the indicator shows in
//   }

import { makeButton, makeEl } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { editionText } from '../library/library_view.js';

// Types a book has at most once; a reused one replaces the book's own.
export const ONE_PER_BOOK = ['about', 'alsoby', 'newsletter', 'copyright', 'dedication', 'acknowledgments'];

// Where the chosen elements will go, from the element chosen in this book.
export function placeHint(book, info, selected) {
  const zone = info[selected] && info[selected].zone;
  const el = book.elements[selected];
  if (!el || !zone || zone === 'front') return 'Chapters go before the first chapter; front and back matter to their usual places.';
  if (zone === 'back')
    return 'Chapters go after the last chapter; front and back matter to their usual places. To put them somewhere else, choose a chapter in this book’s contents first.';
  const title = (info[selected] && info[selected].title) || el.title || 'Untitled';
  return `Chapters go after “${title}”, the page chosen in this book’s contents; front and back matter to their usual places.`;
}

// The rows of the picker: front and back matter, then body matter; a
// numbered chapter shows its number, an untitled one "Chapter <n>".
export function reuseRows(book, source, sourceInfo) {
  const already = new Set(
    (book.elements || []).filter((e) => e.reuse && e.reuse.book === source.id).map((e) => e.reuse.el),
  );
  const matter = [];
  const body = [];
  source.elements.forEach((e, i) => {
    const row = sourceInfo[i] || {};
    const zone = row.zone || 'body';
    let title = row.title || e.title || row.label || 'Untitled';
    if (row.number && e.type === 'chapter') title = row.untitled ? `Chapter ${row.number}` : title;
    const out = {
      id: e.id,
      title,
      number: row.number && e.type === 'chapter' && !row.untitled ? row.number : '',
      label: row.label || '',
      ticked: (e.type === 'about' || e.type === 'alsoby') && !already.has(e.id),
    };
    (zone === 'body' ? body : matter).push(out);
  });
  return { matter, body };
}

// Recently used book files (web view storage), newest first, one per title.
export const RECENT_KEY = 'vamel-reuse-recent';
export function rememberRecent(storage, source) {
  let list = [];
  try {
    list = JSON.parse(storage.getItem(RECENT_KEY) || '[]');
  } catch {}
  if (!Array.isArray(list)) list = [];
  const title = source.title || 'Untitled';
  list = [{ title, elements: source.elements, notes: source.notes || {} }, ...list.filter((x) => x && x.title !== title)].slice(0, 3);
  try {
    storage.setItem(RECENT_KEY, JSON.stringify(list));
  } catch {
    // A full storage keeps the older list: the reuse itself has worked.
  }
}

// The reuse picker. Answers the ticked element ids, or null.
export async function openReusePicker({ doc, title, rows, linked, hint }) {
  addStylesheet(doc, 'reuse.css');
  const ticks = [];
  const body = makeEl(doc, 'div', 'reuse-pick');
  const group = (heading, list) => {
    if (!list.length) return;
    const section = makeEl(doc, 'section', 'reuse-group');
    const h = makeEl(doc, 'h3', 'reuse-group-title', heading);
    const ul = makeEl(doc, 'ul', 'reuse-list');
    for (const row of list) {
      const li = makeEl(doc, 'li', 'reuse-row');
      const label = makeEl(doc, 'label', 'reuse-tick');
      const box = makeEl(doc, 'input');
      box.type = 'checkbox';
      box.checked = row.ticked;
      box.addEventListener('change', update);
      ticks.push({ box, id: row.id });
      label.append(box);
      if (row.number) label.append(makeEl(doc, 'span', 'reuse-number', row.number));
      label.append(makeEl(doc, 'span', 'reuse-title', row.title));
      if (row.label && row.label !== row.title) label.append(makeEl(doc, 'span', 'reuse-kind', row.label));
      li.append(label);
      ul.append(li);
    }
    section.append(h, ul);
    body.append(section);
  };
  group('Front & Back Matter', rows.matter);
  group('Body Matter', rows.body);
  const note = makeEl(doc, 'div', 'reuse-hint');
  note.append(
    makeEl(
      doc,
      'p',
      '',
      linked
        ? 'Reused elements stay linked: when they change in that book, Orvelle offers to update them here. A page this book has only once (like About the Author) replaces this book’s own.'
        : 'These are copied from the file. Pick a book in Orvelle instead to keep them linked.',
    ),
    makeEl(doc, 'p', '', hint),
  );
  body.append(note);
  const dialog = openDialog({
    doc,
    title,
    body,
    className: 'reuse-dialog',
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      { label: 'Reuse Selected', value: 'reuse', default: true, name: 'reuse' },
    ],
  });
  const go = dialog.box.querySelector('[data-name="reuse"]');
  function update() {
    if (go) go.disabled = !ticks.some((t) => t.box.checked);
  }
  update();
  if ((await dialog.answer) !== 'reuse') return null;
  const ids = ticks.filter((t) => t.box.checked).map((t) => t.id);
  return ids.length ? ids : null;
}

// The offer to update the other books that reuse a page. `offer` is the
// engine's answer (title, hint, users, button). Answers the ids to update.
export async function openUpdateOffer({ doc, offer }) {
  addStylesheet(doc, 'reuse.css');
  const body = makeEl(doc, 'div', 'reuse-offer');
  body.append(makeEl(doc, 'p', 'reuse-hint', offer.hint));
  const rows = [];
  const ul = makeEl(doc, 'ul', 'reuse-list');
  for (const u of offer.users) {
    const li = makeEl(doc, 'li', 'reuse-row');
    const label = makeEl(doc, 'label', 'reuse-tick');
    const box = makeEl(doc, 'input');
    box.type = 'checkbox';
    box.checked = !!u.changed;
    box.disabled = !u.changed;
    box.addEventListener('change', update);
    label.append(box, makeEl(doc, 'span', 'reuse-title', u.title || 'Untitled'));
    if (u.seriesName) label.append(makeEl(doc, 'span', 'reuse-kind', u.seriesName + (u.seriesNumber ? ' ' + u.seriesNumber : '')));
    label.append(makeEl(doc, 'span', 'reuse-state' + (u.changed ? ' changed' : ''), u.changed ? 'changed' : 'up to date'));
    li.append(label);
    ul.append(li);
    rows.push({ box, user: u });
  }
  // Quick choices: only the books of one series, or of one author.
  const changed = offer.users.filter((u) => u.changed);
  const series = [...new Set(changed.map((u) => u.seriesName).filter(Boolean))];
  const authors = [...new Set(changed.map((u) => u.author).filter(Boolean))];
  const quick = makeEl(doc, 'div', 'reuse-quick');
  const only = (text, values, key) => {
    const select = makeEl(doc, 'select');
    select.setAttribute('aria-label', text);
    select.append(makeEl(doc, 'option', '', text));
    for (const v of values) {
      const o = makeEl(doc, 'option', '', v);
      o.value = v;
      select.append(o);
    }
    select.firstChild.value = '';
    select.addEventListener('change', () => {
      if (!select.value) return;
      for (const r of rows) if (!r.box.disabled) r.box.checked = r.user[key] === select.value;
      update();
    });
    quick.append(select);
  };
  if (changed.length > 1 && (series.length || authors.length > 1)) {
    if (series.length) only('One series…', series, 'seriesName');
    if (authors.length > 1) only('One author…', authors, 'author');
    body.append(quick);
  }
  body.append(ul);
  const dialog = openDialog({
    doc,
    title: offer.title,
    body,
    className: 'reuse-dialog',
    buttons: [
      { label: 'Not Now', value: null, cancel: true },
      { label: offer.button || 'Update Them', value: 'update', default: true, name: 'update' },
    ],
  });
  const go = dialog.box.querySelector('[data-name="update"]');
  function update() {
    if (go) go.disabled = !rows.some((r) => r.box.checked);
  }
  update();
  if ((await dialog.answer) !== 'update') return null;
  const ids = rows.filter((r) => r.box.checked).map((r) => r.user.id);
  return ids.length ? ids : null;
}

// The sneak-peek dialog: the chapters to take and the heading.
export async function openPeekDialog({ doc, peek, edition }) {
  addStylesheet(doc, 'reuse.css');
  const body = makeEl(doc, 'div', 'reuse-pick');
  body.append(
    makeEl(
      doc,
      'p',
      'reuse-hint',
      'The chapters go after this book’s last chapter, with a link to buy the book. They stay linked: when they change in that book, Orvelle offers to update them here.',
    ),
  );
  const ticks = [];
  const ul = makeEl(doc, 'ul', 'reuse-list');
  for (const c of peek.chapters) {
    const li = makeEl(doc, 'li', 'reuse-row');
    const label = makeEl(doc, 'label', 'reuse-tick');
    const box = makeEl(doc, 'input');
    box.type = 'checkbox';
    box.checked = !!c.ticked;
    box.addEventListener('change', update);
    ticks.push({ box, id: c.id });
    label.append(box, makeEl(doc, 'span', 'reuse-title', c.title || 'Untitled'));
    li.append(label);
    ul.append(li);
  }
  const headingRow = makeEl(doc, 'label', 'reuse-field');
  const heading = makeEl(doc, 'input');
  heading.type = 'text';
  heading.value = peek.heading;
  headingRow.append(makeEl(doc, 'span', 'reuse-field-label', 'Heading'), heading);
  body.append(headingRow, ul);
  if (peek.noStore)
    body.append(
      makeEl(
        doc,
        'p',
        'reuse-warning',
        `“${peek.title}” has no store links yet, so its buy link has no store. Add them in that book’s Title Info and the link fills in.`,
      ),
    );
  const dialog = openDialog({
    doc,
    title: `Add a Sneak Peek of “${peek.title}” (${edition})`,
    body,
    className: 'reuse-dialog',
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      { label: 'Add Sneak Peek', value: 'add', default: true, name: 'add' },
    ],
  });
  const go = dialog.box.querySelector('[data-name="add"]');
  function update() {
    if (go) go.disabled = !ticks.some((t) => t.box.checked);
  }
  update();
  if ((await dialog.answer) !== 'add') return null;
  return { ids: ticks.filter((t) => t.box.checked).map((t) => t.id), heading: heading.value.trim() || peek.heading };
}

// A list of choices to pick one book from (sneak peek from another author).
async function pickBook({ doc, title, books }) {
  addStylesheet(doc, 'reuse.css');
  const body = makeEl(doc, 'div', 'reuse-pick');
  const ul = makeEl(doc, 'ul', 'reuse-list reuse-books');
  let chosen = null;
  const dialog = openDialog({ doc, title, body, className: 'reuse-dialog', buttons: [{ label: 'Cancel', value: null, cancel: true }] });
  for (const b of books) {
    const li = makeEl(doc, 'li', 'reuse-row');
    const pick = makeButton(doc, '', 'reuse-book', () => {
      chosen = b.id;
      dialog.close('pick');
    });
    pick.append(makeEl(doc, 'span', 'reuse-title', b.name || 'Untitled'));
    if (b.author) pick.append(makeEl(doc, 'span', 'reuse-kind', b.author));
    li.append(pick);
    ul.append(li);
  }
  body.append(ul);
  ul.querySelector('button')?.focus();
  return (await dialog.answer) === 'pick' ? chosen : null;
}

export function installReuse(env) {
  const { doc, call, host, session, actions, say } = env;
  let statuses = new Map(); // element id → { status, bookTitle, book, el }
  let library = []; // the library index, for the menus
  let peek = { own: [], others: [], heading: '' };
  let left = null; // { id, sig } of the element the author is on

  // The bar over a reused element.
  const reuseBar = makeEl(doc, 'div', 'reuse-bar');
  reuseBar.setAttribute('role', 'region');
  reuseBar.setAttribute('aria-label', 'Reused page');
  reuseBar.hidden = true;

  const book = () => session.book;
  const current = () => book().elements[env.selected()];

  async function refreshLists() {
    try {
      const index = await call('ov_store_index', {});
      library = (Array.isArray(index) ? index : []).filter((b) => !b.deleted && !b.hidden);
    } catch {}
    try {
      peek = (await call('ov_peek_sources', { book: book() })) || peek;
    } catch {}
  }

  async function check() {
    let reply;
    try {
      reply = await call('ov_check_reuse', { book: book() });
    } catch {
      return;
    }
    statuses = new Map((reply.reused || []).map((s) => [s.id, s]));
    // Source titles and buy links brought up to date are the engine's
    // findings, not the author's edit.
    const before = JSON.stringify(book().elements.map((e) => [e.reuse && e.reuse.bookTitle, e.html]));
    const after = JSON.stringify(reply.book.elements.map((e) => [e.reuse && e.reuse.bookTitle, e.html]));
    if (before !== after) env.adopt(reply.book);
    env.indicator.textContent = reply.indicator || '';
    env.indicator.hidden = !reply.indicator;
    drawBar();
    if (env.redraw) env.redraw();
  }

  function statusOf(el) {
    return (el && statuses.get(el.id) && statuses.get(el.id).status) || 'ok';
  }

  function drawBar() {
    const el = current();
    const reused = !!(el && el.reuse);
    reuseBar.hidden = !reused;
    env.readOnly(reused);
    if (!reused) return;
    const title = el.reuse.bookTitle || 'Untitled';
    const status = statusOf(el);
    reuseBar.className = 'reuse-bar ' + status;
    const text = makeEl(doc, 'span', 'reuse-bar-text');
    if (status === 'changed') text.append('Changed in “' + title + '”');
    else if (status === 'missing') text.append('Missing source: “' + title + '” is no longer in Orvelle.');
    else text.append('Reused from “' + title + '”. It’s read-only here and updates from that book.');
    const buttons = makeEl(doc, 'span', 'reuse-bar-buttons');
    if (status === 'changed') buttons.append(makeButton(doc, 'Update', 'ov-button primary', () => updateOne(el.id)));
    if (status !== 'missing') buttons.append(makeButton(doc, 'Open Source', 'ov-button', () => openSource(el)));
    buttons.append(makeButton(doc, 'Detach and Edit', 'ov-button', () => detach(el.id)));
    reuseBar.replaceChildren(text, buttons);
  }

  async function updateOne(id) {
    const reply = await env.edit('ov_update_reused', { id });
    if (!reply) return;
    await env.afterEdit(null, env.selected());
    await check();
    say(reply.updated ? 'Updated from “' + ((current().reuse || {}).bookTitle || 'Untitled') + '”.' : 'That page is as it is in its book already.');
  }

  async function updateAll() {
    const reply = await env.edit('ov_update_reused', {});
    if (!reply) return;
    await env.afterEdit(null, env.selected());
    await check();
    say(reply.updated ? `Updated ${reply.updated} reused ${reply.updated === 1 ? 'element' : 'elements'}.` : 'Every reused element is up to date.');
  }

  async function detach(id) {
    const reply = await env.edit('ov_detach_reused', { id });
    if (!reply) return;
    await env.afterEdit(reply, env.selected());
    await check();
  }

  function openSource(el) {
    if (!host.openSetupWindow) return;
    host.openSetupWindow({ book: el.reuse.book, el: el.reuse.el });
  }

  async function reuseFrom(source, linked) {
    let sourceInfo = [];
    try {
      sourceInfo = await call('ov_element_list', { book: source });
    } catch {}
    const info = (await call('ov_element_list', { book: book() }).catch(() => [])) || [];
    const ids = await openReusePicker({
      doc,
      title: `Reuse Elements From “${source.title || 'Untitled'}”`,
      rows: reuseRows(book(), source, sourceInfo),
      linked,
      hint: placeHint(book(), info, env.selected()),
    });
    if (!ids) return;
    const args = linked ? { sourceId: source.id } : { source };
    const had = new Set(book().elements.map((e) => e.id));
    const reply = await env.edit('ov_pick_reuse', { ...args, ids, selected: env.selected() });
    if (!reply) return;
    // The first page that came in (a replaced page has a new id too).
    const first = book().elements.findIndex((e) => !had.has(e.id));
    await env.saveNow();
    await env.afterEdit(reply, first >= 0 ? first : env.selected());
    if (!linked) rememberRecent(host.storage, source);
    await check();
  }

  actions.reuseElements = async (id) => {
    if (!id) return;
    let source;
    try {
      source = await call('ov_store_load_book', { id: String(id) });
      if (!source) throw new Error('That book couldn’t be read from the Library.');
      source = await call('ov_migrate', { book: source });
    } catch (error) {
      say(error.message);
      return;
    }
    if (!Array.isArray(source.elements)) return say('That file isn’t a Orvelle project.');
    await reuseFrom(source, true);
  };

  actions.reuseFromFile = async () => {
    let picked;
    try {
      picked = await call('ov_pick_open', {});
    } catch (error) {
      return say(error.message);
    }
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    let source;
    try {
      const bytes = await call('ov_read', { path });
      const opened = await host.callBody('ov_open_book_file', bytes, { 'x-path': encodeURIComponent(path) });
      source = opened && opened.book;
    } catch {}
    if (!source || !Array.isArray(source.elements)) return say('That file isn’t a Orvelle project.');
    await reuseFrom(source, false);
  };

  actions.reuseSummary = () => openSummary();
  actions.updateAllReused = () => updateAll();
  actions.sharedPages = () => offerUpdates(current(), false);

  // A reused element's menu of the summary: each with its state and buttons.
  async function openSummary() {
    await check();
    addStylesheet(doc, 'reuse.css');
    const body = makeEl(doc, 'div', 'reuse-pick');
    const reused = book().elements.filter((e) => e.reuse);
    if (!reused.length) body.append(makeEl(doc, 'p', 'reuse-hint', 'Nothing in this book is reused from another book.'));
    const ul = makeEl(doc, 'ul', 'reuse-list');
    let dialog = null;
    for (const e of reused) {
      const li = makeEl(doc, 'li', 'reuse-row reuse-summary-row');
      const status = statusOf(e);
      const go = makeButton(doc, e.title || 'Untitled', 'reuse-book', () => {
        dialog.close(null);
        env.select(book().elements.indexOf(e));
      });
      li.append(
        go,
        makeEl(doc, 'span', 'reuse-kind', '“' + (e.reuse.bookTitle || 'Untitled') + '”'),
        makeEl(doc, 'span', 'reuse-state ' + status, status === 'ok' ? 'up to date' : status),
      );
      ul.append(li);
    }
    if (reused.length) body.append(ul);
    const changed = reused.filter((e) => statusOf(e) === 'changed').length;
    dialog = openDialog({
      doc,
      title: 'Reused Elements',
      body,
      className: 'reuse-dialog',
      buttons: [
        ...(changed ? [{ label: 'Update All', value: 'all' }] : []),
        { label: 'Close', value: null, cancel: true, default: true },
      ],
    });
    if ((await dialog.answer) === 'all') await updateAll();
  }

  // The author moved off an element (or is closing the book): when its
  // signature changed and other books reuse it, they are offered the change.
  async function noteSelected(el) {
    const was = left;
    left = null;
    if (el && !el.reuse) {
      const id = el.id;
      call('ov_reuse_hash', { element: el })
        .then((sig) => {
          if (current() && current().id === id) left = { id, sig };
        })
        .catch(() => {});
    }
    if (!was) return;
    const then = book().elements.find((e) => e.id === was.id);
    if (!then) return;
    let sig;
    try {
      sig = await call('ov_reuse_hash', { element: then });
    } catch {
      return;
    }
    if (sig !== was.sig) await offerUpdates(then, true);
  }

  let offering = false;
  async function offerUpdates(el, edited) {
    if (!el || offering || doc.querySelector('dialog[open]')) return;
    offering = true;
    try {
      if (edited) await env.saveNow();
      let offer;
      try {
        offer = await call('ov_reuse_users', { book: book(), el: el.id, edited });
      } catch (error) {
        if (!edited) say(error.message);
        return;
      }
      if (!offer.users.length || !offer.changed) {
        if (!edited && offer.message) say(offer.message);
        return;
      }
      const ids = await openUpdateOffer({ doc, offer });
      if (!ids) return;
      const open = new Set(Object.values((host.bus && host.bus.registry) || {}).map((w) => w && w.id));
      const elsewhere = ids.filter((id) => open.has(id));
      let reply;
      try {
        reply = await call('ov_update_shared_in', { book: book(), el: el.id, ids, elsewhere });
      } catch (error) {
        say(error.message);
        return;
      }
      for (const m of reply.bus || []) if (host.bus) host.bus.post(m.t, { id: m.id, src: m.src, el: m.el });
      say(reply.message);
    } finally {
      offering = false;
    }
  }

  // Another window updated a page this book reuses: keep a version, update,
  // save and show it again.
  if (host.bus)
    host.bus.on('reuseUpdate', async (m) => {
      if (!book() || m.id !== book().id) return;
      const el = book().elements.find((e) => e.reuse && e.reuse.book === m.src && e.reuse.el === m.el);
      if (!el) return;
      try {
        await call('ov_store_keep_version', { book: book(), reason: 'Before “' + (el.title || 'Untitled') + '” was updated from “' + (el.reuse.bookTitle || 'Untitled') + '”' });
      } catch {}
      const reply = await env.edit('ov_update_reused', { id: el.id });
      if (!reply) return;
      await env.afterEdit(null, env.selected());
      await env.saveNow();
      await check();
    });

  // Sneak peeks: from the author's own books (menu) or another author's.
  actions.addSneakPeek = async (id) => {
    if (id === null || id === undefined) {
      await refreshLists();
      if (!peek.others.length) return say('There are no books by other authors in the Library yet.');
      id = await pickBook({ doc, title: 'Sneak Peek From Another Author', books: peek.others });
      if (!id) return;
    }
    let chapters;
    try {
      chapters = await call('ov_peek_chapters', { sourceId: String(id) });
    } catch (error) {
      return say(error.message);
    }
    const entry = library.find((b) => b.id === id) || {};
    const chosen = await openPeekDialog({ doc, peek: chapters, edition: editionPhrase(entry) });
    if (!chosen || !chosen.ids.length) return;
    const reply = await env.edit('ov_add_sneak_peek', { sourceId: String(id), ids: chosen.ids, heading: chosen.heading });
    if (!reply) return;
    const at = book().elements.findIndex((e) => e.peek && e.peek.book === id && e.peek.role === 'heading');
    await env.saveNow();
    await env.afterEdit(reply, at >= 0 ? at : env.selected());
    await check();
  };

  // Create Volume from Selection: a volume before the chosen element.
  actions.createVolume = async () => {
    const reply = await env.edit('ov_create_volume', { index: env.selected() });
    if (!reply) return;
    await env.afterEdit(reply, reply.index);
    if (env.renameTitle) env.renameTitle();
  };

  // The menus' lists of books: reuse from any other book; a sneak peek from
  // the author's own books, best fit first.
  function menuBooks() {
    return { libraryBooks: library, peekSources: peek };
  }

  env.indicator.addEventListener('click', () => openSummary());

  return {
    check: async () => {
      await refreshLists();
      await check();
    },
    statusOf,
    noteSelected,
    drawBar,
    menuBooks,
    reuseBar,
    refreshLists,
  };
}

function editionPhrase(entry) {
  const t = editionText(entry || {});
  return (entry.language || 'en') === 'en' ? t.charAt(0).toLowerCase() + t.slice(1) : t;
}
