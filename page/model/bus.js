// The window bus: the pages of all windows talk through one key of the shared
// key-value storage. Writing a message there fires a storage event in every
// other window; each message carries its sender's label (so a window ignores
// its own) and a fresh random number (so two equal messages still change the
// stored value and fire again).
//
// `env`: storage (setItem), label (this window's label), random(),
// onMessage(message) for every message other than the registry's own,
// changed() after the registry of other windows changed,
// title(text) to pass a new window title to the host.

export const BUS_KEY = 'orvelle-bus';

export function createBus(env) {
  const registry = new Map(); // label -> { id, title }
  // Each change to the registry gets the next number, so a list of open
  // windows asked for earlier cannot drop a window that announced since.
  const heardAt = new Map(); // label -> number of the announcement
  let heard = 0;
  let announced = null;

  function post(t, fields = {}) {
    const message = { ...fields, t, from: env.label, n: env.random() };
    try {
      env.storage.setItem(BUS_KEY, JSON.stringify(message));
    } catch {}
  }

  // Tells the other windows which book this window shows. Without `force`,
  // only when the pair of book id and title changed since the last time.
  function announce(id, title, force = false) {
    const pair = JSON.stringify([id ?? null, title ?? '']);
    if (!force && pair === announced) return false;
    const titleChanged = !announced || JSON.parse(announced)[1] !== (title ?? '');
    announced = pair;
    post('here', { id: id ?? null, title: title ?? '' });
    if (titleChanged && env.title) env.title(title ?? '');
    return true;
  }

  // A storage event from another window.
  function receive(event) {
    if (!event || event.key !== BUS_KEY || typeof event.newValue !== 'string') return null;
    let message;
    try {
      message = JSON.parse(event.newValue);
    } catch {
      return null;
    }
    if (!message || typeof message !== 'object' || message.from === env.label || typeof message.t !== 'string') return null;
    switch (message.t) {
      case 'who':
        announced = null;
        env.onMessage({ t: 'who', from: message.from });
        break;
      case 'here':
        registry.set(message.from, { id: message.id ?? null, title: message.title ?? '' });
        heardAt.set(message.from, ++heard);
        env.changed();
        break;
      case 'gone':
        registry.delete(message.from);
        heardAt.delete(message.from);
        env.changed();
        break;
      default:
        env.onMessage(message);
    }
    return message;
  }

  return {
    post,
    announce,
    receive,
    registry,
    // The label of another window showing book `id`, if any.
    windowOf(id) {
      for (const [label, entry] of registry) if (entry.id === id) return label;
      return null;
    },
    // A mark to pass to prune with a list of open windows asked for now.
    mark() {
      return heard;
    },
    // Drops registry entries of windows that are no longer open. `since`
    // (a mark taken before the list was asked for) keeps the windows heard
    // from after it: the list may have been made before they opened.
    prune(openLabels, since = Infinity) {
      const open = new Set(openLabels);
      let dropped = false;
      for (const label of [...registry.keys()])
        if (!open.has(label) && !(heardAt.get(label) > since)) {
          registry.delete(label);
          heardAt.delete(label);
          dropped = true;
        }
      if (dropped) env.changed();
    },
  };
}
