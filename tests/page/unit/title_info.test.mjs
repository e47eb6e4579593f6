import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import {
  applyTitleInfo,
  coverAddress,
  descriptionHtml,
  descriptionText,
  openTitleInfo,
  titleInfoValues,
} from '../../../page/book/title_info.js';

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48]);
const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0]);

describe('the values of the box', () => {
  test('the description travels as text and back as paragraphs', () => {
    const html = '<p>First <b>bold</b> line<br>second &amp; last</p><p>Next &lt;one&gt;</p>';
    const text = descriptionText(html);
    assert.equal(text, 'First bold line\nsecond & last\n\nNext <one>');
    assert.equal(descriptionHtml(text), '<p>First bold line<br>second &amp; last</p><p>Next &lt;one&gt;</p>');
    assert.equal(descriptionHtml('  \n\n '), '');
  });

  test('only what changed reaches the book; empty fields go, the title stays', () => {
    const book = {
      title: 'Dawn',
      subtitle: 'A Novel',
      author: 'Ann Lee',
      editionLabel: 'Print',
      listing: { description: '<p>Kept <i>as is</i></p>', keywords: ['x'] },
      language: 'en',
      unknownField: 1,
    };
    const before = titleInfoValues(book);
    const values = { ...before, subtitle: '  ', author: ' Ann Lee-Smith ', editionLabel: 'L'.repeat(40) };
    assert.equal(applyTitleInfo(book, before, values), true);
    assert.equal('subtitle' in book, false);
    assert.equal(book.author, 'Ann Lee-Smith');
    assert.equal(book.editionLabel.length, 30);
    assert.equal(book.listing.description, '<p>Kept <i>as is</i></p>', 'an untouched description keeps its formatting');
    assert.deepEqual(book.listing.keywords, ['x']);
    assert.equal(book.unknownField, 1);

    const again = titleInfoValues(book);
    assert.equal(applyTitleInfo(book, again, { ...again }), false, 'nothing changed, nothing to undo');
    assert.equal(applyTitleInfo(book, again, { ...again, title: '' }), true);
    assert.equal(book.title, '');
    assert.equal(applyTitleInfo(book, titleInfoValues(book), { ...titleInfoValues(book), description: 'New & shiny' }), true);
    assert.equal(book.listing.description, '<p>New &amp; shiny</p>');
  });

  test('a cover is a picture file as a data address; anything else is refused in words', () => {
    assert.match(coverAddress(PNG), /^data:image\/png;base64,iVBORw0KGgo/);
    assert.match(coverAddress(JPEG.buffer), /^data:image\/jpeg;base64,/);
    assert.throws(() => coverAddress(new TextEncoder().encode('%PDF-1.7 not a picture'), 'cover.pdf'), /cover\.pdf isn’t a picture Orvelle can use as a cover/);
    assert.throws(() => coverAddress(new Uint8Array(0)), /That file isn’t a picture/);
  });
});

describe('the Title Info box', () => {
  function setup(book, answers = {}) {
    const dom = new JSDOM('<!DOCTYPE html><html><body></body></html>');
    const doc = dom.window.document;
    const steps = [];
    const env = {
      doc,
      book: () => book,
      call: async (name, args) => {
        if (!answers[name]) throw new Error('unexpected ' + name);
        return answers[name](args);
      },
      edit: (fn, undoName) => {
        const before = JSON.stringify(book);
        fn(book);
        if (JSON.stringify(book) !== before) steps.push(undoName);
      },
    };
    const type = (name, value) => {
      const input = doc.querySelector(`dialog [name="${name}"]`);
      input.value = value;
      input.dispatchEvent(new dom.window.Event('input'));
    };
    const press = (label) => [...doc.querySelectorAll('dialog button')].find((b) => b.textContent === label).click();
    return { doc, env, steps, type, press };
  }

  test('Save puts every change in as one undo step; Cancel changes nothing', async () => {
    const book = { title: 'Dawn', author: 'Ann', language: 'en', elements: [] };
    const s = setup(book);
    let shown = openTitleInfo(s.env);
    assert.equal(s.doc.activeElement.name, 'title', 'the title has the focus');
    s.type('title', 'Dusk');
    s.type('seriesName', 'Twilight');
    s.type('seriesNumber', '2');
    s.press('Cancel');
    assert.equal(await shown, false);
    assert.deepEqual(s.steps, []);
    assert.equal(book.title, 'Dawn');

    shown = openTitleInfo(s.env);
    s.type('title', 'Dusk');
    s.type('seriesName', 'Twilight');
    s.type('seriesNumber', '2');
    s.press('Save');
    assert.equal(await shown, true);
    assert.deepEqual(s.steps, ['Title Info']);
    assert.deepEqual([book.title, book.seriesName, book.seriesNumber], ['Dusk', 'Twilight', '2']);
  });

  test('a new book’s placeholder title is cleared for typing', async () => {
    const book = { title: 'Untitled', elements: [] };
    const s = setup(book);
    const shown = openTitleInfo({ ...s.env, first: true });
    assert.equal(s.doc.querySelector('dialog h2').textContent, 'Your New Book');
    assert.equal(s.doc.querySelector('dialog [name="title"]').value, '');
    s.press('Cancel');
    await shown;
    assert.equal(book.title, 'Untitled', 'cancelling a new book’s box keeps its title');
  });

  test('the cover comes from the chosen file; a file that is no picture says so and keeps the old cover', async () => {
    const book = { title: 'Dawn', cover: 'data:image/png;base64,AAAA', elements: [] };
    const files = { '/pics/front.jpg': JPEG, '/pics/notes.txt': new TextEncoder().encode('just some words here') };
    let pick = '/pics/notes.txt';
    const s = setup(book, { ov_pick_open: async () => [pick], ov_read: async ({ path }) => files[path].buffer });
    const shown = openTitleInfo({ ...s.env, tab: 'cover' });
    const tab = s.doc.querySelector('[role="tab"][aria-selected="true"]');
    assert.equal(tab.textContent, 'Ebook Cover');
    const settle = () => new Promise((r) => setTimeout(r, 0));
    s.press('Change Picture…');
    await settle();
    assert.match(s.doc.querySelector('.ti-error').textContent, /notes\.txt isn’t a picture/);
    assert.equal(s.doc.querySelector('.ti-cover-frame img').getAttribute('src'), 'data:image/png;base64,AAAA');
    pick = '/pics/front.jpg';
    s.press('Change Picture…');
    await settle();
    assert.equal(s.doc.querySelector('.ti-error').textContent, '');
    s.type('coverAlt', 'A lighthouse at dawn');
    s.press('Save');
    await shown;
    assert.match(book.cover, /^data:image\/jpeg;base64,/);
    assert.equal(book.coverAlt, 'A lighthouse at dawn');
    assert.deepEqual(s.steps, ['Title Info']);
  });

  test('Remove Cover takes the cover and its description away', async () => {
    const book = { title: 'Dawn', cover: 'data:image/png;base64,AAAA', coverAlt: 'Sea', elements: [] };
    const s = setup(book);
    const shown = openTitleInfo({ ...s.env, tab: 'cover' });
    s.press('Remove Cover');
    assert.equal(s.doc.querySelector('.ti-cover-frame').textContent, 'No cover yet');
    s.type('coverAlt', '');
    s.press('Save');
    await shown;
    assert.equal('cover' in book, false);
    assert.equal('coverAlt' in book, false);
  });
});
