/*
 * Builds the settings, onboarding and session recovery pages as complete HTML strings. Each
 * builder at the end joins a fixed body, which carries its own script, to either the navigation
 * links or a script that defines HOME_URL, and Wrap adds the head and the shared style. The home
 * page address is the one value looked up while a page is built, and it passes through
 * ScriptStringLiteral before it enters a script. Constants are the only data kept here, so
 * builders share nothing that one thread could change under another. Live state is not in the
 * HTML: the page scripts ask for it through callbacks once the document has loaded them.
 */
#include "settings/settings_pages.h"

#include <cstdio>

namespace settings {

namespace {

// The style sheet every settings page shares.
constexpr char kStyle[] =
    ":root{--bg:#fff;--fg:#1a1a1a;--muted:#666;--border:#e0e0e0;--accent:#20808d;--radius:8px;"
    "--font:system-ui,-apple-system,Segoe UI,Roboto,sans-serif}"
    "*{box-sizing:border-box;margin:0;padding:0}"
    "body{font-family:var(--font);background:var(--bg);color:var(--fg);line-height:1.5;padding:40px 48px;"
    "max-width:680px}"
    "h1{font-size:22px;font-weight:600;margin-bottom:24px}"
    "h2{font-size:16px;font-weight:600;margin:24px 0 12px}"
    "p{color:var(--muted);margin-bottom:16px}"
    ".card{border:1px solid var(--border);border-radius:var(--radius);padding:20px 24px;margin-bottom:16px}"
    ".row{display:flex;align-items:center;gap:12px;margin-bottom:12px}"
    "label{cursor:pointer;user-select:none}"
    "input[type=checkbox]{width:18px;height:18px}"
    "button{font-family:var(--font);font-size:14px;padding:8px 20px;border:1px solid var(--border);"
    "border-radius:var(--radius);background:var(--bg);cursor:pointer;transition:all .15s}"
    "button:hover{border-color:var(--accent);color:var(--accent)}"
    "button.primary{background:var(--accent);color:#fff;border-color:var(--accent)}"
    "button.primary:hover{opacity:.9;color:#fff}"
    ".muted{color:var(--muted);font-size:13px}"
    "#status{margin-top:16px;padding:12px 16px;border-radius:var(--radius);display:none}"
    "#status.show{display:block;background:#f0f8f4;border:1px solid #c8e6d4}"
    "nav{margin-bottom:32px;display:flex;gap:16px}"
    "nav a{color:var(--muted);text-decoration:none;font-size:14px}"
    "nav a:hover{color:var(--accent)}"
    "nav a.active{color:var(--fg);font-weight:500}";

// Title, body and head are inserted as raw HTML with no escaping, so a caller must pass fixed
// markup or text that has already been escaped, as HomeScript does for the address. The head
// argument lands after the shared style, so its rules win over shared rules of equal specificity.
// Scripts sit at the end of each body, after the elements they look up; moved into head they would
// run before those elements exist and getElementById would return null.
std::string Wrap(const std::string& title, const std::string& body, const std::string& head) {
  // The page declares UTF-8, so the dash in the title and the non-ASCII text of the bodies must be
  // compiled into UTF-8 bytes; another execution character set would garble them. The doctype has
  // to stay first, or browsers fall back to quirks mode.
  return "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         title + " \u2014 Pavix</title><style>" + kStyle + "</style>" + head + "</head><body>" + body +
         "</body></html>";
}

// Marks the link whose key equals active, compared exactly and with case, so a key that is not in
// the table simply leaves no link highlighted. For example, Nav("profiles") puts the active class
// on the fifth link and on no other.
std::string Nav(const std::string& active) {
  static const struct {
    const char* key;
    const char* label;
  } kLinks[] = {{"about", "About"},           {"importData", "Import Data"}, {"defaultBrowser", "Default Browser"},
                {"appearance", "Appearance"}, {"profiles", "Profiles"},      {"extensions", "Extensions"}};
  std::string nav = "<nav>";
  for (const auto& link : kLinks) {
    // Whitespace between the links: the style sheet's flex layout ignores it, a reader without
    // style sheets separates them by it.
    if (&link != &kLinks[0]) nav += "\n";
    // The explicit std::string makes the additions string joins; two character pointers cannot be
    // added.
    nav += std::string("<a href=\"pavix://settings/") + link.key + "\"";
    // Because active is a std::string, this compares the text and not the pointers.
    if (active == link.key) nav += " class=\"active\"";
    nav += std::string(">") + link.label + "</a>";
  }
  return nav + "</nav>";
}

// Page scripts test each API object and function before they call it, and put every outside string
// (browser, profile and package names, error texts) into the page as text, never as markup.

constexpr char kAboutBody[] = R"HTML(<h1>About Pavix</h1>
<div class="card">
<div class="row"><span>Version:</span><span id="ver">loading…</span></div>
<div class="row"><span>Build:</span><span>154.0.8037.181</span></div>
<div class="row"><span>Channel:</span><span>preview</span></div>
</div>
<p>Pavix is a daily AI browser that brings browsing, focused workspaces, and user-selected AI models into one desktop.</p>
<script>
(function () {
  var ver = document.getElementById('ver');
  var system = window.chrome && chrome.pavix && chrome.pavix.system;
  if (system && typeof system.getProductVersion === 'function') {
    system.getProductVersion(function (r) {
      ver.textContent = r && r.productVersion ? String(r.productVersion) : 'unknown';
    });
  } else {
    ver.textContent = 'unknown';
  }
})();
</script>)HTML";

// render keeps the detected browsers in an array and gives each radio button its index there,
// which the Import click uses to find the choice again. The options card stays hidden until the
// list has at least one entry. choose ticks and enables just the kinds the browser has: with
// history but no bookmarks, the bookmarks box is disabled and unticked, and startImport gets 0 and
// 1. The end event can arrive before the reply to startImport, so it sets importEnded, which keeps
// the late reply from replacing the final result with "Import started".
constexpr char kImportBody[] = R"HTML(<h1>Import Bookmarks &amp; History</h1>
<p>Import data from another browser into Pavix.</p>
<div class="card"><h2>Select a browser</h2><div id="browsers">Detecting…</div></div>
<div class="card" id="options" style="display:none"><h2>What to import</h2>
<div class="row"><input type="checkbox" id="bk" checked><label for="bk">Bookmarks</label></div>
<div class="row"><input type="checkbox" id="hi" checked><label for="hi">Browsing history</label></div>
<button class="primary" id="importBtn">Import</button>
<div id="status" role="status" aria-live="polite"></div>
</div>
<script>
(function () {
  var list = document.getElementById('browsers');
  var options = document.getElementById('options');
  var bk = document.getElementById('bk');
  var hi = document.getElementById('hi');
  var status = document.getElementById('status');
  var desktop = window.chrome && chrome.pavixDesktop;
  var browsers = [];
  function show(text) {
    status.textContent = text;
    status.classList.add('show');
  }
  function nameOf(b) { return b && b.name != null ? String(b.name) : ''; }
  function choose(i) {
    var b = browsers[i] || {};
    bk.disabled = !b.hasBookmarks;
    bk.checked = !bk.disabled;
    hi.disabled = !b.hasHistory;
    hi.checked = !hi.disabled;
  }
  function render(r) {
    if (!r || !Array.isArray(r.browsers) || r.browsers.length === 0) {
      list.textContent = 'No browsers detected.';
      return;
    }
    browsers = r.browsers;
    list.textContent = '';
    browsers.forEach(function (b, i) {
      var row = document.createElement('div');
      row.className = 'row';
      var radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'browser';
      radio.value = String(i);
      radio.id = 'browser-' + i;
      radio.checked = i === 0;
      radio.addEventListener('change', function () { if (radio.checked) choose(i); });
      var label = document.createElement('label');
      label.htmlFor = radio.id;
      var kinds = [];
      if (b && b.hasBookmarks) kinds.push('bookmarks');
      if (b && b.hasHistory) kinds.push('history');
      label.textContent = nameOf(b) + (kinds.length ? ' (' + kinds.join(', ') + ')' : ' (no supported data)');
      row.appendChild(radio);
      row.appendChild(label);
      list.appendChild(row);
    });
    choose(0);
    options.style.display = '';
  }
  if (desktop && typeof desktop.getDetectedBrowsers === 'function') {
    desktop.getDetectedBrowsers(render);
  } else {
    render(null);
  }
  document.getElementById('importBtn').addEventListener('click', function () {
    var selected = document.querySelector('input[name=browser]:checked');
    if (!selected || !browsers[Number(selected.value)]) return;
    if (!bk.checked && !hi.checked) {
      show('No supported data selected.');
      return;
    }
    var name = nameOf(browsers[Number(selected.value)]);
    show('Importing from ' + name + '…');
    if (!desktop || typeof desktop.startImport !== 'function') {
      show('Import failed.');
      return;
    }
    desktop.startImport(name, bk.checked ? 1 : 0, hi.checked ? 1 : 0, function (r) {
      if (r && r.started === true) {
        if (status.dataset.importEnded !== 'true') show('Import started. Check status.');
      } else {
        show('Import failed' + (r && r.error ? ': ' + String(r.error) : '.'));
      }
    });
  });
  var imports = window.chrome && chrome.pavix && chrome.pavix.import;
  var ended = imports && imports.onHistoryImportEnded;
  if (ended && typeof ended.addListener === 'function') {
    ended.addListener(function (e) {
      status.dataset.importEnded = 'true';
      if (e && e.error) {
        show('Import incomplete: ' + String(e.error));
      } else {
        show('Import complete: ' + String(e && e.imported != null ? e.imported : 0) + ' entries imported.');
      }
    });
  }
})();
</script>)HTML";

