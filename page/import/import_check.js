// After a manuscript came in: Import › Check Import… (the usual manuscript
// problems, each with Show and a one-click fix), Find Text Conversations…
// (typed "Name: message" lines made into chat bubbles) and the two Reimport
// items (a newer manuscript replaces the imported chapters). The engine finds
// and changes; this module asks, shows and keeps each change one undo step.
//
//   installImportCheckActions(ctx) with ctx = { doc, call, say, actions, editor,
//     book(), selected(), select(index), undo (createBookUndo), persist(),
//     refresh(), redrawList(), imported }
import { openDialog, askDialog, noticeDialog } from '../workspace/dialog.js';
import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { wsShows } from '../workspace/workspaces.js';
import { toBase64 } from '../library/import_ui.js';

export const CLEAN = '✓ Nothing to fix: chapters, breaks, spacing and quotes all look right.';
export const AFTER_IMPORT = 'Your book is in. A few things in the manuscript may need a look:';
export const FROM_MENU = 'Things in the book that may need a look:';
export const NO_CHATS = 'No text conversations found. Orvelle looks for lines like “Steph: r u serious” or a “STEPH:” line followed by the message.';
export const CHAT_HINT = 'Tick the ones to turn into chat bubbles. Messages from the person you choose below appear on the right in blue, everyone else on the left in grey.';
export const REOPEN_FAILED = 'The manuscript file couldn’t be opened again. Choose it with Reimport Word File…';
export const REIMPORT_VERSION = 'Before reimport';

// Which place each finding showed last, so the next Check Import shows the next one.
const shownAt = new Map();

// "Show", or "Show (2 of 5)" when a finding has several places.
export function showLabel(finding, position) {
  const n = (finding.hits || []).length;
  return n > 1 ? 'Show (' + (position + 1) + ' of ' + n + ')' : 'Show';
}

// The line said when a place is shown.
export function shownMessage(finding, position) {
  const n = (finding.hits || []).length;
  return n > 1 ? position + 1 + ' of ' + n + '. Import › Check Import… shows the next.' : finding.text;
}

// "Found 2 text conversations".
export function chatsTitle(count) {
  return 'Found ' + count + ' text conversation' + (count === 1 ? '' : 's');
}

// A run's first three messages ("Steph: r u serious"), each cut to 60
// characters, and "… 4 more" for the rest.
export function runLines(run) {
  const plain = (html) => String(html || '').replace(/<[^>]*>/g, ' ').replace(/&nbsp;/g, ' ').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/\s+/g, ' ').trim();
  const lines = run.messages.slice(0, 3).map((m) => m.sender.replace(/:$/, '') + ': ' + plain(m.html).slice(0, 60));
  if (run.messages.length > 3) lines.push('… ' + (run.messages.length - 3) + ' more');
  return lines;
}

// The fix buttons of a finding, the suggested one first: most findings have
// one fix, the heading level chapters came from offers every other level.
export function fixesOf(finding) {
  if (finding.fixes && finding.fixes.length) return finding.fixes;
  return finding.fix ? [finding.fix] : [];
}

// The engine's answer taken into the open book as one undo step: the
// elements (fixes may add or remove some) and the fields named.
function adoptElements(ctx, answered, fields = []) {
  const book = ctx.book();
  ctx.undo.keepBookForUndo(book, null, ctx.selected());
  book.elements = answered.elements;
  for (const f of fields) {
    if (answered[f] === undefined) delete book[f];
    else book[f] = answered[f];
  }
  if (ctx.undo.recordBookChange(ctx.selected())) ctx.persist();
  afterChange(ctx);
}

function afterChange(ctx) {
  const book = ctx.book();
  ctx.refresh();
  ctx.redrawList();
  ctx.select(Math.min(Math.max(ctx.selected(), 0), book.elements.length - 1));
}

// Selects the element and brings its paragraph into view with the caret at its start.
async function showPlace(ctx, hit) {
  await ctx.select(hit.el);
  if (hit.para == null) return;
  await new Promise((resolve) => setTimeout(resolve, 60));
  const surface = ctx.doc.querySelector('.editor-surface');
  const block = surface && surface.children[hit.para];
  if (!block) return;
  block.scrollIntoView({ block: 'center' });
  const range = ctx.doc.createRange();
  range.selectNodeContents(block);
  const selection = ctx.doc.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  block.classList.add('ic-flash');
  setTimeout(() => block.classList.remove('ic-flash'), 1600);
}

function chatToolShown(book) {
  try {
    return wsShows('cmd', 'findchats', { book });
  } catch {
    return true;
  }
}

