// The ProseMirror toolkit the editor is built on: the pinned packages as one
// module, bundled at set-up (scripts/assets-vendor) and served beside the
// interface's other vendored files. Loaded once per window, on first use, so
// a window that never shows the editor never reads it.

let loading = null;

export const KIT_ADDRESS = '../assets/vendor/prosemirror/prosemirror.js';

export function loadKit() {
  if (!loading)
    loading = import(new URL(KIT_ADDRESS, import.meta.url).href).catch((error) => {
      loading = null;
      throw new Error('The editor didn’t load, so this text can’t be edited. Run the set-up again.', { cause: error });
    });
  return loading;
}