// The status box has the show class from the start because the shared style hides an element with
// id status until it gets that class. Pavix counts as the default only if the reply has isDefault
// or result exactly true; an empty reply, a truthy value such as 1, or a missing API function all
// read as not the default.
constexpr char kDefaultBrowserBody[] = R"HTML(<h1>Default Browser</h1>
<p>Set Pavix as your default browser.</p>
<div class="card">
<div id="status" class="show" role="status">Checking…</div>
<div class="row" style="margin-top:16px"><button class="primary" id="setBtn">Set as default</button></div>
</div>
<script>
(function () {
  var status = document.getElementById('status');
  var system = window.chrome && chrome.pavix && chrome.pavix.system;
  if (system && typeof system.isPavixDefaultBrowser === 'function') {
    system.isPavixDefaultBrowser(function (r) {
      var isDefault = !!r && (r.isDefault === true || r.result === true);
      status.textContent = isDefault ? 'Pavix is your default browser.' : 'Pavix is not your default browser.';
    });
  } else {
    status.textContent = 'Pavix is not your default browser.';
  }
  document.getElementById('setBtn').addEventListener('click', function () {
    var done = function () { status.textContent = 'Preference updated (demo mode).'; };
    if (system && typeof system.setPavixAsDefaultBrowser === 'function') {
      system.setPavixAsDefaultBrowser(done);
    } else {
      done();
    }
  });
})();
</script>)HTML";

