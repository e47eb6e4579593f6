// Editor plugins that features add from their own modules (quotes as they are
// typed, find matches, spelling underlines, ...). A feature calls
// addEditorPlugin(factory) once; factory(kit, schema) returns a ProseMirror
// plugin or a list of them. Editors already mounted take the new plugin at
// once; every state an editor makes later carries all of them.

const factories = [];
const editors = new Set();

export function addEditorPlugin(factory) {
  factories.push(factory);
  for (const refresh of editors) refresh();
}

export function featurePlugins(kit, schema) {
  const out = [];
  for (const factory of factories) {
    const made = factory(kit, schema);
    if (Array.isArray(made)) out.push(...made.filter(Boolean));
    else if (made) out.push(made);
  }
  return out;
}

// An editor's way to hear of plugins added after it mounted; returns the
// function that stops it.
export function watchPlugins(refresh) {
  editors.add(refresh);
  return () => editors.delete(refresh);
}
