// The typing rules of page/book/smart_quotes.js against the cases the
// engine's tests run too (tests/aids/quote_cases.json), so quotes typed and
// quotes fixed in the whole book follow one set of rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { autoCapFor, changeQuestion, curlQuote, elidedMarkAt, quoteMarksFor, quoteStyleChoices } from '../../../page/book/smart_quotes.js';

const root = new URL('../../../', import.meta.url);
const cases = JSON.parse(readFileSync(new URL('tests/aids/quote_cases.json', root), 'utf8'));
const table = JSON.parse(readFileSync(new URL('data/quotes.json', root), 'utf8'));

function typed(keys, marks) {
  let out = '';
  for (const c of keys) out += c === '"' || c === "'" ? curlQuote(c, Array.from(out).pop() || '', out, marks) : c;
  return out;
}

test('straight quotes curl by language and style as they are typed', () => {
  for (const c of cases.typing) {
    const marks = quoteMarksFor(table, c.language, c.quoteStyle || '');
    assert.equal(typed(c.typed, marks), c.expect, `${c.language} ${c.quoteStyle || ''}: ${c.typed}`);
  }
});

// Typing as the editor does: a quote curls as it is typed, and a character
// that ends a word after an opening single mark turns the mark into an
// apostrophe when the word is an elision or a decade.
function typedWithElisions(keys, marks) {
  let out = '';
  for (const c of keys) {
    if (c === '"' || c === "'") {
      out += curlQuote(c, Array.from(out).pop() || '', out, marks);
      continue;
    }
    if (!/[\p{L}\p{Nd}]/u.test(c)) {
      const at = elidedMarkAt(out, marks, table.elisions);
      if (at >= 0) out = out.slice(0, at) + '\u2019' + out.slice(at + marks[2].length);
    }
    out += c;
  }
  return out;
}

test('an opening mark before an elision or a decade becomes an apostrophe once the word is typed', () => {
  const en = quoteMarksFor(table, 'en', '');
  const cases = [
    ["'Tis the season.", '\u2019Tis the season.'],
    ["we saw 'em go", 'we saw \u2019em go'],
    ["back in the '90s, then", 'back in the \u201990s, then'],
    ["('twas so)", '(\u2019twas so)'],
    // Not elisions: the quotation stays open, and closes.
    ["she said 'hello' twice", 'she said \u2018hello\u2019 twice'],
    ["the '95 vintage", 'the \u201895 vintage'],
    // A word not yet ended is not judged.
    ["'tis", '\u2018tis'],
    // Inside a word the mark was an apostrophe already.
    ["rock'n'roll ", 'rock\u2019n\u2019roll '],
  ];
  for (const [keys, expect] of cases) assert.equal(typedWithElisions(keys, en), expect, keys);
  // Where the single quotes are themselves apostrophes there is nothing to
  // turn.
  assert.equal(elidedMarkAt('\u2019tis', ['\u201C', '\u201D', '\u2019', '\u2019'], table.elisions), -1);
});

test('a letter typed at a sentence start becomes a capital', () => {
  for (const c of cases.autoCap) assert.equal(autoCapFor(c.before), c.cap, `before: [${c.before}]`);
});

test('the quotation-mark menu and the question before changing the marks', () => {
  const choices = quoteStyleChoices(table, { language: 'de', quoteStyle: 'guillemets' }, 'German');
  assert.deepEqual(choices[0], { id: '', label: 'As in German', current: false });
  assert.deepEqual(
    choices.filter((c) => c.current).map((c) => c.id),
    ['angle-in'],
  );
  assert.equal(choices.length, 1 + table.styles.length);
  assert.equal(
    changeQuestion(quoteMarksFor(table, 'fr', '')),
    'Quotes you type from now on are « … ». Change the quotation marks already in the book to « … » too?',
  );
});