// One handler serves both buttons and passes the data-theme value to setCurrentTheme unchanged, so
// that attribute must be a name the API accepts. The API is looked up at the click and not at
// load, and without it a click does nothing. The callback is empty, so the page shows no outcome.
constexpr char kAppearanceBody[] = R"HTML(<h1>Appearance</h1>
<div class="card"><h2>Theme</h2>
<div class="row"><button data-theme="light">Light</button><button data-theme="dark">Dark</button></div>
</div>
<script>
(function () {
  document.querySelectorAll('button[data-theme]').forEach(function (button) {
    button.addEventListener('click', function () {
      var themes = window.chrome && chrome.pavix && chrome.pavix.themes;
      if (themes && typeof themes.setCurrentTheme === 'function') {
        themes.setCurrentTheme(button.dataset.theme, function () {});
      }
    });
  });
})();
</script>)HTML";

// refresh asks for the profiles and rebuilds every card from the reply, so the cards hold no state
// beyond what is typed in a name field; replies to rename and delete call it again. Requests
// identify a profile by id, never by its name. The active profile's switch button is disabled and
// has no handler, and a delete button exists only where can_delete is exactly true. Creating takes
// two calls, createProfile and then switchProfile with the returned id. If the second fails, the
// profile already exists, so the list is refreshed to show it. Names are trimmed, and one made
// only of spaces is refused before any call.
constexpr char kProfilesBody[] = R"HTML(<h1>Pavix Profiles</h1>
<p>每个 Profile 都有独立的 Cookie、登录状态、连接器会话和浏览数据。切回同一 Profile 时会自动恢复，不需要重复登录。</p>
<p id="profile-status" role="status" aria-live="polite">正在读取 Profile 状态…</p>
<div class="card" id="google-account-card"><h2>当前 Profile 的 Google 网站账号</h2>
<p>在 Google 官方页面查看或登录。完成后，Google 网站 Cookie 会加密保存在当前 Pavix Profile，正常退出和重启后继续使用。</p>
<p>这不同于 Pavix 账号、Gmail 邮件连接器和 Chrome Sync；Pavix 不读取 Google 密码，也不会复制 Chrome 的 Cookie。</p>
<button class="primary" id="googleBtn">查看或登录 Google 账号</button>
</div>
<div class="card"><div id="list"></div></div>
<div class="card"><h2>新建独立 Profile</h2>
<p class="muted">创建后立即切换；只有新 Profile 首次连接的服务才需要单独授权。</p>
<div class="row"><input type="text" id="name" maxlength="256" placeholder="例如：工作、个人"><button class="primary" id="addBtn">创建并切换</button></div>
</div>
<script>
(function () {
  var status = document.getElementById('profile-status');
  var list = document.getElementById('list');
  var nameField = document.getElementById('name');
  var desktop = window.chrome && chrome.pavixDesktop;
  function has(fn) { return !!desktop && typeof desktop[fn] === 'function'; }
  function say(text) { status.textContent = text; }
  function displayName(p) { return p && p.name ? String(p.name) : 'Profile'; }
  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;
    return node;
  }
  function rename(p, field) {
    var name = field.value.trim();
    if (!name) {
      say('Profile 名称不能为空。');
      return;
    }
    if (!has('renameProfile')) {
      say('名称保存失败。');
      return;
    }
    desktop.renameProfile(p.id, name, function (r) {
      say(r && r.ok === true ? '名称已保存，登录状态保持不变。' : '名称保存失败。');
      refresh();
    });
  }
  function switchTo(p) {
    say('正在切换并恢复会话…');
    if (!has('switchProfile')) {
      say('Profile 切换失败。');
      return;
    }
    desktop.switchProfile(p.id, function (r) {
      if (!(r && r.ok === true)) say('Profile 切换失败。');
    });
  }
  function remove(p) {
    if (!window.confirm('删除此 Profile 会移除它的本地 Cookie、登录状态和浏览数据。继续吗？')) return;
    if (!has('deleteProfile')) {
      say('Profile 删除失败。');
      return;
    }
    desktop.deleteProfile(p.id, function (r) {
      say(r && r.ok === true ? 'Profile 已删除。' : 'Profile 删除失败。');
      refresh();
    });
  }
  function card(p) {
    var active = p.is_active === true;
    var storage = p.storage_mode === 'isolated-persistent' ? '独立持久存储' : '默认持久存储';
    var node = el('div', 'card profile');
    node.dataset.profileId = p.id == null ? '' : String(p.id);
    var head = el('div', 'row');
    head.appendChild(el('strong', 'profile-name', displayName(p)));
    head.appendChild(el('span', 'muted badge', active ? '当前 Profile' : storage));
    node.appendChild(head);
    node.appendChild(el('p', 'muted detail', storage + ' · ' + (p.context_state === 'ready' ? '会话已载入' : '切换时载入会话')));
    var renameRow = el('div', 'row');
    var field = el('input', 'rename');
    field.type = 'text';
    field.maxLength = 256;
    field.value = p.name == null ? '' : String(p.name);
    var save = el('button', 'save', '保存名称');
    save.addEventListener('click', function () { rename(p, field); });
    renameRow.appendChild(field);
    renameRow.appendChild(save);
    node.appendChild(renameRow);
    var actions = el('div', 'row');
    var action = el('button', active ? 'switch' : 'switch primary', active ? '正在使用' : '切换到此 Profile');
    action.disabled = active;
    if (!active) action.addEventListener('click', function () { switchTo(p); });
    actions.appendChild(action);
    if (p.can_delete === true) {
      var del = el('button', 'delete', '删除');
      del.addEventListener('click', function () { remove(p); });
      actions.appendChild(del);
    }
    node.appendChild(actions);
    return node;
  }
  function refresh() {
    var show = function (r) {
      var profiles = r && Array.isArray(r.profiles) ? r.profiles.filter(function (p) { return p && typeof p === 'object'; }) : [];
      list.textContent = '';
      if (profiles.length === 0) {
        say('Profile 状态不可用。');
        return;
      }
      profiles.forEach(function (p) { list.appendChild(card(p)); });
      var current = profiles.filter(function (p) { return p.is_active === true; })[0];
      say(current ? '当前 Profile：' + displayName(current) + '。Cookie 与授权会自动保持。' : '没有活动 Profile。');
    };
    if (has('getProfiles')) desktop.getProfiles(show); else show(null);
  }
  function create() {
    var name = nameField.value.trim();
    if (!name) {
      say('请先输入 Profile 名称。');
      nameField.focus();
      return;
    }
    say('正在创建独立 Profile…');
    if (!has('createProfile')) {
      say('Profile 创建失败。');
      return;
    }
    desktop.createProfile(name, function (r) {
      if (!(r && r.id)) {
        say('Profile 创建失败。');
        return;
      }
      nameField.value = '';
      var failed = function () {
        say('Profile 已创建，但切换失败。');
        refresh();
      };
      if (!has('switchProfile')) {
        failed();
        return;
      }
      desktop.switchProfile(r.id, function (s) {
        if (!(s && s.ok === true)) failed();
      });
    });
  }
  document.getElementById('addBtn').addEventListener('click', create);
  nameField.addEventListener('keydown', function (e) {
    if (e.key === 'Enter') create();
  });
  document.getElementById('googleBtn').addEventListener('click', function () {
    say('正在当前 Profile 中打开 Google 官方账号页…');
    var answer = function (r) {
      say(r && r.opened === true ? '已打开 Google 官方账号页；该页面显示的账号状态为准。' : '无法打开 Google 账号页，请重试。');
    };
    if (has('openGoogleAccount')) desktop.openGoogleAccount(answer); else answer(null);
  });
  refresh();
})();
</script>)HTML";

