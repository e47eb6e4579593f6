// The scratch pad: pages of notes, blurbs, quotes and extras that belong to
// the book but never go into it. The pad lives in the book's `scratch` field,
// so it travels in the book file and its history; no renderer reads it.
//
// The rules over the pad record are plain functions; mountScratch draws the
// pad in place of the editor and edits each page with the same editor
// surface as the book's text.

import { makeButton, makeEl } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { mountEditor, contractPaste } from '../book/editor.js';
import { createTicker, createTextHistory } from '../model/undo.js';

export const NAME_LENGTH = 40;
export const LEAD = 'Notes, blurbs, quotes and extras, just for you. Nothing here goes into the book.';

export const uid = () => Math.random().toString(36).slice(2, 10);

// The book's pad, made on first use; a missing or broken list becomes an
// empty one.
export function ensurePad(book) {
  if (!book.scratch || typeof book.scratch !== 'object' || Array.isArray(book.scratch)) book.scratch = {};
  const pad = book.scratch;
  if (!Array.isArray(pad.folders)) pad.folders = [];
  if (!Array.isArray(pad.pages)) pad.pages = [];
  const whole = (x) => x && typeof x === 'object' && x.id;
  if (!pad.folders.every(whole)) pad.folders = pad.folders.filter(whole);
  if (!pad.pages.every(whole)) pad.pages = pad.pages.filter(whole);
  return pad;
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

// The plain text of a page's rich text, white space collapsed.
export function plainText(html) {
  return String(html || '')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, name) => {
      if (name[0] === '#') {
        const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
        try {
          return String.fromCodePoint(code);
        } catch {
          return m;
        }
      }
      return ENTITIES[name.toLowerCase()] ?? m;
    })
    .replace(/\s+/g, ' ')
    .trim();
}

// A page's name in the list: its title, else the start of its text, else
// "Untitled page".
export function scratchName(page) {
  const title = String((page && page.title) || '').trim();
  if (title) return title;
  const text = plainText(page && page.html);
  if (!text) return 'Untitled page';
  return text.length > NAME_LENGTH ? text.slice(0, NAME_LENGTH).trim() + '…' : text;
}

// Whether a page is loose: in no folder, or in one that no longer exists.
export function isLoose(pad, page) {
  return !page.folder || !pad.folders.some((f) => f.id === page.folder);
}

// A new page at the end, in `folder` (which opens) or loose.
export function scratchNewPage(pad, folder = null, at = Date.now(), id = uid()) {
  const page = { id, title: '', html: '', at };
  const f = folder && pad.folders.find((x) => x.id === folder);
  if (f) {
    page.folder = f.id;
    delete f.closed;
  }
  pad.pages.push(page);
  return page;
}

export function scratchNewFolder(pad, id = uid()) {
  const folder = { id, name: '' };
  pad.folders.push(folder);
  return folder;
}

// Removes a page; answers what puts it back ({ page, at }) and the page now
// current (the one at its place, else the last), or null when it was not there.
export function scratchDelete(pad, id) {
  const at = pad.pages.findIndex((p) => p.id === id);
  if (at < 0) return null;
  const [page] = pad.pages.splice(at, 1);
  const next = pad.pages[at] || pad.pages[pad.pages.length - 1] || null;
  return { page, at, next: next ? next.id : null };
}

export function scratchRestore(pad, { page, at }) {
  pad.pages.splice(Math.min(at, pad.pages.length), 0, page);
}

// A folder goes; its pages stay, loose, in their order.
export function scratchRemoveFolder(pad, id) {
  pad.folders = pad.folders.filter((f) => f.id !== id);
  for (const p of pad.pages) if (p.folder === id) delete p.folder;
}

