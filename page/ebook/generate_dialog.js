// The Generate dialog (Publish › Generate Books…): the author picks the
// stores, the print PDF and the Word file, the engine builds each file in
// turn, and each is offered through the host's save dialog, alone or all
// together as one .zip with a folder per store. A file that fails says why
// and the others still build.
//
// openGenerateDialog(env): env = {
//   call(name, args), callBody(name, bytes, headers)   the bridge
//   doc                 the document
//   storage             key-value storage (the generation preferences)
//   book()              the open book
//   change(fn, undoName) changes the open book (fn gets it) as one step and saves
//   saved?()            the saved styles (a list or a promise of one)
//   folder?()           the folder to suggest for saving (the book file's)
//   today?()            the local date, YYYY-MM-DD
//   printSettings?(done) opens the Print Settings panel; done() once closed
//   wait?(ms)           a pause (tests make it instant)
// }
// Answers { close, settled } where settled() resolves once the files are built.

import { trimText, usesMm } from '../book/print_settings.js';
import { jobId, watchNotes } from '../print/job_notes.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import { makeButton, makeEl } from '../workspace/dom.js';

export const GEN_KEY = 'vamel-gen';
export const GEN_DEFAULTS = { kindleImages: 'high', genericFormat: 'epub3', subtitleFolder: true, appendDate: false };
// The order of the "Change…" list, which puts the big stores first.
export const CHANGE_ORDER = ['kindle', 'kobo', 'apple', 'google', 'nook', 'ream', 'direct', 'generic', 'tolino'];
export const GEN_HINT =
  'Smaller Size lowers Kindle delivery costs. EPUB 2 is for older stores and aggregators; footnote popups and lists that continue numbering need EPUB 3.';
export const NO_COVER_TIP = 'Tip: this book has no cover yet. Add one in Title Info ▸ Ebook Cover so stores show it.';
export const NOTHING_CHOSEN = 'Choose at least one platform.';

// The stored preferences laid over the defaults; values of the wrong kind
// keep the default.
export function readGenPrefs(storage) {
  let stored = null;
  try {
    stored = JSON.parse(storage.getItem(GEN_KEY) || 'null');
  } catch {}
  const prefs = { ...GEN_DEFAULTS };
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    if (stored.kindleImages === 'high' || stored.kindleImages === 'small') prefs.kindleImages = stored.kindleImages;
    if (stored.genericFormat === 'epub3' || stored.genericFormat === 'epub2') prefs.genericFormat = stored.genericFormat;
    if (typeof stored.subtitleFolder === 'boolean') prefs.subtitleFolder = stored.subtitleFolder;
    if (typeof stored.appendDate === 'boolean') prefs.appendDate = stored.appendDate;
  }
  return prefs;
}

export function writeGenPrefs(storage, prefs) {
  try {
    storage.setItem(GEN_KEY, JSON.stringify(prefs));
  } catch {}
}

// "Kindle & Kobo", "Kindle, Kobo & Nook", "None", in platform order.
export function platformSummary(keys, table) {
  const labels = table.order.filter((k) => keys.includes(k)).map((k) => table.platforms[k].label);
  if (!labels.length) return 'None';
  if (labels.length === 1) return labels[0];
  return labels.slice(0, -1).join(', ') + ' & ' + labels[labels.length - 1];
}

// What the dialog opens with: the book's last platforms (the table's
// defaults for a book that never chose), print for a print edition or when
// chosen before, Word when chosen before.
export function initialChoice(book, printEdition, table) {
  const known = Array.isArray(book.platforms) ? book.platforms.filter((k) => table.platforms[k]) : null;
  return {
    platforms: known || [...(table.defaults || [])],
    print: book.printEnabled === true || printEdition,
    word: book.docxEnabled === true,
    epubCover: !(book.opts && book.opts.epubCover === false),
    kindleCover: !!(book.opts && book.opts.kindleCover === true),
  };
}

// The choices as the book keeps them: flags stored as true and removed when off.
export function storeChoice(book, choice, table) {
  book.platforms = table.order.filter((k) => choice.platforms.includes(k));
  for (const [field, on] of [
    ['printEnabled', choice.print],
    ['docxEnabled', choice.word],
  ])
    if (on) book[field] = true;
    else delete book[field];
  const opts = book.opts && typeof book.opts === 'object' ? book.opts : {};
  if (choice.epubCover) delete opts.epubCover;
  else opts.epubCover = false;
  if (choice.kindleCover) opts.kindleCover = true;
  else delete opts.kindleCover;
  if (Object.keys(opts).length) book.opts = opts;
  else delete book.opts;
}

