// The window's menu bar, drawn from the menu model: one menu open at a time,
// moving the pointer across the titles switches menus while one is open, and
// the keyboard works it as a menu bar (F10 or Alt takes the focus there,
// Left and Right move across the menus, Down opens one, Escape leaves). The
// same model answers the shortcuts typed anywhere in the window and, on the
// desktop, is sent to the host as the window's native menu.
//
// mountMenuBar(nav, { doc, build, native?, coversBook?, uncover? })
//   build()   the menus, rebuilt each time a menu opens or a key is pressed
//   native    { call, on, label } on the desktop: the native menu channel
//   coversBook() / uncover()   a library view over the book, closed before a
//             book command runs

import {
  visibleMenus,
  visibleItems,
  itemForKey,
  isHidden,
  isDisabled,
  isChecked,
  isCheckable,
  actsOnBook,
  shortcutText,
  shortcutItems,
} from './menu_model.js';
import { openDialog } from './dialog.js';
import { createMenuList, placeBelow, isMac, matchLabel, stepIndex } from './popup_menu.js';
import { addStylesheet } from './stylesheets.js';

export const NATIVE_DELAY_MS = 250;
export const KEY_ECHO_MS = 400;

// The menus as records for the host's native menu, and the table from the
// identifiers in them back to the items.
export function nativeMenuRecords(menus, mac = false) {
  const table = new Map();
  let next = 0;
  const records = (items, menu) =>
    visibleItems(items).map((it) => {
      if (it === '-') return { sep: true };
      if (it.heading) return { label: it.label, enabled: false };
      if (it.sub) return { label: it.label, items: records(it.sub(), menu) };
      const id = 'm' + ++next;
      table.set(id, { item: it, menu });
      const r = { id, label: it.label, enabled: !isDisabled(it) };
      if (it.key) r.key = shortcutText(it.key, mac);
      if (isCheckable(it)) r.checked = isChecked(it);
      return r;
    });
  const out = visibleMenus(menus).map((m) => ({ label: m.label, items: records(m.items, m.label) }));
  return { menus: out, table };
}

// Whether a modal dialog of the page is up: the menus then wait.
function dialogOpen(doc) {
  for (const d of doc.querySelectorAll('dialog[open]')) {
    try {
      if (d.matches(':modal')) return true;
    } catch {
      return true;
    }
  }
  return false;
}

