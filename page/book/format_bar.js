// The format bar above the text: inline styles, the paragraph kind,
// alignment and the block picker. It is one Tab stop (a toolbar whose
// buttons the arrow keys walk), its buttons never take the focus from the
// text on a click, and their pressed states follow the selection.
//
// mountFormatBar(holder, env): env = {
//   doc, actions (editorActions(...).actions), markActive(name), kindAt(),
//   alignAt(), insertItems() (menu-model items for the block picker),
//   focusText()
// }

import { icon } from '../workspace/icons.js';
import { openPopupMenu } from '../workspace/popup_menu.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { ALIGNMENTS } from './editor_actions.js';
import { wsShows } from '../workspace/workspaces.js';

const MARK_BUTTONS = [
  ['strong', 'Bold', 'bold', 'Ctrl+B'],
  ['em', 'Italic', 'italic', 'Ctrl+I'],
  ['underline', 'Underline', 'underline', 'Ctrl+U'],
  ['smallcaps', 'Small Caps', 'letter-case-upper'],
  ['strike', 'Strikethrough', 'strikethrough'],
  ['sup', 'Superscript', 'superscript'],
  ['sub', 'Subscript', 'subscript'],
];

export const PARAGRAPH_KINDS = [
  ['paragraph', 'Paragraph'],
  ['subhead', 'Subhead'],
  ['subhead2', 'Smaller Subhead'],
  ['quote', 'Block Quote'],
  ['verse', 'Verse'],
  ['note', 'Letter or Written Note'],
  ['callout', 'Callout'],
  ['texts', 'Text Conversation'],
  ['code', 'Code'],
  ['bullet_list', 'Bulleted List'],
  ['ordered_list', 'Numbered List'],
];

export function mountFormatBar(holder, env) {
  const doc = env.doc;
  addStylesheet(doc, 'editor.css');
  const bar = doc.createElement('div');
  bar.className = 'format-bar';
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Format');
  const controls = [];

  const button = (label, iconName, key, run) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = 'format-button';
    b.append(icon(doc, iconName));
    b.setAttribute('aria-label', label);
    b.title = key ? `${label} (${key})` : label;
    // The text keeps the focus and its selection.
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', run);
    controls.push(b);
    return b;
  };
  const group = (...nodes) => {
    const g = doc.createElement('div');
    g.className = 'format-group';
    g.append(...nodes);
    bar.append(g);
  };

  const marks = MARK_BUTTONS.map(([name, label, iconName, key]) => {
    const run = () => {
      const a = env.actions;
      if (name === 'strong') a.bold();
      else if (name === 'em') a.italic();
      else if (name === 'underline') a.underline();
      else a.textStyle(name);
      update();
    };
    const b = button(label, iconName, key, run);
    b.setAttribute('aria-pressed', 'false');
    b.dataset.mark = name;
    return b;
  });
  group(...marks);

  const kind = doc.createElement('select');
  kind.className = 'format-kind';
  kind.setAttribute('aria-label', 'Paragraph kind');
  for (const [id, label] of PARAGRAPH_KINDS) {
    const o = doc.createElement('option');
    o.value = id;
    o.textContent = label;
    kind.append(o);
  }
  const other = doc.createElement('option');
  other.value = '';
  other.textContent = 'Other';
  other.hidden = true;
  kind.append(other);
  kind.addEventListener('change', () => {
    if (kind.value) env.actions.insertBlock(kind.value);
    update();
  });
  controls.push(kind);
  group(kind);

  const aligns = ALIGNMENTS.map(([where, label, iconName]) => {
    const b = button(label, iconName, '', () => {
      env.actions.alignText(where);
      update();
    });
    b.setAttribute('aria-pressed', 'false');
    b.dataset.align = where;
    return b;
  });
  group(...aligns);

  const insert = button('Insert', 'plus', '', () => {
    const r = insert.getBoundingClientRect();
    openPopupMenu({ doc, items: env.insertItems(), x: r.left, y: r.bottom + 4, returnFocus: insert, label: 'Insert' });
  });
  insert.classList.add('with-label');
  insert.append('Insert');
  insert.setAttribute('aria-haspopup', 'menu');
  group(insert);

  // One Tab stop: the arrows move between the controls.
  let current = 0;
  const rove = () => controls.forEach((c, i) => (c.tabIndex = i === current ? 0 : -1));
  bar.addEventListener('focusin', (e) => {
    const i = controls.indexOf(e.target);
    if (i >= 0) {
      current = i;
      rove();
    }
  });
  bar.addEventListener('keydown', (e) => {
    if (e.target === kind && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) return;
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (e.key === 'Home' || e.key === 'End') current = e.key === 'Home' ? 0 : controls.length - 1;
    else if (step) current = (current + step + controls.length) % controls.length;
    else if (e.key === 'Escape') {
      e.preventDefault();
      env.focusText();
      return;
    } else return;
    e.preventDefault();
    rove();
    controls[current].focus();
  });
  rove();

  function update() {
    for (const b of marks) b.setAttribute('aria-pressed', String(!!env.markActive(b.dataset.mark)));
    const k = env.kindAt();
    const known = PARAGRAPH_KINDS.some(([id]) => id === k);
    // The workspace's blocks, and always the kind the caret is in.
    for (const o of kind.options) if (o !== other) o.hidden = o.value !== k && !wsShows('insert', o.value);
    other.hidden = known;
    kind.value = known ? k : '';
    const where = env.alignAt();
    for (const b of aligns) b.setAttribute('aria-pressed', String(b.dataset.align === where));
  }

  holder.append(bar);
  return {
    el: bar,
    update,
    set hidden(on) {
      bar.hidden = on;
    },
  };
}
