// Menus drawn from menu-model items: the lists the menu bar opens and the
// menus opened at the pointer (a row's menu, a tile's menu). Both take the
// same item records and answer the same keys: Up and Down cycle, Home and
// End jump, Right opens a submenu and Left closes it, Enter or Space
// chooses, Escape closes, and typing the first letters of a label moves
// there. Enabled, ticked and hidden are asked of the items each time a list
// opens.

import { visibleItems, isDisabled, isChecked, isCheckable, shortcutText, ariaShortcut } from './menu_model.js';
import { addStylesheet } from './stylesheets.js';

export const TYPE_AHEAD_MS = 600;

export const isMac = (win) => /Mac/.test((win && win.navigator && win.navigator.platform) || '');

let serial = 0;

// The next item index to focus for a key, or -1: `count` items, the current
// one at `at` (-1 for none).
export function stepIndex(key, at, count) {
  if (!count) return -1;
  if (key === 'ArrowDown') return at < 0 ? 0 : (at + 1) % count;
  if (key === 'ArrowUp') return at < 0 ? count - 1 : (at - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return -1;
}

// Type-ahead: the first label after `at` (wrapping) that starts with `typed`.
export function matchLabel(labels, typed, at) {
  const want = typed.toLowerCase();
  for (let step = 1; step <= labels.length; step++) {
    const i = (at + step + labels.length) % labels.length;
    if (labels[i].toLowerCase().startsWith(want)) return i;
  }
  return -1;
}

// One list of items. env = { level, mac, choose(item) (the owner closes every
// list, then runs the item), left(), right() (keys the list leaves to its
// owner at the top level), escape(), closeSelf() (a submenu's owner closes it
// and focuses its item) }.
export function createMenuList(doc, items, env) {
  const shown = visibleItems(items);
  const list = doc.createElement('div');
  list.className = 'menu-list';
  list.setAttribute('role', 'menu');
  if (env.label) list.setAttribute('aria-label', env.label);
  list.tabIndex = -1;
  const buttons = [];
  const itemOf = new Map();
  let child = null; // { list, button }
  let typed = '';
  let typedAt = 0;

  for (const it of shown) {
    if (it === '-') {
      const sep = doc.createElement('div');
      sep.className = 'menu-sep';
      sep.setAttribute('role', 'separator');
      list.append(sep);
      continue;
    }
    if (it.heading) {
      const h = doc.createElement('div');
      h.className = 'menu-heading';
      h.setAttribute('role', 'presentation');
      h.textContent = it.label;
      list.append(h);
      continue;
    }
    const b = doc.createElement('button');
    b.type = 'button';
    b.tabIndex = -1;
    b.className = 'menu-item';
    const checkable = isCheckable(it);
    b.setAttribute('role', checkable ? 'menuitemcheckbox' : 'menuitem');
    const tick = doc.createElement('span');
    tick.className = 'menu-tick';
    tick.setAttribute('aria-hidden', 'true');
    if (checkable) {
      const on = isChecked(it);
      b.setAttribute('aria-checked', String(on));
      if (on) tick.textContent = '✓';
    }
    const label = doc.createElement('span');
    label.className = 'menu-label';
    label.textContent = it.label;
    b.append(tick, label);
    if (it.sub) {
      b.setAttribute('aria-haspopup', 'menu');
      b.setAttribute('aria-expanded', 'false');
      const arrow = doc.createElement('span');
      arrow.className = 'menu-arrow';
      arrow.setAttribute('aria-hidden', 'true');
      arrow.textContent = '›';
      b.append(arrow);
    } else if (it.key) {
      const k = doc.createElement('span');
      k.className = 'menu-key';
      k.setAttribute('aria-hidden', 'true');
      k.textContent = shortcutText(it.key, env.mac);
      b.append(k);
      b.setAttribute('aria-keyshortcuts', ariaShortcut(it.key, env.mac));
    }
    if (it.hint) b.title = it.hint;
    if (!it.sub && isDisabled(it)) b.setAttribute('aria-disabled', 'true');
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      activate(b);
    });
    b.addEventListener('mouseenter', () => {
      b.focus();
      if (child && child.button !== b) closeChild(false);
      if (it.sub && !child) openChild(b, false);
    });
    buttons.push(b);
    itemOf.set(b, it);
    list.append(b);
  }

  const current = () => buttons.indexOf(doc.activeElement);
  const focusAt = (i) => {
    if (i >= 0 && i < buttons.length) buttons[i].focus();
  };

  function openChild(b, focusFirst) {
    const it = itemOf.get(b);
    closeChild(false);
    const sub = createMenuList(doc, it.sub(), {
      level: (env.level || 0) + 1,
      mac: env.mac,
      label: it.label,
      choose: env.choose,
      escape: env.escape,
      closeSelf: () => closeChild(true),
    });
    b.setAttribute('aria-expanded', 'true');
    child = { list: sub, button: b };
    (list.parentNode || doc.body).append(sub.el);
    placeBeside(sub.el, b);
    if (focusFirst) sub.focusFirst();
  }

  function closeChild(focusItem) {
    if (!child) return;
    const { list: sub, button } = child;
    child = null;
    sub.destroy();
    button.setAttribute('aria-expanded', 'false');
    if (focusItem) button.focus();
  }

  function activate(b) {
    const it = itemOf.get(b);
    if (!it) return;
    if (it.sub) {
      openChild(b, true);
      return;
    }
    if (b.getAttribute('aria-disabled') === 'true') return;
    env.choose(it);
  }

  list.addEventListener('keydown', (e) => {
    // A submenu's own keys stay with it.
    if (child && child.list.el.contains(e.target)) return;
    const at = current();
    const step = stepIndex(e.key, at, buttons.length);
    if (step >= 0) {
      e.preventDefault();
      e.stopPropagation();
      focusAt(step);
      return;
    }
    const b = buttons[at];
    const it = b && itemOf.get(b);
    switch (e.key) {
      case 'ArrowRight':
        e.preventDefault();
        e.stopPropagation();
        if (it && it.sub) openChild(b, true);
        else if (env.right) env.right();
        return;
      case 'ArrowLeft':
        e.preventDefault();
        e.stopPropagation();
        if (env.level) env.closeSelf();
        else if (env.left) env.left();
        return;
      case 'Enter':
      case ' ':
        if (e.key === ' ' && typed && Date.now() - typedAt < TYPE_AHEAD_MS) break;
        e.preventDefault();
        e.stopPropagation();
        if (b) activate(b);
        return;
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        if (env.level) env.closeSelf();
        else env.escape(true);
        return;
      case 'Tab':
        e.preventDefault();
        e.stopPropagation();
        env.escape(true);
        return;
      default:
        break;
    }
    const typing = typed && Date.now() - typedAt < TYPE_AHEAD_MS;
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && (/\S/.test(e.key) || typing)) {
      e.preventDefault();
      e.stopPropagation();
      const now = Date.now();
      typed = now - typedAt < TYPE_AHEAD_MS ? typed + e.key : e.key;
      typedAt = now;
      const labels = buttons.map((x) => itemOf.get(x).label);
      // Another press of the same letter moves on to the next match.
      const same = typed.length > 1 && [...typed].every((c) => c === typed[0]);
      const found = matchLabel(labels, same ? typed[0] : typed, same || typed.length === 1 ? at : at - 1);
      if (found >= 0) focusAt(found);
    }
  });

  return {
    el: list,
    buttons,
    focusFirst: () => focusAt(0),
    focusLast: () => focusAt(buttons.length - 1),
    closeChild: () => closeChild(false),
    destroy() {
      closeChild(false);
      list.remove();
    },
  };
}