// refresh runs at load and on each click of the recheck button; show empties the list first, so
// repeated checks do not pile up entries. No reply means the registry is unavailable, which is
// kept apart from a reply without packages: that one gets its own extensions-empty entry. A
// package shows its name, or else its id, or else a fixed text, and its manifest counts as valid
// only if status is exactly Success. With id abc, no name, version 1.2 and status Error, the entry
// starts with abc and 1.2 and says the manifest is invalid.
constexpr char kExtensionsBody[] = R"HTML(<h1>Extensions</h1>
<p id="extensions-runtime-status" role="status">Checking extension runtime…</p>
<div class="card"><h2>Registered packages</h2>
<p>Packages are isolated to the active profile and validated before registration.</p>
<ul id="extensions-list" aria-live="polite" style="list-style:none;margin-bottom:12px"></ul>
<button id="extensions-refresh">Recheck packages</button>
</div>
<div class="card" id="extension-shortcuts"><h2>Extension shortcuts</h2>
<p>Keyboard shortcuts become available only when a compatible extension runtime is active.</p>
</div>
<script>
(function () {
  var status = document.getElementById('extensions-runtime-status');
  var list = document.getElementById('extensions-list');
  var desktop = window.chrome && chrome.pavixDesktop;
  function item(ext) {
    var li = document.createElement('li');
    var name = document.createElement('strong');
    name.textContent = ext && ext.name ? String(ext.name) : ext && ext.id ? String(ext.id) : 'Unknown package';
    var rest = document.createElement('span');
    rest.className = 'muted';
    rest.textContent = ' — ' + (ext && ext.version ? String(ext.version) : 'unknown version') + ' · ' +
        (ext && ext.status === 'Success' ? 'manifest valid' : 'manifest invalid') + ' · runtime unavailable';
    li.appendChild(name);
    li.appendChild(rest);
    return li;
  }
  function show(r) {
    list.textContent = '';
    if (!r) {
      status.textContent = 'Extension registry is unavailable.';
      return;
    }
    var available = r.chromiumRuntimeAvailable === true;
    status.dataset.runtimeAvailable = available ? 'true' : 'false';
    status.textContent = available ? 'Chromium extension runtime is available.' :
        'Registered packages only — this stock CEF build does not run MV3 service workers, content scripts, chrome.runtime, or extension storage.';
    var extensions = Array.isArray(r.extensions) ? r.extensions : [];
    if (extensions.length === 0) {
      var empty = document.createElement('li');
      empty.id = 'extensions-empty';
      empty.textContent = 'No packages registered for this profile.';
      list.appendChild(empty);
      return;
    }
    extensions.forEach(function (ext) { list.appendChild(item(ext)); });
  }
  function refresh() {
    status.textContent = 'Checking extension runtime…';
    if (desktop && typeof desktop.getRegisteredExtensions === 'function') {
      desktop.getRegisteredExtensions(show);
    } else {
      show(null);
    }
  }
  document.getElementById('extensions-refresh').addEventListener('click', refresh);
  refresh();
})();
</script>)HTML";

