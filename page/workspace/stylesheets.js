// A panel's own stylesheet, added to the document the first time the panel
// opens (once, however often it opens), from page/css/.
export function addStylesheet(doc, file) {
  if (!doc || !doc.head || doc.querySelector(`link[data-sheet="${file}"]`)) return;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.dataset.sheet = file;
  try {
    link.href = new URL('../css/' + file, import.meta.url).href;
  } catch {
    return;
  }
  doc.head.append(link);
}
