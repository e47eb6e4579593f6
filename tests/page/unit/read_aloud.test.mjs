// Reading aloud without a voice: the reader steps through blocks with a
// stand-in voice; the voices offered, their labels and the stored choices.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MSG,
  createReader,
  readSpeechPrefs,
  speakVoices,
  voiceGroups,
  voiceLabel,
  voiceScore,
} from '../../../page/aids/read_aloud.js';
import { clampLevel, typewriterShift } from '../../../page/aids/focus.js';
import { fakeStorage } from './fake_env.mjs';

// A voice whose utterances end only when the test says so.
function fakeVoice() {
  const spoken = [];
  let current = null;
  return {
    spoken,
    cancels: 0,
    engine: {
      speak(text, opts, on) {
        current = { text, opts, on };
        spoken.push(text);
      },
      cancel() {
        this.owner.cancels++;
        // A cancelled utterance reports it, as the browsers do.
        const was = current;
        current = null;
        if (was) was.on.error('canceled');
      },
      pause() {},
      resume: () => false,
    },
    finish() {
      const was = current;
      current = null;
      was.on.end();
    },
    get current() {
      return current;
    },
  };
}

function setUp(n = 3) {
  const voice = fakeVoice();
  voice.engine.owner = voice;
  const blocks = Array.from({ length: n }, (_, i) => ({ id: i, text: 'Paragraph ' + (i + 1) }));
  const gone = new Set();
  const marks = [];
  const followed = [];
  const said = [];
  let changes = 0;
  const reader = createReader({
    engine: voice.engine,
    view: {
      has: (b) => !gone.has(b),
      mark: (b) => marks.push(b ? b.id : null),
      follow: (b) => followed.push(b.id),
    },
    ui: { changed: () => changes++, say: (t) => said.push(t) },
  });
  const parts = blocks.map((block) => ({ block, text: block.text }));
  return { voice, blocks, gone, marks, followed, said, reader, parts, changes: () => changes };
}

test('steps through the blocks in order, marking and following each, then finishes', () => {
  const t = setUp(3);
  t.reader.start(t.parts, { rate: 1.2, lang: 'en' });
  assert.deepEqual(t.reader.state, { on: true, paused: false, index: 0, count: 3 });
  assert.deepEqual(t.voice.current.opts, { voice: null, lang: 'en', rate: 1.2 });
  t.voice.finish();
  assert.equal(t.reader.state.index, 1);
  t.voice.finish();
  t.voice.finish();
  assert.deepEqual(t.voice.spoken, ['Paragraph 1', 'Paragraph 2', 'Paragraph 3']);
  assert.deepEqual(t.marks.filter((m) => m !== null), [0, 1, 2]);
  assert.deepEqual(t.followed, [0, 1, 2]);
  assert.equal(t.marks.at(-1), null);
  assert.equal(t.reader.state.on, false);
  assert.deepEqual(t.said, [MSG.finished]);
});

test('starts at a given block; previous and next read from beside the current one', () => {
  const t = setUp(4);
  t.reader.start(t.parts, { at: 2 });
  assert.deepEqual(t.voice.spoken, ['Paragraph 3']);
  t.reader.previous();
  t.reader.previous();
  t.reader.previous();
  assert.equal(t.reader.state.index, 0);
  t.reader.next();
  assert.deepEqual(t.voice.spoken, ['Paragraph 3', 'Paragraph 2', 'Paragraph 1', 'Paragraph 1', 'Paragraph 2']);
  // The interrupted utterances did not step on by themselves.
  assert.equal(t.reader.state.index, 1);
});

test('an utterance ending after it was replaced does not step', () => {
  const t = setUp(3);
  t.reader.start(t.parts);
  const first = t.voice.current.on;
  t.reader.next();
  first.end(); // a late end of the first paragraph
  assert.equal(t.reader.state.index, 1);
  assert.deepEqual(t.voice.spoken, ['Paragraph 1', 'Paragraph 2']);
});

test('pause holds the place; resume reads the block again when the voice could not pause', () => {
  const t = setUp(3);
  t.reader.start(t.parts);
  t.voice.finish();
  t.reader.pause();
  assert.equal(t.reader.state.paused, true);
  // An end heard while paused does not move on.
  t.voice.current.on.end();
  assert.equal(t.reader.state.index, 1);
  t.reader.resume();
  assert.equal(t.reader.state.paused, false);
  assert.deepEqual(t.voice.spoken, ['Paragraph 1', 'Paragraph 2', 'Paragraph 2']);
});