// The margin overrides the zero margin that the shared style gives all elements; without it the
// buttons of a step, which have no whitespace between them, would touch.
constexpr char kOnboardingHead[] = "<style>.step{text-align:center;padding:60px 0}button{margin:8px}</style>";

// All five steps are in the document and one shows at a time: go hides step1 to step5 and then
// shows the one asked for. A button with data-go 3 thus leaves only step3 visible. The loop bound
// must match the number of steps: a sixth step would never be hidden again, and a removed one
// would make the lookup return null and stop the script. Start opens HOME_URL from the callback of
// completeOnboarding, so the page is not left before that call has answered; without the API it
// goes there at once. HOME_URL must be defined by an earlier script.
constexpr char kOnboardingBody[] = R"HTML(<div class="step" id="step1">
<h1>Welcome to Pavix</h1><p>A new way to browse with built-in AI assistance.</p>
<button class="primary" data-go="2">Get Started</button>
</div>
<div class="step" id="step2" style="display:none">
<h1>AI-Powered Browsing</h1><p>Get instant answers, summarize pages, and let AI help you browse.</p>
<button data-go="3">Continue</button><button class="muted" data-go="3">Do this later</button>
</div>
<div class="step" id="step3" style="display:none">
<h1>Import Your Data</h1><p>Bring your bookmarks and history from another browser.</p>
<button class="primary" id="importBtn">Import data</button><button data-go="4">Skip</button>
</div>
<div class="step" id="step4" style="display:none">
<h1>Privacy First</h1><p>Pavix respects your privacy. Your data stays on your device.</p>
<button data-go="5">Continue</button>
</div>
<div class="step" id="step5" style="display:none">
<h1>You're All Set</h1><p>Start browsing with Pavix.</p>
<button class="primary" id="startBtn">Start Pavix</button>
</div>
<script>
(function () {
  function go(n) {
    for (var i = 1; i <= 5; i++) document.getElementById('step' + i).style.display = 'none';
    document.getElementById('step' + n).style.display = '';
  }
  document.querySelectorAll('button[data-go]').forEach(function (button) {
    button.addEventListener('click', function () { go(Number(button.dataset.go)); });
  });
  document.getElementById('importBtn').addEventListener('click', function () {
    window.location.href = 'pavix://settings/importData';
  });
  document.getElementById('startBtn').addEventListener('click', function () {
    var home = function () { window.location.href = HOME_URL; };
    var desktop = window.chrome && chrome.pavixDesktop;
    if (desktop && typeof desktop.completeOnboarding === 'function') {
      desktop.completeOnboarding(home);
    } else {
      home();
    }
  });
})();
</script>)HTML";

