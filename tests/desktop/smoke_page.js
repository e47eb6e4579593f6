// Runs at the end of every window's document during the desktop smoke test
// (ORVELLE_DESKTOP_TEST_SCRIPT) and reports through ov_test_log: the library
// window opens a book window once it is up; every window reports when it is
// shown and when the host asks it to close.
(async () => {
  const bridge = await import(new URL('bridge.js', location.href).href);
  const log = (line) => bridge.deskCall('ov_test_log', { line: bridge.WIN_LABEL + ' ' + line }).catch(() => {});
  const root = document.documentElement;
  const until = (test) =>
    new Promise((resolve) => {
      const look = () => (test() ? resolve() : setTimeout(look, 50));
      look();
    });
  bridge.onBeforeClose((why) => log('closing ' + why));
  await until(() => root.dataset.connected === '1');
  log('started ' + document.visibilityState);
  const shown = () => log('shown ' + document.visibilityState);
  if (document.visibilityState === 'visible') shown();
  else document.addEventListener('visibilitychange', shown, { once: true });
  await until(() => root.dataset.ready === '1');
  if (bridge.LIBRARY_WINDOW) {
    const label = await bridge.openSetupWindow({ new: 1 });
    log('opened ' + label);
    await until(() => [...bridge.winRegistry.keys()].includes(label));
    log('heard ' + label);
  } else {
    log('ready');
  }
})();
