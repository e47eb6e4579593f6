// Small element makers the panels build their markup with.

// An element with an optional class and text.
export function makeEl(doc, tag, cls, text) {
  const n = doc.createElement(tag);
  if (cls) n.className = cls;
  if (text != null) n.textContent = text;
  return n;
}

// A plain button (never a form's submit button) that runs `run` when clicked.
export function makeButton(doc, text, cls, run) {
  const b = makeEl(doc, 'button', cls, text);
  b.type = 'button';
  b.addEventListener('click', run);
  return b;
}
