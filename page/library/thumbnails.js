// Cover thumbnails of the library's tiles: the cover drawn 240 pixels wide
// on white and kept in the book's index entry as a JPEG, so the library
// never reads a whole book to show its tile. Entries without one get it in
// the background after the library is shown, one book at a time; a book
// without a cover is marked so it is not read again, and a cover that can't
// be drawn is tried again at the next start.
//
// backfillThumbs(env): env = { call, doc, entries() (index entries),
//   saveMarks(marks) (id -> fields for the index), changed() }

export const THUMB_WIDTH = 240;

// A cover (a data address) as a JPEG data address 240 pixels wide.
export function coverThumb(doc, cover) {
  return new Promise((resolve, reject) => {
    const img = new doc.defaultView.Image();
    img.onload = () => {
      const w = THUMB_WIDTH;
      const h = img.naturalWidth && img.naturalHeight ? Math.round((w * img.naturalHeight) / img.naturalWidth) : 360;
      const canvas = doc.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d');
      g.fillStyle = '#ffffff';
      g.fillRect(0, 0, w, h);
      g.drawImage(img, 0, 0, w, h);
      resolve(canvas.toDataURL('image/jpeg', 0.8));
    };
    img.onerror = () => reject(new Error('The cover picture couldn’t be read.'));
    img.src = cover;
  });
}

const tried = new Set(); // ids tried since the program started

let running = null;
export function backfillThumbs(env) {
  if (!running) running = run(env).finally(() => (running = null));
  return running;
}

async function run(env) {
  const wanting = env.entries().filter((e) => !e.deleted && !e.thumb && !e.noCover && !tried.has(e.id));
  const marks = {};
  let made = 0;
  for (const entry of wanting) {
    tried.add(entry.id);
    let book = null;
    try {
      book = await env.call('ov_store_load_book', { id: entry.id });
    } catch {
      continue;
    }
    if (!book) continue;
    if (!book.cover) {
      marks[entry.id] = { noCover: 1 };
      continue;
    }
    try {
      const thumb = await coverThumb(env.doc, book.cover);
      const { thumbKey } = await env.call('ov_store_touch_index', { book });
      await env.call('ov_store_set_thumb', { id: entry.id, thumb, thumbKey: thumbKey || '' });
      made++;
      if (made % 20 === 0) env.changed();
    } catch {
      // Tried again after the next start.
    }
  }
  if (Object.keys(marks).length) await env.saveMarks(marks);
  if (made || Object.keys(marks).length) env.changed();
}
