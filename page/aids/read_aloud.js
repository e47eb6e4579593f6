// Reading the open chapter (or the selected part of it) aloud, paragraph by
// paragraph, with the computer's own voices. The paragraph being read is
// marked by an editor decoration, never written into the text, and kept in
// view. The web view's own speech is used when it has voices; WebKitGTK
// usually has none, and then the host speaks through the system's speech
// service (`ov_speak`), which answers once a paragraph has been spoken.
//
//   installReadAloudActions(ctx) with ctx: { actions, doc, call, say,
//     storage, editor, bar (the element the reading bar goes in), book(),
//     inTextView() → whether the element view shows a text element,
//     redrawMenus?(), win?, timers? }
// answers { menuFields() } for the menu model.

import { addEditorPlugin } from '../book/editor_plugins.js';
import { dialogOpen, openDialog } from '../workspace/dialog.js';
import { makeButton, makeEl } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const SPEECH_KEY = 'vamel-speech';
export const SPEEDS = [0.8, 1, 1.2, 1.5, 1.8];
export const SPEAK_SEL = 'p, h1, h2, h3, h4, h5, h6, li, pre, td, th, figcaption';
// What is shown with a block but isn't its text: note markers, the editor's
// own frames and widgets, and words a tracked change deletes.
const NOT_SPOKEN = 'sup.noteref, del.tc, .block-frame, .ProseMirror-widget, [contenteditable="false"]';
export const VOICE_WAIT = 1500;

export const MSG = {
  noSpeech: 'Read aloud isn’t available: this computer has no voices Orvelle can use.',
  openChapter: 'Open a chapter to have it read aloud.',
  nothing: 'There’s nothing to read in this element yet.',
  finished: 'Finished reading.',
  voiceLost: 'Reading stopped: the voice isn’t available.',
};

const NOVELTY = [
  'Albert', 'Bad News', 'Bahh', 'Bells', 'Boing', 'Bubbles', 'Cellos', 'Deranged', 'Good News', 'Hysterical', 'Jester',
  'Organ', 'Pipe Organ', 'Superstar', 'Trinoids', 'Whisper', 'Wobble', 'Zarvox', 'Fred', 'Junior', 'Ralph', 'Kathy',
  'Princess', 'Grandma', 'Grandpa', 'Eddy', 'Flo', 'Reed', 'Rocko', 'Sandy', 'Shelley',
];
const NOVELTY_RE = new RegExp('^(?:' + NOVELTY.map((n) => n.replace(/ /g, '\\s+')).join('|') + ')(?![\\p{L}\\p{N}])', 'iu');
const NATURAL_RE = /natural|neural|premium|enhanced|siri|wavenet|studio|journey/i;

// How good a voice sounds: novelty voices are never offered, natural ones come first.
export function voiceScore(voice) {
  const name = String((voice && voice.name) || '');
  if (NOVELTY_RE.test(name)) return -9;
  if (NATURAL_RE.test(name)) return 3;
  if (voice.localService === false && /google|microsoft/i.test(name)) return 2;
  if (/espeak/i.test(name)) return -1;
  return 1;
}

// The voices to offer for a book in `lang`, best first; the system's order
// stays among voices of one score.
export function speakVoices(voices, lang) {
  const want = String(lang || 'en').toLowerCase();
  const usable = (voices || []).map((v, i) => ({ v, i, s: voiceScore(v) })).filter((x) => x.s > -9);
  const mine = usable.filter((x) => String(x.v.lang || '').toLowerCase().startsWith(want));
  return (mine.length ? mine : usable).sort((a, b) => b.s - a.s || a.i - b.i).map((x) => x.v);
}

export function voiceLabel(voice) {
  let name = String(voice.name || '').replace(/^(?:Microsoft|Google|Apple) /, '');
  name = name.replace(/ Online \(Natural\)/, ' (Natural)').replace(/ - .*$/, '');
  return name + ' · ' + (voice.lang || '');
}

