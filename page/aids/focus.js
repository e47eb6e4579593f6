// Focus aids of a book window: typewriter scrolling, which keeps the line
// being written at a fixed height of the editor, and focus mode, which hides
// the chapter list (level 1), also the preview and any pane beside the text
// marked `data-focus-hide` (level 2), and fills the screen (level 3).
//
//   installFocusActions(ctx) with ctx: { actions, doc, call, say, storage,
//     editor, main (the pane row), editorPane, tools (the tool bar),
//     inTextView(), redrawMenus?(), win? }
// answers { setFocus(level), get level, menuFields() }.

import { dialogOpen } from '../workspace/dialog.js';
import { makeButton } from '../workspace/dom.js';
import { icon } from '../workspace/icons.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const TYPEWRITER_KEY = 'vamel-typewriter';
export const TYPEWRITER_AT = 0.45;
export const FOCUS_KEY_LABEL = 'Ctrl+Shift+F';
export const FOCUS_TITLES = {
  off: 'Focus Mode: hide the sidebar and preview',
  on: 'Leave Focus Mode',
  exit: 'Leave Focus Mode (Esc, or ' + FOCUS_KEY_LABEL + ')',
  fullScreen: 'Focus Mode, Full Screen. Press Esc to leave.',
};
// Keys that move the caret, after which typewriter scrolling follows it.
const MOVING_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', 'Enter', 'Backspace', 'Delete']);

export const clampLevel = (n) => Math.max(0, Math.min(3, Math.round(Number(n) || 0)));

// How far to scroll so a caret line whose middle is `middle` pixels below the
// top of a view `height` pixels high stands at 45 % of it; 0 within 4 pixels.
export function typewriterShift(middle, height) {
  const shift = middle - height * TYPEWRITER_AT;
  return Math.abs(shift) > 4 ? shift : 0;
}

