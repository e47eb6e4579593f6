// Offering to keep the back matter of some books up to date from an author
// profile: the engine counts the pages, the author confirms, the engine links
// them (keeping the earlier text in each book's History) and the open book
// comes back changed for its window to save.
//
//   offerLinkBackMatter({ doc, call, ids, pid, book, post }) → Promise<{ book, message } | null>

import { askDialog } from '../workspace/dialog.js';

export async function offerLinkBackMatter({ doc = globalThis.document, call, ids, pid, book = null, post = () => {} } = {}) {
  const offer = await call('ov_offer_link_back_matter', { ids, pid, ...(book ? { book } : {}) });
  if (!offer || !offer.question) return null;
  const yes = await askDialog({
    doc,
    title: 'Keep Back Matter Up to Date',
    text: offer.question,
    buttons: [
      { label: 'Not Now', value: false, cancel: true },
      { label: offer.button, value: true, default: true },
    ],
  });
  if (!yes) return null;
  const done = await call('ov_link_back_matter', { ids, pid, ...(book ? { book } : {}) });
  post('profiles');
  return done;
}