// The voice list's groups: "Most natural" and "Standard" when a natural
// voice exists, else one plain list; none without voices.
export function voiceGroups(voices) {
  if (!voices.length) return [];
  const natural = voices.filter((v) => voiceScore(v) >= 2);
  if (!natural.length) return [{ label: null, voices }];
  return [
    { label: 'Most natural', voices: natural },
    { label: 'Standard', voices: voices.filter((v) => voiceScore(v) < 2) },
  ];
}

export function readSpeechPrefs(storage) {
  let rec = {};
  try {
    rec = JSON.parse((storage && storage.getItem(SPEECH_KEY)) || '{}') || {};
  } catch {}
  if (typeof rec !== 'object' || Array.isArray(rec)) rec = {};
  const rate = SPEEDS.includes(rec.rate) ? rec.rate : 1;
  return { voice: typeof rec.voice === 'string' ? rec.voice : '', rate };
}

export function writeSpeechPrefs(storage, prefs) {
  try {
    storage.setItem(SPEECH_KEY, JSON.stringify({ voice: prefs.voice || '', rate: prefs.rate }));
  } catch {}
}

export const speedLabel = (rate) => String(rate) + '×';

const collapse = (s) => s.replace(/\s+/g, ' ').trim();

// A block's (or a piece of one's) spoken text.
export function speakText(node) {
  const copy = node.cloneNode(true);
  for (const n of copy.querySelectorAll ? [...copy.querySelectorAll(NOT_SPOKEN)] : []) n.remove();
  return collapse(copy.textContent || '');
}

// The innermost readable blocks under `root` that have text, in order.
export function readableBlocks(root) {
  return [...root.querySelectorAll(SPEAK_SEL)].filter((b) => !b.querySelector(SPEAK_SEL) && speakText(b));
}

