// An element's own settings: whether it is numbered, shows its heading, is in
// the contents, which editions hold it and which page side it begins on, its
// subtitle and by-line, and what its type adds (a full-page picture's
// picture and description, a copyright page's credit line, the author page's
// links in print). The Chapter menu sets the common ones; the Element
// Settings panel beside the text shows them all for the selected element.
// Each change is one undo step of the book.
//
//   elementMenuContext(book, index, types) → the Chapter menu's ticks and lists
//   installElementSettings(env) → { panel: { open(), close(), refresh(), isOpen } }
//   env = {
//     doc, slot (the side panel slot), actions, say,
//     book(), selected(), types(), select(index),
//     editElement(fn, undoName)       a change of the selected element
//     editBook(fn, undoName)          a change of the book as a whole
//     bookEdit(name, args), afterEdit(reply, index)
//     pickPicture()                   → data address or null (the host's file dialog)
//     closeOthers()                   the other side panels make room
//   }

import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const INCLUDE_CHOICES = [
  ['all', 'All Editions'],
  ['ebook', 'Ebooks Only'],
  ['print', 'Print Only'],
];
export const BEGIN_CHOICES = [
  ['', 'As the Style Says'],
  ['right', 'Right-Hand Page'],
  ['either', 'Either Page'],
  ['left', 'Left-Hand Page'],
];
// The element's own heading look, over the style's (keys kept only when set).
export const HEAD_OWN = [
  ['align', 'Heading', [['left', 'Left'], ['center', 'Centred'], ['right', 'Right']]],
  ['size', 'Heading size', [['small', 'Smaller'], ['large', 'Larger']]],
  ['space', 'Space above', [['less', 'Less space above'], ['none', 'No space above']]],
  ['place', 'Place', [['top', 'At the top of the page'], ['center', 'Centred on the page']], ['dedication', 'epigraph']],
  ['text', 'Text', [['plain', 'Plain text (not italic)']], ['dedication']],
  ['tsize', 'Text size', [['small', 'Smaller text']], ['dedication', 'epigraph']],
];
// Writing status and colour label: planning fields of any element.
export const STATUSES = [
  ['', 'No Status'],
  ['todo', 'To Do'],
  ['draft', 'First Draft'],
  ['revised', 'Revised'],
  ['final', 'Final'],
];
export const LABELS = [
  ['', 'No Label'],
  ['red', 'Red'],
  ['orange', 'Orange'],
  ['yellow', 'Yellow'],
  ['green', 'Green'],
  ['blue', 'Blue'],
  ['purple', 'Purple'],
  ['gray', 'Gray'],
];
const NUMBERED_TYPES = ['chapter', 'part', 'volume'];
// The pages that can carry a heading picture, and where it goes.
export const HEAD_IMAGE_TYPES = ['chapter', 'part', 'volume', 'prologue', 'epilogue', 'foreword', 'introduction', 'preface', 'afterword', 'uncategorized', 'acknowledgments', 'about', 'alsoby'];
export const HEAD_POSITIONS = [
  ['', 'As the Style Says'],
  ['above', 'Above heading'],
  ['below', 'Below heading'],
  ['fullpage', 'Full page, before the heading'],
  ['spread', 'Across both pages, behind the heading'],
];
// A by-line only where a piece can have its own author.
const BYLINE_TYPES = ['chapter', 'uncategorized', 'foreword', 'introduction', 'afterword', 'prologue', 'epilogue'];

const typeOf = (types, el) => (el && types[el.type]) || {};

export function includeOf(el, types) {
  return el.includeIn || typeOf(types, el).include || 'all';
}
export function headingShown(el, types) {
  return typeof el.showHeading === 'boolean' ? el.showHeading : !!typeOf(types, el).heading;
}

