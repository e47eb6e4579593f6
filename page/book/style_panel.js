// The Book Style panel of a book window: the gallery of built-in and saved
// styles, heading presets and the heading builder, the style's settings, the
// fonts by role and the author's added fonts.
//
// Every change of the book goes through the engine (ov_select_style,
// ov_set_mod, ov_set_custom, the saved-style actions), which answers the
// changed book, the new saved-style list when it changed, and the sentence to
// show. The saved list lives in key-value storage; it is written before the
// book changes, so a full storage leaves both as they were.
//
// mountStylePanel(root, env): env = {
//   call(name, args)         the engine
//   book()                   the open book
//   changed(book, undoName)  a changed copy of the book to adopt as one undo step
//   storage                  key-value storage
//   doc                      the document
//   say?(text)               the window's message line
//   ask?(question)           confirmation (defaults to the window's confirm)
//   prompt?(text, value)     a name (defaults to the window's prompt)
//   pickFiles?(kind)         files the author picks, kind 'font' or 'image'
//                            (defaults to a file input)
//   readFile?(file)          a picked file's bytes as base-64
//   loadTable?(name)         a shared table from data/ (defaults to fetching it)
// }

import { SAVED_STYLES_KEY, readSavedStyles } from './book_style.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { confirmQuestion, promptDialog } from '../workspace/dialog.js';
import { settingShown } from '../workspace/workspaces.js';

export { SAVED_STYLES_KEY, readSavedStyles };

export const SAVE_STYLE_FAILED = 'Couldn’t save the style on this computer. Its storage may be full.';
export const SAVED_LOCKED = 'To change a saved style, choose Edit Style… in its ⌄ menu.';
export const CUSTOM_ORNAMENT_HINT = 'For your own ornament, use a transparent PNG at least 300 pixels wide.';
export const ACCENT_HINT = 'Black-and-white paperbacks print this in grey.';
export const TABS = [
  ['styles', 'Styles'],
  ['heading', 'Heading'],
  ['settings', 'Configure'],
  ['fonts', 'Fonts'],
];

// Writes the saved-style list; answers the sentence to show when it could not.
export function writeSavedStyles(storage, list) {
  try {
    storage.setItem(SAVED_STYLES_KEY, JSON.stringify(list));
    return null;
  } catch {
    return SAVE_STYLE_FAILED;
  }
}

// Copies the fields of an answered book into the open one. The element list
// stays the same array: style changes never touch it, and undo and the save
// pipeline hold on to it.
export function adoptStyleFields(book, from) {
  for (const key of Object.keys(book)) if (key !== 'elements' && !(key in from)) delete book[key];
  for (const key of Object.keys(from)) if (key !== 'elements') book[key] = from[key];
  return book;
}

// Whether the book's style is a saved one (those are changed only through
// Edit Style…).
export function usesSavedStyle(book, styles) {
  const id = String((book && book.styleId) || '');
  return id.startsWith('saved-') && !styles.some((s) => s.id === id);
}

// The gallery's cards for a category: built-in styles by category; saved
// styles (with the book's own copy marked recovered) for `saved`; both for
// `all`. The book's style is marked current; an unknown style id counts as
// the first built-in style, which is what renders.
export function galleryCards(styles, savedGallery, cat, book) {
  const known = new Set(styles.map((s) => s.id).concat(savedGallery.map((s) => s.id)));
  const current = known.has(book && book.styleId) ? book.styleId : styles.length ? styles[0].id : '';
  const builtIn = styles
    .filter((s) => cat === 'all' || (s.cats || []).includes(cat))
    .map((s) => ({ id: s.id, name: s.name, blurb: s.blurb || '', head: s.head || '', saved: false }));
  const saved = savedGallery.map((s) => {
    const base = styles.find((b) => b.id === s.base);
    return {
      id: s.id,
      name: s.name,
      blurb: base ? 'Based on ' + base.name : '',
      head: base ? base.head || '' : '',
      saved: true,
      recovered: !!s.recovered,
    };
  });
  const cards = cat === 'saved' ? saved : cat === 'all' ? builtIn.concat(saved) : builtIn;
  return cards.map((c) => ({ ...c, current: c.id === current }));
}

// The sentence after a font choice for a role.
export function fontChoiceMessage(roleName, fontName) {
  if (!fontName) return 'Back to the style’s font';
  return roleName + (/s$/.test(roleName) ? ' now use ' : ' now uses ') + fontName;
}

// The book's font map with one role chosen (an empty id clears the role);
// null when no role is left.
export function fontsWith(fonts, role, id) {
  const next = { ...(fonts && typeof fonts === 'object' ? fonts : {}) };
  if (id) next[role] = id;
  else delete next[role];
  return Object.keys(next).length ? next : null;
}

const decimals = (step) => (String(step).split('.')[1] || '').length;
export const snap = (value, step) => Number((Math.round(value / step) * step).toFixed(decimals(step)));

const asChoices = (list) => (list || []).map((c) => (Array.isArray(c) ? { value: c[0], label: c[1] } : c));

