// The one menu model every command is reached from: the in-window menu bar
// draws it, and the command search walks it. It is rebuilt whenever it is
// needed, so labels, ticks and hidden items always follow the open book.
//
// An item is { label, key?, run?, checked?(), disabled?(), hidden?(), sub?(),
// heading?, hint? }; the text "-" is a separator. The model lists the menus in
// their fixed order; an item appears once the window offers its action
// (`ctx.actions[name]`), so the menus grow as features arrive without ever
// showing an item that does nothing.

export const MENU_ORDER = ['Orvelle', 'File', 'Edit', 'Import', 'Chapter', 'Text', 'Preview', 'Publish', 'View', 'Help'];
export const BOOK_MENUS = ['Edit', 'Chapter', 'Text', 'Preview', 'Publish'];
export const BOOK_FILE_ITEMS = ['Close', 'Save…', 'Save As…', 'Duplicate…', 'Revert to Saved', 'Book Properties', 'Book Settings', 'Show in', 'Export', 'Print'];
export const LIBRARY_SAFE = ['Undo', 'Redo', 'Cut', 'Copy', 'Paste', 'Select All'];

// ctx: { actions: { name: fn }, book (open book or null), types, addMenu,
//        canUndo(), canRedo(), selectedIndex, previewShowing() }
export function buildMenus(ctx) {
  const a = ctx.actions || {};
  const item = (label, action, extra = {}) => (a[action] ? { label, run: a[action], ...extra } : null);
  const noBook = () => !ctx.book;
  const previewOn = () => !!(ctx.previewShowing && ctx.previewShowing());
  const menus = [
    {
      label: 'Orvelle',
      items: [item('Library…', 'showLibrary'), item('About Orvelle', 'about'), item('Settings…', 'settings', { key: ',' })],
    },
    {
      label: 'File',
      items: [
        item('Library…', 'showLibrary'),
        item('New Book', 'newBook', { key: 'n' }),
        item('Open…', 'open', { key: 'o' }),
        '-',
        item('Close', 'close', { key: 'w', disabled: noBook }),
        item('Save', 'save', { key: 's', disabled: noBook }),
        item('Save As…', 'saveAs', { disabled: noBook }),
        item('Revert to Saved / Version History…', 'history', { disabled: noBook }),
        '-',
        item('Back Up All Books…', 'backUpAll'),
      ],
    },
    {
      label: 'Edit',
      items: [
        item('Undo', 'undo', { key: 'z', disabled: () => !(ctx.canUndo && ctx.canUndo()) }),
        item('Redo', 'redo', { key: 'Z', disabled: () => !(ctx.canRedo && ctx.canRedo()) }),
        '-',
        item('Select All', 'selectAll', { key: 'a' }),
      ],
    },
    {
      label: 'Import',
      items: [item('Add Chapters From File…', 'addChaptersFromFile', { disabled: noBook })],
    },
    {
      label: 'Chapter',
      items: [
        item('Add Chapter', 'addChapter', { disabled: noBook }),
        a.addElement ? { label: 'Add Element', sub: () => addElementItems(ctx) } : null,
        '-',
        item('Move Up', 'moveUp', { disabled: () => noBook() || ctx.selectedIndex <= 0 }),
        item('Move Down', 'moveDown', {
          disabled: () => noBook() || ctx.selectedIndex >= (ctx.book.elements || []).length - 1,
        }),
        '-',
        item('Take Snapshot', 'takeSnapshot', { disabled: noBook }),
        item('Snapshots…', 'snapshots', { disabled: noBook }),
      ],
    },
    {
      label: 'Preview',
      items: [
        item('Previous Page', 'previousPage', { disabled: () => noBook() || !previewOn() }),
        item('Next Page', 'nextPage', { disabled: () => noBook() || !previewOn() }),
        item('Previous Chapter', 'previousChapter', { disabled: () => noBook() || !previewOn() }),
        item('Next Chapter', 'nextChapter', { disabled: () => noBook() || !previewOn() }),
      ],
    },
    {
      label: 'Publish',
      items: [
        item('Generate Books…', 'generate', { disabled: noBook }),
        item('Print Settings…', 'printSettings', { disabled: noBook }),
      ],
    },
    {
      label: 'View',
      items: [item('Preview', 'togglePreview', { disabled: noBook, checked: previewOn }), item('Styles', 'bookStyle', { disabled: noBook })],
    },
    { label: 'Help', items: [item('About Orvelle', 'about')] },
  ];
  return menus
    .map((menu) => ({ label: menu.label, items: tidy(menu.items) }))
    .filter((menu) => menu.items.length > 0);
}

// The add-menu groups as a submenu: a heading per group, then its types.
function addElementItems(ctx) {
  const out = [];
  for (const group of ctx.addMenu || []) {
    if (out.length) out.push('-');
    out.push({ label: group.label, heading: true });
    for (const type of group.types) {
      const t = ctx.types && ctx.types[type];
      if (t) out.push({ label: t.label, run: () => ctx.actions.addElement(type) });
    }
  }
  return out;
}

// Drops missing items, and separators at the ends or next to each other.
function tidy(items) {
  const out = [];
  for (const it of items) {
    if (!it) continue;
    if (it === '-' && (out.length === 0 || out[out.length - 1] === '-')) continue;
    out.push(it);
  }
  while (out.length && out[out.length - 1] === '-') out.pop();
  return out;
}

const test = (fn) => (typeof fn === 'function' ? Boolean(fn()) : Boolean(fn));
export const isHidden = (it) => it !== '-' && test(it.hidden);
export const isDisabled = (it) => it !== '-' && test(it.disabled);
export const isChecked = (it) => it !== '-' && test(it.checked);

// Every item that can run, with its menu path ("Chapter › Add Element"), for
// the command search and for shortcuts.
export function runnableItems(menus) {
  const out = [];
  const walk = (items, path) => {
    for (const it of items) {
      if (it === '-' || it.heading || isHidden(it)) continue;
      if (it.sub) walk(it.sub(), path.concat(it.label));
      else if (it.run && !isDisabled(it)) out.push({ item: it, path: path.join(' › ') });
    }
  };
  for (const menu of menus) walk(menu.items, [menu.label]);
  return out;
}

// The item a key press names: Ctrl (⌘ on a Mac) with the item's key.
export function itemForKey(menus, key, shift) {
  const want = shift && key.length === 1 ? key.toUpperCase() : key.toLowerCase();
  for (const { item } of runnableItems(menus)) if (item.key && item.key === want) return item;
  return null;
}
