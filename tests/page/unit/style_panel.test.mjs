// The Book Style panel and the editor's stylesheet. The panel's rules are
// checked as plain functions; the panel itself runs under jsdom against the
// real engine (`orvelle call`), so the shapes of the engine's answers are the
// ones the page meets.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import {
  SAVE_STYLE_FAILED,
  SAVED_LOCKED,
  SAVED_STYLES_KEY,
  addFontButton,
  addedFontsMessage,
  addFontSummary,
  customOrnamentMods,
  CUSTOM_ORNAMENT_HINT,
  adoptStyleFields,
  customValue,
  fontChoiceMessage,
  fontsWith,
  galleryCards,
  googleMatches,
  modValue,
  recordWith,
  GOOGLE_UNREADABLE,
  mountStylePanel,
  settingValue,
  snap,
  usesSavedStyle,
  writeSavedStyles,
} from '../../../page/book/style_panel.js';
import { createBookStyle, EDITOR_SCOPE, readSavedStyles } from '../../../page/book/book_style.js';
import { fakeStorage, settle } from './fake_env.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SOURCE = path.resolve(here, '../../..');
const ORVELLE = process.env.ORVELLE_BIN || path.join(SOURCE, 'build/bin/orvelle');
const table = (name) => JSON.parse(readFileSync(path.join(SOURCE, 'data', name), 'utf8'));
const STYLES = table('styles.json').STYLES;

// The engine as the page meets it: a failure is an Error with the sentence.
async function engine(name, args) {
  try {
    const out = execFileSync(ORVELLE, ['call', name, '-'], { input: JSON.stringify(args || {}), stdio: ['pipe', 'pipe', 'pipe'] });
    return JSON.parse(out.toString());
  } catch (error) {
    throw new Error(String(error.stderr || error.message).trim());
  }
}
const noEngine = existsSync(ORVELLE) ? false : `no engine at ${ORVELLE}; panel tests skipped`;

const sample = () => (noEngine ? null : JSON.parse(execFileSync(ORVELLE, ['sample']).toString()));