// The Chapter menu's state for the selected element.
export function elementMenuContext(book, index, types) {
  const el = book && book.elements && book.elements[index];
  if (!el) return {};
  const kind = typeOf(types, el).kind;
  return {
    numbered: NUMBERED_TYPES.includes(el.type) && el.numbered !== false,
    headingShown: headingShown(el, types),
    includeIn: INCLUDE_CHOICES.map(([id, label]) => ({ id, label, current: includeOf(el, types) === id })),
    beginOn: BEGIN_CHOICES.map(([id, label]) => ({ id, label, current: (el.beginOn || '') === id })),
    statuses: STATUSES.map(([id, label]) => ({ id, label, current: (el.status || '') === id })),
    labels: LABELS.map(([id, label]) => ({ id, label, current: (el.label || '') === id })),
    // Text pages become other text pages; generated pages keep their type.
    convertTypes:
      kind === 'text'
        ? Object.entries(types)
            .filter(([t, info]) => info.kind === 'text' && t !== el.type)
            .map(([id, info]) => ({ id, label: info.label }))
            .sort((a, b) => a.label.localeCompare(b.label))
        : [],
  };
}

// One setting of an element as a change: a value equal to the type's
// default is stored as no value, so the element follows the type again.
export function applySetting(el, key, value, types) {
  const info = typeOf(types, el);
  switch (key) {
    case 'numbered':
      if (value) delete el.numbered;
      else el.numbered = false;
      return;
    case 'showHeading':
      if (value === !!info.heading) delete el.showHeading;
      else el.showHeading = !!value;
      return;
    case 'toc':
      if (value) delete el.toc;
      else el.toc = false;
      return;
    case 'includeIn':
      if (value === (info.include || 'all')) delete el.includeIn;
      else el.includeIn = value;
      return;
    case 'beginOn':
    case 'status':
    case 'label':
    case 'headImagePos':
    case 'subtitle':
    case 'author':
    case 'alt':
      if (value) el[key] = value;
      else delete el[key];
      return;
    case 'headImage':
      if (value) el.headImage = value;
      else {
        delete el.headImage;
        delete el.headImagePos;
      }
      return;
    case 'credit':
      if (value) delete el.credit;
      else el.credit = false;
      return;
    case 'socialsPrint':
      if (value) delete el.socialsPrint;
      else el.socialsPrint = false;
      return;
    default:
      if (key.startsWith('headOwn.')) {
        const own = { ...(el.headOwn || {}) };
        const k = key.slice('headOwn.'.length);
        if (value) own[k] = value;
        else delete own[k];
        if (Object.keys(own).length) el.headOwn = own;
        else delete el.headOwn;
        return;
      }
      el[key] = value;
  }
}

