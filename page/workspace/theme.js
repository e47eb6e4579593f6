// The interface's look on this computer: the design ("studio" or "paper"),
// its colours (light, dark, or matching the computer's light or dark
// setting) and the interface size. The choices live in the web view's
// key-value storage, which every window shares, so a change made in one
// window reaches the others through the storage event and they follow at
// once. The stylesheets read them from <html data-design data-theme> and
// the --ov-scale property (page/css/tokens.css).
//
// The rules are plain functions over a storage and a "prefers dark" answer;
// startTheme ties them to a window.

import { makeEl } from './dom.js';
import { openDialog } from './dialog.js';

export const DESIGN_KEY = 'vamel-skin';
export const COLOURS_KEY_PREFIX = 'orvelle-colours-';
export const SIZE_KEY = 'orvelle-ui-size';

export const DESIGNS = [
  { name: 'studio', label: 'Studio' },
  { name: 'paper', label: 'Paper' },
];
export const COLOURS = [
  { name: 'light', label: 'Light' },
  { name: 'dark', label: 'Dark' },
  { name: 'system', label: 'Match My Computer (Light or Dark)' },
];
// The interface sizes, smallest first; "normal" is the actual size.
export const SIZES = [
  { name: 'normal', scale: 1, label: 'Actual Size' },
  { name: 'large', scale: 1.15, label: 'Large' },
  { name: 'larger', scale: 1.3, label: 'Larger' },
];

const DEFAULT = { design: 'studio', colours: 'system', size: 'normal' };

export function readStored(storage, key) {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}
export function writeStored(storage, key, value) {
  try {
    storage.setItem(key, value);
  } catch {}
}

export const coloursKey = (design) => COLOURS_KEY_PREFIX + design;

// The stored choices; anything unknown falls back to its default.
export function readTheme(storage) {
  const design = readStored(storage, DESIGN_KEY);
  const d = DESIGNS.some((x) => x.name === design) ? design : DEFAULT.design;
  const colours = readStored(storage, coloursKey(d));
  const size = readStored(storage, SIZE_KEY);
  return {
    design: d,
    colours: COLOURS.some((x) => x.name === colours) ? colours : DEFAULT.colours,
    size: SIZES.some((x) => x.name === size) ? size : DEFAULT.size,
  };
}

export function scaleOf(size) {
  return (SIZES.find((x) => x.name === size) || SIZES[0]).scale;
}

// "light" or "dark", as the window shows it.
export function shownTheme(state, prefersDark) {
  if (state.colours === 'light' || state.colours === 'dark') return state.colours;
  return prefersDark ? 'dark' : 'light';
}

export function applyTheme(doc, state, prefersDark) {
  const root = doc.documentElement;
  root.dataset.design = state.design;
  root.dataset.theme = shownTheme(state, prefersDark);
  root.style.setProperty('--ov-scale', String(scaleOf(state.size)));
}

// The size one step bigger (dir 1) or smaller (dir −1), or null at the end.
export function stepSize(size, dir) {
  const at = SIZES.findIndex((x) => x.name === size);
  const next = SIZES[(at < 0 ? 0 : at) + dir];
  return next ? next.name : null;
}

function darkQuery(win) {
  try {
    return win && win.matchMedia ? win.matchMedia('(prefers-color-scheme: dark)') : null;
  } catch {
    return null;
  }
}

let current = null;