describe('the panel’s rules', () => {
  test('font choices: the role’s name agrees with the verb; clearing says so', () => {
    for (const [role, font, want] of [
      ['Headings', 'Lora', 'Headings now use Lora'],
      ['Chapter numbers', 'Cinzel', 'Chapter numbers now use Cinzel'],
      ['Body text', 'Lora', 'Body text now uses Lora'],
      ['The paperback’s text', 'Lora', 'The paperback’s text now uses Lora'],
      ['Drop cap', '', 'Back to the style’s font'],
    ])
      assert.equal(fontChoiceMessage(role, font), want);
  });

  test('the font map gains and loses roles, and goes when empty', () => {
    assert.deepEqual(fontsWith(undefined, 'head', 'lora'), { head: 'lora' });
    assert.deepEqual(fontsWith({ head: 'lora', body: 'cardo' }, 'head', ''), { body: 'cardo' });
    assert.equal(fontsWith({ head: 'lora' }, 'head', ''), null);
    const mine = { head: 'lora' };
    fontsWith(mine, 'body', 'cardo');
    assert.deepEqual(mine, { head: 'lora' }, 'the book’s own map is not changed in place');
  });

  test('gallery: categories, saved and recovered styles, the current card', () => {
    const saved = [{ id: 'saved-a', name: 'Mine', base: 'harbor' }, { id: 'saved-b', name: 'Old', base: 'nope', recovered: true }];
    const popular = galleryCards(STYLES, saved, 'popular', { styleId: 'harbor' });
    assert.ok(popular.length > 0 && popular.every((c) => STYLES.find((s) => s.id === c.id).cats.includes('popular')));
    assert.deepEqual(popular.filter((c) => c.current).map((c) => c.id), ['harbor']);
    const accessible = galleryCards(STYLES, saved, 'accessible', {}).map((c) => c.id);
    assert.deepEqual(accessible, ['dyslexic', 'clearview']);
    const onlySaved = galleryCards(STYLES, saved, 'saved', { styleId: 'saved-a' });
    assert.deepEqual(onlySaved.map((c) => [c.id, c.current, c.recovered, c.blurb]), [
      ['saved-a', true, false, 'Based on Harbor'],
      ['saved-b', false, true, ''],
    ]);
    const all = galleryCards(STYLES, saved, 'all', { styleId: 'gone' });
    assert.equal(all.length, STYLES.length + 2);
    assert.deepEqual(all.slice(-2).map((c) => c.id), ['saved-a', 'saved-b'], 'saved styles follow the built-in ones');
    assert.deepEqual(all.filter((c) => c.current).map((c) => c.id), ['longitude'], 'an unknown style shows as the first');
    assert.equal(usesSavedStyle({ styleId: 'saved-a' }, STYLES), true);
    assert.equal(usesSavedStyle({ styleId: 'harbor' }, STYLES), false);
  });

  test('adopting an answered book keeps the element list and drops removed fields', () => {
    const elements = [{ id: 'a', type: 'chapter', html: '<p>x</p>' }];
    const book = { title: 'T', styleId: 'harbor', fonts: { head: 'lora' }, elements };
    adoptStyleFields(book, { title: 'T', styleId: 'signal', elements: structuredClone(elements) });
    assert.equal(book.elements, elements, 'the same array, which undo and saving hold');
    assert.equal(book.styleId, 'signal');
    assert.ok(!('fonts' in book));
  });

  test('the saved list is written whole; a full storage is reported, not thrown', async () => {
    const storage = fakeStorage();
    assert.equal(writeSavedStyles(storage, [{ id: 'saved-a' }]), null);
    assert.equal(storage.getItem(SAVED_STYLES_KEY), '[{"id":"saved-a"}]');
    storage.full = true;
    assert.equal(writeSavedStyles(storage, []), SAVE_STYLE_FAILED);
    assert.equal(storage.getItem(SAVED_STYLES_KEY), '[{"id":"saved-a"}]');
  });

  test('the Add Font button says what is missing, and counts fonts and files', () => {
    for (const [roles, ticked, name, weights, disabled, reason, label] of [
      [['italic'], true, 'X', [], true, 'One file needs to be the Regular style', 'Add Font'],
      [['regular', 'regular'], true, 'X', [], true, 'Two files have the same style', 'Add Font (2 files)'],
      [['regular', 'bold'], false, 'X', [], true, 'Tick the licence box first', 'Add Font (2 files)'],
      [['regular'], true, '  ', [], true, 'Give the font a name', 'Add Font'],
      [['regular', 'skip'], true, 'X', [], false, '', 'Add Font'],
      [['regular', 'own', 'own', 'own'], true, 'X', ['Regular', 'Light', 'Light', 'Thin'], false, '', 'Add 3 Fonts (4 files)'],
    ]) {
      const b = addFontButton(roles, ticked, name, weights);
      assert.deepEqual([b.disabled, b.reason, b.label], [disabled, reason, label], roles.join());
    }
    const files = [
      { weightName: 'Regular' },
      { weightName: 'Regular', italic: true },
      { weightName: 'Bold' },
      { weightName: 'Light' },
      { weightName: 'Light', italic: true },
    ];
    assert.equal(
      addFontSummary(['regular', 'italic', 'bold', 'own', 'own'], files, 'Quill'),
      'All 5 files are used. Orvelle will add: Quill (Regular, Italic, Bold); Quill Light (Regular, Italic)',
    );
    assert.equal(addFontSummary(['regular'], files, 'Quill'), 'The file is used. Orvelle will add: Quill (Regular)');
    assert.equal(addFontSummary(['italic', 'skip'], files, 'Quill'), 'Orvelle will add: nothing yet');
    assert.equal(addedFontsMessage([{ name: 'Quill' }]), 'Added Quill. Find it under “My Fonts” in the font list.');
    assert.equal(addedFontsMessage([{ name: 'Quill' }, { name: 'Quill Light' }]), 'Added 2 fonts (Quill, Quill Light). Find them under “My Fonts”.');
  });

  test('Google fonts: a search, 60 at a time, with kinds and styles', () => {
    const fonts = Array.from({ length: 130 }, (_, i) => ({ family: 'Font ' + i, category: i % 2 ? 'sans' : 'display', styles: ['regular', 'bolditalic'] }));
    const first = googleMatches(fonts, '');
    assert.equal(first.items.length, 60);
    assert.equal(first.left, 70);
    assert.equal(first.items[1].kind, 'Sans serif');
    assert.equal(first.items[0].styleNames, 'Regular, Bold Italic');
    assert.equal(googleMatches(fonts, '', 120).left, 10);
    const found = googleMatches(fonts, ' FONT 12');
    assert.deepEqual(found.items.map((f) => f.family), ['Font 12', 'Font 120', 'Font 121', 'Font 122', 'Font 123', 'Font 124', 'Font 125', 'Font 126', 'Font 127', 'Font 128', 'Font 129']);
    assert.equal(found.left, 0);
  });

  test('a setting set back to what the style gives is no change; records lose default entries', () => {
    const defaults = table('style_options.json').MOD_DEFAULTS;
    const harbor = STYLES.find((x) => x.id === 'harbor');
    const dispatch = STYLES.find((x) => x.id === 'dispatch');
    for (const [key, value, base, want] of [
      ['ornament', 'diamond', harbor, null],
      ['ornament', 'moon', harbor, 'moon'],
      ['quote', 'indent', harbor, null],
      ['quote', 'rule', harbor, 'rule'],
      ['headingSize', 1, harbor, null],
      ['spacing', 'indent', harbor, null],
      ['spacing', 'indent', dispatch, 'indent'],
      ['spacing', 'space', dispatch, null],
      ['clarify', true, harbor, null],
      ['clarify', false, harbor, false],
    ])
      assert.equal(modValue(key, value, base, defaults), want, `${key} ${value} on ${base.id}`);

    const tp = table('style_options.json').TITLE_PAGE_DEFAULT;
    assert.deepEqual(recordWith(undefined, 'title', 'upper', tp), { title: 'upper' });
    assert.equal(recordWith({ title: 'upper' }, 'title', 'none', tp), null, 'back to the default: no record');
    assert.deepEqual(recordWith({ title: 'upper' }, 'vpos', 'center', tp), { title: 'upper', vpos: 'center' });
    assert.deepEqual(recordWith({ 1: { case: 'bold' } }, ['2', 'align'], 'left'), { 1: { case: 'bold' }, 2: { align: 'left' } });
    assert.equal(recordWith({ 2: { align: 'left' } }, ['2', 'align'], null), null);
    const mine = { 1: { case: 'bold' } };
    recordWith(mine, ['1', 'size'], 1.3);
    assert.deepEqual(mine, { 1: { case: 'bold' } }, 'the stored record is not changed in place');
  });

  test('settings show the change, else the resolved style, else the default', () => {
    const defaults = table('style_options.json').MOD_DEFAULTS;
    const current = { ornament: 'diamond', spaced: true, wnote: 'boxed', quote: 'indent' };
    assert.equal(settingValue('ornament', { ornament: 'moon' }, current, defaults), 'moon');
    assert.equal(settingValue('ornament', {}, current, defaults), 'diamond');
    assert.equal(settingValue('spacing', {}, current, defaults), 'space');
    assert.equal(settingValue('note', {}, current, defaults), 'boxed');
    assert.equal(settingValue('headingSize', {}, { headingSize: 9 }, defaults), 1);
    assert.equal(settingValue('dropLines', {}, current, defaults), null, 'unset reads as Style default');
    // The heading builder reads sizes in the style's own scale.
    const numSize = { key: 'numSize', scaled: true, step: 0.05 };
    assert.equal(customValue(numSize, {}, { numSize: 1.08 }, 1.2), 0.9);
    assert.equal(customValue(numSize, { numSize: 2 }, { numSize: 2.4 }, 1.2), 2);
    assert.equal(customValue({ key: 'titleTrack', step: 0.01 }, {}, {}, 1), null);
    assert.equal(snap(1.2000000001, 0.05), 1.2);
  });
});

