// "Add chapters from a file" in a book window: a manuscript's chapters join
// the open book after the selected element (or before the back matter), as
// one undo step. The engine cuts the file and places the elements; this
// module picks and reads the file and tells the author what happened.

import { extensionOf, toBase64 } from '../library/import_ui.js';

export const CHAPTER_FILE_EXT = ['docx', 'odt', 'rtf', 'md', 'markdown', 'txt', 'text', 'html', 'htm', 'xhtml'];
export const WRONG_KIND = 'Chapters can be added from Word (.docx), OpenDocument, RTF, Markdown, HTML or text files.';

// env = { call, selected() (index of the selected element),
//   edit(args) → the engine's reply with the book already taken into the
//   open one, or null after it said why (the book window's book edit, which
//   keeps the undo state), done(reply) (records the undo step and selects
//   reply.at), say(text, action), undo() }
// `paths`: the files to add; without them the author picks.
export async function addChaptersFromFile(env, paths = null) {
  if (!paths) {
    try {
      paths = await env.call('ov_pick_open', {});
    } catch (error) {
      env.say(error.message);
      return null;
    }
    if (!Array.isArray(paths) || !paths.length) return null;
  }
  let last = null;
  for (const path of paths) {
    const name = String(path).split('/').pop();
    if (!CHAPTER_FILE_EXT.includes(extensionOf(name))) {
      env.say(WRONG_KIND);
      continue;
    }
    let bytes;
    try {
      bytes = await env.call('ov_read', { path });
    } catch (error) {
      env.say(error.message);
      continue;
    }
    // A second file follows the first one's chapters, not the selection.
    const selected = last ? last.at + last.count - 1 : env.selected();
    const reply = await env.edit({ selected, name, data: toBase64(bytes) });
    if (!reply) continue;
    await env.done(reply);
    env.say(reply.message, { label: 'Undo', run: () => env.undo() });
    last = reply;
  }
  return last;
}
