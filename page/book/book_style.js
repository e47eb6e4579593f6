// The book's look in the editor: the engine writes the book stylesheet for
// the book's current style, scoped to the editing surface, and the page puts
// it into one <style> element; the library fonts the stylesheet names are
// declared once per document for screens.
//
// createBookStyle(env): env = {
//   call(name, args)   the engine (ov_build_css, ov_font_faces, ov_read_saved_styles,
//                      ov_load_user_fonts)
//   book()             the open book
//   storage            key-value storage (the saved styles live there)
//   doc                the document
//   fontBase           where the font files are served, relative to the page
// }

export const EDITOR_SCOPE = '.editor-surface';
export const SAVED_STYLES_KEY = 'vamel-saved-styles';
export const STYLE_ELEMENT_ID = 'book-style';
export const FACES_ELEMENT_ID = 'book-font-faces';
export const FONT_BASE = 'assets/';

// The saved-style list as stored; the engine reads it, so an unreadable or
// damaged list counts as empty in one place.
export async function readSavedStyles(call, storage) {
  let text = null;
  try {
    text = storage.getItem(SAVED_STYLES_KEY);
  } catch {}
  if (!text) return [];
  try {
    const list = await call('ov_read_saved_styles', { text });
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

function styleElement(doc, id) {
  let node = doc.getElementById(id);
  if (!node) {
    node = doc.createElement('style');
    node.id = id;
    doc.head.append(node);
  }
  return node;
}

export function createBookStyle(env) {
  const doc = env.doc;
  let asked = 0; // the newest request; an older answer arriving late is dropped
  let facesDone = null;
  let userFonts = null;

  // The author's added fonts join the engine's library once, before the first
  // stylesheet, so a book that chose one is shown in it.
  function loadUserFonts() {
    if (!userFonts)
      userFonts = Promise.resolve()
        .then(() => env.call('ov_load_user_fonts', {}))
        .then(() => true, () => false);
    return userFonts;
  }

  // The @font-face rules of the library fonts, once per document.
  function declareFaces() {
    if (!facesDone)
      facesDone = env
        .call('ov_font_faces', { base: env.fontBase ?? FONT_BASE })
        .then((css) => {
          styleElement(doc, FACES_ELEMENT_ID).textContent = typeof css === 'string' ? css : '';
          return true;
        })
        .catch(() => {
          facesDone = null; // tried again with the next stylesheet
          return false;
        });
    return facesDone;
  }

  // Builds the stylesheet of the book as it is now and shows it. Answers
  // whether this answer was the one put in place.
  async function apply() {
    const book = env.book();
    if (!book) return false;
    const ticket = ++asked;
    declareFaces();
    await loadUserFonts();
    const saved = await readSavedStyles(env.call, env.storage);
    let css;
    try {
      css = await env.call('ov_build_css', { book, saved, scope: EDITOR_SCOPE });
    } catch {
      // The editor keeps the look it had; nothing of the book is at stake.
      return false;
    }
    if (ticket !== asked || typeof css !== 'string') return false;
    const node = styleElement(doc, STYLE_ELEMENT_ID);
    node.textContent = css;
    node.dataset.styleId = String(book.styleId || '');
    return true;
  }

  // A saved style changed in another window: a book that uses it looks new.
  const win = doc.defaultView;
  if (win && win.addEventListener)
    win.addEventListener('storage', (event) => {
      if (event.key === SAVED_STYLES_KEY) apply();
    });

  return { apply, declareFaces, loadUserFonts };
}