// A panel on a jsdom page over the real engine.
function panelSetup(book, { storage = fakeStorage(), answers = {}, picked = [] } = {}) {
  const dom = new JSDOM('<!DOCTYPE html><html><head></head><body><aside id="p"></aside></body></html>');
  const doc = dom.window.document;
  const session = { book };
  const changes = [];
  const calls = [];
  const said = [];
  const call = async (name, args) => {
    calls.push({ name, args });
    if (answers[name]) return answers[name](args);
    // Added fonts live in the user's store, which a test must not touch.
    if (name === 'ov_load_user_fonts') return [];
    return engine(name, args);
  };
  const panel = mountStylePanel(doc.getElementById('p'), {
    call,
    doc,
    storage,
    book: () => session.book,
    changed: (next, undoName) => {
      changes.push(undoName);
      adoptStyleFields(session.book, next);
    },
    say: (t) => said.push(t),
    ask: () => true,
    prompt: (q, v) => v,
    loadTable: async (name) => table(name),
    pickFiles: async (kind) => (typeof picked === 'function' ? picked(kind) : picked),
    readFile: async (file) => Buffer.from(file.text).toString('base64'),
  });
  const click = async (selector) => {
    const node = doc.querySelector(selector);
    assert.ok(node, 'nothing matches ' + selector);
    node.click();
    await panel.refresh();
    await settle();
  };
  return { doc, session, changes, calls, said, panel, storage, click };
}

