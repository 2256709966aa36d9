// The bundled sidecar panel: starter questions fill the question field, and the status line says
// whether the browser's sidecar interface is reachable from this page.
(function () {
  var status = document.getElementById('panel-status');
  var question = document.getElementById('question');
  var sidecar = window.chrome && chrome.pavix && chrome.pavix.sidecar;
  status.textContent = sidecar ? 'Ready.' : 'Ready (offline preview).';
  document.querySelectorAll('.starters li').forEach(function (item) {
    item.addEventListener('click', function () {
      question.value = item.textContent;
      question.focus();
    });
  });
  document.getElementById('ask').addEventListener('submit', function (e) {
    e.preventDefault();
    var text = question.value.trim();
    if (!text) return;
    status.textContent = 'Asked: ' + text;
    question.value = '';
  });
})();
