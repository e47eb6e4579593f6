// Soft hyphens for the ebook preview: the browser hyphenates few languages
// by itself, so the words of paragraphs whose CSS asks for `hyphens: auto`
// get soft hyphens at the engine's break points (ov_hyphen_points, the
// print hyphenator), as a reader's device would break them.

const SHY = '\u00AD';
const LETTERS = /\p{L}{6,}/gu;
const CAPITAL = /^\p{Lu}/u;
const BLOCKS = new Set(['P', 'LI', 'BLOCKQUOTE', 'DIV']);

// The words of a text that may get soft hyphens: runs of six or more
// letters, not capitalised ones when capitals stay whole.
export function hyphenWords(text, caps) {
  if (text.includes(SHY)) return [];
  return (text.match(LETTERS) || []).filter((w) => caps || !CAPITAL.test(w));
}

// The text with a soft hyphen at each known break point (points count
// characters: p breaks after the p-th).
export function withSoftHyphens(text, points, caps) {
  if (text.includes(SHY)) return text;
  return text.replace(LETTERS, (word) => {
    const at = points.get(word);
    if (!at || !at.length || (!caps && CAPITAL.test(word))) return word;
    const chars = Array.from(word);
    let out = '';
    chars.forEach((c, i) => {
      out += c;
      if (at.includes(i + 1) && i + 1 < chars.length) out += SHY;
    });
    return out;
  });
}

// The text nodes of the paragraphs, items, quotes and divisions under root
// that hyphenate: inline descendants included, nested blocks handled on
// their own, nothing inside `nohyph`.
function hyphenatedTextNodes(root, view) {
  const nodes = [];
  const blocks = [...root.querySelectorAll('p, li, blockquote, div')].filter(
    (b) => !b.closest('.nohyph') && (view.getComputedStyle(b).hyphens === 'auto' || view.getComputedStyle(b).webkitHyphens === 'auto'),
  );
  for (const block of blocks) {
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === 3) nodes.push(child);
        else if (child.nodeType === 1 && !BLOCKS.has(child.tagName) && !child.classList.contains('nohyph')) walk(child);
      }
    };
    walk(block);
  }
  return nodes;
}

// Puts the known soft hyphens in; answers the words whose points are not
// known yet.
export function previewHyphens(root, { points, caps, view }) {
  const missing = new Set();
  for (const node of hyphenatedTextNodes(root, view)) {
    const text = node.nodeValue;
    for (const word of hyphenWords(text, caps)) if (!points.has(word)) missing.add(word);
    const changed = withSoftHyphens(text, points, caps);
    if (changed !== text) node.nodeValue = changed;
  }
  return [...missing];
}
