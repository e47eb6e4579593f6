// The interface's icons: outline SVGs of a pinned icon set, copied at set-up
// into the assets folder (scripts/assets-vendor copies exactly the names in
// ICONS, so a new icon is added here first). icon(doc, name) answers an
// inline <svg> at once; its drawing is filled in from the file, which every
// window reads once and keeps. Inline (not <img>) so the stroke takes the
// text colour of whatever holds it, in both themes.

export const ICONS = [
  'alert-square-rounded',
  'alert-triangle',
  'align-center',
  'align-left',
  'align-right',
  'arrow-back-up',
  'arrow-forward-up',
  'blockquote',
  'bold',
  'book',
  'book-2',
  'books',
  'check',
  'chevron-down',
  'chevron-right',
  'cloud-check',
  'code',
  'device-desktop',
  'dots',
  'eye',
  'eye-off',
  'feather',
  'file-export',
  'file-import',
  'folder-open',
  'h-2',
  'history',
  'info-circle',
  'italic',
  'layout-sidebar',
  'layout-sidebar-right',
  'letter-case-upper',
  'link',
  'list',
  'list-numbers',
  'message-2',
  'moon',
  'page-break',
  'palette',
  'photo',
  'pilcrow',
  'plus',
  'printer',
  'qrcode',
  'search',
  'separator',
  'strikethrough',
  'subscript',
  'sun',
  'superscript',
  'table',
  'trash',
  'typography',
  'underline',
  'upload',
  'writing',
  'x',
  'zoom-in',
  'zoom-out',
];

const SVG = 'http://www.w3.org/2000/svg';
const drawings = new Map(); // name → Promise of the inner markup ('' when unreadable)

export function iconAddress(name) {
  return new URL('../assets/vendor/icons/' + name + '.svg', import.meta.url).href;
}

// The inner drawing of an icon file: its child elements, without the empty
// frame path the set puts first.
export function iconDrawing(text) {
  const inner = /<svg[^>]*>([\s\S]*)<\/svg>/i.exec(String(text || ''));
  if (!inner) return '';
  return inner[1].replace(/<path stroke="none" d="M0 0h24v24H0z" fill="none"\s*\/>/, '').trim();
}

function drawing(name) {
  if (!drawings.has(name)) {
    const load =
      typeof fetch === 'function'
        ? fetch(iconAddress(name))
            .then((r) => (r.ok ? r.text() : ''))
            .then(iconDrawing, () => '')
        : Promise.resolve('');
    drawings.set(name, load);
  }
  return drawings.get(name);
}

// Reads every icon ahead, so the first windows draw without a flicker.
export function preloadIcons() {
  return Promise.all(ICONS.map(drawing));
}

export function icon(doc, name) {
  if (!ICONS.includes(name)) throw new Error('No icon named ' + name + ' (add it to ICONS).');
  const svg = doc.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'icon icon-' + name);
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.75');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  drawing(name).then((inner) => {
    if (inner) svg.innerHTML = inner;
  });
  return svg;
}