// Ties the look to a window: applies it now, follows the computer's light or
// dark setting and the choices other windows store. Answers the controller
// themeActions hands out. env = { doc, storage, win, sizeDialog (the slider
// dialog unless given) }
export function startTheme({ doc = globalThis.document, storage, win = doc.defaultView, sizeDialog = null } = {}) {
  const query = darkQuery(win);
  const listeners = new Set();
  let state = readTheme(storage);
  const prefersDark = () => !!(query && query.matches);
  const apply = () => {
    applyTheme(doc, state, prefersDark());
    for (const fn of listeners) {
      try {
        fn(state);
      } catch {}
    }
  };
  const reread = () => {
    state = readTheme(storage);
    apply();
  };
  if (query) {
    const onScheme = () => state.colours === 'system' && apply();
    if (query.addEventListener) query.addEventListener('change', onScheme);
    else if (query.addListener) query.addListener(onScheme);
  }
  if (win && win.addEventListener)
    win.addEventListener('storage', (e) => {
      if (e.key === null || e.key === DESIGN_KEY || e.key === SIZE_KEY || String(e.key).startsWith(COLOURS_KEY_PREFIX)) reread();
    });
  apply();

  const setSize = (size) => {
    if (!SIZES.some((x) => x.name === size)) return;
    writeStored(storage, SIZE_KEY, size);
    reread();
  };
  const controller = {
    state: () => ({
      ...state,
      theme: shownTheme(state, prefersDark()),
      scale: scaleOf(state.size),
      canBigger: stepSize(state.size, 1) !== null,
      canSmaller: stepSize(state.size, -1) !== null,
    }),
    onChange(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    setDesign(name) {
      if (!DESIGNS.some((x) => x.name === name)) return;
      writeStored(storage, DESIGN_KEY, name);
      reread();
    },
    // The colours belong to the design shown now: each design keeps its own.
    setColours(mode) {
      if (!COLOURS.some((x) => x.name === mode)) return;
      writeStored(storage, coloursKey(state.design), mode);
      reread();
    },
    setSize,
    bigger: () => setSize(stepSize(state.size, 1)),
    smaller: () => setSize(stepSize(state.size, -1)),
    actualSize: () => setSize('normal'),
    canBigger: () => stepSize(state.size, 1) !== null,
    canSmaller: () => stepSize(state.size, -1) !== null,
    makeBigger: () => (sizeDialog || openSizeDialog)({ doc, controller }),
  };
  current = controller;
  return controller;
}

// The actions the menus offer (Design, Appearance, Interface Size), with the
// state their ticks read. Null before the window has started its look.
export function themeActions() {
  if (!current) return null;
  const c = current;
  return {
    setDesign: c.setDesign,
    setColours: c.setColours,
    bigger: c.bigger,
    smaller: c.smaller,
    actualSize: c.actualSize,
    makeBigger: c.makeBigger,
    canBigger: c.canBigger,
    canSmaller: c.canSmaller,
    state: c.state,
    onChange: c.onChange,
  };
}

// View › Interface Size › Make Everything Bigger…: a slider over the sizes
// that shows each step at once; Cancel puts the size back.
export async function openSizeDialog({ doc, controller }) {
  const before = controller.state().size;
  const body = makeEl(doc, 'div', 'size-chooser');
  const label = makeEl(doc, 'label', 'ov-field');
  const caption = makeEl(doc, 'span', '', 'Interface size');
  const slider = makeEl(doc, 'input');
  slider.type = 'range';
  slider.min = '0';
  slider.max = String(SIZES.length - 1);
  slider.step = '1';
  const at = SIZES.findIndex((x) => x.name === before);
  slider.value = String(at < 0 ? 0 : at);
  const ticks = makeEl(doc, 'div', 'size-ticks');
  ticks.setAttribute('aria-hidden', 'true');
  for (const s of SIZES) ticks.append(makeEl(doc, 'span', '', s.label));
  const say = () => slider.setAttribute('aria-valuetext', SIZES[Number(slider.value)].label);
  say();
  slider.addEventListener('input', () => {
    say();
    controller.setSize(SIZES[Number(slider.value)].name);
  });
  label.append(caption, slider);
  body.append(label, ticks);
  const dialog = openDialog({
    doc,
    title: 'Make Everything Bigger',
    text: 'Menus, lists, buttons and panels grow together; the text of your book keeps its own size.',
    body,
    className: 'size-dialog',
    buttons: [
      { label: 'Cancel', value: false, cancel: true },
      { label: 'Done', value: true, default: true },
    ],
  });
  if (!(await dialog.answer)) controller.setSize(before);
}
