// The one dialog every question of the app goes through: a box in the middle
// of the window with a title, a few paragraphs and named buttons. Focus stays
// inside while it is open, Escape answers the cancel button, Enter the
// default button, and focus goes back where it was once it is answered.
//
// A native <dialog> opened modally sits in the top layer, above panels that
// are themselves modal dialogs (version history asks from inside one); where
// showModal is missing (jsdom) the box is opened in place and the trap below
// still holds focus.
//
//   askDialog({ doc, title, text, buttons: [{ label, value, default, danger, cancel }] }) → Promise<value>
//   promptDialog({ doc, title, text, label, value, okLabel, lines }) → Promise<string|null>
//   noticeDialog({ doc, title, paragraphs, okLabel, className }) → Promise<void>
//   openDialog({ doc, title, text, body, buttons, className }) → { box, answer: Promise, close(value) }

let nextId = 0;

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// A paragraph is a text or a list of texts and { bold } parts.
function paragraph(doc, para) {
  const p = doc.createElement('p');
  for (const part of Array.isArray(para) ? para : [para]) {
    if (part && typeof part === 'object' && 'bold' in part) {
      const b = doc.createElement('b');
      b.textContent = String(part.bold);
      p.append(b);
    } else p.append(String(part ?? ''));
  }
  return p;
}

function paragraphs(text) {
  if (text == null || text === '') return [];
  return Array.isArray(text) ? text : [text];
}

export function openDialog({ doc = globalThis.document, title = '', text = null, body = null, buttons = [], className = '' } = {}) {
  const id = 'ov-dialog-' + ++nextId;
  const box = doc.createElement('dialog');
  box.className = 'ov-dialog' + (className ? ' ' + className : '');
  box.setAttribute('aria-labelledby', id + '-title');
  box.setAttribute('aria-modal', 'true');
  const head = doc.createElement('h2');
  head.className = 'ov-dialog-title';
  head.id = id + '-title';
  head.textContent = title;
  box.append(head);
  const words = paragraphs(text);
  if (words.length) {
    const textBox = doc.createElement('div');
    textBox.className = 'ov-dialog-text';
    textBox.id = id + '-text';
    for (const para of words) textBox.append(paragraph(doc, para));
    box.append(textBox);
    box.setAttribute('aria-describedby', textBox.id);
  }
  if (body) {
    const holder = doc.createElement('div');
    holder.className = 'ov-dialog-body';
    holder.append(body);
    box.append(holder);
  }
  const row = doc.createElement('div');
  row.className = 'ov-dialog-buttons';
  box.append(row);

  const cancelButton = buttons.find((b) => b.cancel);
  const cancelValue = cancelButton ? cancelButton.value : null;
  let defaultNode = null;
  let settle;
  const answer = new Promise((resolve) => (settle = resolve));
  const before = doc.activeElement;
  let done = false;

  for (const b of buttons) {
    const node = doc.createElement('button');
    node.type = 'button';
    node.textContent = b.label;
    node.className = 'ov-button' + (b.default ? ' primary' : '') + (b.danger ? ' danger' : '');
    if (b.name) node.dataset.name = b.name;
    node.addEventListener('click', () => close(b.value));
    row.append(node);
    if (b.default) defaultNode = node;
  }

  function close(value) {
    if (done) return;
    done = true;
    if (typeof box.close === 'function' && box.open) {
      try {
        box.close();
      } catch {}
    }
    box.remove();
    if (before && typeof before.focus === 'function' && before.isConnected) before.focus();
    settle(value);
  }

  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close(cancelValue);
      return;
    }
    if (e.key === 'Enter' && defaultNode && !e.shiftKey && !e.altKey) {
      const t = e.target;
      // A focused button answers for itself; a text area keeps its new lines.
      if (t && (t.tagName === 'BUTTON' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT')) return;
      e.preventDefault();
      defaultNode.click();
      return;
    }
    if (e.key === 'Tab') {
      const stops = [...box.querySelectorAll(FOCUSABLE)].filter((n) => !n.closest('[hidden]'));
      if (!stops.length) return;
      const first = stops[0];
      const last = stops[stops.length - 1];
      const at = doc.activeElement;
      if (e.shiftKey && (at === first || !box.contains(at))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (at === last || !box.contains(at))) {
        e.preventDefault();
        first.focus();
      }
    }
  });
  // The native Escape of a modal dialog comes as "cancel"; it answers like
  // the cancel button instead of closing the box behind our back.
  box.addEventListener('cancel', (e) => {
    e.preventDefault();
    close(cancelValue);
  });

  doc.body.append(box);
  if (typeof box.showModal === 'function') {
    try {
      box.showModal();
    } catch {
      box.setAttribute('open', '');
    }
  } else box.setAttribute('open', '');
  const first = body && body.querySelector ? body.querySelector(FOCUSABLE) : null;
  (first || defaultNode || row.querySelector('button') || box).focus();
  return { box, answer, close };
}

export function askDialog({ doc, title, text, buttons }) {
  return openDialog({ doc, title, text, buttons }).answer;
}

// `lines` asks for several lines (one path per line, say) in a text area.
export function promptDialog({ doc, title, text, label = '', value = '', okLabel = 'OK', lines = false }) {
  doc = doc || globalThis.document;
  const field = doc.createElement('label');
  field.className = 'ov-field';
  const caption = doc.createElement('span');
  caption.textContent = label;
  const input = doc.createElement(lines ? 'textarea' : 'input');
  if (lines) input.rows = 3;
  else input.type = 'text';
  input.spellcheck = false;
  input.value = value ?? '';
  if (label) field.append(caption);
  else input.setAttribute('aria-label', title);
  field.append(input);
  const dialog = openDialog({
    doc,
    title,
    text,
    body: field,
    className: 'ov-prompt',
    buttons: [
      { label: 'Cancel', value: null, cancel: true },
      { label: okLabel, value: true, default: true },
    ],
  });
  if (typeof input.select === 'function') input.select();
  return dialog.answer.then((ok) => (ok ? input.value : null));
}

export async function noticeDialog({ doc, title, paragraphs: paras, okLabel = 'OK', className = 'notice' }) {
  await openDialog({ doc, title, text: paras, className, buttons: [{ label: okLabel, value: undefined, default: true, cancel: true }] }).answer;
}

// The common yes-or-no question: a named button and Cancel. Answers true or
// false, for the modules that take an `ask` function.
export function confirmDialog({ doc, title, text, okLabel = 'OK', cancelLabel = 'Cancel', danger = false }) {
  return askDialog({
    doc,
    title,
    text,
    buttons: [
      { label: cancelLabel, value: false, cancel: true },
      { label: okLabel, value: true, default: true, danger },
    ],
  });
}

// Whether a dialog of ours is open in the document: shortcuts and native
// menu items wait until it is answered.
export function dialogOpen(doc = globalThis.document) {
  return !!doc.querySelector('dialog.ov-dialog');
}

// A question written as one text ("Remove “Dawn”? Its text will be deleted.")
// shown as a title (the question) and the sentences after it.
export function questionParts(question) {
  const text = String(question || '');
  const at = text.indexOf('?');
  if (at < 0 || at === text.length - 1) return { title: text, text: null };
  return { title: text.slice(0, at + 1), text: text.slice(at + 1).trim() || null };
}

// confirmDialog for a question in one text.
export function confirmQuestion({ doc, question, okLabel = 'OK', cancelLabel = 'Cancel', danger = false }) {
  return confirmDialog({ doc, ...questionParts(question), okLabel, cancelLabel, danger });
}