// The check dialog. `afterImport`: opened by itself after an import, only
// when there are findings.
export async function openImportReview(ctx, { afterImport = false } = {}) {
  const { doc, call } = ctx;
  addStylesheet(doc, 'import_check.css');
  const chats = chatToolShown(ctx.book());
  let result;
  try {
    result = await call('ov_import_findings', { book: ctx.book(), chats });
  } catch (error) {
    ctx.say(error.message);
    return null;
  }
  if (afterImport && !result.findings.length) return null;

  const body = makeEl(doc, 'div', 'ic');
  const lead = makeEl(doc, 'p', 'ic-lead');
  const head = makeEl(doc, 'p', 'ic-head');
  const status = makeEl(doc, 'p', 'ic-status');
  status.setAttribute('role', 'status');
  const list = makeEl(doc, 'ul', 'ic-list');
  body.append(lead, head, list, status);
  const dialog = openDialog({ doc, title: 'Check Import', body, className: 'import-check-dialog', buttons: [{ label: 'Done', value: null, default: true, cancel: true }] });

  const draw = () => {
    head.textContent = result.head;
    list.replaceChildren();
    if (!result.findings.length) {
      lead.textContent = CLEAN;
      lead.classList.add('ic-clean');
      return;
    }
    lead.textContent = afterImport ? AFTER_IMPORT : FROM_MENU;
    for (const finding of result.findings) {
      const item = makeEl(doc, 'li', 'ic-finding');
      item.dataset.key = finding.key;
      const mark = makeEl(doc, 'span', 'ic-icon', finding.icon);
      mark.setAttribute('aria-hidden', 'true');
      const words = makeEl(doc, 'div', 'ic-words');
      words.append(makeEl(doc, 'p', 'ic-text', finding.text), makeEl(doc, 'p', 'ic-more', finding.more));
      const row = makeEl(doc, 'div', 'ic-buttons');
      if (finding.hits && finding.hits.length) {
        const at = (shownAt.get(finding.key) ?? -1) + 1;
        const position = at < finding.hits.length ? at : 0;
        row.append(
          makeButton(doc, showLabel(finding, position), 'ov-button ic-show', async () => {
            shownAt.set(finding.key, position);
            dialog.close(null);
            await showPlace(ctx, finding.hits[position]);
            ctx.say(shownMessage(finding, position));
          }),
        );
      }
      fixesOf(finding).forEach((fix, i) => {
        row.append(
          makeButton(doc, fix.label, i === 0 ? 'ov-button primary ic-fix' : 'ov-button ic-fix', async (event) => {
            event.currentTarget.disabled = true;
            await runFix(fix.action);
          }),
        );
      });
      if (finding.act) {
        row.append(
          makeButton(doc, finding.act.label, 'ov-button ic-act', () => {
            dialog.close(null);
            openFindChats(ctx, { asked: true });
          }),
        );
      }
      words.append(row);
      item.append(mark, words);
      list.append(item);
    }
  };

  const runFix = async (action) => {
    let reply;
    try {
      reply = await call('ov_import_fix', { book: ctx.book(), action, chats });
    } catch (error) {
      status.textContent = error.message;
      return;
    }
    // Taking chapters from another heading level changes which level the book remembers.
    adoptElements(ctx, reply.book, ['chapterLevel']);
    shownAt.clear();
    result = reply;
    draw();
    status.textContent = reply.message;
    ctx.say(reply.message);
    const next = list.querySelector('button') || dialog.box.querySelector('.ov-dialog-buttons button');
    if (next) next.focus();
  };

  draw();
  return dialog;
}

// Find Text Conversations…: the runs found, ticked, and who sent "my" messages.
export async function openFindChats(ctx, { asked = true } = {}) {
  const { doc, call } = ctx;
  addStylesheet(doc, 'import_check.css');
  let found;
  try {
    found = await call('ov_find_chats', { book: ctx.book() });
  } catch (error) {
    ctx.say(error.message);
    return null;
  }
  if (!found.runs.length) {
    if (asked) await noticeDialog({ doc, title: 'Find Text Conversations', paragraphs: [NO_CHATS] });
    return null;
  }
  const titles = ctx.book().elements.map((e) => (e && e.title) || 'Untitled');
  const body = makeEl(doc, 'div', 'ic-chats');
  body.append(makeEl(doc, 'p', 'ic-hint', CHAT_HINT));
  const pick = makeEl(doc, 'label', 'ic-me');
  let me = found.me;
  const choices = found.senders.map((s) => [s.name, s.name + ' (' + s.count + ')']);
  const known = found.senders.some((s) => s.name.toLowerCase() === String(me).toLowerCase());
  if (!known && choices.length) me = choices[0][0];
  else if (known) me = found.senders.find((s) => s.name.toLowerCase() === String(me).toLowerCase()).name;
  pick.append(makeEl(doc, 'span', '', 'Sent by (right side):'), makeSelect(doc, choices, me, (v) => (me = v)));
  body.append(pick);
  const list = makeEl(doc, 'ul', 'ic-runs');
  const boxes = [];
  found.runs.forEach((run, index) => {
    const item = makeEl(doc, 'li', 'ic-run');
    const label = makeEl(doc, 'label', 'ic-run-label');
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.value = String(index);
    boxes.push(box);
    const words = makeEl(doc, 'span', 'ic-run-words');
    words.append(makeEl(doc, 'span', 'ic-run-title', titles[run.el] || 'Untitled'));
    for (const line of runLines(run)) words.append(makeEl(doc, 'span', 'ic-run-line', line));
    label.append(box, words);
    item.append(label);
    list.append(item);
  });
  body.append(list);
  const dialog = openDialog({
    doc,
    title: chatsTitle(found.runs.length),
    body,
    className: 'find-chats-dialog',
    buttons: [
      { label: 'Cancel', value: false, cancel: true },
      { label: 'Make Chat Bubbles', value: true, default: true },
    ],
  });
  if (!(await dialog.answer)) return null;
  const runs = boxes.filter((b) => b.checked).map((b) => Number(b.value));
  if (!runs.length) return null;
  let reply;
  try {
    reply = await call('ov_apply_chats', { book: ctx.book(), runs, me });
  } catch (error) {
    ctx.say(error.message);
    return null;
  }
  adoptElements(ctx, reply.book, ['chatMe']);
  ctx.say(reply.message);
  return reply;
}

