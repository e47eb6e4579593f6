// The reading devices of the ebook preview and the arithmetic of its pages,
// kept apart from the DOM so it can be checked without a browser.
//
// Pages: a book is too long to lay out whole, so only three parts (elements)
// are in the page at a time; the others count pages estimated from the
// characters-per-page rate measured so far for the same layout. Measured
// counts are kept by layout and content, so page numbers become exact as the
// author reads through.

// key, label, short name, group, frame, platform, marks.
export const DEVICES = [
  { key: 'kindle-ereader', label: 'Kindle e-reader', short: 'Paperwhite', group: 'Kindle', frame: 'e-reader', platform: 'kindle', marks: ['e-ink'] },
  { key: 'kindle-fire', label: 'Kindle Fire tablet', short: 'Fire', group: 'Kindle', frame: 'tablet', platform: 'kindle', marks: [] },
  { key: 'kindle-phone', label: 'Kindle app on a phone', short: 'Phone app', group: 'Kindle', frame: 'phone', platform: 'kindle', marks: [] },
  { key: 'ipad', label: 'Apple Books on iPad', short: 'iPad', group: 'Apple Books', frame: 'tablet', platform: 'apple', marks: [] },
  { key: 'iphone', label: 'Apple Books on iPhone', short: 'iPhone', group: 'Apple Books', frame: 'phone', platform: 'apple', marks: [] },
  { key: 'nook', label: 'Nook e-reader', short: 'GlowLight', group: 'Nook', frame: 'e-reader', platform: 'nook', marks: ['e-ink'] },
  { key: 'kobo', label: 'Kobo e-reader', short: 'Clara', group: 'Kobo', frame: 'e-reader', platform: 'kobo', marks: ['e-ink'] },
  { key: 'android', label: 'Google Play on Android', short: 'Android Phone', group: 'Google Play', frame: 'phone', platform: 'google', marks: [] },
  { key: 'android-tablet', label: 'Google Play on an Android tablet', short: 'Android Tablet', group: 'Google Play', frame: 'tablet', platform: 'google', marks: [] },
  { key: 'xteink-x4', label: 'Xteink X4', short: 'X4', group: 'Xteink', frame: 'e-reader', platform: 'generic', marks: ['e-ink', 'pocket'] },
  { key: 'xteink-x3', label: 'Xteink X3', short: 'X3', group: 'Xteink', frame: 'e-reader', platform: 'generic', marks: ['e-ink', 'pocket'] },
  { key: 'generic', label: 'Generic e-reader', short: 'E-reader', group: 'Generic', frame: 'e-reader', platform: 'generic', marks: ['e-ink'] },
  { key: 'print', label: 'Print (paperback)', short: 'Print', group: '', frame: 'print', platform: '', marks: [] },
];
// The e-reader a device key that isn't known is drawn as.
export const DEFAULT_DEVICE = 'kindle-ereader';

export const READER_SIZES = [0.75, 0.85, 0.95, 1, 1.12, 1.25, 1.4, 1.6];
export const READER_FONTS = [
  ['original', 'Original'],
  ['baskerville', 'Baskerville'],
  ['georgia', 'Georgia'],
  ['helvetica', 'Helvetica'],
  ['palatino', 'Palatino'],
];
export const READER_THEMES = [
  { key: 'paper', label: 'White', ground: '#fdfcfa', text: '#1d1b18' },
  { key: 'sepia', label: 'Sepia', ground: '#f1e6d0', text: '#3b2f22' },
  { key: 'night', label: 'Black', ground: '#121212', text: '#d6d2ca' },
];
export const POCKET_TEXT = 0.47;
export const DEFAULT_RATE = 1100; // characters a page before anything is measured

// The frames, in CSS pixels at scale 1: the whole device and the text area
// inside its screen. Pocket readers are small; they are fitted as if they
// were at least POCKET_FIT.
export const FRAMES = {
  'e-reader': { w: 360, h: 500, text: { w: 276, h: 376 } },
  pocket: { w: 250, h: 340, text: { w: 190, h: 246 } },
  tablet: { w: 470, h: 640, text: { w: 388, h: 532 } },
  phone: { w: 280, h: 570, text: { w: 232, h: 442 } },
};
export const POCKET_FIT = { w: 360, h: 485 };
export const COLUMN_GAP = 40;

export const deviceOf = (key) => DEVICES.find((d) => d.key === key) || DEVICES.find((d) => d.key === DEFAULT_DEVICE);
export const isPocket = (device) => device.marks.includes('pocket');
export const frameOf = (device) => (isPocket(device) ? FRAMES.pocket : FRAMES[device.frame] || FRAMES['e-reader']);