// A click disables both buttons before anything is sent, so a second click can neither repeat the
// request nor send the opposite one while the first is pending. A reply with started exactly true
// leaves them disabled; any other reply enables them again and shows a message, so the user can
// retry. The two choices differ when the API function is missing: starting fresh can still go to
// HOME_URL by itself, while restoring has no substitute and reports the service as unavailable.
constexpr char kSessionRecoveryBody[] = R"HTML(<h1>Pavix closed unexpectedly</h1>
<p>Pavix detected repeated interrupted launches. Your complete set of windows and tabs was preserved separately so a problematic page cannot keep the browser in a crash loop.</p>
<div class="card"><h2>Restore your pages?</h2>
<p>Restore all saved windows, profiles, tab groups, pinned tabs, and Assistant visibility. Or start with a clean New Tab while keeping the recovery archive on this device.</p>
<div class="row"><button class="primary" id="restoreBtn">Restore pages</button><button id="freshBtn">Start fresh</button></div>
<div id="status" role="status" aria-live="polite"></div>
</div>
<script>
(function () {
  var restore = document.getElementById('restoreBtn');
  var fresh = document.getElementById('freshBtn');
  var status = document.getElementById('status');
  var desktop = window.chrome && chrome.pavixDesktop;
  function has(fn) { return !!desktop && typeof desktop[fn] === 'function'; }
  function busy(on) { restore.disabled = fresh.disabled = on; }
  function show(text) {
    status.textContent = text;
    status.classList.add('show');
  }
  restore.addEventListener('click', function () {
    busy(true);
    show('Restoring saved windows and tabs…');
    if (!has('restoreCrashedSession')) {
      busy(false);
      show('Recovery service unavailable.');
      return;
    }
    desktop.restoreCrashedSession(function (r) {
      if (r && r.started === true) return;
      busy(false);
      show('The saved session could not be restored. The archive was not deleted.');
    });
  });
  fresh.addEventListener('click', function () {
    busy(true);
    if (!has('discardCrashedSession')) {
      window.location.href = HOME_URL;
      return;
    }
    desktop.discardCrashedSession(function (r) {
      if (r && r.started === true) return;
      busy(false);
      show('Could not open a clean New Tab.');
    });
  });
})();
</script>)HTML";