// --- re-import -------------------------------------------------------------------

const handleKey = (book) => 'reimport:' + book.id;

async function pickManuscript(ctx) {
  const paths = await ctx.call('ov_pick_open', {});
  if (!Array.isArray(paths) || !paths.length) return null;
  const path = String(paths[0]);
  const book = ctx.book();
  if (book && book.id) await ctx.call('ov_store_put_meta', { key: handleKey(book), value: { path, at: Date.now() } });
  return path;
}

// Reimport Word File… (`pick`) or Reimport Immediately (the stored file,
// without asking when nothing would be lost).
export async function reimportFile(ctx, { pick = true } = {}) {
  const { doc, call } = ctx;
  const book = ctx.book();
  if (!book || !Array.isArray(book.elements)) {
    ctx.say('Open the book first (click it in the Library), then reimport its Word file into it.');
    return null;
  }
  try {
    let path = null;
    let stored = false;
    if (!pick && book.id) {
      const handle = await call('ov_store_get_meta', { key: handleKey(book) });
      if (handle && handle.path) {
        path = handle.path;
        stored = true;
      }
    }
    if (!path) path = await pickManuscript(ctx);
    if (!path) return null;
    const name = path.split('/').pop();
    const plan = await call('ov_reimport_plan', { book, name });
    let bytes;
    try {
      bytes = await call('ov_read', { path });
    } catch (error) {
      ctx.say(stored ? REOPEN_FAILED : error.message);
      return null;
    }
    const silent = !pick && plan.marked && !plan.changed.length;
    if (!silent) {
      const at = plan.question.indexOf('? ');
      const yes = await askDialog({
        doc,
        title: plan.question.slice(0, at + 1),
        text: plan.question.slice(at + 2),
        // When work done here would be lost, Enter answers Cancel.
        buttons: [
          { label: 'Cancel', value: false, cancel: true, default: plan.button !== 'Reimport' },
          { label: plan.button, value: true, default: plan.button === 'Reimport', danger: plan.button !== 'Reimport' },
        ],
      });
      if (!yes) return null;
    }
    const data = toBase64(bytes);
    let reply = await call('ov_reimport', { book, name, data });
    if (reply.ask) {
      const again = await askDialog({
        doc,
        title: 'Open comments',
        text: reply.ask,
        buttons: [
          { label: 'Cancel', value: false, cancel: true, default: true },
          { label: reply.button, value: true, danger: true },
        ],
      });
      if (!again) return null;
      reply = await call('ov_reimport', { book, name, data, dropComments: true });
    }
    // The book as it was goes into History before anything changes.
    await call('ov_store_snapshot', { book, reason: reply.version || REIMPORT_VERSION });
    ctx.undo.keepBookForUndo(book, 'Reimport', ctx.selected());
    const answered = reply.book;
    for (const key of Object.keys(book)) if (!(key in answered)) delete book[key];
    Object.assign(book, answered);
    if (ctx.undo.recordBookChange(ctx.selected())) ctx.persist();
    afterChange(ctx);
    ctx.say(reply.message);
    return reply;
  } catch (error) {
    ctx.say(error.message);
    return null;
  }
}

// `ctx.imported`: the window opened on a book just made from a manuscript,
// so the check opens by itself when it finds something.
export function installImportCheckActions(ctx) {
  if (ctx.imported) setTimeout(() => openImportReview(ctx, { afterImport: true }), 400);
  ctx.actions.checkImport = () => openImportReview(ctx);
  ctx.actions.findConversations = () => openFindChats(ctx, { asked: true });
  ctx.actions.reimport = () => reimportFile(ctx, { pick: true });
  ctx.actions.reimportNow = () => reimportFile(ctx, { pick: false });
}

