// A paste that is one web address becomes a link, or a store link when it is
// a store's address; anything else goes through the content contract.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePaste } from '../../../page/book/paste.js';

function env(selected = '') {
  const said = [];
  const calls = [];
  const call = async (name, args) => {
    calls.push(name);
    if (name === 'ov_detect_store_url') return /amazon\./.test(args.text) ? { platform: 'kindle', entry: { id: 'B0ABCDEFGH' } } : null;
    if (name === 'ov_plain_text_blocks') return [{ type: 'p', html: args.text }];
    if (name === 'ov_blocks_to_editor_html') return args.blocks.map((b) => `<p>${b.html}</p>`).join('');
    throw new Error('unexpected ' + name);
  };
  return { said, calls, paste: makePaste({ call, say: (t) => said.push(t), selectedText: () => selected, platformLabel: (k) => (k === 'kindle' ? 'Kindle' : k) }) };
}

test('a lone address links the chosen words, or itself', async () => {
  const cases = [
    ['https://example.org/a?b=1&c="2"', '', '<p><a href="https://example.org/a?b=1&amp;c=&quot;2&quot;">https://example.org/a?b=1&amp;c="2"</a></p>'],
    ['  https://example.org/  ', 'the <site>', '<p><a href="https://example.org/">the &lt;site&gt;</a></p>'],
  ];
  for (const [text, selected, want] of cases) assert.equal(await env(selected).paste({ text }), want, text);
});

test('a store’s address becomes a store link and says so', async () => {
  const e = env('the book');
  const out = await e.paste({ text: 'https://www.amazon.com/dp/B0ABCDEFGH' });
  assert.equal(out, '<p><a class="store-link" data-ids="{&quot;kindle&quot;:{&quot;id&quot;:&quot;B0ABCDEFGH&quot;}}">the book</a></p>');
  assert.deepEqual(e.said, ['Made a store link for Kindle. Click it to add the other stores.']);
});

test('text that is not one address goes through the contract', async () => {
  for (const text of ['see https://example.org/', 'javascript:alert(1)', 'ftp://example.org/']) {
    const e = env();
    assert.equal(await e.paste({ text }), `<p>${text}</p>`, text);
    assert.ok(!e.calls.includes('ov_detect_store_url'), text);
  }
});