// Moves page `id`: onto another page (before it, into that page's folder or
// out of any), or onto a folder or the loose area ({ folder } with null for
// loose: to the end). A folder that receives a page opens. Answers whether
// anything changed.
export function scratchMove(pad, id, target) {
  const from = pad.pages.findIndex((p) => p.id === id);
  if (from < 0 || !target) return false;
  if (target.page === id) return false;
  const page = pad.pages[from];
  const before = JSON.stringify(pad);
  let folder;
  if (target.page) {
    const other = pad.pages.find((p) => p.id === target.page);
    if (!other) return false;
    folder = isLoose(pad, other) ? null : other.folder;
    pad.pages.splice(from, 1);
    pad.pages.splice(pad.pages.indexOf(other), 0, page);
  } else {
    folder = target.folder && pad.folders.some((f) => f.id === target.folder) ? target.folder : null;
    pad.pages.splice(from, 1);
    pad.pages.push(page);
  }
  if (folder) {
    page.folder = folder;
    delete pad.folders.find((f) => f.id === folder).closed;
  } else delete page.folder;
  return JSON.stringify(pad) !== before;
}

// The page to show on opening: the one asked for, else the previous one when
// it still exists, else the first, else none.
export function currentPageId(pad, asked, previous) {
  for (const id of [asked, previous]) if (id && pad.pages.some((p) => p.id === id)) return id;
  return pad.pages.length ? pad.pages[0].id : null;
}

// Pasted HTML keeps its structure but none of its looks.
export function withoutLooks(html) {
  return String(html || '').replace(/\s(?:style|class)\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)/gi, '');
}