// The style settings, as controls over the modification record.
export function settingControls(o, ornaments) {
  const range = (key) => {
    const [min, max, step] = o.MOD_RANGES[key];
    return { min, max, step };
  };
  return [
    { key: 'headingSize', label: 'Heading Size', choices: o.HEADING_SIZES },
    { key: 'textSize', label: 'Title Size', ...range('textSize') },
    { key: 'dropLines', label: 'Drop cap size', choices: o.DROP_LINES },
    { key: 'spacing', label: 'Indicate paragraphs with', choices: o.SPACINGS },
    { key: 'indentSize', label: 'Indent size', ...range('indentSize') },
    { key: 'paraSpace', label: 'Space between paragraphs', ...range('paraSpace') },
    { key: 'links', label: 'Links', choices: o.LINK_LOOKS },
    {
      key: 'ornament',
      label: 'Ornamental Break',
      choices: ornaments.map((x) => ({ value: x.id, label: x.name })).concat([{ value: 'custom', label: 'Create Custom…' }]),
      hint: CUSTOM_ORNAMENT_HINT,
    },
    { key: 'ornamentSize', label: 'Size', ...range('ornamentSize') },
    { key: 'ruleColor', label: 'Accent Color', swatches: o.LINE_SWATCHES, hint: ACCENT_HINT },
    { key: 'quote', label: 'Block Quotation', choices: o.QUOTE_STYLES },
    { key: 'verse', label: 'Verse', choices: o.VERSE_STYLES },
    { key: 'texts', label: 'Text Conversation', choices: o.TEXT_STYLES },
    ...[1, 2, 3].flatMap((v) => {
      const suffix = v === 1 ? '' : String(v);
      return [
        { key: 'note' + suffix, label: 'Written Note ' + v, choices: o.NOTE_STYLES },
        { key: 'hand' + suffix, label: 'Handwriting ' + v, choices: o.HAND_FONTS.map((h) => ({ value: h.id, label: h.name })) },
      ];
    }),
    { key: 'bubbleMe', label: 'Sent Bubbles', swatches: o.BUBBLE_SWATCHES },
    { key: 'bubbleThem', label: 'Received Bubbles', swatches: o.BUBBLE_SWATCHES },
    { key: 'photo', label: 'Photograph', choices: o.PHOTO_FRAMES },
    { key: 'portrait', label: 'Portrait', choices: o.PORTRAITS },
    { key: 'caption', label: 'Caption', choices: o.CAPTION_STYLES },
    { key: 'emojiFont', label: 'Emoji font', choices: o.EMOJI_FONTS },
    { key: 'clarify', label: 'Clarify breaks at the top or bottom of a page', on: true, off: false },
    { key: 'headImgSize', label: 'Image Size', ...range('headImgSize') },
    { key: 'headImgPos', label: 'Position', choices: o.HEAD_IMG_POSITIONS },
    { key: 'headImgInclude', label: 'Include In', choices: o.HEAD_IMG_INCLUDE },
    { key: 'headImgExtent', label: 'Full page print extent', choices: o.HEAD_IMG_EXTENTS },
  ].map((c) => (c.choices ? { ...c, choices: asChoices(c.choices) } : c));
}

// Where the resolved style keeps a setting under another name.
const RESOLVED_KEY = { note: 'wnote', note2: 'wnote2', note3: 'wnote3', hand: 'whand', hand2: 'whand2', hand3: 'whand3' };

// What a setting shows: the author's change, else what the style resolves to,
// else the setting's default.
export function settingValue(key, mods, current, defaults) {
  if (mods && key in mods) return mods[key];
  if (key === 'spacing') return current && current.spaced ? 'space' : 'indent';
  if (key === 'dropLines') return null;
  if (key === 'links') return null;
  const resolved = RESOLVED_KEY[key] || key;
  if (key !== 'headingSize' && key !== 'textSize' && current && resolved in current) return current[resolved];
  return defaults && key in defaults ? defaults[key] : null;
}

// What the heading builder shows for one of its keys. Sizes and space read
// in the style's own scale: the resolved value divided by the heading size.
export function customValue(control, custom, current, headingSize) {
  if (custom && control.key in custom) return custom[control.key];
  const v = current ? current[control.key] : undefined;
  if (v === undefined) return null;
  return control.scaled && typeof v === 'number' ? snap(v / (headingSize || 1), control.step || 0.01) : v;
}

// The value to store for a setting: none when it is what the style gives
// without a change, since a modification record holds only what the author
// changed.
export function modValue(key, value, base, defaults) {
  const own =
    key === 'spacing'
      ? base && base.spaced
        ? 'space'
        : 'indent'
      : key === 'clarify'
        ? true
        : base && key in base
          ? base[key]
          : defaults[key];
  return value === own ? null : value;
}

// A record setting (`titlePage`, `toc`, `subhead`) with one entry changed:
// entries equal to their default go, and an empty record is no record.
// `path` is the entry's key, or [level, key] for subheads.
export function recordWith(record, path, value, defaults = {}) {
  const next = structuredClone(record && typeof record === 'object' ? record : {});
  if (Array.isArray(path)) {
    const [level, key] = path;
    const entry = { ...(next[level] || {}) };
    if (value == null) delete entry[key];
    else entry[key] = value;
    if (Object.keys(entry).length) next[level] = entry;
    else delete next[level];
  } else if (value == null || defaults[path] === value) delete next[path];
  else next[path] = value;
  return Object.keys(next).length ? next : null;
}

// The title page, contents and subhead settings, each as { rec, path, field }.
export function recordControls(o) {
  const range = (r) => ({ min: r[0], max: r[1], step: r[2] });
  const out = [];
  for (const [line, label] of [['title', 'Title'], ['subtitle', 'Subtitle'], ['series', 'Series'], ['author', 'Author']]) {
    out.push({ rec: 'titlePage', path: line, field: { label: label + ': letters', choices: o.TITLE_PAGE_LETTERS } });
    const looks = o.TITLE_PAGE_LOOKS.filter((l) => line === 'title' || !l.titleOnly);
    out.push({ rec: 'titlePage', path: line + 'Look', field: { label: label + ': look', choices: looks } });
    out.push({ rec: 'titlePage', path: line + 'Size', field: { label: label + ': size', ...range(o.TITLE_PAGE_RANGES.size) } });
  }
  out.push({ rec: 'titlePage', path: 'vpos', field: { label: 'Position on the page', choices: o.TITLE_PAGE_VPOS } });
  out.push({ rec: 'titlePage', path: 'authorGap', field: { label: 'Space above the author', ...range(o.TITLE_PAGE_RANGES.authorGap) } });
  for (const [key, label, choices] of [
    ['place', 'Place', o.TOC_PLACES],
    ['numbers', 'Numbers', o.TOC_NUMBERS],
    ['spacing', 'Spacing', o.TOC_SPACINGS],
    ['underline', 'Links', o.TOC_UNDERLINES],
    ['headCase', 'Heading letters', o.TOC_HEAD_CASES],
    ['headFont', 'Heading font', o.TOC_FONTS],
    ['listFont', 'List font', o.TOC_FONTS],
  ])
    out.push({ rec: 'toc', path: key, field: { label, choices } });
  out.push({ rec: 'toc', path: 'size', field: { label: 'Size', ...range(o.TOC_RANGES.size) } });
  for (let level = 1; level <= 5; level++)
    for (const [key, label, choices] of [
      ['case', 'letters', o.SUBHEAD_CASE],
      ['align', 'alignment', o.SUBHEAD_ALIGN],
      ['size', 'size', o.SUBHEAD_SIZE],
    ])
      out.push({ rec: 'subhead', path: [String(level), key], field: { label: `Level ${level}: ${label}`, choices } });
  return out.map((c) => ({ ...c, field: { ...c.field, key: c.rec + '.' + [].concat(c.path).join('.'), ...(c.field.choices ? { choices: asChoices(c.field.choices) } : {}) } }));
}

