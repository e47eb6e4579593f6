import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDesk } from '../../../page/model/desk.js';
import { REASON_FILE_NEWER, writeFailedText } from '../../../page/model/save_state.js';
import { downloadPath } from '../../../page/workspace/browser_files.js';
import { fakeWindow } from './fake_env.mjs';

// A little disk: files are book records (packing is the identity here), each
// with a stamp that changes on every write.
function disk() {
  const files = new Map();
  let n = 0;
  return {
    files,
    put(path, book) {
      files.set(path, { book: structuredClone(book), stamp: 's' + ++n });
    },
    handlers: {
      ov_pack_book: ({ book }) => ({ packed: book }),
      ov_unpack_book: (bytes) => bytes.packed,
      ov_read: ({ path }) => {
        if (!files.has(path)) throw new Error('That file couldn’t be found.');
        return { packed: files.get(path).book };
      },
      ov_stamp: ({ path }) => (files.has(path) ? files.get(path).stamp : null),
      ov_exists: ({ path }) => files.has(path),
      ov_write: (bytes, headers) => {
        const path = decodeURIComponent(headers['x-path']);
        const current = files.get(path);
        if (headers['x-expect'] && current && current.stamp !== headers['x-expect'])
          throw new Error('changed elsewhere: the file is not the one this window last saw');
        files.set(path, { book: structuredClone(bytes.packed), stamp: 's' + ++n });
        return { stamp: files.get(path).stamp, backup: false };
      },
    },
  };
}

function deskWindow(book, extra = {}) {
  const d = disk();
  const stamps = new Map();
  const meta = { deskPaths: {} };
  const w = fakeWindow(
    {
      ...d.handlers,
      ov_new_path: ({ title }) => '/books/' + title + '.orvelle',
      ov_store_set_desk_path: ({ id, path }) => {
        if (path) meta.deskPaths[id] = path;
        else delete meta.deskPaths[id];
        return meta.deskPaths;
      },
      ov_store_known_stamp: ({ id }) => stamps.get(id) || null,
      ov_store_note_stamp: ({ id, stamp, savedAt }) => stamps.set(id, { stamp, savedAt }),
      ov_store_keep_version: () => 1,
      ov_store_put_book: () => null,
      ov_migrate: ({ book: b }) => b,
      ov_pick_save: () => '/chosen/Copy.orvelle',
      ...extra,
    },
    book,
  );
  w.disk = d;
  w.stamps = stamps;
  w.meta = meta;
  w.env.local = { state: 'saved', saveNow: async () => {}, cancel: () => {} };
  w.desk = createDesk(w.env);
  return w;
}

const book = (over = {}) => ({ id: 'b1', title: 'Dusk', savedAt: 100, elements: [], ...over });

test('a titled book gets its first file 2 s after the local save', async () => {
  const w = deskWindow(book());
  w.desk.loadPaths({});
  w.desk.deskSchedule();
  await w.timers.advance(1999);
  assert.equal(w.bridge.named('ov_write').length, 0);
  await w.timers.advance(1);
  await w.desk.queue;
  const write = w.bridge.named('ov_write')[0];
  assert.equal(write.headers['x-path'], encodeURIComponent('/books/Dusk.orvelle'));
  assert.equal(write.headers['x-expect'], '');
  assert.equal(write.headers['x-limit'], '50');
  assert.equal(write.headers['x-backup'], 'auto');
  assert.equal(w.meta.deskPaths.b1, '/books/Dusk.orvelle');
  assert.deepEqual(w.stamps.get('b1'), { stamp: 's1', savedAt: 100 });
  assert.deepEqual(w.posted.at(-1), ['paths', {}]);
});

test('books without a title, gone files and reason "none" make no new file', async (t) => {
  for (const [name, b, reason] of [
    ['empty title', book({ title: '' }), 'auto'],
    ['"Untitled"', book({ title: 'UNTITLED' }), 'auto'],
    ['file gone', book({ fileGone: true }), 'auto'],
    ['reason none', book(), 'none'],
  ]) {
    await t.test(name, async () => {
      const w = deskWindow(b);
      w.desk.loadPaths({});
      const result = await w.desk.deskWrite(b, reason);
      assert.equal(result.skipped, true);
      assert.equal(w.bridge.named('ov_new_path').length, 0);
    });
  }
});

test('the stamp is noted with the savedAt that was packed', async () => {
  const b = book();
  const w = deskWindow(b, {
    ov_pack_book: ({ book: packed }) => {
      b.savedAt = 999; // a local save lands while the file is being written
      return { packed };
    },
  });
  w.desk.loadPaths({ b1: '/books/Dusk.orvelle' });
  w.disk.put('/books/Dusk.orvelle', book());
  w.stamps.set('b1', { stamp: 's1', savedAt: 100 });
  await w.desk.deskWrite(b, 'auto');
  assert.equal(w.stamps.get('b1').savedAt, 100);
});

test('a file deleted on disk stops automatic writing', async () => {
  const w = deskWindow(book());
  w.desk.loadPaths({ b1: '/books/Dusk.orvelle' });
  const result = await w.desk.deskWrite(w.session.book, 'auto');
  assert.equal(result.gone, true);
  assert.equal(w.session.book.fileGone, true);
  assert.equal(w.meta.deskPaths.b1, undefined);
  assert.equal(w.bridge.named('ov_write').length, 0);
});

