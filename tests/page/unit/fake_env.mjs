// A window's surroundings for the save modules: a command table answered by
// plain functions, key-value storage, a broadcast channel and timers driven
// by hand.

export function fakeTimers() {
  let now = 1_000_000;
  let next = 1;
  const pending = new Map();
  return {
    set(fn, ms) {
      const id = next++;
      pending.set(id, { at: now + ms, fn });
      return id;
    },
    clear(id) {
      pending.delete(id);
    },
    now: () => now,
    get count() {
      return pending.size;
    },
    // Moves the clock on, running every timer that falls due, in order.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let first = null;
        for (const [id, t] of pending) if (t.at <= end && (!first || t.at < first[1].at)) first = [id, t];
        if (!first) break;
        pending.delete(first[0]);
        now = first[1].at;
        first[1].fn();
        await settle();
      }
      now = end;
      await settle();
    },
  };
}

export const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
};

export function fakeStorage() {
  const items = new Map();
  return {
    items,
    full: false,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem(k, v) {
      if (this.full) throw new Error('QuotaExceededError');
      items.set(k, String(v));
    },
    removeItem: (k) => items.delete(k),
  };
}

// `handlers` maps a command name to (args, headers) => reply; a thrown Error
// is the host's failure sentence. Every call is recorded.
export function fakeBridge(handlers) {
  const calls = [];
  const run = async (name, args, headers) => {
    calls.push({ name, args, headers });
    const handler = handlers[name];
    if (!handler) throw new Error('Orvelle doesn’t know the command “' + name + '”.');
    return structuredClone(await handler(args, headers));
  };
  return {
    calls,
    named: (name) => calls.filter((c) => c.name === name),
    call: (name, args) => run(name, structuredClone(args)),
    callBody: (name, body, headers) => run(name, body, headers),
  };
}

export function fakeWindow(handlers, book) {
  const timers = fakeTimers();
  const storage = fakeStorage();
  const bridge = fakeBridge(handlers);
  const w = {
    timers,
    storage,
    bridge,
    states: [],
    notices: [],
    messages: [],
    shown: [],
    posted: [],
    broadcasts: [],
    afterSaves: [],
    session: { book },
  };
  w.env = {
    call: bridge.call,
    callBody: bridge.callBody,
    storage,
    channel: { postMessage: (m) => w.broadcasts.push(m) },
    timers,
    now: timers.now,
    session: w.session,
    label: 'book-1',
    setState: (state, detail) => w.states.push([state, detail]),
    showBook: (b) => {
      w.shown.push(b);
      w.session.book = b;
    },
    notice: (n) => w.notices.push(n),
    message: (m) => w.messages.push(m),
    post: (kind, data) => w.posted.push([kind, data]),
    afterSave: (ok) => w.afterSaves.push(ok),
    checkBackups: () => {},
    noteNewFile: () => {},
  };
  w.state = () => (w.states.length ? w.states[w.states.length - 1][0] : undefined);
  return w;
}
