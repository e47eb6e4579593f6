import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { askDialog, promptDialog, noticeDialog, questionParts, dialogOpen } from '../../../page/workspace/dialog.js';

function page() {
  const dom = new JSDOM('<!DOCTYPE html><html><body><button id="before">Before</button></body></html>');
  const doc = dom.window.document;
  doc.getElementById('before').focus();
  const key = (key, opts = {}) =>
    doc.activeElement.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...opts }));
  return { doc, key };
}

const REMOVE = [
  { label: 'Cancel', value: 'no', cancel: true },
  { label: 'Keep Both', value: 'both' },
  { label: 'Remove', value: 'yes', default: true, danger: true },
];

describe('askDialog', () => {
  test('the default button has the focus; once answered the box goes and focus comes back', async () => {
    const { doc } = page();
    const answer = askDialog({ doc, title: 'Remove “Dawn”?', text: 'Its text will be deleted.', buttons: REMOVE });
    const box = doc.querySelector('dialog.ov-dialog');
    assert.ok(box.hasAttribute('open'));
    assert.equal(doc.activeElement.textContent, 'Remove');
    assert.equal(box.getAttribute('aria-labelledby'), box.querySelector('h2').id);
    assert.ok(dialogOpen(doc));
    // Enter on a focused button is the browser's click.
    doc.activeElement.click();
    assert.equal(await answer, 'yes');
    assert.equal(doc.querySelector('dialog'), null);
    assert.equal(doc.activeElement.id, 'before');
    assert.ok(!dialogOpen(doc));
  });

  test('each way out answers its value', async () => {
    const cases = [
      ['Escape answers the cancel button', REMOVE, (doc, key) => key('Escape'), 'no'],
      ['Escape without a cancel button answers null', REMOVE.slice(1), (doc, key) => key('Escape'), null],
      ['a named button answers its own value', REMOVE, (doc) => doc.querySelector('button:nth-child(2)').click(), 'both'],
      [
        'Enter on a focused other button answers that button, not the default',
        REMOVE,
        (doc) => {
          const other = [...doc.querySelectorAll('dialog button')].find((b) => b.textContent === 'Keep Both');
          other.focus();
          // A browser turns Enter on a button into its click; the dialog must not answer first.
          const e = new doc.defaultView.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
          other.dispatchEvent(e);
          assert.equal(e.defaultPrevented, false);
          other.click();
        },
        'both',
      ],
    ];
    for (const [name, buttons, act, expected] of cases) {
      const { doc, key } = page();
      const answer = askDialog({ doc, title: 'Question', buttons });
      act(doc, key);
      assert.equal(await answer, expected, name);
      assert.equal(doc.querySelector('dialog'), null, name);
    }
  });

  test('Tab and Shift+Tab stay inside the box', async () => {
    const { doc, key } = page();
    const answer = askDialog({ doc, title: 'Question', buttons: REMOVE });
    const buttons = [...doc.querySelectorAll('dialog button')];
    key('Tab');
    assert.equal(doc.activeElement, buttons[0], 'Tab on the last button wraps to the first');
    key('Tab', { shiftKey: true });
    assert.equal(doc.activeElement, buttons[2], 'Shift+Tab on the first wraps to the last');
    doc.getElementById('before').focus();
    key('Tab');
    assert.ok(!doc.activeElement.closest('dialog'), 'a key outside the box is not the box’s business');
    buttons[0].click();
    assert.equal(await answer, 'no');
  });

  test('paragraphs are texts or lists of texts and bold parts, never markup', () => {
    const { doc } = page();
    askDialog({ doc, title: '<b>t</b>', text: ['First <i>plain</i>.', ['Then ', { bold: 'this' }, ' part.']], buttons: REMOVE });
    const ps = [...doc.querySelectorAll('dialog .ov-dialog-text p')];
    assert.deepEqual(ps.map((p) => p.textContent), ['First <i>plain</i>.', 'Then this part.']);
    assert.equal(ps[1].querySelector('b').textContent, 'this');
    assert.equal(doc.querySelector('dialog h2').textContent, '<b>t</b>');
    assert.equal(doc.querySelector('dialog i'), null);
  });
});

describe('promptDialog', () => {
  test('answers the typed text on Enter in the field, and null on Escape or Cancel', async () => {
    const { doc, key } = page();
    const answer = promptDialog({ doc, title: 'Save Version', label: 'Name', value: 'Draft', okLabel: 'Save' });
    const input = doc.querySelector('dialog input');
    assert.equal(doc.activeElement, input, 'the field has the focus');
    assert.equal(doc.querySelector('dialog label span').textContent, 'Name');
    assert.equal(input.value, 'Draft');
    input.value = 'Sent to editor';
    key('Enter');
    assert.equal(await answer, 'Sent to editor');

    const escaped = promptDialog({ doc, title: 'Save Version', label: 'Name', value: 'x' });
    key('Escape');
    assert.equal(await escaped, null);

    const cancelled = promptDialog({ doc, title: 'Save Version', label: 'Name' });
    [...doc.querySelectorAll('dialog button')].find((b) => b.textContent === 'Cancel').click();
    assert.equal(await cancelled, null);
  });

  test('a several-line answer keeps its new lines: Enter in the text area is a new line', async () => {
    const { doc, key } = page();
    const answer = promptDialog({ doc, title: 'Open', label: 'Paths', lines: true, okLabel: 'Open' });
    const area = doc.querySelector('dialog textarea');
    area.value = '/a.orvelle\n/b.orvelle';
    key('Enter');
    assert.ok(doc.querySelector('dialog'), 'still open');
    [...doc.querySelectorAll('dialog button')].find((b) => b.textContent === 'Open').click();
    assert.equal(await answer, '/a.orvelle\n/b.orvelle');
  });
});

test('noticeDialog answers once its button is pressed', async () => {
  const { doc, key } = page();
  let answered = false;
  const shown = noticeDialog({ doc, title: 'Opened the Newer Copy', paragraphs: ['One.', 'Two.'] }).then(() => (answered = true));
  assert.ok(doc.querySelector('dialog.notice'));
  await new Promise((r) => setTimeout(r, 5));
  assert.equal(answered, false);
  key('Escape');
  await shown;
  assert.equal(answered, true);
});

test('a question in one text splits into its question and the sentences after it', () => {
  const cases = [
    ['Remove “Dawn”? Its text will be deleted.', { title: 'Remove “Dawn”?', text: 'Its text will be deleted.' }],
    ['Remove “Dawn”?', { title: 'Remove “Dawn”?', text: null }],
    ['No question here.', { title: 'No question here.', text: null }],
  ];
  for (const [q, expected] of cases) assert.deepEqual(questionParts(q), expected, q);
});