export function mountMenuBar(nav, env) {
  const doc = env.doc || nav.ownerDocument;
  const win = doc.defaultView;
  const mac = env.mac ?? isMac(win);
  addStylesheet(doc, 'menus.css');
  nav.classList.add('menu-bar');
  nav.setAttribute('aria-label', 'Menus');
  const row = doc.createElement('div');
  row.className = 'menu-titles';
  row.setAttribute('role', 'menubar');
  row.setAttribute('aria-label', 'Menu bar');
  nav.replaceChildren(row);
  // The open lists sit in a layer of their own at the end of the page, above
  // every pane whatever its stacking.
  const layer = doc.createElement('div');
  layer.className = 'menu-layer';
  const inside = (node) => nav.contains(node) || layer.contains(node);

  let titles = []; // buttons, one per shown menu
  let open = null; // { label, title, list }
  let before = null; // what had the focus before the bar took it
  let lastKey = { item: null, at: 0 };

  const labelOf = (b) => b.dataset.menu;

  function draw() {
    const focused = titles.indexOf(doc.activeElement);
    const shown = visibleMenus(env.build());
    titles = shown.map((m, i) => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'menu-title';
      b.textContent = m.label;
      b.dataset.menu = m.label;
      b.setAttribute('role', 'menuitem');
      b.setAttribute('aria-haspopup', 'menu');
      b.setAttribute('aria-expanded', String(!!open && open.label === m.label));
      b.tabIndex = i === 0 ? 0 : -1;
      b.addEventListener('mousedown', (e) => {
        // The press opens or closes the menu; the click that follows must
        // not undo it.
        e.preventDefault();
        if (open && open.label === m.label) close(true);
        else openMenu(m.label, { focus: 'list' });
      });
      b.addEventListener('click', (e) => {
        // A click without a press first (assistive tools, the keyboard's
        // Enter is handled below) opens the menu.
        if (e.detail === 0 && !(open && open.label === m.label)) openMenu(m.label, { focus: 'first' });
      });
      b.addEventListener('mouseenter', () => {
        if (open && open.label !== m.label) openMenu(m.label, { focus: 'list' });
      });
      return b;
    });
    row.replaceChildren(...titles);
    if (open) {
      const still = titles.find((t) => labelOf(t) === open.label);
      if (still) open.title = still;
      else close(false);
    }
    if (focused >= 0 && titles[focused]) titles[focused].focus();
  }

  function rememberFocus() {
    const active = doc.activeElement;
    if (active && !inside(active) && active !== doc.body) before = active;
  }

  function giveBackFocus() {
    const target = before;
    before = null;
    if (target && target.isConnected && target.focus) target.focus();
    else if (doc.activeElement && inside(doc.activeElement)) doc.activeElement.blur();
  }

  function setRoving(b) {
    for (const t of titles) t.tabIndex = t === b ? 0 : -1;
  }

  // Opens menu `label`; focus: 'first', 'last' (an item), 'list' (the menu,
  // for the pointer) or 'none'.
  function openMenu(label, { focus = 'first' } = {}) {
    rememberFocus();
    const menus = env.build();
    const menu = menus.find((m) => m.label === label);
    if (!menu) return false;
    if (open) close(false);
    const title = titles.find((t) => labelOf(t) === label);
    if (!title) return false;
    const list = createMenuList(doc, menu.items, {
      level: 0,
      mac,
      label,
      choose: (it) => choose(it, label),
      left: () => moveMenu(-1),
      right: () => moveMenu(1),
      escape: () => {
        close(false);
        title.focus();
      },
    });
    open = { label, title, list };
    title.setAttribute('aria-expanded', 'true');
    title.classList.add('open');
    setRoving(title);
    if (!layer.isConnected) doc.body.append(layer);
    layer.append(list.el);
    placeBelow(list.el, title);
    if (focus === 'first') list.focusFirst();
    else if (focus === 'last') list.focusLast();
    else if (focus === 'list') list.el.focus();
    return true;
  }

  function close(restore) {
    if (!open) return;
    const { title, list } = open;
    open = null;
    list.destroy();
    title.setAttribute('aria-expanded', 'false');
    title.classList.remove('open');
    if (restore) giveBackFocus();
  }

  function moveMenu(dir) {
    if (!open || !titles.length) return;
    const at = titles.indexOf(open.title);
    const next = titles[(at + dir + titles.length) % titles.length];
    openMenu(labelOf(next), { focus: 'first' });
  }

  // An item chosen from a menu, a shortcut or the native menu: the menus
  // close and the focus goes back where the author was working before the
  // item runs, so Undo, Paste and the like act there.
  function choose(it, menuLabel) {
    close(true);
    if (env.coversBook && env.coversBook() && actsOnBook(menuLabel, it.label) && env.uncover) env.uncover();
    it.run();
  }

  row.addEventListener('keydown', (e) => {
    const at = titles.indexOf(doc.activeElement);
    if (at < 0) return;
    const b = titles[at];
    if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      e.preventDefault();
      const next = titles[(at + (e.key === 'ArrowRight' ? 1 : -1) + titles.length) % titles.length];
      setRoving(next);
      next.focus();
      return;
    }
    if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      const next = titles[stepIndex(e.key, at, titles.length)];
      setRoving(next);
      next.focus();
      return;
    }
    if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      openMenu(labelOf(b), { focus: 'first' });
      return;
    }
    if (e.key === 'ArrowUp') {
      e.preventDefault();
      openMenu(labelOf(b), { focus: 'last' });
      return;
    }
    if (e.key === 'Escape' || e.key === 'Tab') {
      if (e.key === 'Escape') e.preventDefault();
      giveBackFocus();
      return;
    }
    if (e.key.length === 1 && /\S/.test(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const found = matchLabel(titles.map(labelOf), e.key, at);
      if (found >= 0) {
        e.preventDefault();
        setRoving(titles[found]);
        titles[found].focus();
      }
    }
  });

  // F10, or Alt pressed and let go alone, takes the focus to the bar.
  let altAlone = false;
  const focusBar = () => {
    if (!titles.length) return;
    rememberFocus();
    close(false);
    setRoving(titles[0]);
    titles[0].focus();
  };
  doc.addEventListener('keydown', (e) => {
    altAlone = e.key === 'Alt' && !e.ctrlKey && !e.metaKey && !e.shiftKey;
    // Shift+F10 is the context-menu key of whatever has the focus, not the bar's.
    if (e.key === 'F10' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      if (inside(doc.activeElement)) {
        close(false);
        giveBackFocus();
      } else focusBar();
    }
  });
  doc.addEventListener('keyup', (e) => {
    if (e.key === 'Alt' && altAlone) {
      altAlone = false;
      e.preventDefault();
      if (inside(doc.activeElement)) giveBackFocus();
      else focusBar();
    }
  });
  doc.addEventListener('mousedown', () => (altAlone = false), true);

  // A press outside the bar and its menus closes the open menu.
  doc.addEventListener(
    'mousedown',
    (e) => {
      if (open && !inside(e.target)) close(false);
    },
    true,
  );
  // Alt+Tab leaves the window with Alt down: its release is not a lone Alt.
  if (win)
    win.addEventListener('blur', () => {
      altAlone = false;
      close(false);
    });
  doc.addEventListener('focusin', (e) => {
    if (open && !inside(e.target)) close(false);
  });

  // Shortcuts: Ctrl (⌘ on a Mac) and an item's key, anywhere in the window.
  doc.addEventListener('keydown', (e) => {
    if (e.defaultPrevented) return;
    const modifier = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
    if (!modifier || e.altKey || ['Control', 'Meta', 'Shift'].includes(e.key)) return;
    // Ctrl+` belongs to the window switch the bridge answers itself.
    if (e.code === 'Backquote' || e.code === 'IntlBackslash') return;
    if (dialogOpen(doc)) return;
    const menus = env.build();
    const item = itemForKey(menus, e.key, e.shiftKey);
    if (!item) return;
    e.preventDefault();
    lastKey = { item: item.label, at: Date.now() };
    const menu = menus.find((m) => containsItem(m.items, item));
    choose(item, menu ? menu.label : '');
  });

  // The native menu: sent after changes (once the host says it draws no menu
  // bar of its own, no more is sent), and its choices run here.
  let nativeTable = new Map();
  let nativeInUse = null;
  let nativeTimer = null;
  function sendNative() {
    nativeTimer = null;
    const records = nativeMenuRecords(env.build(), mac);
    nativeTable = records.table;
    if (nativeInUse === false) return;
    Promise.resolve(env.native.call('ov_set_menu', { menus: records.menus })).then(
      (answer) => (nativeInUse = answer === true),
      () => {},
    );
  }
  function scheduleNative() {
    if (!env.native) return;
    if (nativeTimer) clearTimeout(nativeTimer);
    nativeTimer = setTimeout(sendNative, NATIVE_DELAY_MS);
  }
  if (env.native && env.native.on)
    env.native.on('orvelle://menu', (payload) => {
      const p = typeof payload === 'string' ? { id: payload } : payload || {};
      if (p.to && p.to !== env.native.label) return;
      const found = nativeTable.get(String(p.id));
      if (!found || dialogOpen(doc)) return;
      const { item, menu } = found;
      if (isHidden(item) || isDisabled(item)) return;
      // The page already answered this accelerator as a key press.
      if (lastKey.item === item.label && Date.now() - lastKey.at < KEY_ECHO_MS) return;
      choose(item, menu);
    });

  draw();
  scheduleNative();

  return {
    // The model may have changed: the titles follow, the native menu too.
    refresh() {
      draw();
      scheduleNative();
    },
    openMenu: (label) => openMenu(label, { focus: 'first' }),
    close: () => close(true),
    focusBar,
    get openLabel() {
      return open ? open.label : null;
    },
  };
}