export function failureText(reason) {
  const why = String(reason || '').trim().replace(/\.$/, '');
  return 'Couldn’t build this file: ' + why + '. Try again. If it keeps happening, check the pictures and fonts in this book.';
}

// The heading and hint once every file had its turn.
export function outcomeTexts(built, failed) {
  if (!failed) return { heading: 'Your files are ready', hint: 'Save each file, or save them all at once as a .zip with a folder for each store.' };
  return { heading: built ? 'Some files are ready' : 'Nothing could be built', hint: 'See the messages below.' };
}

// The sentences an engine reply carries beside a built file.
export function warningsOf(reply) {
  return reply && Array.isArray(reply.warnings) ? reply.warnings.filter((w) => typeof w === 'string' && w) : [];
}

export function localDate(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function base64Bytes(text) {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

export function bytesBase64(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let raw = '';
  for (let i = 0; i < view.length; i += 0x8000) raw += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
  return btoa(raw);
}

// ---------------------------------------------------------------------------

export async function openGenerateDialog(env) {
  const doc = env.doc;
  const call = env.call;
  const wait = env.wait || ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  const el = (tag, cls, text) => makeEl(doc, tag, cls, text);
  const button = (text, cls, run) => makeButton(doc, text, cls, run);
  const withSaved = async (args) => {
    let saved = null;
    try {
      saved = env.saved ? await env.saved() : null;
    } catch {}
    return Array.isArray(saved) ? { ...args, saved } : args;
  };

  addStylesheet(doc, 'generate_dialog.css');
  const box = el('div', 'generate-dialog');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Generate');
  box.tabIndex = -1;
  doc.body.append(box);
  let building = null;
  let closed = false;
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !building) {
      e.preventDefault();
      close();
    }
  });
  function close() {
    closed = true;
    box.remove();
  }

  let table;
  let printEdition = false;
  let printLabel = 'Print PDF';
  try {
    table = await loadPlatforms(env);
    printEdition = (await call('ov_edition_kind', { book: env.book() })) === 'print';
  } catch (error) {
    box.replaceChildren(el('p', 'gen-status', error.message || String(error)), button('Close', 'gen-close', close));
    return { close, settled: () => Promise.resolve() };
  }
  const prefs = readGenPrefs(env.storage);
  const choice = initialChoice(env.book(), printEdition, table);
  let changing = false;
  let status = '';

  async function readPrintLabel() {
    try {
      const reply = await call('ov_print_prefs', await withSaved({ book: env.book() }));
      printLabel = 'Print PDF (' + trimText(reply.geometry.trim, usesMm(reply.settings)) + ')';
    } catch {
      printLabel = 'Print PDF';
    }
  }
  await readPrintLabel();

  function check(label, on, set, key) {
    const row = el('label', 'gen-check');
    const input = el('input');
    input.type = 'checkbox';
    input.checked = on;
    input.dataset.key = key;
    input.addEventListener('change', () => {
      set(input.checked);
      drawChoose();
    });
    row.append(input, doc.createTextNode(' ' + label));
    return row;
  }
  function select(label, key, choices, current, set) {
    const row = el('label', 'gen-row');
    const s = el('select');
    s.dataset.key = key;
    for (const [id, text] of choices) {
      const o = el('option', '', text);
      o.value = id;
      o.selected = id === current;
      s.append(o);
    }
    s.addEventListener('change', () => set(s.value));
    row.append(el('span', 'gen-label', label), s);
    return row;
  }
  const setPref = (key, value) => {
    prefs[key] = value;
    writeGenPrefs(env.storage, prefs);
  };
  const togglePlatform = (key, on) => {
    choice.platforms = choice.platforms.filter((k) => k !== key);
    if (on) choice.platforms.push(key);
  };

  function drawChoose() {
    if (closed) return;
    const hasCover = !!env.book().cover;
    const body = [el('h2', '', 'Generate')];
    const summary = el('p', 'gen-summary');
    summary.append(el('span', 'gen-label', 'Stores: '), el('b', 'gen-platforms', platformSummary(choice.platforms, table)), ' ');
    summary.append(
      button(changing ? 'Done' : 'Change…', 'gen-change', () => {
        changing = !changing;
        drawChoose();
      }),
    );
    body.push(summary);
    if (changing) {
      const list = el('div', 'gen-list');
      for (const key of CHANGE_ORDER)
        list.append(check(table.platforms[key].label, choice.platforms.includes(key), (on) => togglePlatform(key, on), 'platform:' + key));
      list.append(check(printLabel, choice.print, (on) => (choice.print = on), 'print'));
      list.append(check('Word document', choice.word, (on) => (choice.word = on), 'word'));
      body.push(list);
    }
    if (hasCover) {
      body.push(check('Include the cover in the ebook files', choice.epubCover, (on) => (choice.epubCover = on), 'epubCover'));
      if (choice.epubCover && choice.platforms.includes('kindle'))
        body.push(check('Also in the Kindle file', choice.kindleCover, (on) => (choice.kindleCover = on), 'kindleCover'));
    }
    const printRow = el('div', 'gen-print');
    printRow.append(check(printLabel, choice.print, (on) => (choice.print = on), 'print'));
    if (env.printSettings)
      printRow.append(
        button('Print Settings…', 'gen-print-settings', () => {
          box.hidden = true;
          env.printSettings(async () => {
            if (closed) return;
            await readPrintLabel();
            box.hidden = false;
            drawChoose();
          });
        }),
      );
    body.push(printRow);
    const settings = el('details', 'gen-settings');
    settings.append(el('summary', '', 'Settings'));
    settings.append(
      select('Kindle pictures', 'kindleImages', [
        ['high', 'Higher Quality (up to 1200 px wide)'],
        ['small', 'Smaller Size (up to 800 px wide)'],
      ], prefs.kindleImages, (v) => setPref('kindleImages', v)),
      select('Generic format', 'genericFormat', [
        ['epub3', 'EPUB 3'],
        ['epub2', 'EPUB 2'],
      ], prefs.genericFormat, (v) => setPref('genericFormat', v)),
      check('Include the book’s subtitle in the folder name (Save All as .zip)', prefs.subtitleFolder, (on) => setPref('subtitleFolder', on), 'subtitleFolder'),
      check('Add the date to file names', prefs.appendDate, (on) => setPref('appendDate', on), 'appendDate'),
      el('p', 'gen-hint', GEN_HINT),
    );
    body.push(settings);
    const line = el('p', 'gen-status', status);
    line.setAttribute('role', 'status');
    const actions = el('div', 'gen-actions');
    actions.append(button('Cancel', 'gen-cancel', close), button('Generate', 'gen-go', generate));
    body.push(line, actions);
    box.replaceChildren(...body);
  }

  async function generate() {
    if (building) return;
    if (!choice.platforms.length && !choice.print && !choice.word) {
      status = NOTHING_CHOSEN;
      drawChoose();
      return;
    }
    env.change((book) => storeChoice(book, choice, table), 'Generate settings');
    building = build().finally(() => (building = null));
    await building;
  }

  async function build() {
    const book = env.book();
    const date = env.today ? env.today() : localDate();
    let jobs;
    try {
      jobs = await call('ov_gen_jobs', {
        platforms: choice.platforms,
        print: choice.print,
        word: choice.word,
        title: book.title || '',
        cover: !!book.cover,
        prefs,
        date,
      });
    } catch (error) {
      status = error && error.message ? error.message : String(error);
      drawChoose();
      return;
    }
    const rows = jobs.map((job) => ({ job, bytes: null, error: '', note: '', state: 'waiting', warnings: [] }));
    const tip = !book.cover && choice.platforms.length ? NO_COVER_TIP : '';
    const heading = el('h2', '', 'Generating');
    const hint = el('p', 'gen-hint', 'Building your files. The print edition takes longest.');
    const list = el('ol', 'gen-files');
    const footer = el('div', 'gen-actions');
    const message = el('p', 'gen-status');
    message.setAttribute('role', 'status');
    box.replaceChildren(heading, hint, ...(tip ? [el('p', 'gen-tip', tip)] : []), list, message, footer);

    function drawRows() {
      list.replaceChildren();
      for (const row of rows) {
        const item = el('li', 'gen-file');
        item.dataset.state = row.state;
        item.append(el('span', 'gen-file-label', row.job.label));
        if (row.state === 'building') item.append(el('span', 'gen-note', row.note));
        if (row.state === 'failed') item.append(el('p', 'gen-error', failureText(row.error)));
        if (row.state === 'ready') {
          item.append(el('span', 'gen-file-name', row.job.file));
          item.append(button('Save…', 'gen-save', () => saveOne(row)));
          // What the engine left out of a file that was built (a picture it
          // couldn't read) or what a store will ask for (a title, an author).
          for (const warning of row.warnings) item.append(el('p', 'gen-warning', warning));
        }
        list.append(item);
      }
    }
    drawRows();

    for (const row of rows) {
      if (closed) return;
      row.state = 'building';
      row.note = '';
      drawRows();
      try {
        row.bytes = await buildOne(row, (note) => {
          row.note = note;
          drawRows();
        });
        row.state = 'ready';
      } catch (error) {
        row.state = 'failed';
        row.error = error && error.message ? error.message : String(error);
      }
      drawRows();
    }

    const built = rows.filter((r) => r.state === 'ready');
    const texts = outcomeTexts(built.length, rows.length - built.length);
    heading.textContent = texts.heading;
    hint.textContent = texts.hint;
    footer.replaceChildren();
    if (built.length >= 2) footer.append(button('Save All as .zip', 'gen-zip', () => saveZip(built)));
    footer.append(button('Close', 'gen-close', close));

    async function save(name, bytes) {
      message.textContent = '';
      try {
        const args = { name };
        const folder = env.folder ? env.folder() : '';
        if (folder) args.folder = folder;
        const path = await call('ov_pick_save', args);
        if (!path) return;
        await env.callBody('ov_write', bytes, { 'x-path': encodeURIComponent(path), 'x-backup': 'none', 'x-expect': '' });
        message.textContent = 'Saved ' + String(path).split('/').pop();
      } catch (error) {
        message.textContent = error && error.message ? error.message : String(error);
      }
    }
    function saveOne(row) {
      return save(row.job.file, row.bytes);
    }
    async function saveZip(ready) {
      let reply;
      try {
        const b = env.book();
        reply = await call('ov_generated_zip', {
          title: b.title || '',
          subtitle: b.subtitle || '',
          prefs,
          date,
          files: ready.map((r) => ({ file: r.job.file, folder: r.job.folder, data: bytesBase64(r.bytes) })),
        });
      } catch (error) {
        message.textContent = error && error.message ? error.message : String(error);
        return;
      }
      await save(reply.name, base64Bytes(reply.zip));
    }
  }

  // One file's bytes. The print PDF reports its steps, since it takes longest.
  async function buildOne(row, note) {
    const job = row.job;
    const book = env.book();
    if (job.kind === 'print') {
      try {
        const info = await call('ov_print_job_info', { book, stamp: prefs.appendDate ? '-' + (env.today ? env.today() : localDate()) : '' });
        if (info && info.label) row.job = { ...job, label: info.label };
      } catch {}
      note('Laying out the paperback’s pages…');
      await wait(30);
      // The engine lays the book out and writes it in one call; its notes
      // ("Writing page 3 of 200 of the paperback…") are read while it runs.
      const id = jobId('gen');
      let done = false;
      const watching = watchNotes(call, id, note, () => done, wait);
      try {
        const reply = await call('ov_print_pdf', await withSaved({ book, job: id }));
        row.warnings = warningsOf(reply);
        return base64Bytes(reply.pdf);
      } finally {
        done = true;
        await watching;
      }
    }
    if (job.kind === 'epub') {
      const reply = await call('ov_build_epub', await withSaved({ book, platform: job.platform, prefs }));
      // A first EPUB gives the book its identifier; every later file shares it.
      if (reply.changes && Object.keys(reply.changes).length)
        env.change((open) => Object.assign(open, reply.changes), null);
      row.warnings = warningsOf(reply);
      return base64Bytes(reply.epub);
    }
    if (job.kind === 'cover') return new Uint8Array(await call('ov_cover_jpeg', { cover: book.cover, platform: job.platform }));
    if (job.kind === 'docx') return new Uint8Array(await call('ov_build_docx', { book }));
    throw new Error('Orvelle doesn’t know how to build “' + job.label + '”');
  }

  drawChoose();
  box.focus();
  return {
    close,
    settled: () => building || Promise.resolve(),
    generate,
  };
}

async function loadPlatforms(env) {
  if (env.table) return env.table('platforms.json');
  const response = await fetch(new URL('../data/platforms.json', import.meta.url));
  if (!response.ok) throw new Error('Orvelle couldn’t read its table platforms.json.');
  return response.json();
}

