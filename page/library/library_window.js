// The library window: reads the store once at start (index, profiles, path
// table), draws the library and opens books in their own windows. The index
// is read again whenever another window says it saved a book.
//
// startLibraryWindow(host, doc): host = { call, storage, channel,
//   openBookWindow(id), openSetupWindow(setup) }

import { mountLibrary } from './library_view.js';

export async function startLibraryWindow(host, doc = document) {
  const { call } = host;
  let index = [];
  let profiles = [];
  let paths = {};
  let sel = { pid: 'all' };
  let filters = { search: '' };

  const root = doc.createElement('div');
  root.className = 'library-window';
  const search = doc.createElement('input');
  search.type = 'search';
  search.className = 'lib-search';
  search.placeholder = 'Search';
  const view = doc.createElement('div');
  view.className = 'library';
  root.append(search, view);
  doc.body.replaceChildren(root);

  const withPaths = () => index.map((b) => ({ ...b, path: paths[b.id] || '' }));
  const lib = mountLibrary(view, {
    doc,
    index: withPaths,
    profiles: () => profiles,
    storage: host.storage,
    locale: navigator.language,
    sel: () => sel,
    setSel: (s) => {
      sel = s;
      lib.render();
    },
    filters: () => filters,
    openBook: (id) => host.openBookWindow(id),
    newBook: (s) => {
      const profile = s.pid && s.pid !== 'all' && s.pid !== 'none' ? profiles.find((p) => p.id === s.pid) : null;
      return host.openSetupWindow({ new: 1, ...(profile ? { profile } : {}), ...(s.lang ? { lang: s.lang } : {}) });
    },
  });

  async function reload() {
    try {
      index = (await call('ov_store_index', {})) || [];
    } catch {
      // The view keeps what it showed; the next save announcement tries again.
    }
    lib.render();
  }

  search.addEventListener('input', () => {
    filters = { ...filters, search: search.value.trim() };
    lib.render();
  });
  if (host.channel) host.channel.addEventListener('message', () => reload());

  const start = await call('ov_store_start', {});
  index = start.index || [];
  profiles = start.profiles || [];
  paths = start.deskPaths || {};
  lib.render();
  search.focus();
  return { reload };
}
