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

// A list of choices ([value, text] pairs) showing `value`; `onChange` gets
// the value the author picks.
export function makeSelect(doc, choices, value, onChange) {
  const s = doc.createElement('select');
  for (const [v, text] of choices) {
    const o = makeEl(doc, 'option', '', text);
    o.value = v;
    s.append(o);
  }
  s.value = value;
  s.addEventListener('change', () => onChange(s.value));
  return s;
}
