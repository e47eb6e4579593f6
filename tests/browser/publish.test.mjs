// Pen names and the pages that follow them, in a browser against `orvelle
// serve`: the profile editor, linking back matter from the library, a sneak
// peek edited in its source reaching two books, and a box set. The dialogs
// are opened through the page's own modules, as the menus open them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openLibrary, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';

if (skipReason) console.log('# ' + skipReason);

const book = (id, title, number, elements) => ({
  id,
  title,
  author: 'Jane Quill',
  language: 'en',
  seriesName: 'Tides',
  seriesNumber: String(number),
  savedAt: 1795000000000 + number,
  elements,
});
// A 2 × 1 PNG, red and blue.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==',
  'base64',
);
const chapter = (id, html) => ({ id, type: 'chapter', title: '', html });
const backMatter = (id) => [
  { id: 'ab' + id, type: 'about', title: 'About the Author', html: '<p>Old bio</p>' },
  { id: 'al' + id, type: 'alsoby', title: 'Also by {author}', html: '<p>Old list</p>' },
];

// Opens a page module in the library window and runs `fn(module, call, arg)`.
function inPage(page, file, fn, arg) {
  return page.evaluate(
    async ({ file, source, arg }) => {
      const mod = await import(new URL(file, location.href).href);
      const bridge = await import(new URL('bridge.js', location.href).href);
      // eslint-disable-next-line no-new-func
      return new Function('mod', 'call', 'arg', `return (${source})(mod, call, arg);`)(mod, bridge.deskCall, arg);
    },
    { file, source: fn.toString(), arg },
  );
}

