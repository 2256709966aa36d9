/*
 * Supplies the JavaScript for a floating icon dock, a script that hides the panel on Escape, and a
 * builder for the script that links the dock to the desktop functions. The dock script draws
 * nothing by itself; it publishes a mount function on window, which the built tail script calls
 * with four wrappers. Icon clicks, outside clicks, and loading or saving of the position pass
 * through those wrappers, which add the token, so the dock code never handles it. The dock script
 * must therefore have run by the time the tail script mounts.
 */
#include "api/render/pavix_dock_script.h"

namespace pavix {

// A second run finds the mount function and leaves. Mounting again destroys the earlier dock and
// removes leftover hosts before building, so one remains. The position is stored as the centre of
// the visible piece divided by the viewport: with 1000 px and a 300 px bar, ratio 1 asks for left
// 850, inside() limits it to 1000 - 300 - 6 = 694, and the ratio becomes 844 / 1000 = 0.844. A
// press that moves 2 and 3 px (about 3.6) stays a click; 3 and 4 px (5) starts a drag, and clicks
// are swallowed for 350 ms after its release.
const char kPavixDockScript[] = R"JS((function () {
  'use strict';
  try {
    var existing = window.__PAVIX_DOCK_UI__;
    if (existing && typeof existing.mount === 'function') return;
  } catch (e) {
    return;
  }
  // This script runs before any page script; the built-ins the dock hands its closures to are taken
  // now, so a page that later replaces prototype methods never receives those closures.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var listen = uncurry(EventTarget.prototype.addEventListener);
  var unlisten = uncurry(EventTarget.prototype.removeEventListener);
  var freeze = Object.freeze;
  var VERSION = 'pavix.dock.v3';
  var TAG = 'pavix-dock-host';
  var EDGE = 6;
  var TOP = 14;
  var DRAG_START = 4;
  var CLICK_HOLD_MS = 350;
  var MODULES = [
    {id: 'today', zh: '\u4eca\u65e5', en: 'Today',
     icon: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>'},
    {id: 'social', zh: '\u793e\u4ea4', en: 'Social',
     icon: '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c.8-3.6 3.4-5.5 6.5-5.5s5.7 1.9 6.5 5.5"/><path d="M16 4.7a3.5 3.5 0 0 1 0 6.6M18 14.8c1.9.7 3.1 2.4 3.5 5.2"/>'},
    {id: 'email', zh: '\u90ae\u4ef6', en: 'Email',
     icon: '<rect x="3" y="5" width="18" height="14" rx="2.5"/><path d="M3.5 7l8.5 6 8.5-6"/>'},
    {id: 'chat', zh: '\u804a\u5929', en: 'Chat',
     icon: '<path d="M4 5.5h16v10H9l-5 4z"/><path d="M8 10h8"/>'},
    {id: 'lomari', zh: '\u9080\u8bf7', en: 'Invite',
     icon: '<path d="M12 3v12M6 9l6-6 6 6"/><path d="M4 14v5a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-5"/>'}
  ];
  for (var m = 0; m < MODULES.length; m++) freeze(MODULES[m]);
  freeze(MODULES);
  var STYLE = [
    ':host{all:initial;position:fixed;left:0;top:0;z-index:2147483646;pointer-events:none;display:block;',
    'font-family:system-ui,-apple-system,"Segoe UI",sans-serif;}',
    '.bar{pointer-events:auto;display:flex;align-items:center;gap:5px;padding:6px;border-radius:9999px;',
    'border:1.5px solid rgba(255,255,255,.55);background:linear-gradient(180deg,rgba(28,32,44,.86),rgba(18,20,30,.9));',
    'box-shadow:0 10px 30px rgba(8,10,20,.35),0 1px 0 rgba(255,255,255,.08) inset;backdrop-filter:blur(14px);',
    'transition:opacity .18s ease,transform .18s ease;touch-action:none;user-select:none;}',
    '.bar[hidden],.handle[hidden]{display:none;}',
    '.module{box-sizing:border-box;width:34px;height:34px;border-radius:11px;border:0;margin:0;padding:0;',
    'display:flex;align-items:center;justify-content:center;cursor:pointer;color:#f4f6fb;',
    'background:rgba(255,255,255,.08);transition:background .15s ease,transform .15s ease;}',
    '.module:hover{background:rgba(255,255,255,.2);transform:translateY(-1px);}',
    '.module:focus-visible,.fold:focus-visible,.handle:focus-visible{outline:2px solid #8fb4ff;outline-offset:2px;}',
    '.module svg,.handle svg{width:20px;height:20px;fill:none;stroke:currentColor;stroke-width:1.7;',
    'stroke-linecap:round;stroke-linejoin:round;}',
    '.grip{box-sizing:border-box;width:14px;height:28px;cursor:grab;border-radius:7px;',
    'background-image:radial-gradient(circle,rgba(255,255,255,.6) 1.2px,transparent 1.6px);',
    'background-size:6px 6px;background-position:center;}',
    '.fold{box-sizing:border-box;width:28px;height:28px;border-radius:9999px;border:0;margin:0;padding:0;',
    'display:flex;align-items:center;justify-content:center;cursor:pointer;color:#c9d2e6;background:transparent;}',
    '.fold:hover{background:rgba(255,255,255,.14);}',
    '.fold svg{width:16px;height:16px;fill:none;stroke:currentColor;stroke-width:2;stroke-linecap:round;}',
    '.handle{pointer-events:auto;box-sizing:border-box;width:34px;height:34px;border-radius:9999px;margin:0;padding:0;',
    'border:1.5px solid rgba(255,255,255,.55);display:flex;align-items:center;justify-content:center;cursor:pointer;',
    'color:#f4f6fb;background:linear-gradient(180deg,rgba(28,32,44,.86),rgba(18,20,30,.9));',
    'box-shadow:0 8px 22px rgba(8,10,20,.35);touch-action:none;user-select:none;}',
    '@media (max-width:540px){.bar{gap:4px;padding:5px;}.module{width:31px;height:31px;border-radius:10px;}',
    '.fold{width:26px;height:26px;}}',
    '@media (prefers-reduced-motion:reduce){*{transition:none !important;animation:none !important;}}'
  ].join('');

  var current = null;

  function isChinese() {
    var language = 'zh';
    try {
      if (navigator.language) language = String(navigator.language);
    } catch (e) {}
    return language.toLowerCase().indexOf('zh') === 0;
  }

  function icon(paths) {
    return '<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">' + paths + '</svg>';
  }

  function clamp01(value) {
    return value < 0 ? 0 : value > 1 ? 1 : value;
  }

  // Keeps |start| with |size| at least EDGE pixels inside |limit|; the near edge wins when the
  // viewport is too small.
  function inside(start, size, limit) {
    return Math.max(EDGE, Math.min(start, limit - size - EDGE));
  }

  function createHost() {
    var host = null;
    try {
      if (window.customElements && !window.customElements.get(TAG)) {
        window.customElements.define(TAG, class extends HTMLElement {});
      }
    } catch (e) {}
    host = document.createElement(TAG);
    host.dataset.pavixDock = VERSION;
    host.dataset.pavixDockStyle = 'immersive-icon-rail';
    host.dataset.pavixDockModules = String(MODULES.length);
    host.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483646;pointer-events:none;display:block;' +
        'margin:0;padding:0;border:0;';
    return host;
  }

  function build(call, dismiss, loadState, saveState) {
    var zh = isChinese();
    var text = function (chinese, english) { return zh ? chinese : english; };
    var state = {positioned: false, xRatio: 0.5, yRatio: 0, collapsed: false};
    var destroyed = false;
    var holdClicksUntil = 0;
    var host = createHost();
    var root = host.attachShadow({mode: 'closed'});
    var style = document.createElement('style');
    style.textContent = STYLE;
    root.appendChild(style);

    var bar = document.createElement('div');
    bar.className = 'bar';
    bar.setAttribute('role', 'navigation');
    bar.setAttribute('aria-label', text('Pavix \u56fe\u6807\u5feb\u6377\u5165\u53e3', 'Pavix quick-launch bar'));
    bar.title = text('\u62d6\u52a8\u70b9\u9635\u79fb\u52a8\u6309\u94ae\u6761\uff1b\u70b9\u51fb\u56fe\u6807\u6253\u5f00\u7ad6\u6846',
                     'Drag the dots to move the bar; tap an icon to open the panel');
    var firstButton = null;
    var addModule = function (module) {
      var label = zh ? module.zh : module.en;
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'module';
      button.dataset.module = module.id;
      button.title = label + ' \u00b7 Workspace';
      button.setAttribute('aria-label', zh ? '\u5728 Workspace \u6253\u5f00 Pavix ' + label
                                           : 'Open Pavix ' + label + ' in the Workspace');
      button.innerHTML = icon(module.icon);
      // Only the user's own click opens a module, never one a page script dispatched.
      listen(button, 'click', function (event) {
        if (!event || event.isTrusted !== true) return;
        try {
          call(module.id);
        } catch (e) {}
      });
      if (!firstButton) firstButton = button;
      bar.appendChild(button);
    };
    for (var i = 0; i < MODULES.length; i++) addModule(MODULES[i]);
    var grip = document.createElement('div');
    grip.className = 'grip';
    grip.title = text('\u62d6\u52a8\u79fb\u52a8\u6309\u94ae\u6761', 'Drag to move the bar');
    bar.appendChild(grip);
    var fold = document.createElement('button');
    fold.type = 'button';
    fold.className = 'fold';
    fold.setAttribute('aria-label', text('\u6536\u8d77 Pavix \u5feb\u6377\u5165\u53e3', 'Collapse the Pavix quick bar'));
    fold.setAttribute('aria-expanded', 'true');
    fold.innerHTML = icon('<path d="M7 10l5 5 5-5"/>');
    bar.appendChild(fold);
    var handle = document.createElement('button');
    handle.type = 'button';
    handle.className = 'handle';
    handle.hidden = true;
    handle.setAttribute('aria-label', text('\u5c55\u5f00 Pavix \u5feb\u6377\u5165\u53e3', 'Expand the Pavix quick bar'));
    handle.setAttribute('aria-expanded', 'false');
    handle.innerHTML = icon(MODULES[0].icon);
    root.appendChild(bar);
    root.appendChild(handle);

    function mirror() {
      host.dataset.pavixDockPositioned = String(state.positioned);
      host.dataset.pavixDockXRatio = state.xRatio.toFixed(4);
      host.dataset.pavixDockYRatio = state.yRatio.toFixed(4);
      host.dataset.pavixDockCollapsed = String(state.collapsed);
    }

    function surface() { return state.collapsed ? handle : bar; }

    function viewport() {
      return {width: window.innerWidth || document.documentElement.clientWidth || 0,
              height: window.innerHeight || document.documentElement.clientHeight || 0};
    }

    function place(left, top) {
      var size = surface().getBoundingClientRect();
      var view = viewport();
      host.style.left = Math.round(inside(left, size.width, view.width)) + 'px';
      host.style.top = Math.round(inside(top, size.height, view.height)) + 'px';
    }

    // A dock the user has not placed is centred at the top; its ratios are not a place to keep.
    function position() {
      if (destroyed) return;
      var size = surface().getBoundingClientRect();
      var view = viewport();
      if (state.positioned) {
        place(state.xRatio * view.width - size.width / 2, state.yRatio * view.height - size.height / 2);
        var rect = host.getBoundingClientRect();
        if (view.width > 0) state.xRatio = clamp01((rect.left + rect.width / 2) / view.width);
        if (view.height > 0) state.yRatio = clamp01((rect.top + rect.height / 2) / view.height);
      } else {
        place((view.width - size.width) / 2, TOP);
      }
      mirror();
    }

    function positionSoon() {
      position();
      window.requestAnimationFrame(position);
    }

    function save() {
      try {
        saveState({positioned: state.positioned, x_ratio: state.xRatio, y_ratio: state.yRatio,
                   collapsed: state.collapsed}, function () {});
      } catch (e) {}
    }

    function showFolded() {
      bar.hidden = state.collapsed;
      handle.hidden = !state.collapsed;
    }

    function setCollapsed(collapsed) {
      state.collapsed = collapsed;
      showFolded();
      mirror();
      window.requestAnimationFrame(function () {
        if (destroyed) return;
        position();
        save();
        try {
          (state.collapsed ? handle : firstButton).focus();
        } catch (e) {}
      });
    }

    // The user's own input only: a page holding these buttons cannot fold the dock by script.
    listen(fold, 'click', function (event) {
      if (event.isTrusted === true && !state.collapsed) setCollapsed(true);
    });
    listen(handle, 'click', function (event) {
      if (event.isTrusted === true && state.collapsed) setCollapsed(false);
    });
    listen(root, 'keydown', function (event) {
      if (event.isTrusted === true && event.key === 'Escape' && !state.collapsed) setCollapsed(true);
    });
    // Clicks that end a drag are not presses of a button.
    listen(root, 'click', function (event) {
      if (Date.now() < holdClicksUntil) {
        event.stopPropagation();
        event.preventDefault();
      }
    }, true);

    // Moves are followed on the window, so a pointer that leaves the bar while it drags still moves it.
    function draggable(element) {
      var drag = null;
      function move(event) {
        if (!drag || event.pointerId !== drag.id) return;
        var dx = event.clientX - drag.x;
        var dy = event.clientY - drag.y;
        if (!drag.moved) {
          if (Math.sqrt(dx * dx + dy * dy) < DRAG_START) return;
          drag.moved = true;
          try {
            element.setPointerCapture(drag.id);
          } catch (e) {}
        }
        place(drag.left + dx, drag.top + dy);
      }
      function end(event) {
        if (!drag || event.pointerId !== drag.id) return;
        var moved = drag.moved;
        drag = null;
        unlisten(window, 'pointermove', move, true);
        unlisten(window, 'pointerup', end, true);
        unlisten(window, 'pointercancel', end, true);
        try {
          element.releasePointerCapture(event.pointerId);
        } catch (e) {}
        if (!moved || destroyed) return;
        holdClicksUntil = Date.now() + CLICK_HOLD_MS;
        var rect = host.getBoundingClientRect();
        var view = viewport();
        state.positioned = true;
        if (view.width > 0) state.xRatio = clamp01((rect.left + rect.width / 2) / view.width);
        if (view.height > 0) state.yRatio = clamp01((rect.top + rect.height / 2) / view.height);
        mirror();
        save();
      }
      listen(element, 'pointerdown', function (event) {
        if (event.button !== 0 || !event.isPrimary || drag) return;
        var rect = host.getBoundingClientRect();
        drag = {id: event.pointerId, x: event.clientX, y: event.clientY, left: rect.left, top: rect.top, moved: false};
        listen(window, 'pointermove', move, true);
        listen(window, 'pointerup', end, true);
        listen(window, 'pointercancel', end, true);
      });
    }
    draggable(bar);
    draggable(handle);

    function attach() {
      if (destroyed) return;
      var parent = document.body || document.documentElement;
      if (!parent) return;
      if (host.parentNode !== parent) parent.appendChild(host);
      attachedOnce = true;
      positionSoon();
    }
    var reattachPending = false;
    var attachedOnce = false;
    var observer = new MutationObserver(function () {
      if (destroyed || !attachedOnce || host.isConnected || reattachPending) return;
      reattachPending = true;
      Promise.resolve().then(function () {
        reattachPending = false;
        if (!destroyed && !host.isConnected) attach();
      });
    });
    function onReady() {
      unlisten(document, 'DOMContentLoaded', onReady);
      attach();
    }
    function onResize() { position(); }
    function onOutsideClick(event) {
      if (!event || event.isTrusted !== true || event.button !== 0) return;
      var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
      if (path.indexOf(host) >= 0) return;
      host.dataset.pavixDockDismissState = 'pending';
      try {
        dismiss(function (result) {
          host.dataset.pavixDockDismissState = result && result.hidden === true ? 'confirmed' : 'rejected';
        });
      } catch (e) {
        host.dataset.pavixDockDismissState = 'rejected';
      }
    }

    mirror();
    if (document.body) {
      attach();
    } else {
      listen(document, 'DOMContentLoaded', onReady);
    }
    observer.observe(document, {childList: true, subtree: true});
    listen(window, 'resize', onResize);
    listen(document, 'click', onOutsideClick, true);

    if (typeof loadState === 'function') {
      try {
        loadState(function (stored) {
          if (destroyed || !stored || typeof stored !== 'object') return;
          state.positioned = stored.positioned === true;
          state.collapsed = stored.collapsed === true;
          if (typeof stored.x_ratio === 'number' && isFinite(stored.x_ratio)) state.xRatio = clamp01(stored.x_ratio);
          if (typeof stored.y_ratio === 'number' && isFinite(stored.y_ratio)) state.yRatio = clamp01(stored.y_ratio);
          showFolded();
          positionSoon();
        });
      } catch (e) {}
    }

    function destroy() {
      if (destroyed) return;
      destroyed = true;
      observer.disconnect();
      unlisten(document, 'DOMContentLoaded', onReady);
      unlisten(document, 'click', onOutsideClick, true);
      unlisten(window, 'resize', onResize);
      if (host.parentNode) host.parentNode.removeChild(host);
    }
    return freeze({host: host, version: VERSION, destroy: destroy});
  }

  function mount(call, dismiss, loadState, saveState) {
    if (typeof call !== 'function' || typeof dismiss !== 'function') return null;
    if (current) {
      try {
        current.destroy();
      } catch (e) {}
      current = null;
    }
    var left = document.querySelectorAll(TAG);
    for (var i = 0; i < left.length; i++) {
      if (left[i].parentNode) left[i].parentNode.removeChild(left[i]);
    }
    current = build(call, dismiss, loadState, saveState);
    return current;
  }

  try {
    Object.defineProperty(window, '__PAVIX_DOCK_UI__', {
      value: Object.freeze({mount: mount, version: VERSION}),
      writable: false,
      configurable: false,
      enumerable: false
    });
  } catch (e) {}
})();)JS";