// The text size on the book container, in em.
export function readerEm(device, size) {
  const factor = READER_SIZES.includes(size) ? size : 1;
  return factor * (device.frame === 'phone' ? 0.95 : 1.05) * (isPocket(device) ? POCKET_TEXT : 1);
}

// The next size up or down the list (the same at the ends).
export function stepSize(size, dir) {
  const at = READER_SIZES.indexOf(size);
  const i = at < 0 ? READER_SIZES.indexOf(1) : at;
  return READER_SIZES[Math.min(READER_SIZES.length - 1, Math.max(0, i + dir))];
}

// The frame's scale on a stage of the given size.
export function fitScale(device, stageW, stageH) {
  const frame = frameOf(device);
  const w = isPocket(device) ? Math.max(frame.w, POCKET_FIT.w) : frame.w;
  const h = isPocket(device) ? Math.max(frame.h, POCKET_FIT.h) : frame.h;
  const k = Math.min((stageW - 56) / w, (stageH - 64) / h);
  return Math.min(2.4, Math.max(0.45, Number.isFinite(k) ? k : 1));
}

// A short hash of a text (FNV-1a, 32 bits), in base 36.
export function hashText(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(36);
}

// The characters a reader sees in a part: its markup without tags.
export const partChars = (html) => String(html).replace(/<[^>]*>/g, '').length;

// Measured page counts by part key and characters-per-page rates by layout
// key, for the life of the window.
export function createMeasureCache() {
  const pages = new Map();
  const rates = new Map();
  return {
    partKey: (layoutKey, html) => hashText(layoutKey) + ':' + hashText(html),
    measured: (key) => pages.get(key),
    // Keeps a measured count; a part measured for the first time also feeds
    // the rate of its layout.
    store(layoutKey, key, chars, count) {
      if (!pages.has(key)) {
        const r = rates.get(layoutKey) || { chars: 0, pages: 0 };
        rates.set(layoutKey, { chars: r.chars + chars, pages: r.pages + count });
      }
      pages.set(key, count);
    },
    rate(layoutKey) {
      const r = rates.get(layoutKey);
      return r && r.pages > 0 && r.chars > 0 ? r.chars / r.pages : DEFAULT_RATE;
    },
  };
}

// The pages of a part: measured, or estimated from the rate; at least 1.
export function pagesOf(part, cache, layoutKey) {
  const known = cache.measured(part.key);
  if (Number.isInteger(known) && known > 0) return known;
  return Math.max(1, Math.ceil(part.chars / cache.rate(layoutKey)));
}

// Each part's first page, and the book's page count (at least 1).
export function pageStarts(counts) {
  const starts = [];
  let total = 0;
  for (const n of counts) {
    starts.push(total);
    total += n;
  }
  return { starts, total: Math.max(1, total) };
}

// The part a page belongs to: the last whose start is at or before it.
export function partAt(starts, page) {
  let k = 0;
  for (let i = 0; i < starts.length; i++) if (starts[i] <= page) k = i;
  return k;
}

// The parts mounted around part k: k − 1, k and k + 1, within the list.
export function windowAround(k, count) {
  return { from: Math.max(0, k - 1), to: Math.min(count - 1, k + 1) };
}

// The column pitch from the end marker: its distance from the container's
// left edge over the whole columns it spans, when that agrees with the
// column width and gap to within a pixel; else the width and gap.
export function columnPitch(endLeft, columnWidth, gap) {
  const nominal = columnWidth + gap;
  const columns = Math.round(endLeft / nominal);
  if (columns >= 1) {
    const measured = endLeft / columns;
    if (Math.abs(measured - nominal) <= 1) return measured;
  }
  return nominal;
}

// Where the reader is, in a form that outlives a new layout: the element and
// how far through its pages.
export function placeOf(parts, counts, starts, page) {
  const k = partAt(starts, page);
  if (!parts[k]) return null;
  return { i: parts[k].i, fraction: (page - starts[k] + 0.5) / counts[k] };
}

export function pageOfPlace(parts, counts, starts, place) {
  if (!place) return 0;
  const k = parts.findIndex((p) => p.i === place.i);
  if (k < 0) return 0;
  return starts[k] + Math.min(counts[k] - 1, Math.floor(place.fraction * counts[k]));
}

// "Chapter 2 · Page 14 of 230".
export function pageLine(title, page, total) {
  return `${title || 'Cover'} · Page ${page + 1} of ${total}`;
}

// The menu's device entries: Preview › Device.
export function menuDevices(current) {
  return DEVICES.map((d) => ({ id: d.key, group: d.group, short: d.short, label: d.label, current: d.key === current }));
}