// With a selection (a DOM range), the blocks it touches, each with only its
// selected text; blocks whose selected part has no text are left out.
export function selectedParts(doc, blocks, range) {
  const out = [];
  for (const block of blocks) {
    if (!range.intersectsNode(block)) continue;
    const part = doc.createRange();
    part.selectNodeContents(block);
    if (range.compareBoundaryPoints(range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
    if (range.compareBoundaryPoints(range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
    const holder = doc.createElement('div');
    holder.append(part.cloneContents());
    const text = speakText(holder);
    if (text) out.push({ block, text });
  }
  return out;
}

// --- The reader: which block is read, what follows it, pause and stop. It
// knows the voice only through `engine` and the editor only through `view`,
// so the stepping can be driven by a stand-in voice.
//
// engine: { speak(text, { voice, lang, rate }, { end(), error(kind) }),
//   cancel(), pause(), resume() → true when paused speech went on }
// view: { has(block), mark(block | null), follow(block) }
// ui: { changed(), say(text) }
export function createReader({ engine, view, ui }) {
  const s = { on: false, paused: false, blocks: [], texts: null, index: 0, token: 0, voice: null, lang: 'en', rate: 1 };

  function stop(message = '') {
    const was = s.on;
    s.on = false;
    s.paused = false;
    s.token++;
    engine.cancel();
    view.mark(null);
    if (was) ui.changed();
    if (message) ui.say(message);
  }

  function speakFrom(index) {
    s.token++;
    engine.cancel();
    view.mark(null);
    if (index >= s.blocks.length) return stop(MSG.finished);
    const block = s.blocks[Math.max(0, index)];
    if (!view.has(block)) return stop();
    s.index = Math.max(0, index);
    s.paused = false;
    view.mark(block);
    view.follow(block);
    const token = s.token;
    const text = s.texts ? s.texts[s.index] : speakText(block);
    engine.speak(text, { voice: s.voice, lang: s.lang, rate: s.rate }, {
      end: () => {
        if (s.on && !s.paused && token === s.token) speakFrom(s.index + 1);
      },
      error: (kind) => {
        if (kind === 'interrupted' || kind === 'canceled' || token !== s.token) return;
        stop(MSG.voiceLost);
      },
    });
    ui.changed();
  }

  return {
    get state() {
      return { on: s.on, paused: s.paused, index: s.index, count: s.blocks.length };
    },
    // parts: [{ block, text? }]; texts only when reading a selection.
    start(parts, { at = 0, voice = null, lang = 'en', rate = 1 } = {}) {
      s.on = true;
      s.blocks = parts.map((p) => p.block);
      s.texts = parts.some((p) => typeof p.text === 'string') ? parts.map((p) => p.text) : null;
      Object.assign(s, { voice, lang, rate });
      speakFrom(at);
    },
    setVoice(voice, rate) {
      s.voice = voice;
      s.rate = rate;
      if (s.on && !s.paused) speakFrom(s.index);
    },
    pause() {
      if (!s.on || s.paused) return;
      s.paused = true;
      engine.pause();
      ui.changed();
    },
    resume() {
      if (!s.on || !s.paused) return;
      s.paused = false;
      if (engine.resume()) ui.changed();
      else speakFrom(s.index);
    },
    previous: () => s.on && speakFrom(Math.max(0, s.index - 1)),
    next: () => s.on && speakFrom(s.index + 1),
    stop: () => stop(),
  };
}

// --- Voices

// The web view's own speech; answers null when it has none.
export function webSpeech(win) {
  const synth = win && win.speechSynthesis;
  const Utterance = win && win.SpeechSynthesisUtterance;
  if (!synth || !Utterance) return null;
  return {
    kind: 'web',
    // Voices arrive a moment after the page loads, or never.
    voices(timers, wait = VOICE_WAIT) {
      const now = () => (synth.getVoices ? synth.getVoices() || [] : []);
      if (now().length) return Promise.resolve(now().map(webVoice));
      return new Promise((resolve) => {
        let done = false;
        const finish = () => {
          if (done) return;
          done = true;
          if (synth.removeEventListener) synth.removeEventListener('voiceschanged', check);
          resolve(now().map(webVoice));
        };
        const check = () => now().length && finish();
        if (synth.addEventListener) synth.addEventListener('voiceschanged', check);
        timers.set(finish, wait);
      });
    },
    speak(text, opts, on) {
      const u = new Utterance(text);
      if (opts.voice && opts.voice.raw) u.voice = opts.voice.raw;
      u.lang = (opts.voice && opts.voice.lang) || opts.lang;
      u.rate = opts.rate;
      u.onend = () => on.end();
      u.onerror = (e) => on.error((e && e.error) || 'failed');
      synth.speak(u);
    },
    cancel: () => synth.cancel(),
    pause: () => synth.pause(),
    resume() {
      if (!synth.paused) return false;
      synth.resume();
      return true;
    },
  };
}

const webVoice = (v) => ({ id: v.voiceURI || v.name, name: v.name, lang: v.lang, localService: v.localService !== false, raw: v });

// The system's speech service through the host. A cancel is waited for
// before the next paragraph starts, so it never cancels that one.
export function hostSpeech(call) {
  let speaking = 0;
  let stopping = Promise.resolve();
  return {
    kind: 'host',
    async voices() {
      const list = await call('ov_speak_voices', {});
      return (Array.isArray(list) ? list : []).map((v) => ({
        id: 'system:' + v.name + (v.variant ? ' ' + v.variant : ''),
        name: String(v.name || ''),
        lang: String(v.lang || ''),
        localService: true,
        system: v.name,
      }));
    },
    speak(text, opts, on) {
      speaking++;
      const args = { text, rate: opts.rate, lang: (opts.voice && opts.voice.lang) || opts.lang };
      if (opts.voice && opts.voice.system) args.voice = opts.voice.system;
      stopping
        .then(() => call('ov_speak', args))
        .then(
          () => (speaking--, on.end()),
          () => (speaking--, on.error('failed')),
        );
    },
    cancel() {
      if (speaking) stopping = call('ov_speak_stop', {}).catch(() => {});
    },
    // The service can't hold a paragraph half-read for us: pausing stops
    // it, and resuming reads the paragraph again.
    pause() {
      if (speaking) stopping = call('ov_speak_stop', {}).catch(() => {});
    },
    resume: () => false,
  };
}

// The voice help box, or the box saying there is no voice at all.
export function voiceHelp(doc, { noVoice = false } = {}) {
  addStylesheet(doc, 'read_aloud.css');
  const body = makeEl(doc, 'div', 'voice-help');
  const para = (text) => body.append(makeEl(doc, 'p', '', text));
  const head = (text) => body.append(makeEl(doc, 'h3', 'voice-help-head', text));
  if (noVoice) {
    para('Orvelle can’t read aloud yet: no voice is installed ' + 'on this computer' + '.');
    para('Add one as shown below, then try again.');
  }
  para('Reading aloud uses your computer’s own voices. Nothing you write leaves the computer.');
  head('On a Mac');
  para('Open System Settings › Accessibility › Spoken Content, choose System Voice › Manage Voices…, and download a voice marked Premium or Enhanced.');
  head('On Windows');
  para('Open Settings › Time & language › Speech, and under Manage voices choose Add voices. Natural voices sound best.');
  head('On Linux');
  para('The voices come from the system’s web engine, WebKitGTK, or from its speech service (speech-dispatcher with espeak-ng or another voice). If none are listed, update the system, install speech-dispatcher, then quit Orvelle and open it again.');
  para('The best voices are listed under “Most natural” in the reading bar.');
  return openDialog({
    doc,
    title: noVoice ? 'No Reading Voice Found' : 'Better Reading Voices',
    body,
    className: 'voice-help-dialog',
    buttons: [{ label: 'OK', value: undefined, default: true, cancel: true }],
  }).answer;
}

// --- The window's reading aloud

export function installReadAloudActions(ctx) {
  const { doc, call, say, actions, editor } = ctx;
  const win = ctx.win || doc.defaultView || globalThis;
  const timers = ctx.timers || { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) };
  let prefs = readSpeechPrefs(ctx.storage);
  let speech = null; // { engine, voices } once found
  let barEl = null;
  let bits = null;

  // The reading mark: a node decoration on the block being read.
  let markKey = null;
  let marked = null;
  addEditorPlugin((kit) => {
    const { Plugin, PluginKey } = kit.state;
    const { Decoration, DecorationSet } = kit.view;
    markKey = markKey || new PluginKey('readAloud');
    const key = markKey;
    const draw = (state) => {
      if (marked === null) return DecorationSet.empty;
      try {
        const node = state.doc.nodeAt(marked);
        if (!node) return DecorationSet.empty;
        return DecorationSet.create(state.doc, [Decoration.node(marked, marked + node.nodeSize, { class: 'reading-now' })]);
      } catch {
        return DecorationSet.empty;
      }
    };
    return new Plugin({
      key,
      state: {
        init: (config, state) => draw(state),
        apply: (tr, old, oldState, state) => (tr.getMeta(key) ? draw(state) : old.map(tr.mapping, tr.doc)),
      },
      props: { decorations: (state) => key.getState(state) },
    });
  });

  // The editor position just before a block's own node.
  function positionOf(block) {
    const view = editor.view;
    if (!view) return null;
    try {
      const inside = view.posAtDOM(block, 0);
      const $pos = view.state.doc.resolve(inside);
      for (let d = $pos.depth; d > 0; d--) if (view.nodeDOM($pos.before(d)) === block) return $pos.before(d);
    } catch {}
    return null;
  }

  function scroller() {
    let n = editor.view && editor.view.dom.parentElement;
    while (n && n !== doc.body) {
      const oy = win.getComputedStyle ? win.getComputedStyle(n).overflowY : '';
      if (oy === 'auto' || oy === 'scroll') return n;
      n = n.parentElement;
    }
    return doc.scrollingElement || doc.documentElement;
  }

  const view = {
    has: (block) => !!(editor.view && block.isConnected && editor.view.dom.contains(block)),
    mark(block) {
      const v = editor.view;
      marked = block ? positionOf(block) : null;
      if (v && markKey) v.dispatch(v.state.tr.setMeta(markKey, true).setMeta('addToHistory', false));
    },
    follow(block) {
      const box = scroller();
      const b = block.getBoundingClientRect();
      const s = box.getBoundingClientRect();
      if (b.top - s.top < 40 || s.bottom - b.bottom < 80) box.scrollTop += b.top - s.top - box.clientHeight / 3;
    },
  };

  const reader = createReader({
    engine: {
      speak: (...a) => speech.engine.speak(...a),
      cancel: () => speech && speech.engine.cancel(),
      pause: () => speech && speech.engine.pause(),
      resume: () => !!speech && speech.engine.resume(),
    },
    view,
    ui: { changed: drawBar, say },
  });

  const bookLang = () => String((ctx.book() && ctx.book().language) || 'en').toLowerCase();

  // The best speech there is: the web view's voices, else the system's.
  async function findSpeech() {
    if (speech && speech.voices.length) return speech;
    const web = webSpeech(win);
    if (web) {
      const voices = await web.voices(timers);
      if (voices.length) return (speech = { engine: web, all: voices, voices: speakVoices(voices, bookLang()) });
    }
    let hostThere = false;
    try {
      const host = hostSpeech(call);
      const voices = await host.voices();
      hostThere = true;
      if (voices.length) return (speech = { engine: host, all: voices, voices: speakVoices(voices, bookLang()) });
    } catch {}
    if (!web && !hostThere) say(MSG.noSpeech);
    else voiceHelp(doc, { noVoice: true });
    return null;
  }

  function chosenVoice() {
    const list = speech ? speech.voices : [];
    return list.find((v) => v.id === prefs.voice) || list[0] || null;
  }

  async function startReading() {
    if (reader.state.on) return;
    if (!(await findSpeech())) return;
    speech.voices = speakVoices(speech.all, bookLang());
    const v = editor.view;
    if (!v || !editor.element || !ctx.inTextView()) return say(MSG.openChapter);
    const blocks = readableBlocks(v.dom);
    let parts = blocks.map((block) => ({ block }));
    let at = 0;
    // The editor's own selection: it stays when a menu or button takes the focus.
    const { from, to, head, empty } = v.state.selection;
    let chosen = [];
    if (!empty) {
      try {
        const a = v.domAtPos(from);
        const b = v.domAtPos(to);
        const range = doc.createRange();
        range.setStart(a.node, a.offset);
        range.setEnd(b.node, b.offset);
        chosen = selectedParts(doc, blocks, range);
      } catch {}
    }
    if (chosen.length) parts = chosen;
    else {
      try {
        const caret = v.domAtPos(head).node;
        const i = blocks.findIndex((b) => b === caret || b.contains(caret));
        if (i >= 0) at = i;
      } catch {}
    }
    if (!parts.length) return say(MSG.nothing);
    showBar();
    reader.start(parts, { at, voice: chosenVoice(), lang: bookLang(), rate: prefs.rate });
    drawBar();
  }

  // --- the reading bar
  function showBar() {
    addStylesheet(doc, 'read_aloud.css');
    if (!barEl) makeBar();
    fillVoices();
    barEl.hidden = false;
  }

  function makeBar() {
    barEl = makeEl(doc, 'div', 'reading-bar');
    barEl.setAttribute('role', 'toolbar');
    barEl.setAttribute('aria-label', 'Reading aloud');
    const play = makeButton(doc, '❚❚', 'reading-play', () => (reader.state.paused ? reader.resume() : reader.pause()));
    const stop = makeButton(doc, '■', 'reading-stop', () => reader.stop());
    stop.title = 'Stop reading (Esc)';
    stop.setAttribute('aria-label', 'Stop reading (Esc)');
    const prev = makeButton(doc, '⏮\uFE0E', 'reading-prev', () => reader.previous());
    prev.title = 'Previous paragraph';
    prev.setAttribute('aria-label', 'Previous paragraph');
    const next = makeButton(doc, '⏭\uFE0E', 'reading-next', () => reader.next());
    next.title = 'Next paragraph';
    next.setAttribute('aria-label', 'Next paragraph');
    const voice = doc.createElement('select');
    voice.className = 'reading-voice';
    voice.setAttribute('aria-label', 'Voice');
    voice.addEventListener('change', () => choose({ voice: voice.value }));
    const speed = doc.createElement('select');
    speed.className = 'reading-speed';
    speed.setAttribute('aria-label', 'Speed');
    for (const r of SPEEDS) {
      const o = makeEl(doc, 'option', '', speedLabel(r));
      o.value = String(r);
      speed.append(o);
    }
    speed.addEventListener('change', () => choose({ rate: Number(speed.value) }));
    const position = makeEl(doc, 'span', 'reading-position');
    position.setAttribute('aria-live', 'polite');
    const better = makeButton(doc, 'Better voices…', 'reading-better', () => voiceHelp(doc));
    barEl.append(play, stop, prev, next, voice, speed, position, better);
    bits = { play, voice, speed, position };
    ctx.bar.append(barEl);
  }

  function fillVoices() {
    const { voice, speed } = bits;
    voice.replaceChildren();
    const groups = voiceGroups(speech ? speech.voices : []);
    if (!groups.length) voice.append(makeEl(doc, 'option', '', 'Default voice'));
    for (const g of groups) {
      const holder = g.label ? makeEl(doc, 'optgroup') : voice;
      if (g.label) holder.label = g.label;
      for (const v of g.voices) {
        const o = makeEl(doc, 'option', '', voiceLabel(v));
        o.value = v.id;
        holder.append(o);
      }
      if (g.label) voice.append(holder);
    }
    const current = chosenVoice();
    if (current) voice.value = current.id;
    speed.value = String(prefs.rate);
  }

  function choose(change) {
    prefs = { ...prefs, ...change };
    writeSpeechPrefs(ctx.storage, prefs);
    reader.setVoice(chosenVoice(), prefs.rate);
  }

  function drawBar() {
    if (ctx.redrawMenus) ctx.redrawMenus();
    if (!barEl) return;
    const st = reader.state;
    barEl.hidden = !st.on;
    bits.play.textContent = st.paused ? '▶\uFE0E' : '❚❚';
    bits.play.title = st.paused ? 'Resume' : 'Pause';
    bits.play.setAttribute('aria-label', bits.play.title);
    bits.position.textContent = st.on ? st.index + 1 + ' / ' + st.count : '';
  }

  // Escape and typing in the text stop reading.
  doc.addEventListener(
    'keydown',
    (e) => {
      if (e.key !== 'Escape' || !reader.state.on || dialogOpen(doc) || doc.querySelector('.menu-list')) return;
      // Escape stops the reading and nothing else (focus mode stays).
      reader.stop();
      e.preventDefault();
      e.stopPropagation();
    },
    true,
  );
  doc.addEventListener(
    'beforeinput',
    (e) => {
      // After the typed text is in, so the mark's redraw never meets the input.
      if (reader.state.on && editor.view && editor.view.dom.contains(e.target)) Promise.resolve().then(() => reader.stop());
    },
    true,
  );

  actions.readAloud = () => startReading();
  actions.pauseReading = () => (reader.state.paused ? reader.resume() : reader.pause());
  actions.stopReading = () => reader.stop();
  actions.betterVoices = () => voiceHelp(doc);

  return {
    reader,
    menuFields: () => ({
      reading: reader.state.on,
      readingPaused: reader.state.paused,
      canRead: !!(editor.element && ctx.inTextView()),
    }),
  };
}