function containsItem(items, wanted) {
  for (const it of items) {
    if (it === wanted) return true;
    if (it && it !== '-' && it.sub && !isHidden(it) && containsItem(it.sub(), wanted)) return true;
  }
  return false;
}

// Help › Keyboard Shortcuts: every shortcut the menus offer now, by menu.
export function openShortcutSheet({ doc, menus, mac = false }) {
  addStylesheet(doc, 'menus.css');
  const groups = doc.createElement('div');
  groups.className = 'shortcut-groups';
  // The list may scroll: it takes the focus so the keys scroll it too.
  groups.tabIndex = 0;
  groups.setAttribute('role', 'region');
  groups.setAttribute('aria-label', 'Shortcuts by menu');
  const byMenu = new Map();
  for (const s of shortcutItems(menus)) {
    if (!byMenu.has(s.menu)) byMenu.set(s.menu, []);
    byMenu.get(s.menu).push(s);
  }
  for (const [menu, list] of byMenu) {
    const group = doc.createElement('section');
    group.className = 'shortcut-group';
    const h = doc.createElement('h3');
    h.textContent = menu;
    const dl = doc.createElement('dl');
    for (const { item } of list) {
      const dt = doc.createElement('dt');
      dt.textContent = item.label;
      const dd = doc.createElement('dd');
      const k = doc.createElement('kbd');
      k.textContent = shortcutText(item.key, mac);
      dd.append(k);
      dl.append(dt, dd);
    }
    group.append(h, dl);
    groups.append(group);
  }
  const tail = doc.createElement('p');
  tail.className = 'shortcut-tail';
  tail.textContent = 'F10, or Alt on its own, takes you to the menu bar; the arrow keys move through the menus.';
  groups.append(tail);
  return openDialog({
    doc,
    title: 'Keyboard Shortcuts',
    body: groups,
    className: 'shortcut-sheet',
    buttons: [{ label: 'Close', value: null, default: true, cancel: true }],
  });
}