// mountScratch(root, env): env = {
//   doc, call, now(), book(), persist(), say(text, action), close(),
//   elementChoices() ([id, display title] of every element)
// }
export function mountScratch(root, env) {
  const doc = env.doc;
  addStylesheet(doc, 'scratch.css');
  root.classList.add('scratch');
  root.setAttribute('role', 'region');
  root.setAttribute('aria-label', 'Scratch Pad');
  let current = null;
  const pad = () => ensurePad(env.book());
  const page = () => pad().pages.find((p) => p.id === current) || null;
  const changed = () => env.persist();

  const head = makeEl(doc, 'div', 'scratch-head');
  const title = makeEl(doc, 'h2', 'scratch-title', 'Scratch Pad');
  const addPage = makeButton(doc, '+ Page', 'ov-button', () => newPage(null, true));
  const addFolder = makeButton(doc, '+ Folder', 'ov-button', () => newFolder());
  const close = makeButton(doc, '×', 'scratch-close', () => env.close());
  close.title = 'Back to the editor (Esc)';
  close.setAttribute('aria-label', 'Back to the editor (Esc)');
  head.append(title, addPage, addFolder, close);
  const lead = makeEl(doc, 'p', 'scratch-lead', LEAD);
  const list = makeEl(doc, 'nav', 'scratch-list');
  list.setAttribute('aria-label', 'Pages');
  const sheet = makeEl(doc, 'div', 'scratch-page');
  const columns = makeEl(doc, 'div', 'scratch-columns');
  const right = makeEl(doc, 'div', 'scratch-right');
  columns.append(list, right);
  root.append(head, lead, columns);

  // The page's fields, made once; the editor is the book's own surface with
  // a history of its own.
  const fields = makeEl(doc, 'div', 'scratch-fields');
  const pageTitle = doc.createElement('input');
  pageTitle.type = 'text';
  pageTitle.className = 'scratch-page-title';
  pageTitle.placeholder = 'Untitled page';
  pageTitle.setAttribute('aria-label', 'Page title');
  const folderChoice = doc.createElement('select');
  folderChoice.className = 'scratch-folder-choice';
  const aboutChoice = doc.createElement('select');
  aboutChoice.className = 'scratch-about-choice';
  const del = makeButton(doc, 'Delete Page', 'ov-button danger scratch-delete', () => deletePage());
  const labelled = (text, control) => {
    const l = makeEl(doc, 'label', 'scratch-field');
    l.append(makeEl(doc, 'span', '', text), control);
    return l;
  };
  fields.append(labelled('Folder', folderChoice), labelled('About', aboutChoice), del);
  const editorRoot = makeEl(doc, 'div', 'scratch-editor editor-surface');
  const empty = makeEl(doc, 'p', 'scratch-empty');
  empty.append('No pages yet. Make one with ', makeEl(doc, 'b', '', '+ Page'), '.');
  // The page's settings sit above the sheet, in the window's own colours;
  // the sheet is paper, like the editor's.
  right.append(fields, sheet);
  sheet.append(pageTitle, editorRoot, empty);
  const history = createTextHistory(createTicker());
  const editor = mountEditor(editorRoot, {
    call: env.call,
    history,
    now: env.now,
    changed: () => {
      const p = page();
      if (p && !String(p.title || '').trim()) drawList();
      changed();
    },
    paste: ({ html, text }) => contractPaste(env.call, { html: withoutLooks(html), text }),
  });

  pageTitle.addEventListener('input', () => {
    const p = page();
    if (!p) return;
    p.title = pageTitle.value;
    drawList();
    changed();
  });
  pageTitle.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      opening.then(() => editor.focusStart());
    }
  });
  folderChoice.addEventListener('change', () => {
    const p = page();
    if (!p) return;
    if (folderChoice.value) {
      p.folder = folderChoice.value;
      const f = pad().folders.find((x) => x.id === p.folder);
      if (f) delete f.closed;
    } else delete p.folder;
    drawList();
    changed();
  });
  aboutChoice.addEventListener('change', () => {
    const p = page();
    if (!p) return;
    if (aboutChoice.value) p.about = aboutChoice.value;
    else delete p.about;
    changed();
  });

  function option(value, text) {
    const o = makeEl(doc, 'option', '', text);
    o.value = value;
    return o;
  }
  function drawChoices() {
    const p = page();
    folderChoice.replaceChildren(option('', 'No folder'), ...pad().folders.map((f) => option(f.id, f.name || 'Folder')));
    folderChoice.value = p && !isLoose(pad(), p) ? p.folder : '';
    aboutChoice.replaceChildren(option('', 'The whole book'), ...env.elementChoices().map(([id, t]) => option(id, t)));
    aboutChoice.value = p && p.about && [...aboutChoice.options].some((o) => o.value === p.about) ? p.about : '';
  }

  let opening = Promise.resolve();
  function drawPage() {
    const p = page();
    for (const n of [pageTitle, fields, editorRoot]) n.hidden = !p;
    empty.hidden = !!p;
    if (p) {
      pageTitle.value = p.title || '';
      drawChoices();
    }
    opening = editor.open(p);
  }

  // Dragging page entries: onto a page, a folder or the loose area.
  let dragging = null;
  function dragSource(node, id) {
    node.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      const start = { x: e.clientX, y: e.clientY };
      const move = (m) => {
        if (!dragging && Math.abs(m.clientX - start.x) + Math.abs(m.clientY - start.y) >= 6) {
          dragging = id;
          node.classList.add('dragging');
        }
        if (dragging) markTarget(m);
      };
      const up = (u) => {
        doc.removeEventListener('pointermove', move);
        doc.removeEventListener('pointerup', up);
        node.classList.remove('dragging');
        clearMarks();
        if (!dragging) return;
        const target = targetAt(u);
        dragging = null;
        // The click that ends a drag does not open the page.
        node.dataset.dragged = '1';
        setTimeout(() => delete node.dataset.dragged, 0);
        if (target && scratchMove(pad(), id, target)) {
          drawList();
          drawChoices();
          changed();
        }
      };
      doc.addEventListener('pointermove', move);
      doc.addEventListener('pointerup', up);
    });
  }
  function targetNode(e) {
    const hit = doc.elementFromPoint(e.clientX, e.clientY);
    return hit && list.contains(hit) ? hit.closest('[data-page], [data-folder], [data-loose]') : null;
  }
  function targetAt(e) {
    const n = targetNode(e);
    if (!n) return null;
    if (n.dataset.page) return { page: n.dataset.page };
    if (n.dataset.folder) return { folder: n.dataset.folder };
    return { folder: null };
  }
  function clearMarks() {
    for (const n of list.querySelectorAll('.drop-target')) n.classList.remove('drop-target');
  }
  function markTarget(e) {
    clearMarks();
    const n = targetNode(e);
    if (n) n.classList.add('drop-target');
  }

  function pageEntry(p) {
    const li = makeEl(doc, 'li');
    const b = makeButton(doc, scratchName(p), 'scratch-entry', () => {
      if (b.dataset.dragged) return;
      show(p.id);
    });
    b.dataset.page = p.id;
    if (p.id === current) {
      b.classList.add('current');
      b.setAttribute('aria-current', 'page');
    }
    // Alt+Up and Alt+Down move the page among the pages, for the keyboard.
    b.addEventListener('keydown', (e) => {
      if (!e.altKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
      e.preventDefault();
      const pages = pad().pages;
      const at = pages.indexOf(p);
      const other = pages[at + (e.key === 'ArrowUp' ? -1 : 2)];
      if (scratchMove(pad(), p.id, other ? { page: other.id } : { folder: isLoose(pad(), p) ? null : p.folder })) {
        drawList();
        changed();
        list.querySelector(`[data-page="${CSS.escape(p.id)}"]`)?.focus();
      }
    });
    dragSource(b, p.id);
    li.append(b);
    return li;
  }

  function drawList() {
    const state = pad();
    const loose = state.pages.filter((p) => isLoose(state, p));
    const looseBox = makeEl(doc, 'ul', 'scratch-loose');
    looseBox.dataset.loose = '1';
    for (const p of loose) looseBox.append(pageEntry(p));
    if (state.folders.length && !loose.length) looseBox.append(makeEl(doc, 'li', 'scratch-hint', 'Drop a page here to take it out of its folder'));
    const nodes = [looseBox];
    for (const f of state.folders) {
      const box = makeEl(doc, 'div', 'scratch-folder' + (f.closed ? ' closed' : ''));
      box.dataset.folder = f.id;
      const row = makeEl(doc, 'div', 'scratch-folder-row');
      const twist = makeButton(doc, f.closed ? '▸' : '▾', 'scratch-twist', () => {
        if (f.closed) delete f.closed;
        else f.closed = true;
        drawList();
        changed();
        list.querySelector(`[data-folder="${CSS.escape(f.id)}"] .scratch-twist`)?.focus();
      });
      twist.setAttribute('aria-expanded', String(!f.closed));
      twist.setAttribute('aria-label', (f.closed ? 'Open ' : 'Fold ') + (f.name || 'Folder'));
      const name = doc.createElement('input');
      name.type = 'text';
      name.className = 'scratch-folder-name';
      name.value = f.name || '';
      name.placeholder = 'Folder';
      name.setAttribute('aria-label', 'Folder name');
      name.addEventListener('input', () => {
        f.name = name.value;
        drawChoices();
        changed();
      });
      name.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          name.blur();
        }
      });
      const pages = state.pages.filter((p) => p.folder === f.id);
      row.append(twist, name);
      if (f.closed) row.append(makeEl(doc, 'span', 'scratch-count', String(pages.length)));
      const plus = makeButton(doc, '+', 'scratch-folder-add', () => newPage(f.id));
      plus.title = 'New page in this folder';
      plus.setAttribute('aria-label', 'New page in this folder');
      const remove = makeButton(doc, '×', 'scratch-folder-remove', () => {
        scratchRemoveFolder(state, f.id);
        drawList();
        drawChoices();
        changed();
      });
      remove.title = 'Remove folder (its pages stay)';
      remove.setAttribute('aria-label', 'Remove folder (its pages stay)');
      row.append(plus, remove);
      box.append(row);
      if (!f.closed) {
        const ul = makeEl(doc, 'ul', 'scratch-folder-pages');
        for (const p of pages) ul.append(pageEntry(p));
        if (!pages.length) ul.append(makeEl(doc, 'li', 'scratch-hint', 'Drag a page here, or press +'));
        box.append(ul);
      }
      nodes.push(box);
    }
    list.replaceChildren(...nodes);
  }

  function show(id) {
    current = currentPageId(pad(), id, current);
    drawList();
    drawPage();
  }

  function newPage(folder, fromHead = false) {
    const cur = page();
    const into = fromHead ? (cur && !isLoose(pad(), cur) ? cur.folder : null) : folder;
    const p = scratchNewPage(pad(), into, env.now());
    current = p.id;
    changed();
    drawList();
    drawPage();
    pageTitle.focus();
  }

  function newFolder() {
    const f = scratchNewFolder(pad());
    changed();
    drawList();
    drawChoices();
    list.querySelector(`[data-folder="${CSS.escape(f.id)}"] .scratch-folder-name`)?.focus();
  }

  function deletePage() {
    const p = page();
    if (!p) return;
    const gone = scratchDelete(pad(), p.id);
    if (!gone) return;
    current = gone.next;
    changed();
    drawList();
    drawPage();
    env.say(`Deleted “${scratchName(gone.page)}”.`, {
      label: 'Undo',
      run: () => {
        scratchRestore(pad(), gone);
        current = gone.page.id;
        changed();
        drawList();
        drawPage();
      },
    });
  }

  // Escape first leaves a text field, then closes the pad. Taken before the
  // text's own keys, which would select the block around the caret.
  root.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || e.target.closest('dialog')) return;
    e.stopPropagation();
    e.preventDefault();
    const a = doc.activeElement;
    if (a && a !== root && root.contains(a) && (a.matches('input, select, textarea') || a.isContentEditable)) {
      a.blur();
      root.focus();
      return;
    }
    env.close();
  }, true);
  root.tabIndex = -1;

  return {
    open(id = null) {
      show(id);
    },
    editor,
    // Edit › Undo inside the pad's text while it has the focus.
    undo: (redoing) => (redoing ? editor.redo() : editor.undo()),
    hasTextFocus: () => !!(editor.view && editor.view.hasFocus()),
    get current() {
      return current;
    },
  };
}

