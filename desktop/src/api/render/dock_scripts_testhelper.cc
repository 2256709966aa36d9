// Prints the scripts the renderer runs in page frames, and a fake of the four dock functions with the
// renderer's token rule, for the headless browser checks:
//   dock_scripts_testhelper dock | glance | tail <token> | fake <token> [stored state as JSON]
#include <cstdio>
#include <string>

#include "api/render/pavix_dock_script.h"

namespace {

// The dock functions as a page sees them: each takes its arguments, then the token, then an
// optional callback; a call in any other form throws as the renderer's check does. Accepted calls
// are recorded without the token in window.__fakeDockCalls.
std::string Fake(const std::string& token, const std::string& stored) {
  return R"JS((function () {
  var TOKEN = ')JS" + token + R"JS(';
  var stored = )JS" + stored + R"JS(;
  var calls = [];
  function verify(method, args, form) {
    var list = Array.prototype.slice.call(args);
    var callback = list.length && typeof list[list.length - 1] === 'function' ? list.pop() : null;
    var count = form === 'token' ? 1 : 2;
    var ok = list.length === count && typeof list[count - 1] === 'string' && list[count - 1] === TOKEN &&
        (form !== 'module' || typeof list[0] === 'string') &&
        (form !== 'state' || (list[0] !== null && typeof list[0] === 'object'));
    if (!ok) throw new Error('pavix dock: unverified caller');
    list.pop();
    calls.push({method: method, args: JSON.parse(JSON.stringify(list))});
    return function (value) {
      if (callback) setTimeout(function () { callback(value); }, 0);
    };
  }
  window.chrome = window.chrome || {};
  window.chrome.pavixDesktop = {
    openDockModule: function () { verify('openDockModule', arguments, 'module')({ok: true}); },
    dismissDockWorkspace: function () { verify('dismissDockWorkspace', arguments, 'token')({hidden: true}); },
    getDockUiState: function () {
      verify('getDockUiState', arguments, 'token')(stored ||
          {positioned: false, x_ratio: 0.5, y_ratio: 0, collapsed: false, revision: 0});
    },
    setDockUiState: function (state) {
      var answer = verify('setDockUiState', arguments, 'state');
      stored = JSON.parse(JSON.stringify(state));
      answer({ok: true});
    }
  };
  Object.defineProperty(window, '__fakeDockCalls', {get: function () { return calls.slice(); }});
})();
)JS";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::string out;
  if (what == "dock") {
    out.assign(pavix::kPavixDockScript, pavix::kPavixDockScriptLength);
  } else if (what == "glance") {
    out = pavix::kGlanceScript;
  } else if (what == "tail" && argc > 2) {
    out = pavix::BuildDockTailScript(argv[2]);
  } else if (what == "fake" && argc > 2) {
    out = Fake(argv[2], argc > 3 ? argv[3] : "null");
  } else {
    std::fprintf(stderr, "usage: dock_scripts_testhelper dock | glance | tail <token> | fake <token> [state]\n");
    return 2;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