test('stop, a vanished block and a failing voice end the reading', () => {
  const t = setUp(3);
  t.reader.start(t.parts);
  t.reader.stop();
  assert.equal(t.reader.state.on, false);
  assert.equal(t.marks.at(-1), null);
  assert.deepEqual(t.said, []);

  const v = setUp(3);
  v.reader.start(v.parts);
  v.gone.add(v.blocks[1]);
  v.voice.finish();
  assert.equal(v.reader.state.on, false);
  assert.deepEqual(v.voice.spoken, ['Paragraph 1']);

  const f = setUp(3);
  f.reader.start(f.parts);
  const on = f.voice.current.on;
  on.error('interrupted');
  assert.equal(f.reader.state.on, true);
  on.error('synthesis-failed');
  assert.equal(f.reader.state.on, false);
  assert.deepEqual(f.said, [MSG.voiceLost]);
});

test('a new voice or speed restarts the current block', () => {
  const t = setUp(2);
  t.reader.start(t.parts);
  t.reader.setVoice({ id: 'x', lang: 'de' }, 1.5);
  assert.deepEqual(t.voice.spoken, ['Paragraph 1', 'Paragraph 1']);
  assert.equal(t.voice.current.opts.rate, 1.5);
});

test('voice scores', () => {
  const cases = [
    [{ name: 'Zarvox' }, -9],
    [{ name: 'Bad News' }, -9],
    [{ name: 'fred' }, -9],
    [{ name: 'Frederick' }, 1],
    [{ name: 'Samantha (Enhanced)' }, 3],
    [{ name: 'Microsoft Aria Online (Natural) - English (United States)', localService: false }, 3],
    [{ name: 'Google UK English Female', localService: false }, 2],
    [{ name: 'Google UK English Female', localService: true }, 1],
    [{ name: 'eSpeak English' }, -1],
    [{ name: 'Daniel' }, 1],
  ];
  for (const [voice, score] of cases) assert.equal(voiceScore(voice), score, voice.name);
});

test('voices for a language, best first, novelty never', () => {
  const voices = [
    { name: 'Anna', lang: 'de-DE' },
    { name: 'Zarvox', lang: 'en-US' },
    { name: 'Alex', lang: 'en-US' },
    { name: 'Ava (Premium)', lang: 'en-US' },
    { name: 'eSpeak', lang: 'en' },
    { name: 'Tom', lang: 'en-GB' },
  ];
  assert.deepEqual(speakVoices(voices, 'en').map((v) => v.name), ['Ava (Premium)', 'Alex', 'Tom', 'eSpeak']);
  assert.deepEqual(speakVoices(voices, 'DE').map((v) => v.name), ['Anna']);
  // No French voice: every usable voice is offered.
  assert.equal(speakVoices(voices, 'fr').length, 5);
  assert.deepEqual(speakVoices([], 'en'), []);
});

test('voice labels and groups', () => {
  assert.equal(voiceLabel({ name: 'Microsoft Aria Online (Natural) - English (United States)', lang: 'en-US' }), 'Aria (Natural) · en-US');
  assert.equal(voiceLabel({ name: 'Google Deutsch', lang: 'de-DE' }), 'Deutsch · de-DE');
  assert.equal(voiceLabel({ name: 'Daniel', lang: 'en-GB' }), 'Daniel · en-GB');
  const natural = { name: 'Ava (Premium)' };
  const plain = { name: 'Alex' };
  assert.deepEqual(voiceGroups([natural, plain]), [
    { label: 'Most natural', voices: [natural] },
    { label: 'Standard', voices: [plain] },
  ]);
  assert.deepEqual(voiceGroups([plain]), [{ label: null, voices: [plain] }]);
  assert.deepEqual(voiceGroups([]), []);
});

test('reading preferences read safely', () => {
  const storage = fakeStorage();
  assert.deepEqual(readSpeechPrefs(storage), { voice: '', rate: 1 });
  storage.setItem('vamel-speech', '{not json');
  assert.deepEqual(readSpeechPrefs(storage), { voice: '', rate: 1 });
  storage.setItem('vamel-speech', JSON.stringify({ voice: 'v1', rate: 1.5 }));
  assert.deepEqual(readSpeechPrefs(storage), { voice: 'v1', rate: 1.5 });
  storage.setItem('vamel-speech', JSON.stringify({ voice: 3, rate: 7 }));
  assert.deepEqual(readSpeechPrefs(storage), { voice: '', rate: 1 });
  storage.setItem('vamel-speech', '[1]');
  assert.deepEqual(readSpeechPrefs(storage), { voice: '', rate: 1 });
});

test('typewriter shift and focus levels', () => {
  assert.equal(typewriterShift(450, 1000), 0);
  assert.equal(typewriterShift(454, 1000), 0);
  assert.equal(typewriterShift(455, 1000), 5);
  assert.equal(typewriterShift(100, 1000), -350);
  assert.deepEqual([-1, 0, 2, 3, 9, 'x'].map(clampLevel), [0, 0, 2, 3, 3, 0]);
});
