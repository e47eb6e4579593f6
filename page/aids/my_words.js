// My Words in Orvelle Settings: the words right in every book and each
// series' words, with remove buttons, and a field that adds to My Words.
// The lists live in the library store (ov_spell_words and friends).
//
//   mountMyWords(section, { doc, call })

import { makeEl, makeButton } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';

// The series part of a series key ("profile|the quiet sea"), each word capitalised.
export function seriesTitle(key) {
  const name = String(key).slice(String(key).indexOf('|') + 1);
  return name.replace(/(^|\s)(\p{L})/gu, (m, space, letter) => space + letter.toUpperCase());
}

export function mountMyWords(section, env) {
  const { doc, call } = env;
  addStylesheet(doc, 'aids.css');
  const NO_BOOK = { elements: [] };
  const box = makeEl(doc, 'div', 'my-words');
  const lists = makeEl(doc, 'div', 'my-words-lists');
  const row = makeEl(doc, 'div', 'my-words-add');
  const input = makeEl(doc, 'input');
  input.type = 'text';
  input.maxLength = 60;
  input.setAttribute('aria-label', 'A word to add to My Words');
  const message = makeEl(doc, 'p', 'goal-message');
  message.setAttribute('role', 'status');
  const add = makeButton(doc, 'Add', 'ov-button', async () => {
    try {
      draw(await call('ov_spell_add_word', { book: NO_BOOK, level: 'my', word: input.value }));
      input.value = '';
      message.textContent = '';
    } catch (error) {
      message.textContent = error.message;
    }
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      add.click();
    }
  });
  row.append(input, add);
  box.append(makeEl(doc, 'h4', '', 'My Words'), lists, row, message);
  section.append(box);

  function chips(words, remove) {
    const list = makeEl(doc, 'div', 'spell-chips');
    if (!words.length) list.append(makeEl(doc, 'span', 'spell-empty', 'None yet'));
    for (const w of words) {
      const c = makeEl(doc, 'span', 'spell-chip', w);
      const x = makeButton(doc, '×', 'spell-chip-remove', async () => {
        try {
          draw(await remove(w));
        } catch (error) {
          message.textContent = error.message;
        }
      });
      x.setAttribute('aria-label', 'Take out ' + w);
      c.append(x);
      list.append(c);
    }
    return list;
  }
  function draw(reply) {
    lists.replaceChildren(chips(reply.myWords || [], (w) => call('ov_spell_remove_word', { book: NO_BOOK, level: 'my', word: w })));
    for (const [key, words] of Object.entries(reply.allSeries || {})) {
      lists.append(
        makeEl(doc, 'h4', '', seriesTitle(key)),
        chips(words, (w) => call('ov_spell_remove_word', { book: NO_BOOK, level: 'series', seriesKey: key, word: w })),
      );
    }
  }
  call('ov_spell_words', { book: NO_BOOK })
    .then(draw)
    .catch((error) => (message.textContent = error.message));
  return box;
}