// The home page constant of a page script, ahead of the script that uses it.
std::string HomeScript() {
  // ScriptStringLiteral supplies the surrounding quotes, so adding more here would break the
  // script. A top-level var is global, which lets the separate script in the body read it. The
  // address is looked up again for each page built, and a page already open keeps the one it was
  // built with.
  return "<script>var HOME_URL = " + ScriptStringLiteral(ConfiguredHomePageUrl()) + ";</script>";
}

}  // namespace

// Walks the text byte by byte and returns it with its surrounding double quotes, so empty text
// gives just two quotes. The input should be UTF-8: the bytes of a multi-byte character are all
// 0x80 or above, so none can be mistaken for the ASCII characters escaped here, and they are
// copied as they are, apart from the two line separators. The apostrophe stays as it is because
// the literal is delimited by double quotes.
std::string ScriptStringLiteral(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then a byte such as 0xE2 would be negative: it would pass the
    // c < 0x20 test as a control character and never match 0xE2.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // A bare quote would end the literal early, and a bare backslash would start an escape with
      // whatever follows it.
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // A raw line break inside a quoted script string is a syntax error, and JSON forbids a raw
      // tab as well.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Never "</script>" or "<!--" inside a script element.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        // Takes the control characters that have no short form above. A zero byte is included,
        // since the loop runs to text.size() and does not stop at a terminator.
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line in older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // Skips the two bytes already handled, and the loop's own step then moves past the
          // first: a separator starting at index 0 leaves i at 2, and the next round reads index
          // 3. The length test before it keeps the lookahead inside the text, so a sequence cut
          // short at the end is copied unchanged.
          i += 2;
        } else {
          // A dash such as U+2014 also starts with 0xE2 0x80, but its third byte is 0x94, so its
          // three bytes pass through here one at a time.
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The pages with navigation put the links ahead of the body. Nav returns a std::string, which is
// what lets the character array after it be joined with a plus.
std::string AboutHtml() { return Wrap("About", Nav("about") + kAboutBody, ""); }
std::string ImportDataHtml() { return Wrap("Import Data", Nav("importData") + kImportBody, ""); }
std::string DefaultBrowserHtml() { return Wrap("Default Browser", Nav("defaultBrowser") + kDefaultBrowserBody, ""); }
std::string AppearanceHtml() { return Wrap("Appearance", Nav("appearance") + kAppearanceBody, ""); }
std::string ProfilesHtml() { return Wrap("Profiles", Nav("profiles") + kProfilesBody, ""); }
std::string ExtensionsHtml() { return Wrap("Extensions", Nav("extensions") + kExtensionsBody, ""); }
// There are no navigation links on this page. HomeScript goes ahead of the body so that HOME_URL
// exists before the body's script can use it, and the extra style goes into the head.
std::string OnboardingHtml() { return Wrap("Welcome", HomeScript() + kOnboardingBody, kOnboardingHead); }
// Needs HomeScript first for the same reason: the Start fresh button falls back to HOME_URL.
std::string SessionRecoveryHtml() { return Wrap("Session Recovery", HomeScript() + kSessionRecoveryBody, ""); }

}  // namespace settings