describe('the panel over the engine', { skip: noEngine }, () => {
  test('picking a style changes the book as one step and marks the new card', async () => {
    const p = panelSetup(sample());
    await p.panel.open('styles');
    assert.ok(p.doc.querySelector('.style-card.current[data-id="harbor"]'));
    await p.click('.style-cats [data-cat="sans"]');
    await p.click('.style-card[data-id="signal"] .style-pick');
    assert.equal(p.session.book.styleId, 'signal');
    assert.deepEqual(p.changes, ['style']);
    assert.ok(p.doc.querySelector('.style-card.current[data-id="signal"]'));
    assert.equal(p.doc.querySelector('.style-current').textContent, 'Signal');
    assert.ok(Array.isArray(p.session.book.elements) && p.session.book.elements.length > 0);
  });

  test('a setting goes into the style’s modifications; its reset takes it out', async () => {
    const p = panelSetup(sample());
    await p.panel.open('settings');
    const select = p.doc.querySelector('.style-setting[data-key="ornament"] select');
    select.value = JSON.stringify('moon');
    select.dispatchEvent(new p.doc.defaultView.Event('change'));
    await settle();
    await p.panel.refresh();
    assert.deepEqual(p.session.book.styleMods, { harbor: { ornament: 'moon' } });
    assert.deepEqual(p.changes, ['style:ornament']);
    assert.equal(p.doc.querySelector('.style-setting[data-key="ornament"] select').value, '"moon"');
    await p.click('.style-setting[data-key="ornament"] .style-reset');
    assert.ok(!p.session.book.styleMods || !p.session.book.styleMods.harbor || !p.session.book.styleMods.harbor.ornament);
  });

  test('title page and subhead entries are stored in their records', async () => {
    const p = panelSetup(sample());
    await p.panel.open('toc'); // Edit This Style… on a contents page
    assert.equal(p.doc.querySelector('.style-tabs [aria-pressed="true"]').textContent, 'Configure');
    assert.ok(p.doc.querySelector('.style-section[data-section="toc"]'));
    const choose = async (key, value) => {
      const select = p.doc.querySelector(`.style-setting[data-key="${key}"] select`);
      assert.ok(select, key);
      select.value = JSON.stringify(value);
      select.dispatchEvent(new p.doc.defaultView.Event('change'));
      await settle();
      await p.panel.refresh();
    };
    assert.equal(p.doc.querySelector('.style-setting[data-key="titlePage.series"] select').value, '"smallcaps"');
    await choose('titlePage.title', 'upper');
    await choose('subhead.2.align', 'left');
    assert.deepEqual(p.session.book.styleMods.harbor, { titlePage: { title: 'upper' }, subhead: { 2: { align: 'left' } } });
    assert.equal(p.doc.querySelector('.style-setting[data-key="titlePage.title"] select').value, '"upper"');
    await choose('titlePage.title', 'none');
    assert.deepEqual(p.session.book.styleMods.harbor, { subhead: { 2: { align: 'left' } } });
  });

  test('Create Custom…: the author’s picture becomes the ornament in one step; other files are refused', async () => {
    assert.deepEqual(customOrnamentMods({ quote: 'rule' }, 'data:image/png;base64,AAAA'), {
      quote: 'rule',
      ornament: 'custom',
      ornamentImg: 'data:image/png;base64,AAAA',
    });
    for (const bad of ['data:image/svg+xml;base64,AAAA', 'data:text/html;base64,AAAA', 'https://x/y.png', 'data:image/png;base64,AA"A'])
      assert.equal(customOrnamentMods({}, bad), null, bad);

    let file = { name: 'leaf.svg', text: '<svg/>' };
    const p = panelSetup(sample(), { picked: (kind) => (kind === 'image' ? [file] : []) });
    await p.panel.open('settings');
    const choose = async () => {
      const select = p.doc.querySelector('.style-setting[data-key="ornament"] select');
      select.value = JSON.stringify('custom');
      select.dispatchEvent(new p.doc.defaultView.Event('change'));
      await settle();
      await p.panel.refresh();
    };
    await choose();
    assert.equal(p.panel.message, CUSTOM_ORNAMENT_HINT);
    assert.deepEqual(p.changes, []);
    file = { name: 'leaf.png', text: 'png bytes' };
    await choose();
    const img = 'data:image/png;base64,' + Buffer.from('png bytes').toString('base64');
    assert.deepEqual(p.session.book.styleMods.harbor, { ornament: 'custom', ornamentImg: img });
    assert.equal(p.changes.length, 1);
    assert.equal(p.doc.querySelector('.style-setting[data-key="ornament"] img.ornament-preview').getAttribute('src'), img);
    // Another ornament drops the picture.
    const select = p.doc.querySelector('.style-setting[data-key="ornament"] select');
    select.value = JSON.stringify('moon');
    select.dispatchEvent(new p.doc.defaultView.Event('change'));
    await settle();
    await p.panel.refresh();
    assert.deepEqual(p.session.book.styleMods.harbor, { ornament: 'moon' });
  });

  test('a heading preset and a builder switch change the heading', async () => {
    const p = panelSetup(sample());
    await p.panel.open('heading');
    assert.equal(p.doc.querySelector('.heading-preset[aria-pressed="true"]').dataset.id, 'harbor');
    // Unset heading settings show the choice that stands for them.
    const shown = (key) => {
      const select = p.doc.querySelector(`.style-setting[data-key="${key}"] select`);
      return select.options[select.selectedIndex].textContent;
    };
    assert.deepEqual(['numFrame', 'headOrnament', 'matterHead', 'titleCase', 'headAlign'].map(shown), ['None', 'None', 'Smaller, near the top', 'Small Caps', 'Centered']);
    await p.click('.heading-preset[data-id="title-only"]');
    assert.equal(p.session.book.styleMods.harbor.heading, 'title-only');
    assert.equal(p.doc.querySelector('.heading-preset[aria-pressed="true"]').dataset.id, 'title-only');
    const rules = p.doc.querySelector('.style-setting[data-key="rules"] input');
    rules.checked = true;
    rules.dispatchEvent(new p.doc.defaultView.Event('change'));
    await settle();
    await p.panel.refresh();
    assert.equal(p.session.book.styleMods.harbor.custom.rules, true);
    await p.click('.heading-preset[data-id="harbor"]');
    assert.ok(!('heading' in p.session.book.styleMods.harbor), 'the style’s own heading is no modification');
  });

  test('saving a style stores the list first; a full storage leaves the book as it was', async () => {
    const storage = fakeStorage();
    storage.full = true;
    const p = panelSetup(sample(), { storage });
    await p.panel.open('styles');
    await p.click('.style-actions button:first-child');
    assert.equal(p.session.book.styleId, 'harbor');
    assert.deepEqual(p.changes, []);
    assert.equal(p.panel.message, SAVE_STYLE_FAILED);

    storage.full = false;
    await p.click('.style-actions button:first-child');
    const list = JSON.parse(storage.getItem(SAVED_STYLES_KEY));
    assert.equal(list.length, 1);
    assert.equal(list[0].name, 'Harbor (The Lighthouse Recipe)');
    assert.equal(p.session.book.styleId, list[0].id);
    assert.match(p.panel.message, /^Saved “Harbor \(The Lighthouse Recipe\)”/);
    // A saved style is changed only through Edit Style….
    await p.click('.style-tabs [data-tab="settings"]');
    assert.equal(p.doc.querySelector('.style-body').textContent, SAVED_LOCKED);
  });

  test('a book holding a saved style this computer lacks shows it recovered, and can add it', async () => {
    const storage = fakeStorage();
    const first = panelSetup(sample(), { storage });
    await first.panel.open('styles');
    await first.click('.style-actions button:first-child');
    const book = first.session.book;
    const other = panelSetup(book); // a computer without the saved list
    await other.panel.open('styles');
    await other.click('.style-cats [data-cat="saved"]');
    const card = other.doc.querySelector(`.style-card[data-id="${book.styleId}"]`);
    assert.ok(card.querySelector('.style-recovered'));
    await other.click(`.style-card[data-id="${book.styleId}"] .style-menu-items button`);
    assert.equal(JSON.parse(other.storage.getItem(SAVED_STYLES_KEY))[0].id, book.styleId);
  });

  test('Edit Style…: changes go into the saved style; Cancel leaves it; the base keeps its own changes', async () => {
    const storage = fakeStorage();
    const book = sample();
    book.styleMods = { harbor: { quote: 'rule' } };
    const p = panelSetup(book, { storage });
    await p.panel.open('styles');
    await p.click('.style-actions button:first-child'); // Save Style…
    const id = p.session.book.styleId;
    const menu = () => [...p.doc.querySelectorAll(`.style-card[data-id="${id}"] .style-menu-items button`)];
    const edit = async () => {
      await p.click('.style-tabs [data-tab="styles"]');
      await p.click('.style-cats [data-cat="saved"]');
      menu().find((b) => b.textContent === 'Edit Style…').click();
      await settle();
      await p.panel.refresh();
    };
    const setOrnament = async (value) => {
      const select = p.doc.querySelector('.style-setting[data-key="ornament"] select');
      select.value = JSON.stringify(value);
      select.dispatchEvent(new p.doc.defaultView.Event('change'));
      await settle();
      await p.panel.refresh();
    };

    await edit();
    assert.equal(p.panel.editing, 'Harbor (The Lighthouse Recipe)');
    assert.equal(p.doc.querySelector('.style-editing-name').textContent, 'Editing Harbor (The Lighthouse Recipe)');
    await setOrnament('moon');
    await p.click('.style-editing-save');
    assert.equal(p.panel.editing, null);
    assert.equal(p.panel.message, 'Saved your changes to Harbor (The Lighthouse Recipe).');
    const list = JSON.parse(storage.getItem(SAVED_STYLES_KEY));
    assert.deepEqual(list[0].mods, { quote: 'rule', ornament: 'moon' });
    assert.equal(p.session.book.styleId, id);
    assert.deepEqual(p.session.book.styleMods.harbor, { quote: 'rule' }, 'the base style’s own changes are back');

    await edit();
    await setOrnament('stars');
    await p.click('.style-editing-cancel');
    assert.equal(p.panel.message, 'Harbor (The Lighthouse Recipe) is as it was.');
    assert.deepEqual(JSON.parse(storage.getItem(SAVED_STYLES_KEY))[0].mods, { quote: 'rule', ornament: 'moon' });
    assert.deepEqual(p.session.book.styleMods.harbor, { quote: 'rule' });
  });

  test('fonts by role: choose from the list, back to the style’s, reset all', async () => {
    const p = panelSetup(sample());
    await p.panel.open('fonts');
    await p.click('.font-role[data-role="head"] button');
    await p.click('.font-chooser .font-entry[data-id="lora"]');
    assert.deepEqual(p.session.book.fonts, { head: 'lora' });
    assert.equal(p.panel.message, 'Headings now use Lora');
    assert.equal(p.doc.querySelector('.font-role[data-role="head"] .font-role-choice').textContent, 'Lora');
    await p.click('.font-role[data-role="body"] button');
    await p.click('.font-chooser .font-entry[data-id="cardo"]');
    assert.equal(p.panel.message, 'Body text now uses Cardo');
    await p.click('.font-role[data-role="head"] button');
    await p.click('.font-chooser .font-entry[data-id=""]');
    assert.deepEqual(p.session.book.fonts, { body: 'cardo' });
    assert.equal(p.panel.message, 'Back to the style’s font');
    await p.click('.style-actions button:first-child');
    assert.ok(!('fonts' in p.session.book));
    assert.equal(p.panel.message, 'Using the style’s fonts again');
  });

  test('a Google font is added, then used for the role it was added from', async () => {
    const added = [];
    const p = panelSetup(sample(), {
      answers: {
        ov_google_fonts: () => ({
          fonts: [
            { family: 'Lora', category: 'serif', styles: ['regular'], id: 'g-lora', included: true },
            { family: 'Quill Hand', category: 'script', styles: ['regular', 'bold'], id: 'g-quill-hand', included: false },
          ],
        }),
        ov_add_google_font: (args) => {
          added.push(args.family);
          return { id: 'g-quill-hand', name: 'Quill Hand', cat: 'script', source: 'google' };
        },
      },
    });
    await p.panel.open('fonts');
    await p.click('.font-role[data-role="head"] button');
    await p.click('.google-open');
    assert.equal(p.doc.querySelector('.google-font[data-family="Lora"] .google-included').textContent, 'Included with Orvelle');
    assert.equal(p.doc.querySelector('.google-font[data-family="Quill Hand"] .google-kind').textContent, 'Script · Regular, Bold');
    await p.click('.google-font[data-family="Quill Hand"] .google-add');
    assert.deepEqual(added, ['Quill Hand']);
    assert.equal(p.panel.message, 'Quill Hand is added and works offline now. Click “Use for Headings” to use it.');
    await p.click('.style-message .google-use');
    assert.deepEqual(p.session.book.fonts, { head: 'g-quill-hand' });
    assert.equal(p.panel.message, 'Headings now use Quill Hand');
  });

  test('adding font files: the button waits for a regular file and the licence, then adds', async () => {
    const sent = [];
    const p = panelSetup(sample(), {
      picked: [{ name: 'Quill-Italic.ttf', text: 'a' }, { name: 'Quill-Light.ttf', text: 'b' }],
      answers: {
        ov_examine_font_files: (args) => {
          assert.deepEqual(args.files.map((f) => [f.name, Buffer.from(f.data, 'base64').toString()]), [
            ['Quill-Italic.ttf', 'a'],
            ['Quill-Light.ttf', 'b'],
          ]);
          return {
            files: [
              { name: 'Quill-Italic.ttf', family: 'Quill', subfamily: 'Italic', weight: 400, italic: true, weightName: 'Regular', noEmbed: true },
              { name: 'Quill-Light.ttf', family: 'Quill', subfamily: 'Light', weight: 300, italic: false, weightName: 'Light' },
            ],
            roles: ['italic', 'own'],
            name: 'Quill',
            cat: 'serif',
            couldntUse: '',
          };
        },
        ov_add_font_files: (args) => {
          sent.push(args);
          return [{ id: 'user-abcdefgh', name: 'Quill' }];
        },
      },
    });
    await p.panel.open('fonts');
    await p.click('.style-actions button:nth-child(2)'); // Add Font Files…
    const add = () => [...p.doc.querySelectorAll('.add-font button')].find((b) => /^Add/.test(b.textContent));
    assert.equal(add().disabled, true);
    assert.equal(add().title, 'One file needs to be the Regular style');
    assert.match(p.doc.querySelector('.add-font-warnings').textContent, /^The font file says it must not be embedded\. Quill-Italic\.ttf is marked “Restricted License”/);
    const pick = p.doc.querySelectorAll('.add-font-file select')[1];
    pick.value = 'regular';
    pick.dispatchEvent(new p.doc.defaultView.Event('change'));
    assert.equal(add().title, 'Tick the licence box first');
    assert.equal(p.doc.querySelector('.add-font-summary').textContent, 'All 2 files are used. Orvelle will add: Quill (Regular, Italic)');
    const tick = p.doc.querySelector('.add-font-rights input');
    tick.checked = true;
    tick.dispatchEvent(new p.doc.defaultView.Event('change'));
    assert.equal(add().disabled, false);
    assert.equal(add().textContent, 'Add Font (2 files)');
    add().click();
    await settle();
    await p.panel.refresh();
    assert.deepEqual(sent.map((a) => [a.roles, a.name, a.cat, a.rights]), [[['italic', 'regular'], 'Quill', 'serif', true]]);
    assert.equal(p.panel.message, 'Added Quill. Find it under “My Fonts” in the font list.');
  });

  test('an unreadable Google list says so', async () => {
    const p = panelSetup(sample(), {
      answers: {
        ov_google_fonts: () => {
          throw new Error('gone');
        },
      },
    });
    await p.panel.open('fonts');
    await p.click('.font-role[data-role="body"] button');
    await p.click('.google-open');
    assert.equal(p.doc.querySelector('.google-error').textContent, GOOGLE_UNREADABLE);
  });

  test('changes made in quick succession each start from the book the one before left', async () => {
    const p = panelSetup(sample());
    await p.panel.open('settings');
    await Promise.all([
      p.panel.act('ov_set_mod', { key: 'ornament', value: 'moon' }),
      p.panel.act('ov_set_mod', { key: 'quote', value: 'rule' }),
      p.panel.act('ov_select_style', { id: 'signal' }),
    ]);
    assert.deepEqual(p.session.book.styleMods, { harbor: { ornament: 'moon', quote: 'rule' } });
    assert.equal(p.session.book.styleId, 'signal');
    assert.deepEqual(p.changes, ['style:ornament', 'style:quote', 'style']);
  });

  test('an engine refusal is shown and changes nothing', async () => {
    const p = panelSetup(sample(), {
      answers: {
        ov_select_style: () => {
          throw new Error('That style couldn’t be read.');
        },
      },
    });
    await p.panel.open('styles');
    await p.click('.style-card[data-id="longitude"] .style-pick');
    assert.equal(p.session.book.styleId, 'harbor');
    assert.deepEqual(p.changes, []);
    assert.equal(p.panel.message, 'That style couldn’t be read.');
  });
});

