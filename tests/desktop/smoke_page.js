// Runs at the end of every window's document during the desktop smoke test
// (ORVELLE_DESKTOP_TEST_SCRIPT) and reports through ov_test_log: the library
// window says whether its view started, opens a new book window and then the
// sample book; the sample's window types into a chapter and reports once the
// library holds the text. Every window reports when it is shown and when the
// host asks it to close.
(async () => {
  const bridge = await import(new URL('bridge.js', location.href).href);
  const log = (line) => bridge.deskCall('ov_test_log', { line: bridge.WIN_LABEL + ' ' + line }).catch(() => {});
  const root = document.documentElement;
  const until = (test, ms = 20000) =>
    new Promise((resolve) => {
      const end = Date.now() + ms;
      const look = () => (test() || Date.now() > end ? resolve(test()) : setTimeout(look, 50));
      look();
    });
  bridge.onBeforeClose((why) => log('closing ' + why));
  await until(() => root.dataset.connected === '1');
  log('started ' + document.visibilityState);
  const shown = () => log('shown ' + document.visibilityState);
  if (document.visibilityState === 'visible') shown();
  else document.addEventListener('visibilitychange', shown, { once: true });
  await until(() => root.dataset.ready === '1');
  // A view that failed shows its reason instead of an empty window.
  const failure = document.getElementById('start-error');
  log('view ' + (root.dataset.view || 'none') + (failure ? ': ' + failure.textContent : ''));
  if (bridge.LIBRARY_WINDOW) {
    const label = await bridge.openSetupWindow({ new: 1 });
    log('opened ' + label);
    await until(() => [...bridge.winRegistry.keys()].includes(label));
    log('heard ' + label);
    const index = (await bridge.deskCall('ov_store_index', {})) || [];
    const sample = index.find((entry) => entry.title === 'The Lighthouse Recipe');
    if (!sample) return log('no sample book in the library');
    const sampleLabel = await bridge.openSetupWindow({ book: sample.id });
    log('opened sample ' + sampleLabel);
    return;
  }
  log('ready');
  if (!bridge.WIN_SETUP || !bridge.WIN_SETUP.book) return;
  // The sample: choose its first chapter and type at the end of its text.
  const rows = () => [...document.querySelectorAll('.chapter-list [data-index]')];
  await until(() => rows().length > 0);
  const chapter = rows().find((row) => /Chapter/.test(row.getAttribute('title') || ''));
  if (!chapter) return log('no chapter row');
  chapter.click();
  const paragraph = await until(() => document.querySelector('.editor-surface[contenteditable="true"] p'));
  if (!paragraph) return log('no editor');
  // The editing surface takes the focus; the caret goes to the end of its
  // last paragraph, where the editor reads it from the page's selection.
  const last = [...document.querySelectorAll('.editor-surface[contenteditable="true"] p')].pop();
  document.querySelector('.editor-surface[contenteditable="true"]').focus();
  const range = document.createRange();
  range.selectNodeContents(last);
  range.collapse(false);
  const selection = getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  await new Promise((r) => setTimeout(r, 50));
  document.execCommand('insertText', false, ' Typed on the desktop.');
  const id = bridge.WIN_SETUP.book;
  for (let i = 0; i < 100; i++) {
    const book = await bridge.deskCall('ov_store_load_book', { id }).catch(() => null);
    if (book && book.elements.some((e) => (e.html || '').includes('Typed on the desktop.'))) return log('saved typed text');
    await new Promise((r) => setTimeout(r, 100));
  }
  log('typed text not saved');
})();
