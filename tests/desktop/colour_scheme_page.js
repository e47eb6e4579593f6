// Run in every window by colour_scheme.sh: the library window reports what
// the page sees of the desktop's light or dark choice, once at the start and
// once after the stand-in portal changed it.
(function () {
  if (window.__colourSchemeLogged || location.search) return;
  window.__colourSchemeLogged = 1;
  function log(when) {
    var line = 'SCHEME ' + when + ' ' + document.documentElement.dataset.theme;
    fetch('ov/ov_test_log', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ line: line }) });
  }
  setTimeout(function () { log('start'); }, 4000);
  setTimeout(function () { log('changed'); }, 12000);
})();