export function installFocusActions(ctx) {
  const { doc, call, say, actions, editor, main, editorPane } = ctx;
  const win = ctx.win || doc.defaultView || globalThis;
  addStylesheet(doc, 'read_aloud.css');
  let level = 0;
  // How full screen was reached: 'host' (the desktop window), 'page' (the
  // web view's own), or null.
  let full = null;
  let seenFull = false;

  // --- focus mode
  const button = makeButton(doc, '', 'tool-button tool-focusMode', () => actions.focusMode());
  button.append(icon(doc, 'eye-off'));
  const anchor = ctx.tools && ctx.tools.button('togglePreview');
  if (anchor) anchor.after(button);
  const exit = makeButton(doc, '', 'focus-exit', () => setFocus(0));
  exit.append(icon(doc, 'x'));
  exit.title = FOCUS_TITLES.exit;
  exit.setAttribute('aria-label', FOCUS_TITLES.exit);
  exit.hidden = true;
  editorPane.prepend(exit);

  function drawFocus(redraw = true) {
    main.classList.toggle('focus-1', level >= 1);
    main.classList.toggle('focus-2', level >= 2);
    const title = level ? FOCUS_TITLES.on : FOCUS_TITLES.off + ' (' + FOCUS_KEY_LABEL + ')';
    button.title = title;
    button.setAttribute('aria-label', level ? FOCUS_TITLES.on : FOCUS_TITLES.off);
    button.setAttribute('aria-pressed', String(level > 0));
    exit.hidden = level === 0;
    if (redraw && ctx.redrawMenus) ctx.redrawMenus();
  }

  async function enterFullScreen() {
    seenFull = false;
    try {
      const answer = await call('ov_full_screen', { on: true });
      if (typeof answer === 'boolean') {
        full = 'host';
        return;
      }
    } catch {}
    const root = doc.documentElement;
    if (root.requestFullscreen) {
      full = 'page';
      root.requestFullscreen().catch(() => {
        full = null;
      });
    }
  }

  function leaveFullScreen() {
    const was = full;
    full = null;
    if (was === 'host') call('ov_full_screen', { on: false }).catch(() => {});
    else if (was === 'page' && doc.fullscreenElement && doc.exitFullscreen) doc.exitFullscreen().catch(() => {});
  }

  function setFocus(next) {
    next = clampLevel(next);
    if (next === level) return;
    const before = level;
    level = next;
    if (before === 3) leaveFullScreen();
    drawFocus();
    if (level === 3) {
      say(FOCUS_TITLES.fullScreen);
      enterFullScreen();
      if (editor.view) editor.view.focus();
    }
  }

  // Leaving full screen by other means (the system's own key, the window
  // manager) ends focus mode entirely.
  doc.addEventListener('fullscreenchange', () => {
    if (full === 'page' && !doc.fullscreenElement) {
      full = null;
      if (level === 3) setFocus(0);
    }
  });
  win.addEventListener('resize', async () => {
    if (full !== 'host' || level !== 3) return;
    try {
      const now = await call('ov_full_screen', {});
      if (now === true) seenFull = true;
      else if (now === false && seenFull && full === 'host') {
        full = null;
        setFocus(0);
      }
    } catch {}
  });
  doc.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !level || dialogOpen(doc) || doc.querySelector('.menu-list')) return;
    e.preventDefault();
    setFocus(0);
  });

  actions.focusMode = () => setFocus(level ? 0 : 2);
  actions.focusFullScreen = () => setFocus(level === 3 ? 0 : 3);
  // Showing or hiding the chapter list or the preview while focusing ends
  // focus mode, which shows them as they were.
  for (const name of ['toggleSidebar', 'togglePreview']) {
    const run = actions[name];
    if (!run) continue;
    actions[name] = (...a) => (level ? setFocus(0) : run(...a));
  }

  // --- typewriter scrolling
  let typewriter = !!ctx.storage && ctx.storage.getItem(TYPEWRITER_KEY) === '1';

  function scroller() {
    let n = editor.view && editor.view.dom.parentElement;
    while (n && n !== doc.body) {
      const oy = win.getComputedStyle(n).overflowY;
      if (oy === 'auto' || oy === 'scroll') return n;
      n = n.parentElement;
    }
    return null;
  }

  function typewriterScroll() {
    const v = editor.view;
    if (!typewriter || !v || !editor.element || !ctx.inTextView()) return;
    const box = scroller();
    if (!box) return;
    let rect;
    try {
      const c = v.coordsAtPos(v.state.selection.to);
      rect = { top: c.top, bottom: c.bottom };
    } catch {
      const block = v.domAtPos(v.state.selection.to).node;
      const el = block && (block.nodeType === 1 ? block : block.parentElement);
      if (!el) return;
      rect = el.getBoundingClientRect();
    }
    const top = box.getBoundingClientRect().top;
    const shift = typewriterShift((rect.top + rect.bottom) / 2 - top, box.clientHeight);
    if (shift) box.scrollTop += shift;
  }
  const later = () => win.requestAnimationFrame ? win.requestAnimationFrame(typewriterScroll) : setTimeout(typewriterScroll, 0);
  const inEditor = (e) => !!(editor.view && e.target && editor.view.dom.contains(e.target));
  doc.addEventListener('input', (e) => inEditor(e) && later());
  doc.addEventListener('keyup', (e) => inEditor(e) && MOVING_KEYS.has(e.key) && later());
  doc.addEventListener('mouseup', (e) => inEditor(e) && later());

  function setTypewriter(on) {
    typewriter = !!on;
    try {
      ctx.storage.setItem(TYPEWRITER_KEY, typewriter ? '1' : '0');
    } catch {}
    editorPane.classList.toggle('typewriter', typewriter);
    if (typewriter) later();
    if (ctx.redrawMenus) ctx.redrawMenus();
  }
  editorPane.classList.toggle('typewriter', typewriter);
  actions.typewriterScrolling = () => setTypewriter(!typewriter);

  drawFocus(false);
  return {
    setFocus,
    get level() {
      return level;
    },
    menuFields: () => ({ focusLevel: level, typewriter }),
  };
}
