// A window whose page cannot start must say why instead of staying empty: a
// module that fails to load or throws before the view is up never reaches the
// page's own error handling. Loaded as a classic script, before the modules.
(function () {
  function show(text) {
    var root = document.documentElement;
    if (root.dataset.view === 'ready') return;
    root.dataset.view = 'failed';
    var box = document.getElementById('start-error');
    if (!box) {
      box = document.createElement('div');
      box.id = 'start-error';
      box.className = 'start-error';
      box.setAttribute('role', 'alert');
      var title = document.createElement('h1');
      title.textContent = 'Orvelle couldn’t start this window';
      var detail = document.createElement('p');
      detail.className = 'start-error-detail';
      box.appendChild(title);
      box.appendChild(detail);
      (document.body || root).appendChild(box);
    }
    box.querySelector('.start-error-detail').textContent = text;
  }
  window.__orvelleStartError = show;
  // Capturing: a script element's load failure does not bubble to the window.
  window.addEventListener(
    'error',
    function (event) {
      if (event.target && event.target !== window && event.target.tagName === 'SCRIPT')
        show('A part of the page couldn’t be loaded (' + (event.target.src || 'script') + ').');
      else if (event.message) show(event.message);
    },
    true,
  );
  window.addEventListener('unhandledrejection', function (event) {
    var r = event.reason;
    show(r && r.message ? r.message : String(r));
  });
})();
