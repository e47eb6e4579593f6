// What the tool bar says about saving, and the sentences of the save pipeline.
// Kept apart from the code that saves so the window and the tests read the
// same words.

export const SAVE_STATES = ['saved', 'saving', 'edited', 'failed'];

export const LOCAL_SAVE_FAILED = 'Orvelle couldn’t save your latest changes on this computer.';
export const LOCAL_SAVE_FAILED_DETAIL =
  'Orvelle couldn’t save your latest changes on this computer. Use File ▸ Save As… to save a copy now so nothing is lost.';

export const isMac = () => typeof navigator !== 'undefined' && /Mac/.test(navigator.platform || '');
export const saveShortcut = (mac = isMac()) => (mac ? '⌘S' : 'Ctrl+S');

// The tool bar's text and tooltip for a save state. `path` is the book file's
// path, or empty when the book has no file yet.
export function saveStatus(state, { path = '', detail = '', mac = isMac() } = {}) {
  switch (state) {
    case 'saved':
      if (path) return { text: 'Saved ✓', tooltip: 'Saved in ' + path, error: false };
      return {
        text: 'Not saved to a file yet',
        tooltip:
          'Kept in Orvelle’s Library. Choose File › Save (' + saveShortcut(mac) +
          ') to save it as a .orvelle file where you like; from then on Orvelle saves it by itself.',
        error: false,
      };
    case 'saving':
      return { text: 'Saving…', tooltip: detail || '', error: false };
    case 'edited':
      return { text: 'Edited', tooltip: detail || '', error: false };
    case 'failed':
      return { text: 'Not saved', tooltip: detail || LOCAL_SAVE_FAILED, error: true };
    default:
      throw new Error('Unknown save state: ' + state);
  }
}

// The banner shown in state "failed".
export function failedBanner(detail) {
  return { text: detail || LOCAL_SAVE_FAILED, buttons: ['Try Again', 'Save a Copy…'] };
}

const titleOf = (book) => (book && typeof book.title === 'string' && book.title.trim()) || 'Untitled';

export const writeFailedText = (book, error) =>
  'Orvelle couldn’t write “' + titleOf(book) + '” to its file (' + error + '). Your book is still kept inside Orvelle.';

export const checkFailedText = (book, error) =>
  'Orvelle couldn’t read “' + titleOf(book) + '” to check it before saving (' + error +
  '). Your book is still kept inside Orvelle.';

const HISTORY_PATH = 'File › Revert to Saved / Version History…';

// The notice after this window opened a newer copy instead of saving over it;
// `where` says who changed it: the book file, or another window.
export function newerCopyNotice(book, where) {
  const title = titleOf(book);
  if (where === 'file') {
    return {
      title: 'Opened the Newer Copy',
      paragraphs: [
        '“' + title + '” was changed in its file since this computer last saved it (on another computer, say, through Dropbox or iCloud), so Orvelle opened that newer copy instead of saving over it.',
        ['This computer’s copy is kept in ', { bold: HISTORY_PATH }, ', in case you want anything from it.'],
      ],
    };
  }
  return {
    title: 'Opened the Newer Copy',
    paragraphs: [
      '“' + title + '” was changed in another window after this one opened it, so Orvelle opened that newer copy instead of saving over it.',
      ['The changes made here are kept in ', { bold: HISTORY_PATH }, ', in case you want anything from them.'],
    ],
  };
}

export const REASON_FILE_NEWER = 'This computer’s copy, before the newer file was opened';
export const REASON_TAB_COPY = 'This tab’s copy, before the newer one was opened';

// "Book — Ebook edition": a book window's title.
export function windowTitle(book, editionText) {
  return titleOf(book) + ' — ' + editionText;
}
