import { test } from 'node:test';
import assert from 'node:assert/strict';
import { languageTag } from '../../../page/workspace/locale.js';

test('process locales become language tags Intl accepts', () => {
  const cases = [
    ['C', 'en'],
    ['c', 'en'],
    ['C.UTF-8', 'en'],
    ['POSIX', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    ['en_US.UTF-8', 'en-US'],
    ['de_DE.UTF-8@euro', 'de-DE'],
    ['sv-SE', 'sv-SE'],
    ['pt_BR', 'pt-BR'],
    ['!!', 'en'],
  ];
  for (const [raw, want] of cases) {
    const tag = languageTag(raw);
    assert.equal(tag, want, String(raw));
    assert.doesNotThrow(() => new Intl.NumberFormat(tag).format(1234), String(raw));
  }
});