describe('pen names, reused pages and box sets', { skip: skipReason || false }, () => {
  let env;
  let library;

  before(async () => {
    env = await openLibrary();
    library = env.library;
    await library.waitForSelector('.tile[data-id]');
    await withBridge(
      library,
      async (bridge, books) => {
        for (const b of books) await bridge.deskCall('ov_store_put_book', { book: b });
      },
      [
        book('bk1', 'Dawn Tide', 1, [chapter('c1', '<p>The first draft of the storm.</p>'), ...backMatter('1')]),
        book('bk2', 'Dusk Tide', 2, [chapter('c2', '<p>Evening.</p>'), ...backMatter('2')]),
      ],
    );
  });

  after(async () => {
    await env?.close();
  });

  test('the profile editor adds an author and refuses an empty pen name', async () => {
    // The library's author names became profiles when they were first read.
    const first = (await withBridge(library, (bridge) => bridge.deskCall('ov_load_profiles', {}))).profiles;
    assert.ok(first.some((p) => p.name === 'Jane Quill'));
    await library.evaluate(() => {
      window.__pubProfile = null;
    });
    const opened = inPage(
      library,
      'publish/profile_editor.js',
      async (mod, call) => {
        window.__pubProfile = await mod.openProfileEditor({ call, profile: { isNew: true } });
        return window.__pubProfile;
      },
      null,
    );
    await library.waitForSelector('.pub-profile-dialog');
    await library.click('.pub-profile-dialog [data-name="save"]');
    await library.waitForSelector('.pub-save-error:text("Give the author a pen name.")');

    await library.fill('.pub-profile-dialog input[type="text"]', 'jane quill');
    await library.click('.pub-profile-dialog [data-name="save"]');
    await library.waitForSelector('.pub-save-error:text("There’s already an author called Jane Quill in the Library.")');
    await library.fill('.pub-profile-dialog input[type="text"]', 'Bo Birch');
    await library.fill('.pub-bio', 'Bo writes about the sea.\nHe lives by it.');
    await library.fill('.pub-profile-dialog input[type="url"] >> nth=0', 'https://jane.example/');
    await library.fill('.pub-profile-dialog input[type="url"] >> nth=1', 'javascript:alert(1)');
    await library.setInputFiles('.pub-profile-dialog input[type="file"]', { name: 'me.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
    await library.waitForSelector('.pub-photo-row .pub-error:text("That picture couldn’t be read.")');
    await library.setInputFiles('.pub-profile-dialog input[type="file"]', { name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await library.waitForFunction(() => document.querySelector('.pub-photo')?.src.startsWith('data:image/jpeg'));
    await library.click('.pub-add-social');
    await library.selectOption('.pub-social select', 'bluesky');
    await library.fill('.pub-social input', '@jane.example');
    await shoot(library, 'publish-profile-editor');
    await library.click('.pub-profile-dialog [data-name="save"]');
    await library.waitForSelector('.pub-save-error:text("The newsletter link must be a web address (https://…) or an email link (mailto:…).")');
    await library.fill('.pub-profile-dialog input[type="url"] >> nth=1', 'mailto:bo@example.com');
    assert.deepEqual(await axeProblems(library, { selector: '.pub-profile-dialog' }), []);
    await library.click('.pub-profile-dialog [data-name="save"]');
    const saved = await opened;
    assert.equal(saved.message, 'Added Bo Birch');
    const stored = saved.profiles.find((p) => p.name === 'Bo Birch');
    assert.equal(stored.news, 'mailto:bo@example.com');
    assert.match(stored.photo, /^data:image\/jpeg;base64,/);
    assert.deepEqual(stored.socials, [{ service: 'bluesky', value: '@jane.example' }]);
  });

  test('linking back matter fills both books from the profile, and a new bio reaches them', async () => {
    const profiles = (await withBridge(library, (bridge) => bridge.deskCall('ov_load_profiles', {}))).profiles;
    const jane = profiles.find((p) => p.name === 'Jane Quill');
    const pid = jane.id;
    const linking = inPage(library, 'publish/link_back_matter.js', (mod, call, pid) => mod.offerLinkBackMatter({ call, ids: ['bk1', 'bk2'], pid }), pid);
    await library.waitForSelector('.ov-dialog:has-text("Keep the About the Author and Also By pages up to date from Jane Quill?")');
    assert.match(await library.textContent('.ov-dialog'), /That’s 4 pages in 2 books\./);
    await shoot(library, 'publish-link-back-matter');
    await library.click('.ov-dialog button:text("Keep Them Up to Date")');
    assert.equal((await linking).message, '4 pages now follow Jane Quill');

    const pages = (id) =>
      withBridge(library, async (bridge, id) => {
        const b = await bridge.deskCall('ov_store_load_book', { id });
        return Object.fromEntries(b.elements.map((e) => [e.type, e.html]));
      }, id);
    // Each Also By page lists the other book of the series, not its own.
    for (const [id, other, own] of [['bk1', /Dusk Tide/, /Dawn Tide/], ['bk2', /Dawn Tide/, /Dusk Tide/]]) {
      const p = await pages(id);
      assert.match(p.about, /Jane Quill writes books\./);
      assert.match(p.alsoby, other);
      assert.doesNotMatch(p.alsoby, own);
    }

    // A changed bio and a renamed pen name reach both books without opening them.
    const profile = jane;
    const editing = inPage(library, 'publish/profile_editor.js', (mod, call, profile) => mod.openProfileEditor({ call, profile }), profile);
    await library.waitForSelector('.pub-profile-dialog');
    await library.fill('.pub-profile-dialog input[type="text"]', 'Jane Q. Quill');
    await library.fill('.pub-bio', 'A new bio.');
    await library.click('.pub-profile-dialog [data-name="save"]');
    assert.equal((await editing).message, 'Saved Jane Q. Quill');
    for (const id of ['bk1', 'bk2']) assert.match((await pages(id)).about, /A new bio\./);
  });

  test('the store-link editor reads identifiers and sends a pasted address to its store', async () => {
    const editing = inPage(
      library,
      'publish/store_links.js',
      (mod, call) => mod.openStoreLinkEditor({ call, book: { elements: [], platforms: ['kindle', 'apple', 'nook'] }, ids: {}, title: 'Dawn Tide' }),
      null,
    );
    await library.waitForSelector('.pub-store-dialog');
    await library.fill('#pub-store-kindle', 'B0ABC1234');
    await library.press('#pub-store-kindle', 'Tab');
    await library.waitForSelector('.pub-store-row .pub-error:text("An ASIN is 10 letters and numbers, like B0ABC12345.")');
    await library.fill('#pub-store-kindle', 'b0abc12345');
    await library.press('#pub-store-kindle', 'Tab');
    await library.waitForSelector('.pub-chip:text-is("ASIN")');
    // An Amazon address pasted into the Apple Books row goes to the Kindle row.
    await library.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'https://www.amazon.com/dp/B0XYZ98765?maas=maas_adg_1');
      document.querySelector('#pub-store-apple').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await library.waitForSelector('.pub-chip:text-is("ASIN · AA")');
    assert.equal(await library.inputValue('#pub-store-apple'), '');
    await library.fill('#pub-store-nook', '978-1-23456-789-0');
    await library.press('#pub-store-nook', 'Tab');
    await library.waitForSelector('.pub-chip:text-is("ISBN")');
    await shoot(library, 'publish-store-links');
    assert.deepEqual(await axeProblems(library, { selector: '.pub-store-dialog' }), []);
    await library.click('.pub-store-dialog [data-name="done"]');
    assert.deepEqual(await editing, { kindle: { id: 'B0XYZ98765', aa: 'maas=maas_adg_1' }, nook: { id: '9781234567890' } });
  });

  test('a sneak peek edited in its source updates in two books, and a box set is made', async () => {
    const outcome = await withBridge(library, async (bridge) => {
      const call = bridge.deskCall;
      const source = { id: 'bk3', title: 'Noon Tide', author: 'Jane Q. Quill', language: 'en', savedAt: 1795000000100,
        elements: [{ id: 'c3', type: 'chapter', title: '', html: '<p>First draft.</p>' }] };
      await call('ov_store_put_book', { book: source });
      for (const id of ['bk1', 'bk2']) {
        const b = await call('ov_store_load_book', { id });
        const added = await call('ov_add_sneak_peek', { book: b, sourceId: 'bk3', ids: ['c3'] });
        await call('ov_store_put_book', { book: added.book });
      }
      source.elements[0].html = '<p>Second draft.</p>';
      const users = await call('ov_reuse_users', { book: source, el: 'c3', edited: true });
      const updated = await call('ov_update_shared_in', { book: source, el: 'c3', ids: users.users.map((u) => u.id) });
      const texts = [];
      for (const id of ['bk1', 'bk2']) {
        const b = await call('ov_store_load_book', { id });
        texts.push(b.elements.find((e) => e.reuse && e.reuse.el === 'c3').html);
      }
      const box = await call('ov_create_box_set', { ids: ['bk1', 'bk2'] });
      return { title: users.title, message: updated.message, texts, box: { title: box.book.title, message: box.message } };
    });
    assert.equal(outcome.title, '“Chapter” is used in 2 other books. Update them too?');
    assert.match(outcome.message, /^Updated “Chapter” in “D\w+ Tide”, “D\w+ Tide”\.$/);
    assert.deepEqual(outcome.texts, ['<p>Second draft.</p>', '<p>Second draft.</p>']);
    assert.equal(outcome.box.title, 'Tides: Books 1–2');
    assert.equal(outcome.box.message, 'Made a box set of 2 books. It opens in its own window.');
  });

  test('the box set dialog keeps the order the author gives the books', async () => {
    const making = inPage(
      library,
      'publish/box_set_dialog.js',
      async (mod, call) => {
        const index = await call('ov_store_index', {});
        return mod.openBoxSetDialog({ call, books: index });
      },
      null,
    );
    await library.waitForSelector('.pub-boxset-dialog');
    assert.equal(await library.isDisabled('.pub-boxset-dialog [data-name="create"]'), true, 'nothing ticked yet');
    const rows = () => library.$$eval('.pub-boxset-row .pub-tick', (els) => els.map((e) => e.textContent.trim()));
    const before = await rows();
    const dusk = before.findIndex((t) => t.startsWith('Dusk Tide'));
    const dawn = before.findIndex((t) => t.startsWith('Dawn Tide'));
    assert.equal(dusk, dawn + 1, 'series order: book 1 before book 2');
    await library.check(`.pub-boxset-row >> nth=${dawn} >> input`);
    await library.check(`.pub-boxset-row >> nth=${dusk} >> input`);
    await library.click(`.pub-boxset-row >> nth=${dusk} >> button[aria-label="Move up"]`);
    assert.ok((await rows())[dawn].startsWith('Dusk Tide'));
    await shoot(library, 'publish-box-set');
    assert.deepEqual(await axeProblems(library, { selector: '.pub-boxset-dialog' }), []);
    await library.click('.pub-boxset-dialog [data-name="create"]');
    const made = await making;
    assert.equal(made.message, 'Made a box set of 2 books. It opens in its own window.');
    const volumes = made.book.elements.filter((e) => e.type === 'volume').map((e) => e.title);
    assert.deepEqual(volumes, ['Dusk Tide', 'Dawn Tide']);
  });

  test('the narrator script is exported with the narrator’s name', async () => {
    const exporting = inPage(
      library,
      'publish/narrator_dialog.js',
      async (mod, call) => {
        const book = await call('ov_store_load_book', { id: 'bk1' });
        const out = await mod.openNarratorDialog({ call, book });
        return out && { size: out.bytes.byteLength, fileName: out.fileName, narrator: out.narrator };
      },
      null,
    );
    await library.waitForSelector('.pub-narrator-dialog');
    assert.match(await library.textContent('.pub-estimate'), /words in the story: about 0 min of finished audio/);
    await library.fill('#pub-narrator-name', 'Ann Reader');
    await shoot(library, 'publish-narrator');
    assert.deepEqual(await axeProblems(library, { selector: '.pub-narrator-dialog' }), []);
    await library.click('.pub-narrator-dialog [data-name="export"]');
    const out = await exporting;
    assert.equal(out.fileName, 'Dawn-Tide-Narrator-Script.docx');
    assert.equal(out.narrator, 'Ann Reader');
    assert.ok(out.size > 1000);
  });
});
