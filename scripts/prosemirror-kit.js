// The editor's toolkit: the pinned ProseMirror packages as one ES module,
// bundled by scripts/assets-vendor into build/assets/vendor/prosemirror/.
// One bundle, so the packages share one copy of prosemirror-model (two copies
// would make nodes of one unreadable to the other). The page's own modules
// import it unbundled (page/book/editor_kit.js).
export * as model from 'prosemirror-model';
export * as state from 'prosemirror-state';
export * as view from 'prosemirror-view';
export * as transform from 'prosemirror-transform';
export * as commands from 'prosemirror-commands';
export * as keymap from 'prosemirror-keymap';
export * as history from 'prosemirror-history';
export * as inputrules from 'prosemirror-inputrules';
export * as schemaList from 'prosemirror-schema-list';
export * as dropcursor from 'prosemirror-dropcursor';
export * as gapcursor from 'prosemirror-gapcursor';
export * as tables from 'prosemirror-tables';