// The picture kinds an ornament of the author's own may be: pictures a
// reader draws as they are, with nothing in them that could run.
const ORNAMENT_PICTURE = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/]+=*$/;

// The modification record with the author's own ornament picture, in one
// step; null when the address is not such a picture.
export function customOrnamentMods(mods, address) {
  if (!ORNAMENT_PICTURE.test(String(address || ''))) return null;
  return { ...(mods || {}), ornament: 'custom', ornamentImg: address };
}

// The heading preset the book shows: the chosen one, else the style's own.
export function currentPreset(mods, baseId) {
  return (mods && mods.heading) || baseId;
}

// The Add Font button of the added-font dialog: disabled with its reason
// until it can add. `weights` are the files' weight names: each weight kept
// as a font of its own adds one font, whatever number of its files.
export function addFontButton(roles, ticked, name, weights = []) {
  const variants = roles.filter((r) => r !== 'skip' && r !== 'own');
  const files = roles.filter((r) => r !== 'skip').length;
  const ownFonts = new Set(roles.map((r, i) => (r === 'own' ? weights[i] || String(i) : null)).filter((w) => w != null)).size;
  let reason = '';
  if (!variants.includes('regular')) reason = 'One file needs to be the Regular style';
  else if (new Set(variants).size !== variants.length) reason = 'Two files have the same style';
  else if (!ticked) reason = 'Tick the licence box first';
  else if (!String(name || '').trim()) reason = 'Give the font a name';
  const label = ownFonts
    ? `Add ${ownFonts + 1} Fonts (${files} files)`
    : 'Add Font' + (files > 1 ? ` (${files} files)` : '');
  return { disabled: !!reason, reason, label };
}

// The dialog's summary of what adding will do. `files` are the examined
// files ({ weightName, italic }), `roles` their chosen uses.
export function addFontSummary(roles, files, name) {
  const used = roles.filter((r) => r !== 'skip').length;
  let text = '';
  if (used === roles.length) text = roles.length === 1 ? 'The file is used.' : `All ${roles.length} files are used.`;
  const label = { regular: 'Regular', italic: 'Italic', bold: 'Bold', bolditalic: 'Bold Italic' };
  const main = ['regular', 'italic', 'bold', 'bolditalic'].filter((v) => roles.includes(v));
  const fonts = [];
  if (main.includes('regular')) {
    const family = String(name || '').trim();
    fonts.push(`${family} (${main.map((v) => label[v]).join(', ')})`);
    const own = new Map();
    roles.forEach((r, i) => {
      if (r !== 'own') return;
      const w = (files[i] && files[i].weightName) || '';
      if (!own.has(w)) own.set(w, []);
      own.get(w).push(files[i] && files[i].italic ? 'Italic' : 'Regular');
    });
    for (const [w, styles] of own) fonts.push(`${family} ${w} (${[...new Set(styles)].join(', ')})`);
  }
  return (text ? text + ' ' : '') + 'Orvelle will add: ' + (fonts.length ? fonts.join('; ') : 'nothing yet');
}

// The sentence after fonts were added.
export function addedFontsMessage(records) {
  const names = (records || []).map((r) => r.name);
  if (names.length === 1) return `Added ${names[0]}. Find it under “My Fonts” in the font list.`;
  return `Added ${names.length} fonts (${names.join(', ')}). Find them under “My Fonts”.`;
}

export const GOOGLE_PAGE = 60;
export const GOOGLE_UNREADABLE = 'The list of Google fonts couldn’t be opened.';
const GOOGLE_KINDS = { serif: 'Serif', sans: 'Sans serif', display: 'Display', script: 'Script' };
const STYLE_NAMES = { regular: 'Regular', italic: 'Italic', bold: 'Bold', bolditalic: 'Bold Italic' };

// The Google fonts matching a search, `shown` at a time, each with its kind
// and styles; `left` counts the matches not shown yet.
export function googleMatches(fonts, search, shown = GOOGLE_PAGE) {
  const q = String(search || '').trim().toLowerCase();
  const all = (fonts || []).filter((f) => !q || f.family.toLowerCase().includes(q));
  const items = all.slice(0, shown).map((f) => ({
    ...f,
    kind: GOOGLE_KINDS[f.category] || 'Serif',
    styleNames: (f.styles || []).map((v) => STYLE_NAMES[v] || v).join(', '),
  }));
  return { items, left: all.length - items.length };
}

export const googleAddedMessage = (family, roleName) =>
  `${family} is added and works offline now. Click “Use for ${roleName}” to use it.`;

const encode = (v) => JSON.stringify(v === undefined ? null : v);

function el(doc, tag, cls, text) {
  const n = doc.createElement(tag);
  if (cls) n.className = cls;
  if (text != null) n.textContent = text;
  return n;
}

function button(doc, label, run, cls = '') {
  const b = el(doc, 'button', cls, label);
  b.type = 'button';
  b.addEventListener('click', run);
  return b;
}

async function fetchTable(name) {
  const response = await fetch(new URL('../data/' + name, import.meta.url));
  if (!response.ok) throw new Error('The table ' + name + ' couldn’t be read.');
  return response.json();
}