test('changed elsewhere: a touched file is written again, a newer one adopted', async (t) => {
  await t.test('only the stamp moved', async () => {
    const w = deskWindow(book());
    w.desk.loadPaths({ b1: '/p.orvelle' });
    w.disk.put('/p.orvelle', book());
    w.disk.put('/p.orvelle', book()); // a sync service rewrote it: stamp s2, same savedAt
    w.stamps.set('b1', { stamp: 's1', savedAt: 100 });
    const result = await w.desk.deskWrite(w.session.book, 'auto');
    assert.equal(result.ok, true);
    assert.equal(w.bridge.named('ov_write').length, 2);
    assert.equal(w.notices.length, 0);
  });
  await t.test('another computer saved it', async () => {
    const w = deskWindow(book());
    w.desk.loadPaths({ b1: '/p.orvelle' });
    w.disk.put('/p.orvelle', book());
    w.disk.put('/p.orvelle', book({ title: 'Dusk, revised', savedAt: 700 }));
    w.stamps.set('b1', { stamp: 's1', savedAt: 100 });
    const result = await w.desk.deskWrite(w.session.book, 'auto');
    assert.equal(result.adopted, true);
    assert.equal(w.session.book.title, 'Dusk, revised');
    assert.equal(w.bridge.named('ov_store_keep_version')[0].args.reason, REASON_FILE_NEWER);
    assert.equal(w.notices[0].title, 'Opened the Newer Copy');
    assert.equal(w.disk.files.get('/p.orvelle').book.title, 'Dusk, revised', 'the file is not overwritten');
    assert.deepEqual(w.stamps.get('b1'), { stamp: 's2', savedAt: 700 });
  });
});

test('a write error fails with the sentence and keeps the book', async () => {
  const w = deskWindow(book(), {
    ov_write: () => {
      throw new Error('No space left on the disk');
    },
  });
  w.desk.loadPaths({ b1: '/p.orvelle' });
  w.disk.put('/p.orvelle', book());
  await w.desk.deskWrite(w.session.book, 'auto');
  assert.deepEqual(w.states.at(-1), ['failed', writeFailedText(w.session.book, 'No space left on the disk')]);
});

test('Save As onto an existing file expects no stamp', async () => {
  const w = deskWindow(book());
  w.desk.loadPaths({ b1: '/old.orvelle' });
  w.disk.put('/old.orvelle', book());
  w.disk.put('/chosen/Copy.orvelle', book({ title: 'Something else' }));
  w.stamps.set('b1', { stamp: 's1', savedAt: 100 });
  const result = await w.desk.deskSaveAs();
  assert.equal(result.ok, true);
  assert.equal(w.bridge.named('ov_write')[0].headers['x-expect'], '');
  assert.equal(w.disk.files.get('/chosen/Copy.orvelle').book.title, 'Dusk');
  assert.equal(w.meta.deskPaths.b1, '/chosen/Copy.orvelle');
});

test('Save As in a browser downloads a copy and the book keeps its file', async () => {
  const w = deskWindow(book(), { ov_pick_save: ({ name }) => downloadPath(name) });
  w.desk.loadPaths({ b1: '/old.orvelle' });
  w.disk.put('/old.orvelle', book());
  w.stamps.set('b1', { stamp: 's1', savedAt: 100 });
  const result = await w.desk.deskSaveAs();
  assert.equal(result.ok, true);
  const writes = w.bridge.named('ov_write');
  assert.equal(writes.length, 1);
  assert.equal(writes[0].headers['x-path'], encodeURIComponent(downloadPath('Dusk.orvelle')));
  assert.equal(writes[0].headers['x-backup'], 'none');
  assert.equal(w.desk.pathOf('b1'), '/old.orvelle');
  assert.equal(w.meta.deskPaths.b1, undefined, 'no new place is stored');
  assert.deepEqual(w.stamps.get('b1'), { stamp: 's1', savedAt: 100 });
});

test('File › Save on a book without a file asks for a place', async () => {
  const w = deskWindow(book({ title: '' }));
  w.desk.loadPaths({});
  const result = await w.desk.deskSaveNow();
  assert.equal(w.bridge.named('ov_pick_save').length, 1);
  assert.equal(result.ok, true);
});

test('the file check adopts a newer file and ignores its own', async (t) => {
  await t.test('newer file', async () => {
    const w = deskWindow(book());
    w.desk.loadPaths({ b1: '/p.orvelle' });
    w.disk.put('/p.orvelle', book({ title: 'Elsewhere', savedAt: 400 }));
    w.stamps.set('b1', { stamp: 's0', savedAt: 100 });
    await w.desk.checkBookFile(true);
    assert.equal(w.session.book.title, 'Elsewhere');
  });
  await t.test('same stamp', async () => {
    const w = deskWindow(book());
    w.desk.loadPaths({ b1: '/p.orvelle' });
    w.disk.put('/p.orvelle', book({ title: 'Elsewhere', savedAt: 400 }));
    w.stamps.set('b1', { stamp: 's1', savedAt: 100 });
    await w.desk.checkBookFile(true);
    assert.equal(w.session.book.title, 'Dusk');
    assert.equal(w.bridge.named('ov_read').length, 0);
  });
  await t.test('at most every 15 s on focus', async () => {
    const w = deskWindow(book());
    w.desk.loadPaths({ b1: '/p.orvelle' });
    w.disk.put('/p.orvelle', book());
    await w.desk.checkBookFile();
    await w.desk.checkBookFile();
    await w.timers.advance(15001);
    await w.desk.checkBookFile();
    assert.equal(w.bridge.named('ov_stamp').length, 2);
  });
});