export function installElementSettings(env) {
  const { doc, actions, say } = env;
  const types = () => env.types() || {};
  const current = () => env.book().elements[env.selected()];
  const set = (key, value, undoName) => env.editElement((el) => applySetting(el, key, value, types()), undoName);

  actions.toggleNumbered = () => {
    const el = current();
    if (!el || !NUMBERED_TYPES.includes(el.type)) return say('Only chapters, parts and volumes are numbered.');
    set('numbered', el.numbered === false, 'Numbered');
  };
  actions.toggleDisplayHeading = () => {
    const el = current();
    if (el) set('showHeading', !headingShown(el, types()), 'Display Heading');
  };
  actions.clearTitle = () => {
    if (current()) set('title', '', 'Clear Title');
  };
  actions.includeIn = (value) => set('includeIn', value, 'Include In');
  // The board may have set these already; the menu is one more way in.
  if (!actions.setStatus) actions.setStatus = (value) => set('status', value, 'Status');
  if (!actions.setLabel) actions.setLabel = (value) => set('label', value, 'Label');
  actions.beginOn = (value) => set('beginOn', value, 'Begin On');
  actions.convertTo = async (type) => {
    const index = env.selected();
    const reply = await env.bookEdit('ov_change_type', { index, type, displayTitle: env.displayTitle(index) });
    if (reply) await env.afterEdit(reply, index);
  };
  actions.mergeWithNext = async () => {
    const index = env.selected();
    if (index >= env.book().elements.length - 1) return;
    const reply = await env.bookEdit('ov_merge_with_next', { index });
    if (reply) await env.afterEdit(reply, index);
  };
  // Chapter › Heading › Add Heading Image…: the picture goes into the book's
  // shared heading pictures and the element names it.
  actions.addHeadingImage = async () => {
    const el = current();
    if (!el || !HEAD_IMAGE_TYPES.includes(el.type)) return say('This page has no heading to put a picture with.');
    const src = await env.pickPicture();
    if (!src) return;
    const key = 'hi-' + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
    env.editBook((book) => {
      book.headImages = { ...(book.headImages || {}), [key]: { src, alt: '' } };
      const target = book.elements.find((x) => x.id === el.id);
      if (target) target.headImage = key;
    }, 'Add Heading Image');
  };
  actions.removeHeadingImage = () => {
    const el = current();
    if (!el || !el.headImage) return say('This page has no heading picture.');
    // The picture stays in the book for the other pages that show it.
    set('headImage', '', 'Remove Heading Image');
  };
  actions.goToPreviousChapter = () => env.select(Math.max(0, env.selected() - 1));
  actions.goToNextChapter = () => env.select(Math.min(env.book().elements.length - 1, env.selected() + 1));

  // --- the panel ---------------------------------------------------------
  const root = makeEl(doc, 'aside', 'element-panel');
  root.setAttribute('aria-label', 'Element Settings');
  root.hidden = true;
  env.slot.append(root);
  let isOpen = false;

  function row(label, control, hint) {
    const r = makeEl(doc, 'label', 'el-row');
    r.append(makeEl(doc, 'span', 'el-label', label), control);
    if (hint) r.append(makeEl(doc, 'span', 'el-hint', hint));
    return r;
  }
  function tick(label, checked, onChange) {
    const r = makeEl(doc, 'label', 'el-tick');
    const box = makeEl(doc, 'input');
    box.type = 'checkbox';
    box.checked = checked;
    box.addEventListener('change', () => onChange(box.checked));
    r.append(box, ' ' + label);
    return r;
  }
  // A text field writes when the author leaves it or presses Enter.
  function text(value, key, undoName, placeholder = '') {
    const input = makeEl(doc, 'input');
    input.type = 'text';
    input.value = value || '';
    input.placeholder = placeholder;
    const commit = () => {
      const el = current();
      if (el && (el[key] || '') !== input.value.trim()) set(key, input.value.trim(), undoName);
    };
    input.addEventListener('change', commit);
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        commit();
      }
    });
    return input;
  }

  function draw() {
    const el = current();
    const head = makeEl(doc, 'div', 'el-head');
    const title = makeEl(doc, 'h2', 'el-title', 'Element Settings');
    const close = makeButton(doc, '×', 'tool-button el-close', () => panel.close());
    close.setAttribute('aria-label', 'Close Element Settings');
    head.append(title, close);
    const body = makeEl(doc, 'div', 'el-body');
    root.replaceChildren(head, body);
    if (!el) {
      body.append(makeEl(doc, 'p', 'el-hint', 'Choose an element in the chapter list.'));
      return;
    }
    const info = typeOf(types(), el);
    body.append(makeEl(doc, 'p', 'el-kind', info.label || el.type));
    if (el.reuse) body.append(makeEl(doc, 'p', 'el-hint', 'This page is reused from another book: its settings follow that book, except the ones below.'));
    if (NUMBERED_TYPES.includes(el.type)) body.append(tick('Numbered', el.numbered !== false, (v) => set('numbered', v, 'Numbered')));
    if (info.kind !== 'auto') body.append(tick('Show the heading', headingShown(el, types()), (v) => set('showHeading', v, 'Display Heading')));
    body.append(tick('In the contents', el.toc !== false, (v) => set('toc', v, 'In Contents')));
    body.append(row('Include in', makeSelect(doc, INCLUDE_CHOICES, includeOf(el, types()), (v) => set('includeIn', v, 'Include In'))));
    body.append(row('Begins on', makeSelect(doc, BEGIN_CHOICES, el.beginOn || '', (v) => set('beginOn', v, 'Begin On')), 'In print.'));
    if (info.kind === 'text' || el.type === 'part' || el.type === 'volume') body.append(row('Subtitle', text(el.subtitle, 'subtitle', 'Subtitle')));
    if (BYLINE_TYPES.includes(el.type)) body.append(row('By-line', text(el.author, 'author', 'By-line', 'Who wrote this piece')));
    if (HEAD_IMAGE_TYPES.includes(el.type)) {
      const pic = makeEl(doc, 'div', 'el-picture');
      const img = el.headImage && env.book().headImages && env.book().headImages[el.headImage];
      if (img && img.src) {
        const shown = makeEl(doc, 'img');
        shown.src = img.src;
        shown.alt = img.alt || '';
        pic.append(shown);
      }
      const buttons = makeEl(doc, 'div', 'el-buttons');
      buttons.append(makeButton(doc, img ? 'Change Picture…' : 'Add Picture…', 'ov-button', () => actions.addHeadingImage()));
      if (el.headImage) buttons.append(makeButton(doc, 'Remove', 'ov-button', () => actions.removeHeadingImage()));
      pic.append(buttons);
      body.append(row('Heading picture', pic));
      if (el.headImage) body.append(row('Picture place', makeSelect(doc, HEAD_POSITIONS, el.headImagePos || '', (v) => set('headImagePos', v, 'Picture Place'))));
    }
    if (el.type === 'fullimage') {
      const pic = makeEl(doc, 'div', 'el-picture');
      if (el.image) {
        const img = makeEl(doc, 'img');
        img.src = el.image;
        img.alt = el.alt || '';
        pic.append(img);
      }
      pic.append(
        makeButton(doc, el.image ? 'Change Picture…' : 'Choose Picture…', 'ov-button', async () => {
          const src = await env.pickPicture();
          if (src) set('image', src, 'Picture');
        }),
      );
      body.append(row('Picture', pic), row('Description', text(el.alt, 'alt', 'Picture Description', 'What the picture shows')));
    }
    // The heading's own look, for a page that shows a heading or sits alone.
    const looks = HEAD_OWN.filter(([, , , only]) => !only || only.includes(el.type));
    if (info.kind !== 'auto' && looks.length) {
      const group = makeEl(doc, 'fieldset', 'el-group');
      group.append(makeEl(doc, 'legend', 'el-legend', 'Look of this page'));
      for (const [k, label, choices] of looks) {
        const value = (el.headOwn && el.headOwn[k]) || '';
        group.append(row(label, makeSelect(doc, [['', 'As the Style Says'], ...choices], value, (v) => set('headOwn.' + k, v, label))));
      }
      body.append(group);
    }
    if (el.type === 'copyright') body.append(tick('Credit line', el.credit !== false, (v) => set('credit', v, 'Credit Line')));
    if (el.type === 'about') body.append(tick('Links in print', el.socialsPrint !== false, (v) => set('socialsPrint', v, 'Links in Print')));
  }

  const panel = {
    open() {
      addStylesheet(doc, 'element_panel.css');
      if (env.closeOthers) env.closeOthers();
      isOpen = true;
      root.hidden = false;
      draw();
      root.querySelector('input, select, button')?.focus();
    },
    close() {
      isOpen = false;
      root.hidden = true;
    },
    refresh() {
      if (isOpen) draw();
    },
    get isOpen() {
      return isOpen;
    },
  };
  actions.elementSettings = () => (isOpen ? panel.close() : panel.open());
  return { panel };
}