// Keeps a fixed-position list inside the window.
function clampIntoView(el, x, y, fallbackX) {
  const win = el.ownerDocument.defaultView;
  const w = el.offsetWidth || 0;
  const h = el.offsetHeight || 0;
  const vw = (win && win.innerWidth) || 0;
  const vh = (win && win.innerHeight) || 0;
  let left = x;
  let top = y;
  if (vw && left + w > vw - 4) left = fallbackX != null ? fallbackX - w : vw - w - 4;
  if (vh && top + h > vh - 4) top = Math.max(4, vh - h - 4);
  el.style.left = Math.max(4, left) + 'px';
  el.style.top = Math.max(4, top) + 'px';
}

// Under a menu title.
export function placeBelow(el, anchor) {
  const r = anchor.getBoundingClientRect();
  clampIntoView(el, r.left, r.bottom + 2);
}

// Beside a submenu's item, or to its left when there is no room.
export function placeBeside(el, anchor) {
  const r = anchor.getBoundingClientRect();
  clampIntoView(el, r.right - 2, r.top - 5, r.left + 2);
}

// A menu at the pointer. Returns { close(), el }. Choosing an item closes the
// menu, gives the focus back to `returnFocus` (or whatever had it) and runs
// the item.
export function openPopupMenu({ doc = document, items, x, y, returnFocus = null, label = 'Menu' }) {
  addStylesheet(doc, 'menus.css');
  const win = doc.defaultView;
  const before = returnFocus || doc.activeElement;
  const holder = doc.createElement('div');
  holder.className = 'popup-menu';
  holder.dataset.menu = 'p' + ++serial;
  let open = true;
  function close(restore = true) {
    if (!open) return;
    open = false;
    menu.destroy();
    holder.remove();
    doc.removeEventListener('mousedown', outside, true);
    if (win) win.removeEventListener('blur', onBlur);
    if (restore && before && before.focus && before.isConnected) before.focus();
  }
  const menu = createMenuList(doc, items, {
    level: 0,
    mac: isMac(win),
    label,
    choose: (it) => {
      close(true);
      it.run();
    },
    escape: () => close(true),
  });
  holder.append(menu.el);
  doc.body.append(holder);
  clampIntoView(menu.el, x, y);
  const outside = (e) => {
    if (!holder.contains(e.target)) close(false);
  };
  const onBlur = () => close(false);
  doc.addEventListener('mousedown', outside, true);
  if (win) win.addEventListener('blur', onBlur);
  menu.focusFirst();
  return { el: holder, close: () => close(true), get isOpen() { return open; } };
}