// The window's scratch pad command. ctx = { doc, call, now, session,
// editorPane, say, persist(), elementChoices(), focusText(), actions, tools? }
export function installScratchActions(ctx) {
  const { doc, actions } = ctx;
  const root = makeEl(doc, 'section', 'scratch-pane');
  root.hidden = true;
  ctx.editorPane.after(root);
  let pad = null;
  let isOpen = false;
  const close = () => {
    if (!isOpen) return;
    isOpen = false;
    root.hidden = true;
    ctx.editorPane.hidden = false;
    if (ctx.tools) ctx.tools.setPressed('scratchPad', false);
    ctx.focusText();
  };
  const open = (id = null) => {
    if (actions.closeBoard) actions.closeBoard();
    if (!pad)
      pad = mountScratch(root, {
        doc,
        call: ctx.call,
        now: ctx.now,
        book: () => ctx.session.book,
        persist: ctx.persist,
        say: ctx.say,
        close,
        elementChoices: ctx.elementChoices,
      });
    isOpen = true;
    ctx.editorPane.hidden = true;
    root.hidden = false;
    if (ctx.tools) ctx.tools.setPressed('scratchPad', true);
    pad.open(id);
    root.focus();
  };
  // The pad's button sits with the window's other views, pressed while open.
  if (ctx.tools) {
    const [button] = ctx.tools.group('scratch', [['scratchPad', 'Scratch Pad', 'writing', { pressed: false }]]);
    const spacer = button.parentNode.parentNode.querySelector('.tool-spacer');
    if (spacer) spacer.before(button.parentNode);
  }
  actions.scratchPad = () => (isOpen ? close() : open());
  actions.closeScratchPad = close;
  for (const [name, redoing] of [
    ['undo', false],
    ['redo', true],
  ]) {
    const run = actions[name];
    actions[name] = (...args) => (isOpen && pad && pad.hasTextFocus() ? pad.undo(redoing) : run(...args));
  }
  return {
    get isOpen() {
      return isOpen;
    },
  };
}
