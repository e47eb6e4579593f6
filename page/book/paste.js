// What a paste into the text becomes before the content contract reads it:
// a lone web address is a link (around the chosen words, else the address
// itself), and a store's address a store link the author can fill with the
// other stores. Everything else goes through the contract (`contractPaste`).
//
//   makePaste({ call, say, selectedText(), platformLabel(key), blockPaste(text) }) → async ({ html, text }) → canonical HTML or null

import { contractPaste } from './editor.js';

const WEB = /^https?:\/\/\S+$/i;

const escText = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escAttr = (s) => escText(s).replace(/"/g, '&quot;');

export function makePaste(env) {
  return async ({ html = '', text = '' }) => {
    // The block clipboard's own text pastes the block itself (placed whole).
    if (env.blockPaste && env.blockPaste(text)) return null;
    const address = String(text || '').trim();
    if (WEB.test(address)) {
      const words = String(env.selectedText() || '').trim() || address;
      let found = null;
      try {
        found = await env.call('ov_detect_store_url', { text: address });
      } catch {
        found = null;
      }
      if (found && found.platform) {
        const ids = JSON.stringify({ [found.platform]: found.entry || {} });
        env.say(`Made a store link for ${env.platformLabel(found.platform)}. Click it to add the other stores.`);
        return `<p><a class="store-link" data-ids="${escAttr(ids)}">${escText(words)}</a></p>`;
      }
      return `<p><a href="${escAttr(address)}">${escText(words)}</a></p>`;
    }
    return contractPaste(env.call, { html, text });
  };
}