const size_t kPavixDockScriptLength = sizeof(kPavixDockScript) - 1;

// Runs on its own, without the dock or the token: hideDockWorkspace gets a callback and nothing
// else. The function is looked up once, while the script runs, so chrome.pavixDesktop must exist
// by then; if it does not, the variable stays null and Escape does nothing for the life of the
// page. In return, a later replacement of that property has no effect here. The three window flags
// are set before the lookup, so they exist even when it fails. Skipping repeat events means that
// holding Escape down asks for one hide, not a stream of them.
const char kGlanceScript[] = R"JS((function () {
  'use strict';
  window.__PAVIX_GLANCE__ = true;
  window.__PAVIX_CLOSE_MODE__ = 'explicit-click';
  window.__PAVIX_PANEL_GEOMETRY__ = 'compact-expandable';
  var hideDockWorkspace = null;
  try {
    hideDockWorkspace = window.chrome.pavixDesktop.hideDockWorkspace;
  } catch (e) {}
  document.addEventListener('keydown', function (event) {
    if (!event || event.key !== 'Escape' || event.repeat) return;
    if (typeof hideDockWorkspace !== 'function') return;
    try {
      hideDockWorkspace(function () {});
    } catch (e) {}
  });
})();)JS";

// Builds the text in three steps: an opening that leaves a quote open, the filtered token, and a
// fixed body that starts by closing the quote. Nothing runs here. The token becomes part of the
// script, so a different token needs a new script. For example, "a1'b;G2" comes out as "a1b2",
// because the quote, the semicolon and the G are skipped. An empty token still gives valid
// JavaScript with TOKEN set to an empty string.
std::string BuildDockTailScript(const std::string& token) {
  // The enclosing function keeps TOKEN and the wrappers out of the page's global scope, and it
  // makes the early return further down legal, which it would not be at the top level of a script.
  // The strict directive has to stay the first statement in that function to take effect. The text
  // must end right after the open quote, since the next characters added are the token itself.
  std::string script = "(function () {\n'use strict';\nvar TOKEN = '";
  // Only hexadecimal digits ever reach here; anything else is dropped rather than break the quote.
  for (const char c : token) {
    // Plain range checks give the same answer in every locale and also work for negative char
    // values, which the standard isxdigit does not accept without a cast. Letter case is kept, so
    // "aF" stays "aF" and an exact comparison can still match. A dropped character shortens the
    // token, and the result then differs from what the caller passed.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) script += c;
  }
  // Captures the four functions when it runs and leaves before adding any listener if one is
  // missing. The token goes after a function's own arguments and before the callback; keep that
  // order. A failed load passes null to the dock, which then keeps its default place at the top
  // centre. The window click listener uses the capture phase, so it acts before handlers deeper in
  // the page. It skips clicks whose path holds the dock host, which stays visible there although
  // the shadow root is closed. While the document is loading, mounting waits for DOMContentLoaded;
  // otherwise it happens at once.
  script += R"JS(';
var openDockModule, dismissDockWorkspace, getDockUiState, setDockUiState;
try {
  var desktop = window.chrome.pavixDesktop;
  openDockModule = desktop.openDockModule;
  dismissDockWorkspace = desktop.dismissDockWorkspace;
  getDockUiState = desktop.getDockUiState;
  setDockUiState = desktop.setDockUiState;
} catch (e) {}
if (typeof openDockModule !== 'function' || typeof dismissDockWorkspace !== 'function' ||
    typeof getDockUiState !== 'function' || typeof setDockUiState !== 'function') {
  return;
}
function call(moduleId) {
  try {
    openDockModule(moduleId, TOKEN);
  } catch (e) {}
}
function loadState(callback) {
  try {
    getDockUiState(TOKEN, callback);
  } catch (e) {
    if (typeof callback === 'function') callback(null);
  }
}
function saveState(state, callback) {
  try {
    setDockUiState(state, TOKEN, callback);
  } catch (e) {
    if (typeof callback === 'function') callback(null);
  }
}
function dismiss(callback) {
  try {
    dismissDockWorkspace(TOKEN, function (result) {
      if (typeof callback === 'function') callback(result);
    });
  } catch (e) {
    if (typeof callback === 'function') callback(null);
  }
}
window.addEventListener('click', function (event) {
  if (!event || event.isTrusted !== true || event.button !== 0) return;
  var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  for (var i = 0; i < path.length; i++) {
    if (path[i] && path[i].tagName === 'PAVIX-DOCK-HOST') return;
  }
  dismiss();
}, true);
function mount() {
  var ui = window.__PAVIX_DOCK_UI__;
  if (ui && typeof ui.mount === 'function') {
    try {
      ui.mount(call, dismiss, loadState, saveState);
    } catch (e) {}
  }
}
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', mount, {once: true});
} else {
  mount();
}
})();)JS";
  // The returned text is complete and the caller owns it. When it runs, the dock object is looked
  // up only at mount time, not with the four functions above. If that object is absent, no dock
  // appears and no error is raised, yet the click listener stays and still asks for the workspace
  // to be dismissed.
  return script;
}

}  // namespace pavix