describe('the editor’s stylesheet', () => {
  const pageDoc = () => new JSDOM('<!DOCTYPE html><html><head></head><body></body></html>').window.document;
  const deferred = () => {
    let resolve;
    const promise = new Promise((r) => (resolve = r));
    return { promise, resolve };
  };

  test('the newest request wins when answers arrive out of order; faces are declared once', async () => {
    const doc = pageDoc();
    const pending = [];
    let faces = 0;
    let book = { styleId: 'harbor', elements: [] };
    const seen = [];
    const style = createBookStyle({
      doc,
      storage: fakeStorage(),
      book: () => book,
      call: (name, args) => {
        if (name === 'ov_load_user_fonts') return Promise.resolve([]);
        if (name === 'ov_font_faces') {
          faces += 1;
          return Promise.resolve('@font-face{font-family:X}');
        }
        assert.equal(name, 'ov_build_css');
        seen.push(args);
        const d = deferred();
        pending.push(d);
        return d.promise;
      },
    });
    const first = style.apply();
    await settle();
    book = { styleId: 'signal', elements: [] };
    const second = style.apply();
    await settle();
    pending[1].resolve('.editor-surface{font-family:Manrope}');
    pending[0].resolve('.editor-surface{font-family:Garamond}');
    assert.deepEqual(await Promise.all([first, second]), [false, true]);
    const node = doc.getElementById('book-style');
    assert.equal(node.textContent, '.editor-surface{font-family:Manrope}');
    assert.equal(node.dataset.styleId, 'signal');
    assert.equal(faces, 1);
    assert.equal(doc.getElementById('book-font-faces').textContent, '@font-face{font-family:X}');
    assert.ok(seen.every((a) => a.scope === EDITOR_SCOPE && Array.isArray(a.saved)));
  });

  test('a failed stylesheet keeps the look the editor had; faces are asked again after a failure', async () => {
    const doc = pageDoc();
    let failFaces = true;
    let failCss = false;
    const style = createBookStyle({
      doc,
      storage: fakeStorage(),
      book: () => ({ elements: [] }),
      call: async (name) => {
        if (name === 'ov_load_user_fonts') throw new Error('no store');
        if (name === 'ov_font_faces') {
          if (failFaces) throw new Error('no fonts');
          return '@font-face{}';
        }
        if (failCss) throw new Error('broken');
        return 'p{margin:0}';
      },
    });
    assert.equal(await style.apply(), true);
    await settle();
    assert.equal(doc.getElementById('book-font-faces'), null);
    failFaces = false;
    failCss = true;
    assert.equal(await style.apply(), false);
    await settle();
    assert.equal(doc.getElementById('book-style').textContent, 'p{margin:0}');
    assert.equal(doc.getElementById('book-font-faces').textContent, '@font-face{}');
  });

  test('a saved style changed in another window redraws the editor’s stylesheet', async () => {
    const doc = pageDoc();
    let builds = 0;
    const style = createBookStyle({
      doc,
      storage: fakeStorage(),
      book: () => ({ styleId: 'saved-a', elements: [] }),
      call: async (name) => (name === 'ov_build_css' ? `p{--n:${++builds}}` : ''),
    });
    await style.apply();
    const win = doc.defaultView;
    win.dispatchEvent(new win.StorageEvent('storage', { key: 'orvelle-bus' }));
    await settle();
    assert.equal(builds, 1, 'other keys leave it alone');
    win.dispatchEvent(new win.StorageEvent('storage', { key: SAVED_STYLES_KEY }));
    await settle();
    assert.equal(doc.getElementById('book-style').textContent, 'p{--n:2}');
  });

  test('the saved list reaches the engine as stored; a damaged list reads as empty', async () => {
    const storage = fakeStorage();
    const call = async (name, args) => {
      assert.equal(name, 'ov_read_saved_styles');
      const list = JSON.parse(args.text);
      if (!Array.isArray(list)) throw new Error('bad');
      return list;
    };
    assert.deepEqual(await readSavedStyles(call, storage), []);
    storage.setItem(SAVED_STYLES_KEY, '[{"id":"saved-a"}]');
    assert.deepEqual(await readSavedStyles(call, storage), [{ id: 'saved-a' }]);
    storage.setItem(SAVED_STYLES_KEY, '{"id":1}');
    assert.deepEqual(await readSavedStyles(call, storage), []);
  });

  test('over the engine, the stylesheet is scoped to the editor and follows the style', { skip: noEngine }, async () => {
    const doc = pageDoc();
    const book = sample();
    const call = async (name, args) => (name === 'ov_load_user_fonts' ? [] : engine(name, args));
    const style = createBookStyle({ doc, storage: fakeStorage(), book: () => book, call });
    await style.apply();
    const harbor = doc.getElementById('book-style').textContent;
    assert.match(harbor, /^\.editor-surface\s*\{[^}]*EB Garamond/);
    book.styleId = 'signal';
    await style.apply();
    const signal = doc.getElementById('book-style').textContent;
    assert.match(signal, /^\.editor-surface\s*\{[^}]*Manrope/);
    assert.doesNotMatch(signal, /(^|\})\s*p\s*\{/, 'no rule escapes the editor scope');
  });
});
