// The frame of a window around its views: the tool bar's buttons and the
// book window's panes (chapter list, editor, print preview), with the
// handles that size them and the layout each book is remembered in.

import { icon } from './icons.js';
import { PREVIEW, SIDE, makeResizer, readLayout, storeLayout } from './panes.js';

// The tool bar: groups of buttons, each running an action of the window by
// name at the time it is pressed (the actions may be put together after the
// bar). A tool is described as [action, label, icon, { text, primary, pressed, key,
// title, cls, controls }]; icon-only buttons carry their label for screen
// readers and as a tooltip with the shortcut.
export function shellTools(doc, bar, actions) {
  const byAction = new Map();
  function make([action, label, iconName, opts = {}]) {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className =
      'tool-button' + (action ? ' tool-' + action : '') + (opts.primary ? ' primary' : '') + (opts.text ? ' with-label' : '') + (opts.cls ? ' ' + opts.cls : '');
    if (iconName) b.append(icon(doc, iconName));
    const tip = (opts.title || label) + (opts.key ? ' (' + opts.key + ')' : '');
    // The label is the button's own text, so the button is found by it.
    if (opts.text) b.append(label);
    else b.setAttribute('aria-label', opts.title || label);
    b.title = tip;
    if (typeof opts.pressed === 'boolean') b.setAttribute('aria-pressed', String(opts.pressed));
    if (opts.controls) b.setAttribute('aria-controls', opts.controls);
    if (action) {
      b.dataset.action = action;
      b.addEventListener('click', () => {
        const a = actions();
        if (a && typeof a[action] === 'function') a[action]();
      });
      byAction.set(action, b);
    }
    return b;
  }
  return {
    group(name, specs) {
      const g = doc.createElement('div');
      g.className = 'tool-group tool-group-' + name;
      const made = specs.map(make);
      g.append(...made);
      bar.append(g);
      return made;
    },
    add(node) {
      bar.append(node);
      return node;
    },
    spacer() {
      const s = doc.createElement('div');
      s.className = 'tool-spacer';
      bar.append(s);
    },
    button: (action) => byAction.get(action) || null,
    setPressed(action, on) {
      const b = byAction.get(action);
      if (b) b.setAttribute('aria-pressed', String(!!on));
    },
    setDisabled(action, off) {
      const b = byAction.get(action);
      if (b) b.disabled = !!off;
    },
  };
}

// The book window's panes: widths as custom properties on the pane row
// (--side-w, --preview-w), handles beside the chapter list and the preview,
// and the layout stored per book whenever the author changes it.
export function createBookLayout(doc, { main, side, previewSlot, storage }) {
  let id = null;
  // `preview` is what shows; `chosen` what the author chose for this book
  // (null until they do), which is what is remembered.
  let state = { side: SIDE.start, sideShown: true, preview: false, chosen: null, previewW: PREVIEW.start };
  const apply = () => {
    main.style.setProperty('--side-w', state.side + 'px');
    main.style.setProperty('--preview-w', state.previewW + 'px');
    main.classList.toggle('no-side', !state.sideShown);
    main.classList.toggle('with-preview', state.preview);
    sideHandle.handle.hidden = !state.sideShown;
    previewHandle.handle.hidden = !state.preview;
    sideHandle.sync();
    previewHandle.sync();
  };
  const save = () => storeLayout(storage, id, { side: state.side, preview: state.chosen, previewW: state.previewW, sideShown: state.sideShown });
  const sideHandle = makeResizer(doc, {
    label: 'Chapter list width',
    controls: side.id || null,
    limits: SIDE,
    edge: 'before',
    get: () => state.side,
    set: (w) => {
      state.side = w;
      main.style.setProperty('--side-w', w + 'px');
    },
    done: save,
  });
  sideHandle.handle.classList.add('side-resizer');
  side.after(sideHandle.handle);
  const previewHandle = makeResizer(doc, {
    label: 'Print preview width',
    limits: PREVIEW,
    edge: 'after',
    get: () => state.previewW,
    set: (w) => {
      state.previewW = w;
      main.style.setProperty('--preview-w', w + 'px');
    },
    done: save,
  });
  previewHandle.handle.classList.add('preview-resizer');
  previewSlot.before(previewHandle.handle);
  apply();

  return {
    // The book is known: its remembered layout comes back. Answers whether
    // the author chose the preview's state for it (true/false) or never did
    // (null).
    load(bookId) {
      id = bookId || null;
      const stored = readLayout(storage, id);
      state = { ...state, side: stored.side, previewW: stored.previewW, sideShown: stored.sideShown !== false, chosen: stored.preview };
      apply();
      return stored.preview;
    },
    setPreview(on, { remember = true } = {}) {
      state.preview = !!on;
      apply();
      if (!remember) return;
      state.chosen = state.preview;
      save();
    },
    toggleSide() {
      state.sideShown = !state.sideShown;
      apply();
      save();
      return state.sideShown;
    },
    get sideShown() {
      return state.sideShown;
    },
    get state() {
      return { ...state };
    },
  };
}
