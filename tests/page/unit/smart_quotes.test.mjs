// The typing rules of page/book/smart_quotes.js against the cases the
// engine's tests run too (tests/aids/quote_cases.json), so quotes typed and
// quotes fixed in the whole book follow one set of rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { autoCapFor, changeQuestion, curlQuote, quoteMarksFor, quoteStyleChoices } from '../../../page/book/smart_quotes.js';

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
