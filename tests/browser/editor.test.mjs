// The structured editor: every block kind made through the menus, the format
// bar and the keys is stored as the content contract writes it and reads back
// the same; random editing never stores anything the safety check would
// change; the sample book's chapters survive select all, cut and paste
// without a byte changing; pasted foreign markup arrives as the contract's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ORVELLE, SOURCE, openLibrary, sampleBookFile, skipReason, withBridge } from './serve_env.mjs';
import { axeProblems, shoot } from './screens.mjs';
import { answerPrompt, chooseFiles } from './dialogs.mjs';

if (skipReason) console.log('# ' + skipReason);

const NOVEL = path.join(SOURCE, '../shared/corpus/pride-and-prejudice.docx');

// The open book's quick copy, which the window writes 400 ms after a change.
const storedBook = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vamel-project-v3') || 'null'));

// The book is saved after 400 ms of quiet and the write itself takes a while
// in a busy browser: with `until`, the stored text is read again for up to
// 5 s until it passes, and the last reading is the answer either way.
async function storedHtml(page, id, until = null) {
  await page.waitForTimeout(600);
  const read = async () => (await storedBook(page)).elements.find((e) => e.id === id).html;
  let html = await read();
  for (let waited = 0; until && !until(html) && waited < 5000; waited += 100) {
    await page.waitForTimeout(100);
    html = await read();
  }
  return html;
}

// The engine's own reading of stored text: the sanitiser's answer and the
// canonical markup of its blocks, written as the sanitiser writes markup.
const engineViews = (page, html) =>
  withBridge(
    page,
    async (bridge, html) => {
      const safe = await bridge.deskCall('ov_safe_html', { html });
      const blocks = await bridge.deskCall('ov_to_blocks', { html, reviewPreserving: true });
      const canonical = await bridge.deskCall('ov_safe_html', { html: await bridge.deskCall('ov_blocks_to_editor_html', { blocks }) });
      return { safe, canonical };
    },
    html,
  );

