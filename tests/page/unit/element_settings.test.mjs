// An element's own settings: a value equal to its type's default is stored as
// no value, so the element follows its type again; the Chapter menu's ticks
// read the same rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applySetting, elementMenuContext } from '../../../page/book/element_settings.js';

const TYPES = {
  chapter: { label: 'Chapter', kind: 'text', heading: true },
  halftitle: { label: 'Half Title', kind: 'auto', heading: false, include: 'print' },
  epigraph: { label: 'Epigraph', kind: 'text', heading: false },
  copyright: { label: 'Copyright', kind: 'text', heading: false },
};

test('settings equal to the type’s default leave no field behind', () => {
  const cases = [
    // [type, key, value, the fields afterwards]
    ['chapter', 'numbered', false, { numbered: false }],
    ['chapter', 'numbered', true, {}],
    ['chapter', 'showHeading', false, { showHeading: false }],
    ['chapter', 'showHeading', true, {}],
    ['epigraph', 'showHeading', true, { showHeading: true }],
    ['halftitle', 'includeIn', 'print', {}],
    ['halftitle', 'includeIn', 'all', { includeIn: 'all' }],
    ['chapter', 'includeIn', 'all', {}],
    ['chapter', 'includeIn', 'ebook', { includeIn: 'ebook' }],
    ['chapter', 'beginOn', '', {}],
    ['chapter', 'beginOn', 'left', { beginOn: 'left' }],
    ['chapter', 'toc', false, { toc: false }],
    ['chapter', 'subtitle', '', {}],
    ['chapter', 'subtitle', 'A Beginning', { subtitle: 'A Beginning' }],
    ['copyright', 'credit', false, { credit: false }],
    ['copyright', 'credit', true, {}],
    ['chapter', 'status', 'draft', { status: 'draft' }],
    ['chapter', 'status', '', {}],
    ['chapter', 'label', 'green', { label: 'green' }],
  ];
  for (const [type, key, value, want] of cases) {
    // Each starts from the opposite stored state, so clearing is tested too.
    const el = { id: 'e', type, numbered: false, showHeading: !value, includeIn: 'print', beginOn: 'right', toc: false, subtitle: 'Old', credit: false, status: 'final', label: 'red' };
    for (const k of Object.keys(el)) if (k !== key && k !== 'id' && k !== 'type') delete el[k];
    applySetting(el, key, value, TYPES);
    const { id, type: t, ...rest } = el;
    assert.deepEqual(rest, want, `${type} ${key}=${JSON.stringify(value)}`);
  }
});

test('the page’s own heading look keeps only the keys set, and goes when none is left', () => {
  const el = { id: 'e', type: 'dedication' };
  applySetting(el, 'headOwn.align', 'center', TYPES);
  applySetting(el, 'headOwn.tsize', 'small', TYPES);
  assert.deepEqual(el.headOwn, { align: 'center', tsize: 'small' });
  applySetting(el, 'headOwn.align', '', TYPES);
  assert.deepEqual(el.headOwn, { tsize: 'small' });
  applySetting(el, 'headOwn.tsize', '', TYPES);
  assert.equal('headOwn' in el, false);
});

test('the Chapter menu shows the element’s state and offers other text types to convert to', () => {
  const book = { elements: [{ id: 'a', type: 'chapter', numbered: false, includeIn: 'ebook' }, { id: 'b', type: 'halftitle' }] };
  const ctx = elementMenuContext(book, 0, TYPES);
  assert.equal(ctx.numbered, false);
  assert.equal(ctx.headingShown, true);
  assert.equal(ctx.includeIn.find((c) => c.current).id, 'ebook');
  assert.equal(ctx.beginOn.find((c) => c.current).id, '');
  assert.deepEqual(ctx.convertTypes.map((c) => c.id), ['copyright', 'epigraph']);
  const auto = elementMenuContext(book, 1, TYPES);
  assert.equal(auto.includeIn.find((c) => c.current).id, 'print', 'the type’s default edition');
  assert.deepEqual(auto.convertTypes, [], 'a generated page keeps its type');
  assert.deepEqual(elementMenuContext(book, 5, TYPES), {});
});