export function mountStylePanel(root, env) {
  const doc = env.doc || root.ownerDocument;
  const win = doc.defaultView || {};
  // Questions go through the app's dialog; a test may answer them itself.
  const ask = env.ask || ((q, okLabel = 'OK', cancelLabel = 'Cancel') => confirmQuestion({ doc, question: q, okLabel, cancelLabel }));
  const promptFor = env.prompt || ((q, v, title = 'Saved Style', okLabel = 'OK') => promptDialog({ doc, title, label: q, value: v, okLabel }));
  const loadTable = env.loadTable || fetchTable;

  let tables = null;
  let tab = 'styles';
  let cat = 'popular';
  let fontRole = null;
  let fontCat = 'all';
  let fontSearch = '';
  let message = '';
  let drawing = Promise.resolve();
  // A saved style under Edit Style…: { id, name, baseOwnMods } (the base
  // style's own changes, put back when editing ends).
  let editing = null;
  let google = null; // { search, shown } while the Google list is open
  let googleFonts = null;

  addStylesheet(doc, 'style_panel.css');
  root.classList.add('style-panel');
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-label', 'Book Style');
  root.hidden = true;

  const head = el(doc, 'header', 'style-head');
  const title = el(doc, 'h2', '', 'Book Style');
  const currentName = el(doc, 'span', 'style-current');
  const closeButton = button(doc, 'Close', () => close(), 'style-close');
  head.append(title, currentName, closeButton);
  const tabBar = el(doc, 'nav', 'style-tabs');
  const body = el(doc, 'div', 'style-body');
  const status = el(doc, 'p', 'style-message');
  status.setAttribute('role', 'status');
  const editBar = el(doc, 'div', 'style-editing');
  editBar.hidden = true;
  editBar.append(
    el(doc, 'span', 'style-editing-name'),
    button(doc, 'Save', () => finishEditing(true), 'style-editing-save'),
    button(doc, 'Cancel', () => finishEditing(false), 'style-editing-cancel'),
  );
  root.replaceChildren(head, editBar, tabBar, body, status);
  // The saved list changed in another window.
  if (win.addEventListener)
    win.addEventListener('storage', (event) => {
      if (event.key === SAVED_STYLES_KEY && !root.hidden) redraw();
    });
  root.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') close();
  });

  function say(text) {
    message = text || '';
    status.textContent = message;
    if (env.say && message) env.say(message);
  }

  async function loadTables() {
    if (tables) return tables;
    try {
      await env.call('ov_load_user_fonts', {});
    } catch {} // the library fonts still serve
    const [styles, options, headings, ornaments, library] = await Promise.all([
      loadTable('styles.json'),
      loadTable('style_options.json'),
      loadTable('headings.json'),
      loadTable('ornaments.json'),
      env.call('ov_font_library', {}),
    ]);
    tables = { styles, options, headings, ornaments, library };
    return tables;
  }

  const saved = () => readSavedStyles(env.call, env.storage);

  // Changes of the book run one after another: each starts from the book the
  // one before left, so a quick second change never answers a book that lacks
  // the first.
  let busy = Promise.resolve();
  function serial(fn) {
    const run = busy.then(fn);
    busy = run.catch(() => {});
    return run;
  }

  // One style action through the engine. The saved list is written first: when
  // that fails, the book is left as it was.
  const act = (command, args = {}, undoName = 'style') => serial(() => actNow(command, args, undoName));
  async function actNow(command, args, undoName) {
    let reply;
    try {
      reply = await env.call(command, { book: env.book(), saved: await saved(), ...args });
    } catch (error) {
      say(error.message);
      return null;
    }
    if (reply.saved) {
      const failed = writeSavedStyles(env.storage, reply.saved);
      if (failed) {
        say(failed);
        return null;
      }
    }
    env.changed(reply.book, reply.undo || undoName);
    say(reply.message || '');
    await redraw();
    return reply;
  }

  const setFont = (role, roleName, entry) => serial(() => setFontNow(role, roleName, entry));
  async function setFontNow(role, roleName, entry) {
    const book = env.book();
    const fonts = fontsWith(book.fonts, role, entry ? entry.id : '');
    const next = { ...book };
    if (fonts) next.fonts = fonts;
    else delete next.fonts;
    env.changed(next, 'style:fonts');
    say(fontChoiceMessage(roleName, entry && entry.id ? entry.name : ''));
    fontRole = null;
    await redraw();
  }

  // --- drawing ----------------------------------------------------------------
  // A panel that cannot be drawn says why; the book is untouched by drawing.
  const drawSafely = () =>
    draw().catch((error) => {
      say(error && error.message ? error.message : String(error));
    });
  function redraw() {
    drawing = drawing.then(drawSafely, drawSafely);
    return drawing;
  }

  async function draw() {
    if (root.hidden) return;
    const t = await loadTables();
    const book = env.book();
    const list = await saved();
    const [current, gallery, mods] = await Promise.all([
      env.call('ov_current_style', { book, saved: list }),
      env.call('ov_saved_for_gallery', { book, saved: list }),
      env.call('ov_style_mods', { book, saved: list }),
    ]);
    currentName.textContent = current.name || '';
    tabBar.replaceChildren(
      ...TABS.map(([id, label]) => {
        const b = button(doc, label, () => {
          tab = id;
          redraw();
        });
        b.setAttribute('aria-pressed', String(tab === id));
        b.dataset.tab = id;
        return b;
      }),
    );
    // Undo may take the book off the base style being edited: editing is then
    // over, and saving must not write the base's own changes into the saved
    // style.
    if (editing && book.styleId !== editing.base) editing = null;
    const locked = !editing && usesSavedStyle(book, t.styles.STYLES);
    editBar.hidden = !editing;
    if (editing) editBar.firstChild.textContent = 'Editing ' + editing.name;
    const baseRecord = await env.call('ov_base_style', { book, saved: list });
    const base = t.styles.STYLES.find((s) => s.id === (baseRecord && baseRecord.id)) || baseRecord || {};
    const ctx = { t, book, list, current, gallery, mods: mods || {}, locked, base };
    if (tab === 'styles') drawStyles(ctx);
    else if (tab === 'heading') await drawHeading(ctx);
    else if (tab === 'settings') drawSettings(ctx);
    else await drawFonts(ctx);
  }

  function lockedNote(ctx) {
    if (!ctx.locked) return false;
    body.replaceChildren(el(doc, 'p', 'style-locked', SAVED_LOCKED));
    return true;
  }

  function drawStyles(ctx) {
    const { t, book, gallery } = ctx;
    const cats = el(doc, 'div', 'style-cats');
    for (const c of t.styles.CATEGORIES) {
      const b = button(doc, c.name, () => {
        cat = c.id;
        redraw();
      });
      b.dataset.cat = c.id;
      b.setAttribute('aria-pressed', String(cat === c.id));
      cats.append(b);
    }
    const grid = el(doc, 'div', 'style-gallery');
    const cards = galleryCards(t.styles.STYLES, gallery, cat, book);
    if (!cards.length && cat === 'saved')
      grid.append(el(doc, 'p', 'style-empty', 'Save this style for all your books. Saved styles are locked; you can always change the original.'));
    for (const card of cards) {
      const box = el(doc, 'div', 'style-card' + (card.current ? ' current' : '') + (card.saved ? ' saved' : ''));
      box.dataset.id = card.id;
      const pick = button(doc, '', () => act('ov_select_style', { id: card.id }, 'style'), 'style-pick');
      const name = el(doc, 'span', 'style-name', card.name);
      if (card.head) name.style.fontFamily = card.head;
      pick.append(name, el(doc, 'span', 'style-blurb', card.blurb));
      if (card.recovered) pick.append(el(doc, 'span', 'style-recovered', 'recovered'));
      if (card.current) pick.setAttribute('aria-current', 'true');
      pick.disabled = !!editing; // Save or Cancel the saved style first
      box.append(pick);
      if (card.saved) box.append(savedMenu(card));
      grid.append(box);
    }
    const actions = el(doc, 'div', 'style-actions');
    actions.append(
      button(doc, 'Save Style…', saveStyle),
      button(doc, 'Reset', resetStyle),
    );
    body.replaceChildren(cats, grid, actions);
  }

  function savedMenu(card) {
    const d = el(doc, 'details', 'style-menu');
    d.append(el(doc, 'summary', '', '⌄'));
    const items = el(doc, 'div', 'style-menu-items');
    const item = (label, run) => items.append(button(doc, label, () => ((d.open = false), run())));
    if (card.recovered) item('Add to Saved Styles', () => act('ov_add_recovered_style'));
    else {
      if (card.current) {
        item('Select Original Style', () => act('ov_select_original_style'));
        item('Apply to Original Style…', async () => (await ask('Apply this saved style’s settings to the original style it was made from?', 'Apply')) && act('ov_apply_to_original_style'));
      }
      item('Edit Style…', () => beginEditing(card));
      item('Rename…', async () => {
        const name = await promptFor('A new name for this saved style. It changes in all your books.', card.name, 'Rename Saved Style', 'Rename');
        if (name && name.trim()) act('ov_rename_saved_style', { id: card.id, name: name.trim() });
      });
      item('Remove…', async () => (await ask('Remove ' + card.name + '?', 'Remove')) && act('ov_remove_saved_style', { id: card.id }));
    }
    d.append(items);
    return d;
  }

  // Edit Style…: the saved style's changes go onto its base style in this
  // book for the time of editing, so every setting can change them.
  const beginEditing = (card) => serial(() => beginEditingNow(card));
  async function beginEditingNow(card) {
    if (editing) return;
    let reply;
    try {
      reply = await env.call('ov_begin_editing_saved_style', { book: env.book(), saved: await saved(), id: card.id });
    } catch (error) {
      say(error.message);
      return;
    }
    env.changed(reply.book, 'style');
    editing = { id: card.id, name: card.name, base: reply.book.styleId, baseOwnMods: reply.baseOwnMods || {} };
    tab = 'settings';
    say('Editing ' + card.name);
    await redraw();
  }

  // Saving writes the changes into the saved style; either way the base
  // style's own changes come back and the saved style is chosen again. When
  // the saved list cannot be written, editing goes on.
  async function finishEditing(keep) {
    if (!editing) return null;
    const e = editing;
    const reply = await act('ov_finish_editing_saved_style', { id: e.id, baseOwnMods: e.baseOwnMods, keep, now: Date.now() });
    if (reply) {
      editing = null;
      await redraw();
    }
    return reply;
  }

  async function saveStyle() {
    const book = env.book();
    let suggested = '';
    try {
      suggested = await env.call('ov_suggested_saved_name', { book, saved: await saved() });
    } catch {}
    const name = await promptFor('Save this style for all your books. Saved styles are locked; you can always change the original.', suggested, 'Save Style', 'Save Style');
    if (name == null || !String(name).trim()) return;
    await act('ov_save_style', { name: String(name).trim(), now: Date.now() });
  }

  async function resetStyle() {
    let question = 'Reset this style to its original settings?';
    try {
      question = await env.call('ov_reset_question', { book: env.book(), saved: await saved() });
    } catch {}
    if (await ask(question, 'Reset')) await act('ov_reset_style');
  }

  // A control over one value: choices, a switch, a range or colour swatches.
  function control(field, value, set, reset) {
    const row = el(doc, 'div', 'style-setting');
    row.dataset.key = field.key;
    const label = el(doc, 'label', '', field.label);
    row.append(label);
    if (field.choices) {
      const select = el(doc, 'select');
      for (const c of field.choices) {
        const o = el(doc, 'option', '', c.label == null ? String(c.value) : c.label);
        o.value = encode(c.value);
        select.append(o);
      }
      select.value = encode(value);
      // An unset value shows as the choice that stands for it (none, or the
      // table's first entry, which is the default).
      if (select.selectedIndex < 0) {
        const unset = [...select.options].findIndex((o) => o.value === 'null' || o.value === 'false');
        select.selectedIndex = unset >= 0 ? unset : 0;
      }
      select.addEventListener('change', () => set(JSON.parse(select.value)));
      label.append(select);
    } else if ('on' in field) {
      const box = el(doc, 'input');
      box.type = 'checkbox';
      box.checked = field.on === true ? !!value : value === field.on;
      box.addEventListener('change', () => set(box.checked ? field.on : 'off' in field ? field.off : false));
      label.prepend(box);
    } else if (field.swatches) {
      const swatches = el(doc, 'span', 'swatches');
      for (const s of field.swatches) {
        const b = button(doc, '', () => set(s.value), 'swatch');
        b.title = s.label;
        b.style.background = s.value;
        b.setAttribute('aria-pressed', String(value === s.value));
        swatches.append(b);
      }
      const any = el(doc, 'input');
      any.type = 'color';
      if (/^#[0-9a-f]{6}$/i.test(String(value || ''))) any.value = value;
      any.addEventListener('change', () => set(any.value));
      swatches.append(any);
      row.append(swatches);
    } else {
      const input = el(doc, 'input');
      input.type = 'range';
      input.min = field.min;
      input.max = field.max;
      input.step = field.step;
      const out = el(doc, 'output');
      if (typeof value === 'number') {
        input.value = value;
        out.textContent = String(value);
      }
      input.addEventListener('input', () => (out.textContent = String(snap(Number(input.value), field.step))));
      input.addEventListener('change', () => set(snap(Number(input.value), field.step)));
      label.append(input, out);
    }
    if (reset) row.append(button(doc, 'Reset', reset, 'style-reset'));
    if (field.hint) row.append(el(doc, 'small', 'hint', field.hint));
    return row;
  }

  async function drawHeading(ctx) {
    if (lockedNote(ctx)) return;
    const { t, current, mods } = ctx;
    const presets = await env.call('ov_heading_presets', {});
    const baseId = ctx.base.id;
    const chosen = currentPreset(mods, baseId);
    const list = el(doc, 'div', 'heading-presets');
    for (const p of presets) {
      const b = button(doc, p.name, () => act('ov_set_mod', { key: 'heading', value: p.id === baseId ? null : p.id }), 'heading-preset');
      b.dataset.id = p.id;
      if (p.head) b.style.fontFamily = p.head;
      b.setAttribute('aria-pressed', String(p.id === chosen));
      list.append(b);
    }
    const builder = el(doc, 'div', 'heading-builder');
    const custom = mods.custom || {};
    const hs = mods.headingSize || 1;
    for (const c of t.headings.CUSTOM_CONTROLS) {
      const field = c.choices ? { ...c, choices: asChoices(c.choices) } : c;
      const value = customValue(field, custom, current, hs);
      builder.append(
        control(
          field,
          value,
          (v) => act('ov_set_custom', { key: c.key, value: v }),
          c.key in custom ? () => act('ov_set_custom', { key: c.key, value: null }) : null,
        ),
      );
    }
    const again = button(doc, 'Use the style’s heading again', () => serial(async () => {
      const reply = await actNow('ov_set_mod', { key: 'custom', value: null }, 'style:custom');
      const book = env.book();
      if (reply && book.fonts && book.fonts.num) {
        const next = { ...book };
        const fonts = fontsWith(book.fonts, 'num', '');
        if (fonts) next.fonts = fonts;
        else delete next.fonts;
        env.changed(next, 'style:custom');
        await redraw();
      }
    }));
    body.replaceChildren(list, builder, again);
  }

  // Create Custom…: the author's picture becomes the ornament.
  async function pickOrnamentPicture(mods) {
    const files = env.pickFiles ? await env.pickFiles('image') : await filesFromInput('image/png,image/jpeg,image/gif,image/webp');
    const file = files && files[0];
    if (!file) return redraw();
    const ext = String(file.name || '').split('.').pop().toLowerCase();
    const type = file.type || { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp' }[ext] || '';
    const record = customOrnamentMods(mods, `data:${type};base64,${await readBase64(file)}`);
    if (!record) {
      say(CUSTOM_ORNAMENT_HINT);
      return redraw();
    }
    return act('ov_write_style_mods', { record }, 'style:ornament');
  }

  // The chosen ornament, drawn as the book draws it.
  function ornamentPicture(id, colour) {
    const img = el(doc, 'img', 'ornament-preview');
    img.alt = '';
    env.call('ov_ornament_data_address', { id, colour: colour || '' }).then(
      (src) => typeof src === 'string' && (img.src = src),
      () => img.remove(),
    );
    return img;
  }

  function drawSettings(ctx) {
    if (lockedNote(ctx)) return;
    const { t, current, mods } = ctx;
    const box = el(doc, 'div', 'style-settings');
    for (const field of settingControls(t.options, t.ornaments.ORNAMENTS).filter((c) => settingShown(c.key))) {
      const value = settingValue(field.key, mods, current, t.options.MOD_DEFAULTS);
      const row = control(
          field,
          value,
          (v) =>
            field.key === 'ornament' && v === 'custom'
              ? pickOrnamentPicture(mods)
              : act('ov_set_mod', { key: field.key, value: modValue(field.key, v, ctx.base, t.options.MOD_DEFAULTS) }),
          field.key in mods ? () => act('ov_set_mod', { key: field.key, value: null }) : null,
        );
      if (field.key === 'ornament' && value && value !== 'custom') row.append(ornamentPicture(value, current.ruleColor));
      if (field.key === 'ornament' && value === 'custom' && customOrnamentMods({}, mods.ornamentImg)) {
        const img = el(doc, 'img', 'ornament-preview');
        img.alt = '';
        img.src = mods.ornamentImg;
        row.append(img);
      }
      box.append(row);
    }
    const titles = { titlePage: 'Title Page', toc: 'Contents', subhead: 'Subheads' };
    const defaults = { titlePage: t.options.TITLE_PAGE_DEFAULT, toc: t.options.TOC_DEFAULT, subhead: {} };
    let section = '';
    for (const { rec, path, field } of recordControls(t.options)) {
      if (rec !== section) {
        const h = el(doc, 'h3', 'style-section', titles[(section = rec)]);
        h.dataset.section = rec;
        box.append(h);
      }
      const own = mods[rec] || {};
      const resolved = current[rec] || {};
      const [has, value] = Array.isArray(path)
        ? [!!(own[path[0]] && path[1] in own[path[0]]), ((resolved[path[0]] || {})[path[1]]) ?? null]
        : [path in own, resolved[path] ?? (field.min != null && /Size$|^size$/.test(path) ? 1 : null)];
      const write = (v) => act('ov_set_mod', { key: rec, value: recordWith(mods[rec], path, v, defaults[rec]) });
      box.append(control(field, value, write, has ? () => write(null) : null));
    }
    body.replaceChildren(box);
  }

  async function drawFonts(ctx) {
    const { t, book } = ctx;
    const fonts = (book.fonts && typeof book.fonts === 'object' && book.fonts) || {};
    const byId = new Map(t.library.fonts.map((f) => [f.id, f]));
    const roles = el(doc, 'div', 'font-roles');
    for (const r of t.options.FONT_ROLES) {
      const row = el(doc, 'div', 'font-role');
      row.dataset.role = r.role;
      const chosen = fonts[r.role] && byId.get(fonts[r.role]);
      row.append(
        el(doc, 'span', 'font-role-name', r.name),
        el(doc, 'span', 'font-role-choice', chosen ? chosen.name : r.role === 'printBody' ? 'Same as the ebook' : 'Style default'),
        button(doc, 'Change…', () => {
          fontRole = fontRole === r.role ? null : r.role;
          redraw();
        }),
      );
      roles.append(row);
      if (fontRole === r.role) row.after(await fontChooser(r, t));
    }
    const actions = el(doc, 'div', 'style-actions');
    actions.append(
      button(doc, 'Reset', () =>
        serial(async () => {
          const next = { ...env.book() };
          delete next.fonts;
          env.changed(next, 'style:fonts');
          say('Using the style’s fonts again');
          await redraw();
        }),
      ),
      button(doc, 'Add Font Files…', () => pickFontFiles()),
    );
    const mine = t.library.fonts.filter((f) => f.user);
    const added = el(doc, 'div', 'added-fonts');
    for (const f of mine) {
      const row = el(doc, 'div', 'added-font');
      row.append(
        el(doc, 'span', '', f.name),
        button(doc, 'Remove…', () => removeFont(f)),
      );
      added.append(row);
    }
    body.replaceChildren(roles, actions, added, addDialog);
  }

  async function fontChooser(role, t) {
    const box = el(doc, 'div', 'font-chooser');
    const cats = el(doc, 'select', 'font-cat');
    for (const c of t.library.cats) {
      const o = el(doc, 'option', '', c.label);
      o.value = c.key;
      cats.append(o);
    }
    cats.value = fontCat;
    cats.addEventListener('change', () => {
      fontCat = cats.value;
      redraw();
    });
    const search = el(doc, 'input', 'font-search');
    search.type = 'search';
    search.placeholder = 'Search';
    search.value = fontSearch;
    search.addEventListener('change', () => {
      fontSearch = search.value;
      redraw();
    });
    const list = el(doc, 'div', 'font-list');
    const entries = await env.call('ov_font_list', { role: role.role, cat: fontCat, search: fontSearch, title: env.book().title || '' });
    for (const f of entries) {
      const b = button(doc, '', () => setFont(role.role, role.name, f), 'font-entry');
      b.dataset.id = f.id;
      const name = el(doc, 'span', 'font-name', f.name);
      const sample = el(doc, 'span', 'font-sample', f.sample || f.note || '');
      if (f.stack) sample.style.fontFamily = name.style.fontFamily = f.stack;
      b.append(name, sample);
      if (f.notes) b.append(el(doc, 'span', 'font-notes', f.notes));
      list.append(b);
    }
    const fromGoogle = button(doc, 'Add from Google Fonts…', () => {
      google = google ? null : { search: '', shown: GOOGLE_PAGE };
      redraw();
    }, 'google-open');
    box.append(cats, search, fromGoogle);
    if (google) box.append(await googleBox(role));
    box.append(list);
    return box;
  }

  async function googleBox(role) {
    const box = el(doc, 'div', 'google-fonts');
    if (!googleFonts) {
      try {
        googleFonts = (await env.call('ov_google_fonts', {})).fonts || [];
      } catch {
        box.append(el(doc, 'p', 'google-error', GOOGLE_UNREADABLE));
        return box;
      }
    }
    const online = win.navigator ? win.navigator.onLine !== false : true;
    const search = el(doc, 'input', 'google-search');
    search.type = 'search';
    search.value = google.search;
    search.addEventListener('change', () => {
      google = { search: search.value, shown: GOOGLE_PAGE };
      redraw();
    });
    box.append(search);
    const { items, left } = googleMatches(googleFonts, google.search, google.shown);
    for (const f of items) {
      const row = el(doc, 'div', 'google-font');
      row.dataset.family = f.family;
      row.append(el(doc, 'span', 'google-family', f.family), el(doc, 'span', 'google-kind', f.kind + ' · ' + f.styleNames));
      if (f.included) row.append(el(doc, 'span', 'google-included', 'Included with Orvelle'));
      else {
        const add = button(doc, 'Add', () => addGoogle(f.family, role), 'google-add');
        add.disabled = !online;
        row.append(add);
      }
      box.append(row);
    }
    if (left > 0)
      box.append(
        button(doc, `Show more (${left} left)`, () => {
          google = { ...google, shown: google.shown + GOOGLE_PAGE };
          redraw();
        }, 'google-more'),
      );
    return box;
  }

  async function addGoogle(family, role) {
    let record;
    try {
      record = await env.call('ov_add_google_font', { family });
    } catch (error) {
      say(error.message);
      return;
    }
    tables = null; // the library now holds the font
    google = null;
    await redraw();
    say(googleAddedMessage(family, role.name));
    const use = button(doc, `Use for ${role.name}`, () => setFont(role.role, role.name, record), 'google-use');
    status.append(' ', use);
  }

  // --- added fonts ---------------------------------------------------------------
  const addDialog = el(doc, 'div', 'add-font');
  addDialog.hidden = true;

  function filesFromInput(accept, multiple = false) {
    return new Promise((resolve) => {
      const input = el(doc, 'input');
      input.type = 'file';
      input.multiple = multiple;
      input.accept = accept;
      input.addEventListener('change', () => resolve([...input.files]));
      input.addEventListener('cancel', () => resolve([]));
      input.click();
    });
  }

  async function pickFontFiles() {
    const files = env.pickFiles ? await env.pickFiles('font') : await filesFromInput('.ttf,.otf,.zip,.rar,.7z,.tar,.gz,.woff,.woff2', true);
    if (files && files.length) return examineFiles(files);
  }

  const readBase64 = env.readFile || ((file) => file.arrayBuffer().then((b) => {
    let s = '';
    const bytes = new Uint8Array(b);
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return win.btoa(s);
  }));

  async function examineFiles(picked) {
    const files = [];
    for (const f of picked) files.push({ name: f.name, data: await readBase64(f) });
    let found;
    try {
      found = await env.call('ov_examine_font_files', { files });
    } catch (error) {
      say(error.message);
      return;
    }
    showAddDialog(files, found);
  }

  function showAddDialog(files, found) {
    const roles = found.roles.slice();
    let ticked = false;
    addDialog.hidden = false;
    const name = el(doc, 'input', 'add-font-name');
    name.value = found.name || '';
    const rows = el(doc, 'div', 'add-font-files');
    found.files.forEach((f, i) => {
      const row = el(doc, 'label', 'add-font-file');
      row.append(el(doc, 'span', '', `${f.name}: ${f.family} ${f.subfamily} (${f.weight})`));
      const pick = el(doc, 'select');
      const own = 'Own font: ' + f.weightName + (f.italic ? ' (italic)' : '');
      for (const [v, l] of [['regular', 'Regular'], ['italic', 'Italic'], ['bold', 'Bold'], ['bolditalic', 'Bold Italic'], ['own', own], ['skip', 'Don’t use']]) {
        const o = el(doc, 'option', '', l);
        o.value = v;
        pick.append(o);
      }
      pick.value = roles[i];
      pick.addEventListener('change', () => {
        roles[i] = pick.value;
        update();
      });
      row.append(pick);
      rows.append(row);
    });
    const warnings = el(doc, 'div', 'add-font-warnings');
    const restricted = found.files.filter((f) => f.noEmbed).map((f) => f.name);
    if (restricted.length)
      warnings.append(
        el(doc, 'p', '', `The font file says it must not be embedded. ${restricted.join(', ')} ${restricted.length > 1 ? 'are' : 'is'} marked “Restricted License” by the font maker. Ebooks and print PDFs have to carry the font, so stores or printers may reject the book. Only go ahead if your licence explicitly allows embedding.`),
      );
    if (found.files.some((f) => f.editOnly))
      warnings.append(el(doc, 'p', '', 'This font allows embedding for viewing and printing only. That’s fine for ebooks and print PDFs.'));
    if (found.couldntUse) warnings.append(el(doc, 'p', '', found.couldntUse));
    const tick = el(doc, 'input');
    tick.type = 'checkbox';
    const tickLabel = el(doc, 'label', 'add-font-rights');
    tickLabel.append(tick, doc.createTextNode('I own or have a licence for this font that lets me embed it in ebooks and print books I sell.'));
    tick.addEventListener('change', () => {
      ticked = tick.checked;
      update();
    });
    const add = button(doc, 'Add Font', async () => {
      try {
        const reply = await env.call('ov_add_font_files', { files, roles, name: name.value.trim(), cat: found.cat, rights: ticked });
        addDialog.hidden = true;
        tables = null; // the library now holds the new font
        say(addedFontsMessage(Array.isArray(reply) ? reply : []));
        await redraw();
      } catch (error) {
        say(error.message);
      }
    });
    const cancel = button(doc, 'Cancel', () => (addDialog.hidden = true));
    const summary = el(doc, 'p', 'add-font-summary');
    name.addEventListener('input', update);
    function update() {
      summary.textContent = addFontSummary(roles, found.files, name.value);
      const state = addFontButton(roles, ticked, name.value, found.files.map((f) => f.weightName));
      add.disabled = state.disabled;
      add.title = state.reason;
      add.textContent = state.label;
    }
    addDialog.replaceChildren(name, rows, warnings, summary, tickLabel, add, cancel);
    update();
    if (!found.files.length) {
      addDialog.replaceChildren(warnings, cancel);
    }
  }

  async function removeFont(font) {
    if (!(await ask('Remove ' + font.name + ' from Orvelle? Books that use it go back to their style’s font.', 'Remove'))) return;
    return serial(() => removeFontNow(font));
  }
  async function removeFontNow(font) {
    try {
      const book = await env.call('ov_remove_user_font', { id: font.id, book: env.book() });
      if (book) env.changed(book, 'style:fonts');
      tables = null;
      await redraw();
    } catch (error) {
      say(error.message);
    }
  }

  // --- opening and closing --------------------------------------------------------
  // Opens the panel at a tab ('styles', 'heading', 'settings', 'fonts') or at
  // a feature of the settings ('titlePage', 'toc', 'subhead'), as the list
  // menu's Edit This Style… asks for the selected element.
  async function open(which) {
    const feature = ['titlePage', 'toc', 'subhead'].includes(which) ? which : null;
    if (feature) tab = 'settings';
    else if (TABS.some(([id]) => id === which)) tab = which;
    root.hidden = false;
    await redraw();
    const at = feature && body.querySelector(`.style-section[data-section="${feature}"]`);
    if (at && at.scrollIntoView) at.scrollIntoView({ block: 'start' });
  }
  // Leaving the panel ends editing a saved style, which must never stay on
  // its base style.
  async function close() {
    if (editing && !(await finishEditing(!!(await ask('Save your changes to ' + editing.name + '?', 'Save', 'Don’t Save'))))) return;
    root.hidden = true;
    addDialog.hidden = true;
  }

  return {
    open,
    close,
    refresh: () => redraw(),
    act,
    get editing() {
      return editing ? editing.name : null;
    },
    get message() {
      return message;
    },
    get isOpen() {
      return !root.hidden;
    },
  };
}