describe('the structured editor', { skip: skipReason || false }, () => {
  let opened;
  let server;
  let library;

  before(async () => {
    opened = await openLibrary();
    ({ server, library } = opened);
    await library.waitForFunction(() => document.documentElement.dataset.ready === '1');
  });

  after(() => opened?.close());

  const bookFile = (name) => sampleBookFile(server, name);

  async function openBook(file) {
    const popup = library.waitForEvent('popup');
    await withBridge(library, (bridge, file) => bridge.openSetupWindow({ path: file }), file);
    const book = await popup;
    await book.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await book.waitForSelector('.editor-surface[contenteditable="true"] p');
    return book;
  }

  const menu = async (page, top, label) => {
    await page.click(`.menu-bar .menu-title:text-is("${top}")`);
    await page.click(`.menu-layer .menu-label:text-is("${label}")`);
  };

  // The open element's id, from the quick copy and the selected row. Every
  // window writes the one quick copy, so a change typed and taken back
  // first makes it this window's book.
  const openElementId = async (page) => {
    const index = await page.evaluate(() => Number(document.querySelector('.chapter-list .side-row.selected')?.dataset.index));
    await page.click('.editor-surface p');
    await page.keyboard.type('x');
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(600);
    return (await storedBook(page)).elements[index].id;
  };

  test('every block kind made through the menus, the format bar and the keys is stored as the contract writes it', async () => {
    const file = bookFile('Every Block');
    const book = await openBook(file);
    const id = await openElementId(book);
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+a');
    await book.keyboard.press('Delete');

    // Keys that move the caret, each given the moment a person would take
    // (the browser reports a new selection a little later than the key).
    const select = async (...keys) => {
      await book.waitForTimeout(100);
      for (const key of keys) {
        await book.keyboard.press(key);
        await book.waitForTimeout(40);
      }
    };
    // One line for each kind; the kind is chosen with the caret in the line.
    const line = async (text, how) => {
      await book.keyboard.type(text);
      if (how) await how();
      await book.keyboard.press('End');
    };
    const kind = (value) => () => book.selectOption('.format-kind', value);
    const insert = (label) => () => menu(book, 'Insert', label);
    const newLine = async () => {
      // Enter twice leaves a block of lines; a paragraph starts after it.
      await book.keyboard.press('Enter');
    };

    await line('Opening words', async () => {
      await select('Home', 'Shift+End');
      await book.keyboard.press('Control+b');
      await book.keyboard.press('End');
    });
    await newLine();
    await line('A heading', insert('Subhead'));
    await newLine();
    await line('Smaller', kind('subhead2'));
    await newLine();
    await book.keyboard.type('Plain ');
    await book.keyboard.press('Control+i');
    await book.keyboard.type('italic');
    await book.keyboard.press('Control+i');
    await book.keyboard.type(' and ');
    await book.click('.format-button[aria-label="Small Caps"]');
    await book.keyboard.type('caps');
    await book.click('.format-button[aria-label="Small Caps"]');
    await book.keyboard.type(' H');
    await book.click('.format-button[aria-label="Subscript"]');
    await book.keyboard.type('2');
    await book.click('.format-button[aria-label="Subscript"]');
    await book.keyboard.type('O');
    await newLine();
    await line('Quoted', insert('Block Quote'));
    await newLine();
    await newLine();
    await line('A verse line', kind('verse'));
    await book.keyboard.press('Shift+Enter');
    await book.keyboard.type('and its turn');
    await newLine();
    await newLine();
    await line('Dear reader', insert('Letter or Written Note'));
    await newLine();
    await newLine();
    await line('Centred', () => book.click('.format-button[aria-label="Center"]'));
    await newLine();
    await newLine();
    await line('Mind the step', insert('Callout'));
    await newLine();
    await newLine();
    await line('Hello?', insert('Text Conversation'));
    await newLine();
    await book.keyboard.type('Hi!');
    await newLine();
    await newLine();
    await line('First', insert('Bulleted List'));
    await newLine();
    await book.keyboard.type('Second');
    await book.keyboard.press('Tab');
    await newLine();
    await newLine();
    await newLine();
    await line('One', insert('Numbered List'));
    await newLine();
    await newLine();
    // Code is made first and typed into: sentence capitals leave code alone.
    await kind('code')();
    await line('let x = 1;');
    await book.keyboard.press('Enter');
    await book.keyboard.type('x += 1;');
    await book.keyboard.press('ArrowDown');
    await menu(book, 'Insert', 'Scene Break');
    await menu(book, 'Insert', 'Page Break');
    await menu(book, 'Insert', 'Table');
    await book.keyboard.type('Name');
    await book.keyboard.press('Tab');
    await book.keyboard.type('Age');
    await book.keyboard.press('Tab');
    await book.keyboard.type('Nell');
    await book.keyboard.press('Tab');
    await book.keyboard.type('31');
    await shoot(book, 'editor-blocks');

    const want =
      '<p><strong>Opening words</strong></p>' +
      '<h2 class="subhead">A heading</h2>' +
      '<h3 class="subhead">Smaller</h3>' +
      '<p>Plain <em>italic</em> and <span class="smallcaps">caps</span> H<sub>2</sub>O</p>' +
      '<blockquote><p>Quoted</p></blockquote>' +
      '<blockquote class="verse"><p>A verse line<br>and its turn</p></blockquote>' +
      '<div class="note"><p>Dear reader</p></div>' +
      '<div class="center"><p>Centred</p></div>' +
      '<div class="callout" data-kind="note"><p>Mind the step</p></div>' +
      '<div class="texts"><p class="them">Hello?</p><p class="them">Hi!</p></div>' +
      '<ul><li>First<ul><li>Second</li></ul></li></ul>' +
      '<ol><li>One</li></ol>' +
      '<pre class="code">let x = 1;\nx += 1;</pre>' +
      '<hr><hr class="page-break">' +
      '<table class="qtable"><tbody><tr><td>Name</td><td>Age</td></tr><tr><td>Nell</td><td>31</td></tr></tbody></table>';
    const html = await storedHtml(book, id);
    assert.equal(html, want);
    const views = await engineViews(book, html);
    assert.equal(views.safe, html, 'the safety check leaves it as it is');
    assert.equal(views.canonical, html, 'the engine reads it back as the same blocks');

    // Reopened, the book shows the same text and stores the same markup
    // after an edit that is taken back.
    const closed = book.waitForEvent('close');
    withBridge(book, (bridge) => bridge.closeThisWindow('close')).catch(() => {});
    await closed;
    const again = await openBook(file);
    await again.waitForFunction(() => document.querySelector('.editor-surface table.qtable'));
    await again.click('.editor-surface h2');
    await again.keyboard.press('End');
    await again.keyboard.type('!');
    await again.keyboard.press('Backspace');
    assert.equal(await storedHtml(again, id), want);
    assert.deepEqual(await axeProblems(again, { selector: '.format-bar' }), []);
    await again.close();
  });

  test('foreign markup pasted into the text arrives in the contract’s form', async () => {
    const book = await openBook(bookFile('Pasted'));
    const id = await openElementId(book);
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+a');
    await book.keyboard.press('Delete');
    await book.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/html', '<h1 style="color:red">Big</h1><p><font face="Comic Sans">Odd</font> <b>bold</b> <i>it</i> <u>under</u><script>alert(1)</script></p><p><a href="javascript:alert(1)">bad link</a></p>');
      data.setData('text/plain', 'Big Odd bold it under');
      document.querySelector('.editor-surface').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await book.waitForFunction(() => document.querySelector('.editor-surface').textContent.includes('bad link'));
    assert.equal(
      await storedHtml(book, id),
      '<h2 class="subhead">Big</h2><p>Odd <strong>bold</strong> <em>it</em> <span class="underline">under</span></p><p>bad link</p>',
    );
    await book.close();
  });

  test('a picture chosen from a file and a link are stored as the contract writes them', async () => {
    const book = await openBook(bookFile('Pictured'));
    const id = await openElementId(book);
    const png = path.join(server.books, 'dot.png');
    writeFileSync(png, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+a');
    await book.keyboard.press('Delete');
    await book.keyboard.type('Before');
    await chooseFiles(book, png, () => menu(book, 'Insert', 'Picture…'));
    await book.waitForSelector('.editor-surface figure.image img');
    await book.keyboard.type('A dot');
    // A new line after the first paragraph, for the links.
    await book.click('.editor-surface p');
    await book.keyboard.press('End');
    await book.keyboard.press('Enter');
    await menu(book, 'Insert', 'Link…');
    await answerPrompt(book, 'javascript:alert(1)');
    await book.waitForFunction(() => document.querySelector('.message').textContent.startsWith('A link can go to'));
    await menu(book, 'Insert', 'Link…');
    await answerPrompt(book, 'https://example.org/');
    await book.waitForFunction(() => document.querySelector('.editor-surface a[href]'));
    const html = await storedHtml(book, id);
    assert.match(
      html,
      /^<p>Before<\/p><p><a href="https:\/\/example.org\/">https:\/\/example.org\/<\/a><\/p><figure class="image" contenteditable="false" data-size="3"><img src="data:image\/png;base64,[^"]+" alt="dot"><figcaption contenteditable="true">A dot<\/figcaption><\/figure>$/,
    );
    assert.equal((await engineViews(book, html)).canonical, html);
    await book.close();
  });

  test('undo takes back typing, formatting, inserting and removing, also after a chapter switch', async () => {
    const book = await openBook(bookFile('Undoing'));
    const id = await openElementId(book);
    const start = await storedHtml(book, id);
    await book.click('.editor-surface p');
    await book.keyboard.press('Control+End');
    await book.keyboard.press('Enter');
    await book.keyboard.type('Added words.');
    await book.waitForTimeout(100);
    for (const key of ['Home', 'Shift+End']) {
      await book.keyboard.press(key);
      await book.waitForTimeout(40);
    }
    await book.keyboard.press('Control+b');
    await book.keyboard.press('End');
    await menu(book, 'Insert', 'Scene Break');
    const full = await storedHtml(book, id);
    assert.ok(full.endsWith('<p><strong>Added words.</strong></p><hr>'), full);

    // Away to the next element and back: the steps are still there.
    await book.keyboard.press('Control+1');
    await book.keyboard.press('ArrowDown');
    await book.waitForTimeout(300);
    await book.keyboard.press('ArrowUp');
    await book.waitForTimeout(300);
    await book.click('.editor-surface p');
    const undo = () => book.click('.tool-button[data-action="undo"]');
    const endsStoredWith = async (tail) => {
      const html = await storedHtml(book, id, (h) => h.endsWith(tail));
      assert.ok(html.endsWith(tail), html);
    };
    await undo();
    await endsStoredWith('<p><strong>Added words.</strong></p>');
    await undo();
    await endsStoredWith('<p>Added words.</p>');
    await undo();
    await undo();
    assert.equal(await storedHtml(book, id, (html) => html === start), start);
    // The first step back was the new empty line, which stores nothing.
    await book.click('.tool-button[data-action="redo"]');
    await book.click('.tool-button[data-action="redo"]');
    await endsStoredWith('<p>Added words.</p>');
    await book.close();
  });

  // Select all, cut, paste: the clipboard carries the editor's own markup
  // through the contract and back, and the stored text must not move.
  async function cutAndPasteEach(book, pick) {
    const stored = await storedBook(book);
    const types = await withBridge(book, (bridge) => bridge.deskCall('ov_types', {}));
    const rows = await book.$$eval('.chapter-list .side-row', (els) => els.map((e) => Number(e.dataset.index)));
    const text = rows.filter((i) => {
      const el = stored.elements[i];
      const t = types.types[el.type];
      return t && t.kind === 'text' && el.html;
    });
    let tried = 0;
    for (const index of pick(text, stored)) {
      const el = stored.elements[index];
      await book.click(`.chapter-list .side-row[data-index="${index}"]`);
      const first = el.html.replace(/<[^>]*>/g, ' ').replace(/&[^;]+;/g, ' ').trim().split(/\s+/)[0];
      await book.waitForFunction((word) => document.querySelector('.editor-surface').textContent.includes(word), first);
      await book.click('.editor-surface');
      await book.keyboard.press('Control+a');
      await book.keyboard.press('Control+x');
      await book.waitForFunction(() => document.querySelector('.editor-surface').textContent.trim() === '');
      await book.keyboard.press('Control+v');
      await book.waitForFunction(() => document.querySelector('.editor-surface').textContent.trim() !== '');
      assert.equal(await storedHtml(book, el.id), el.html, `element ${index} (${el.type}) comes back as it was`);
      tried++;
    }
    return tried;
  }

  test('the sample book’s chapters come through select all, cut and paste without a byte changing', async () => {
    const book = await openBook(bookFile('Round Trip'));
    assert.ok((await cutAndPasteEach(book, (rows) => rows)) >= 4, 'the sample has several text elements');
    await book.close();
  });

  test('the corpus novel’s chapters come through select all, cut and paste without a byte changing', { skip: existsSync(NOVEL) ? false : 'the corpus novel is not here' }, async () => {
    mkdirSync(server.books, { recursive: true });
    const file = path.join(server.books, 'Novel.orvelle');
    execFileSync(ORVELLE, ['import', NOVEL, '-o', file]);
    const book = await openBook(file);
    const words = (html) => html.split(/\s+/).length;
    // The first and last chapters and the longest one.
    const tried = await cutAndPasteEach(book, (rows, stored) => {
      const longest = rows.reduce((a, b) => (words(stored.elements[b].html) > words(stored.elements[a].html) ? b : a));
      return [...new Set([rows[0], longest, rows[rows.length - 1]])];
    });
    assert.equal(tried, 3);
    await book.close();
  });

  test('random editing and pasting never stores what the safety check would change', async () => {
    // A window of its own, given over to an editor driven from inside.
    const page = await openBook(bookFile('Fuzzed'));
    const report = await page.evaluate(async () => {
      const bridge = await import(new URL('bridge.js', location.href).href);
      const call = (name, args) => bridge.deskCall(name, args);
      const { mountEditor } = await import(new URL('book/editor.js', location.href).href);
      const { editorActions, BLOCK_KINDS, TEXT_STYLES } = await import(new URL('book/editor_actions.js', location.href).href);
      const { createTextHistory, createTicker } = await import(new URL('model/undo.js', location.href).href);
      const host = document.createElement('div');
      host.className = 'editor-surface';
      document.body.replaceChildren(host);
      const element = { id: 'fuzz', html: '<p>Start</p>' };
      const editor = mountEditor(host, { call, history: createTextHistory(createTicker()), now: () => Date.now(), changed: () => {} });
      await editor.open(element);
      const editing = editorActions(editor, { doc: document, call, say: () => {} });
      // A small deterministic generator, so a failure can be replayed.
      let seed = 20261213;
      const rand = (n) => {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        return seed % n;
      };
      const words = ['the', 'Nell', '* * *', '  ', '—', '<b>', '&amp;', '"q"', "it's", ' ', '\u00a0', 'x'];
      const pastes = [
        '<p style="font-weight:700">Bold <span style="font-style:italic">both</span></p>',
        '<h1>Title</h1><ul><li>one<ol><li>two</li></ol></li></ul>',
        '<table><tr><td>a</td><th>b</th></tr><tr><td>c</td></tr></table>',
        '<blockquote>loose text<p class="attribution">— Someone</p></blockquote>',
        '<div class="callout" data-kind="warning"><p class="callout-title">Careful</p><p>Hot</p></div>',
        '<pre>line\n\nline</pre><hr><p>***</p>',
        '<figure class="image"><img src="data:image/png;base64,iVBORw0KGgo=" alt="x"><figcaption>c</figcaption></figure>',
        '<p><a href="https://example.org/a?b=1&amp;c" data-print="address">link</a> <sup class="noteref" data-note="n1">1</sup></p>',
        '<div class="texts"><p class="me">yo</p><p>hey</p></div><div class="note" data-variant="3"><p data-nal="deep">x</p></div>',
        '<img src="https://example.org/x.png"><p onclick="x()">click</p><style>p{}</style>',
      ];
      const kinds = BLOCK_KINDS.filter((k) => k !== '-' && !['picture', 'link', 'qr'].includes(k[0])).map((k) => k[0]);
      const view = editor.view;
      const { TextSelection } = editor.kit.state;
      const paste = (html) => {
        const data = new DataTransfer();
        data.setData('text/html', html);
        view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      };
      const problems = [];
      const ops = [];
      const steps = 2000;
      for (let i = 0; i < steps; i++) {
        const size = view.state.doc.content.size;
        const r = rand(20);
        let op;
        if (r < 6) {
          const w = words[rand(words.length)];
          op = 'type ' + JSON.stringify(w);
          view.dispatch(view.state.tr.insertText(w));
        } else if (r < 8) {
          const a = rand(size + 1);
          const b = rand(size + 1);
          op = `select ${a} ${b}`;
          try {
            view.dispatch(view.state.tr.setSelection(TextSelection.between(view.state.doc.resolve(a), view.state.doc.resolve(b))));
          } catch {}
        } else if (r < 10) {
          op = 'enter';
          view.someProp('handleKeyDown', (f) => f(view, new KeyboardEvent('keydown', { key: 'Enter' })));
        } else if (r < 11) {
          op = 'backspace';
          view.someProp('handleKeyDown', (f) => f(view, new KeyboardEvent('keydown', { key: 'Backspace' })));
        } else if (r < 13) {
          const k = kinds[rand(kinds.length)];
          op = 'kind ' + k;
          editing.actions.insertBlock(k);
        } else if (r < 14) {
          const where = ['left', 'center', 'right'][rand(3)];
          op = 'align ' + where;
          editing.actions.alignText(where);
        } else if (r < 16) {
          const s = ['bold', 'italic', 'underline'][rand(3)];
          const t = TEXT_STYLES[rand(TEXT_STYLES.length)][0];
          op = rand(2) ? s : 'style ' + t;
          if (op === s) editing.actions[s]();
          else editing.actions.textStyle(t);
        } else if (r < 17) {
          const p = pastes[rand(pastes.length)];
          op = 'paste ' + p.slice(0, 30);
          const before = editor.element.html;
          paste(p);
          for (let w = 0; w < 50 && editor.element.html === before; w++) await new Promise((done) => setTimeout(done, 5));
        } else if (r < 18) {
          op = 'tab';
          view.someProp('handleKeyDown', (f) => f(view, new KeyboardEvent('keydown', { key: 'Tab', shiftKey: !!rand(2) })));
        } else if (r < 19) {
          op = 'undo';
          editor.undo();
        } else {
          op = 'redo';
          editor.redo();
        }
        ops.push(op);
        const html = editor.element.html;
        const safe = await call('ov_safe_html', { html });
        if (safe !== html) {
          problems.push({ step: i, ops: ops.slice(-8), html, safe });
          break;
        }
        // Every so often: the engine reads the stored text back as the same
        // blocks, so what is stored is the canonical form.
        if (i % 10 === 0) {
          const blocks = await call('ov_to_blocks', { html, reviewPreserving: true });
          const canonical = await call('ov_safe_html', { html: await call('ov_blocks_to_editor_html', { blocks }) });
          if (canonical !== html) {
            problems.push({ step: i, ops: ops.slice(-10), html, canonical });
            break;
          }
        }
      }
      return { problems, steps: ops.length, final: editor.element.html.length };
    });
    assert.deepEqual(report.problems, []);
    assert.equal(report.steps, 2000);
    await page.close();
  });
});
