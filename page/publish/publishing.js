// The Publish menu's checklist, store listing and publishing sheet in a book
// window. The window hands over what they need once; the menu items appear
// as soon as their actions exist.
//
//   installPublishingActions({ doc, call, callBody, storage, say, actions, book, select, change, addElement, showPreview })
//   `change(fn, undoName)` changes the open book as one undo step.

import { openPublishCheck } from './checklist.js';
import { openListingDialog } from './listing.js';
import { openPublishingSheet } from './sheet.js';
import { openReleasePlan } from './release_plan.js';

export function installPublishingActions(ctx) {
  const { doc = globalThis.document, call, say, actions, book } = ctx;
  const fail = (error) => say(error && error.message ? error.message : String(error));

  // Where a finding is fixed.
  function goTo(place) {
    const want = place.action;
    if (want === 'open') {
      const at = book().elements.findIndex((e) => e.id === place.element);
      if (at >= 0) ctx.select(at);
      else say('That page isn’t in the book any more.');
    } else if (want === 'titleInfo') actions.titleInfo({ tab: place.tab });
    else if (want === 'addCopyright' && ctx.addElement) ctx.addElement('copyright');
    else if (want === 'printPreview' && ctx.showPreview) ctx.showPreview();
    else if (want === 'yourFonts' && (actions.yourFonts || actions.bookStyle)) (actions.yourFonts || actions.bookStyle)('fonts');
    else if (want === 'review' && (actions.review || actions.comments)) (actions.review || actions.comments)();
    else if (typeof actions[want] === 'function') actions[want]();
  }

  actions.checklist = () => openPublishCheck({ doc, call, book: book(), run: goTo }).catch(fail);
  actions.storeListing = () => openListingDialog({ doc, call, book, change: ctx.change, say }).catch(fail);
  actions.releasePlan = () => openReleasePlan({ doc, call, storage: ctx.storage }).catch(fail);
  actions.publishingDetails = () =>
    openPublishingSheet({
      doc,
      call,
      book,
      change: ctx.change,
      say,
      save: async (name, text) => {
        const target = await call('ov_pick_save', { name });
        if (!target) return;
        await ctx.callBody('ov_write', new TextEncoder().encode(text), {
          'x-path': encodeURIComponent(target),
          'x-backup': 'none',
          'x-expect': '',
        });
        say('Saved ' + name);
      },
    }).catch(fail);
}
