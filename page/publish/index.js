// The publishing dialogs the library and book windows mount from their menus.
export { openProfileEditor, photoFromFile, PROFILE_COLORS } from './profile_editor.js';
export { openStoreLinkEditor } from './store_links.js';
export { offerLinkBackMatter } from './link_back_matter.js';
export { openNarratorDialog } from './narrator_dialog.js';
export { openBoxSetDialog } from './box_set_dialog.js';
