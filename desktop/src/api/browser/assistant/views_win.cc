// "pavix.views": overlays and web overlays, extra browsers placed as child windows of the current
// window's browser area and managed by the page by overlay id, plus four calls for a notification
// popup and a sidecar nudge that change nothing here.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/assistant_services.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "app/app_shell.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_context.h"

namespace pavix {

namespace {

// The style of a visible overlay; CreateOverlayBrowser takes WS_VISIBLE out for a hidden one. The
// clip bits keep the overlay, its children and its siblings from painting over each other.
constexpr DWORD kOverlayStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;

// What is remembered about one overlay. The creating functions return early when the engine gives
// no browser, so a stored record has a non-null browser, and the code below uses it without a
// check.
struct Overlay {
  int id = 0;
  // The page's first argument at creation. showOverlay and hideOverlay call it a window id, the
  // web overlay functions a tab id, but both share this field, so each kind can be found by the
  // other's calls.
  int tab_id = 0;
  // The URL last asked for, at creation or by loadUrlInWebOverlay. hideOverlay compares with this,
  // while the list reports the frame's current URL, which can differ after a redirect or a click.
  std::string url;
  CefRefPtr<CefBrowser> browser;
  bool visible = false;
  // The rectangle as the page set it. It places the window at creation; later changes are kept
  // here without moving the window.
  int x = 0, y = 0, width = 0, height = 0;
  std::string mode;
  std::string tag;
  bool focus = false;
  bool forward_events = false;
  bool send_also_to_overlay = false;
  // Just the number of rectangles is kept, and the getter answers with that many empty
  // dictionaries.
  int excluded_rect_count = 0;
};

// Declared in this order so that the map goes first at exit.
std::mutex g_mutex;
// Guarded by g_mutex. Ids grow with each creation, so walking the map goes from the oldest overlay
// to the newest.
std::map<int, Overlay> g_overlays;
// Starts at 1, so 0, which a missing id argument reads as, never names an overlay. It is not wound
// back when overlays go, so a stale id can't reach a newer one.
int g_next_id = 1;

// Takes g_mutex itself, and that mutex is not recursive, so it must not be called with the lock
// held. The same goes for Store.
int TakeId() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_next_id++;
}

// Accepts a null dictionary. A value of another type is not converted: 3.5 and "40" both read as
// 0.
int IntIn(const CefRefPtr<CefDictionaryValue>& dict, const char* key) {
  return dict && dict->GetType(key) == VTYPE_INT ? dict->GetInt(key) : 0;
}

// Unlike IntIn, this and the next two helpers need a non-null dictionary.
std::string StringIn(const CefRefPtr<CefDictionaryValue>& dict, const char* key) {
  return dict->GetType(key) == VTYPE_STRING ? dict->GetString(key).ToString() : std::string();
}

bool BoolIn(const CefRefPtr<CefDictionaryValue>& dict, const char* key) {
  return dict->GetType(key) == VTYPE_BOOL && dict->GetBool(key);
}

CefRefPtr<CefDictionaryValue> DictIn(const CefRefPtr<CefDictionaryValue>& dict, const char* key) {
  return dict->GetType(key) == VTYPE_DICTIONARY ? dict->GetDictionary(key) : nullptr;
}

// Null when the argument is missing or of another type, which callers treat as "nothing given".
CefRefPtr<CefDictionaryValue> ArgDict(const CefRefPtr<CefListValue>& args, size_t index) {
  return args && index < args->GetSize() && args->GetType(index) == VTYPE_DICTIONARY ? args->GetDictionary(index)
                                                                                      : nullptr;
}

// An empty error string marks success; failures pass a null value and a message instead.
void Answer(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> dict) {
  callback(AsValue(dict), std::string());
}

CefRefPtr<CefDictionaryValue> One(const char* key, bool value) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool(key, value);
  return dict;
}

// Pass a std::string here, not a literal: a char pointer converts to bool by a built-in
// conversion, so the compiler would choose the overload above and answer true.
CefRefPtr<CefDictionaryValue> One(const char* key, const std::string& value) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString(key, value);
  return dict;
}

CefRefPtr<CefDictionaryValue> Rect(int x, int y, int width, int height) {
  CefRefPtr<CefDictionaryValue> rect = CefDictionaryValue::Create();
  rect->SetInt("x", x);
  rect->SetInt("y", y);
  rect->SetInt("width", width);
  rect->SetInt("height", height);
  return rect;
}

// The rectangle rule: from "position" and "size" when both hold dictionaries, else from the
// dictionary itself; each value that is missing or not an int reads as 0.
void ReadRect(CefRefPtr<CefDictionaryValue> dict, int* x, int* y, int* width, int* height) {
  CefRefPtr<CefDictionaryValue> position = dict && dict->GetType("position") == VTYPE_DICTIONARY
                                               ? dict->GetDictionary("position")
                                               : nullptr;
  CefRefPtr<CefDictionaryValue> size =
      dict && dict->GetType("size") == VTYPE_DICTIONARY ? dict->GetDictionary("size") : nullptr;
  // It takes both or neither. {"position": {"x": 1}, "x": 2} has no "size", so x is 2. A null
  // dictionary gives four zeros. No minimum is applied here; CreateWebOverlay does that for
  // itself.
  if (!position || !size) position = size = dict;
  *x = IntIn(position, "x");
  *y = IntIn(position, "y");
  *width = IntIn(size, "width");
  *height = IntIn(size, "height");
}

// The page's view of one overlay; "url" is what the browser shows now.
CefRefPtr<CefDictionaryValue> SerdeOverlay(const Overlay& overlay) {
  CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
  record->SetInt("overlayId", overlay.id);
  record->SetInt("tabId", overlay.tab_id);
  // The key is left out when the browser has no main frame.
  if (CefRefPtr<CefFrame> frame = overlay.browser->GetMainFrame()) record->SetString("url", frame->GetURL());
  record->SetBool("visible", overlay.visible);
  record->SetDictionary("rect", Rect(overlay.x, overlay.y, overlay.width, overlay.height));
  record->SetString("mode", overlay.mode);
  record->SetString("tag", overlay.tag);
  record->SetBool("focus", overlay.focus);
  return record;
}

// Creates an overlay browser as a child of the current window's browser area (no parent without a
// window), in the caller's profile. Null when the engine refused it.
CefRefPtr<CefBrowser> CreateOverlayBrowser(const CefRefPtr<CefBrowser>& caller, const std::string& url, int x,
                                           int y, int width, int height, bool visible) {
  CefWindowInfo info;
  // Without a shell the style and the bounds keep their defaults too, not just the parent.
  if (AppShell* shell = BrowserCore::Get().GetAppShell()) {
    info.parent_window = static_cast<HWND>(shell->NativeMainView());
    info.style = visible ? kOverlayStyle : kOverlayStyle & ~static_cast<DWORD>(WS_VISIBLE);
    info.bounds = CefRect(x, y, width, height);
  }
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  CefRefPtr<CefRequestContext> context;
  // With no caller or no host the context stays null, and CEF then uses the global request
  // context.
  if (caller) {
    if (CefRefPtr<CefBrowserHost> host = caller->GetHost()) context = host->GetRequestContext();
  }
  // CEF allows this call on the browser process UI thread only. Both callers reach it without
  // holding g_mutex, so client callbacks that run during the creation can't block on that lock.
  return CefBrowserHost::CreateBrowserSync(info, BrowserCore::Get().NewAuxiliaryClient(0), url,
                                           CefBrowserSettings(), nullptr, context);
}

void Store(Overlay overlay) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int id = overlay.id;
  g_overlays[id] = std::move(overlay);
}

// Reads the options, creates the browser, and only then takes an id, stores the record and
// answers. Options that are missing or no dictionary leave a hidden about:blank overlay of 1 x 1
// at 0, 0.
void CreateWebOverlay(const CefRefPtr<CefBrowser>& caller, const CefRefPtr<CefListValue>& args,
                      const ApiResultCallback& callback) {
  Overlay overlay;
  overlay.tab_id = ArgInt(args, 0);
  overlay.url = "about:blank";
  overlay.width = 1;
  overlay.height = 1;
  if (CefRefPtr<CefDictionaryValue> options = ArgDict(args, 1)) {
    // The default survives only if the key is absent. A key that is present with a value of the
    // wrong type replaces it with an empty string, or with false for the two flags below.
    if (options->HasKey("url")) overlay.url = StringIn(options, "url");
    if (options->HasKey("tag")) overlay.tag = StringIn(options, "tag");
    if (options->HasKey("mode")) overlay.mode = StringIn(options, "mode");
    if (options->HasKey("visible")) overlay.visible = BoolIn(options, "visible");
    if (options->HasKey("focus")) overlay.focus = BoolIn(options, "focus");
    CefRefPtr<CefDictionaryValue> rect = DictIn(options, "bounds");
    // "rect" is read when "bounds" is missing or no dictionary, so {"bounds": 4, "rect": {"x": 6}}
    // gives x = 6. When both are dictionaries, "bounds" wins.
    if (!rect) rect = DictIn(options, "rect");
    if (rect) {
      ReadRect(rect, &overlay.x, &overlay.y, &overlay.width, &overlay.height);
      // Zero, negative and unreadable sizes become 1: a size of 0 x 300 is created as 1 x 300. The
      // position is not limited.
      if (overlay.width < 1) overlay.width = 1;
      if (overlay.height < 1) overlay.height = 1;
    }
  }
  overlay.browser = CreateOverlayBrowser(caller, overlay.url, overlay.x, overlay.y, overlay.width, overlay.height,
                                         overlay.visible);
  if (!overlay.browser) {
    callback(nullptr, "CreateBrowserSync failed");
    return;
  }
  // Taken after the check above, so a refused browser leaves no gap in the ids.
  overlay.id = TakeId();
  if (CefRefPtr<CefBrowserHost> host = overlay.browser->GetHost()) {
    if (overlay.visible) host->WasHidden(false);
    if (overlay.focus) host->SetFocus(true);
  }
  // Copied out because the record is moved into the map next. Storing comes before the answer, so
  // the page can use the id as soon as its callback runs.
  const int id = overlay.id;
  Store(std::move(overlay));
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetInt("overlayId", id);
  Answer(callback, reply);
}

void ShowOverlay(const CefRefPtr<CefBrowser>& caller, const CefRefPtr<CefListValue>& args,
                 const ApiResultCallback& callback) {
  Overlay overlay;
  overlay.tab_id = ArgInt(args, 0);
  overlay.url = ArgString(args, 1);
  overlay.visible = true;
  overlay.x = 50;
  overlay.y = 50;
  overlay.width = 600;
  overlay.height = 400;
  // The numbers repeat the fields set above. Change both together, or the list will report a
  // rectangle the window never had.
  overlay.browser = CreateOverlayBrowser(caller, overlay.url, 50, 50, 600, 400, true);
  if (!overlay.browser) {
    callback(nullptr, "showOverlay: CreateBrowserSync failed");
    return;
  }
  overlay.id = TakeId();
  // Filled before Store, which moves the strings out of the record.
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("shown", true);
  reply->SetInt("windowId", overlay.tab_id);
  reply->SetString("url", overlay.url);
  reply->SetInt("overlayId", overlay.id);
  Store(std::move(overlay));
  Answer(callback, reply);
}

void CloseOverlayBrowser(const Overlay& overlay) {
  // True forces the close, so the page can't hold it up with a beforeunload prompt. The window may
  // outlive this call, and taking the record out of the map is left to the caller.
  if (CefRefPtr<CefBrowserHost> host = overlay.browser->GetHost()) host->CloseBrowser(true);
}

void HideOverlay(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const int window_id = ArgInt(args, 0);
  const std::string url = ArgString(args, 1);
  // Held until after the answer, so the callback must not call back into these functions on the
  // same thread.
  std::lock_guard<std::mutex> lock(g_mutex);
  bool hidden = false;
  for (auto it = g_overlays.begin(); it != g_overlays.end(); ++it) {
    // An empty URL matches whatever the overlay was asked to show. For window id 7 with overlays 3
    // and 4 and no URL, overlay 3 goes and 4 stays.
    if (it->second.tab_id != window_id || (!url.empty() && it->second.url != url)) continue;
    CloseOverlayBrowser(it->second);
    // Erasing invalidates the iterator, so the loop has to end here. The close comes first because
    // the record holds the browser reference it needs.
    g_overlays.erase(it);
    hidden = true;
    break;
  }
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("hidden", hidden);
  reply->SetInt("windowId", window_id);
  // The URL from the arguments, not that of the overlay closed, so it is empty when none was
  // given.
  reply->SetString("url", url);
  Answer(callback, reply);
}

void ListWebOverlays(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const int tab_id = ArgInt(args, 0);
  std::lock_guard<std::mutex> lock(g_mutex);
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const auto& [id, overlay] : g_overlays) {
    // A tab id of 0, which a call without arguments also gives, turns the filter off.
    if (tab_id != 0 && overlay.tab_id != tab_id) continue;
    // Writing at the index equal to the current size appends.
    list->SetDictionary(list->GetSize(), SerdeOverlay(overlay));
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  callback(value, std::string());
}

// A function on one overlay; g_mutex is held by the caller for the whole call, reply included.
void ServeOverlay(Overlay& overlay, const std::string& function, const CefRefPtr<CefListValue>& args,
                  const ApiResultCallback& callback) {
  CefRefPtr<CefBrowserHost> host = overlay.browser->GetHost();
  if (function == "destroyWebOverlay") {
    CloseOverlayBrowser(overlay);
    // Erasing destroys the record that |overlay| refers to, and erase takes its key by reference.
    // The copy keeps the key alive through the call; |overlay| must not be touched afterwards.
    const int id = overlay.id;
    g_overlays.erase(id);
    Answer(callback, One("ok", true));
  } else if (function == "loadUrlInWebOverlay") {
    const std::string url = ArgString(args, 1);
    if (CefRefPtr<CefFrame> frame = overlay.browser->GetMainFrame()) {
      frame->LoadURL(url);
      // Keeps hideOverlay matching by the new URL. Without a main frame nothing loads and the old
      // URL stays, though the answer is ok either way.
      overlay.url = url;
    }
    Answer(callback, One("ok", true));
  } else if (function == "injectScriptInWebOverlay") {
    if (CefRefPtr<CefFrame> frame = overlay.browser->GetMainFrame()) {
      frame->ExecuteJavaScript(ArgString(args, 1), frame->GetURL(), 0);
    }
    Answer(callback, One("ok", true));
  } else if (function == "setWebOverlayVisible") {
    overlay.visible = ArgBool(args, 1, nullptr);
    // WasHidden takes the opposite sense, hence the negation. This tells the browser alone; the
    // window's WS_VISIBLE bit stays as it was created.
    if (host) host->WasHidden(!overlay.visible);
    Answer(callback, One("visible", overlay.visible));
  } else if (function == "getWebOverlayVisible") {
    Answer(callback, One("visible", overlay.visible));
  } else if (function == "setWebOverlayBounds") {
    if (CefRefPtr<CefDictionaryValue> rect = ArgDict(args, 1)) {
      // Updates the record without moving the window, and without the minimum of 1 used at
      // creation: {"width": 0} stores four zeros. An argument that is no dictionary leaves the old
      // values.
      ReadRect(rect, &overlay.x, &overlay.y, &overlay.width, &overlay.height);
    }
    Answer(callback, One("ok", true));
  } else if (function == "getWebOverlayBounds") {
    // Each number is given twice, flat and under "position" and "size", so the reply can be passed
    // back to setWebOverlayBounds as it is and reads the same.
    CefRefPtr<CefDictionaryValue> rect = Rect(overlay.x, overlay.y, overlay.width, overlay.height);
    CefRefPtr<CefDictionaryValue> position = CefDictionaryValue::Create();
    position->SetInt("x", overlay.x);
    position->SetInt("y", overlay.y);
    CefRefPtr<CefDictionaryValue> size = CefDictionaryValue::Create();
    size->SetInt("width", overlay.width);
    size->SetInt("height", overlay.height);
    rect->SetDictionary("position", position);
    rect->SetDictionary("size", size);
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetDictionary("rect", rect);
    Answer(callback, reply);
  } else if (function == "setWebOverlayMode") {
    overlay.mode = ArgString(args, 1);
    Answer(callback, One("mode", overlay.mode));
  } else if (function == "getWebOverlayMode") {
    Answer(callback, One("mode", overlay.mode));
  } else if (function == "setWebOverlayFocus") {
    overlay.focus = ArgBool(args, 1, nullptr);
    // False is recorded but not passed on to the browser.
    if (overlay.focus && host) host->SetFocus(true);
    Answer(callback, One("focus", overlay.focus));
  } else if (function == "getWebOverlayFocus") {
    Answer(callback, One("focus", overlay.focus));
  } else if (function == "enableWebOverlayForwardEventsToTab") {
    // Forwarding goes on whatever the arguments are; the second one sets the separate flag below.
    // The count is replaced each time, so [{"x": 1}, {}, 3] gives 3 and a later call without a
    // list gives 0.
    overlay.forward_events = true;
    overlay.send_also_to_overlay = ArgBool(args, 1, nullptr);
    overlay.excluded_rect_count =
        args && args->GetSize() > 2 && args->GetType(2) == VTYPE_LIST ? static_cast<int>(args->GetList(2)->GetSize())
                                                                      : 0;
    Answer(callback, One("enabled", true));
  } else if (function == "disableWebOverlayForwardEventsToTab") {
    overlay.forward_events = false;
    overlay.send_also_to_overlay = false;
    overlay.excluded_rect_count = 0;
    Answer(callback, One("enabled", false));
  } else if (function == "getWebOverlayForwardEventsToTab") {
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    // One field answers under both names.
    reply->SetBool("enabled", overlay.forward_events);
    reply->SetBool("forward", overlay.forward_events);
    reply->SetBool("sendAlsoToOverlay", overlay.send_also_to_overlay);
    CefRefPtr<CefListValue> rects = CefListValue::Create();
    for (int i = 0; i < overlay.excluded_rect_count; ++i) rects->SetDictionary(i, CefDictionaryValue::Create());
    reply->SetList("excludedRects", rects);
    Answer(callback, reply);
  } else if (function == "setWebOverlayTag") {
    overlay.tag = ArgString(args, 1);
    Answer(callback, One("tag", overlay.tag));
  } else if (function == "getWebOverlayTag") {
    Answer(callback, One("tag", overlay.tag));
  } else {
    // Reached only with the id of a live overlay, since HandleViews has already turned unknown ids
    // away.
    callback(nullptr, "unknown pavix.views function: " + function);
  }
}

}  // namespace

// Functions that need no existing overlay are matched by name first. Any other name falls to the
// last branch, where the first argument is taken as an overlay id, so a new function without an id
// has to be added above it.
void HandleViews(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                 ApiResultCallback callback) {
  if (function == "createWebOverlay") {
    CreateWebOverlay(browser, args, callback);
  } else if (function == "showSidecarNudge" || function == "hideSidecarNudge") {
    Answer(callback, One("ok", true));
  } else if (function == "listWebOverlays") {
    ListWebOverlays(args, callback);
  } else if (function == "showOverlay") {
    ShowOverlay(browser, args, callback);
  } else if (function == "hideOverlay") {
    HideOverlay(args, callback);
  } else if (function == "showNotificationPopup") {
    Answer(callback, One("shown", true));
  } else if (function == "hideNotificationPopup") {
    Answer(callback, One("hidden", true));
  } else {
    const int id = ArgInt(args, 0);
    // Locked in this branch alone, because the create, show, hide and list functions take g_mutex
    // themselves and would deadlock. It stays held through ServeOverlay, so the record can't be
    // erased by another thread while it is in use.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_overlays.find(id);
    if (it == g_overlays.end()) {
      callback(nullptr, "no such web overlay: " + std::to_string(id));
      return;
    }
    ServeOverlay(it->second, function, args, callback);
  }
}

// Drops the references without closing the browsers. CEF needs its objects released before it
// shuts down, which is too early to leave to the map's destructor at exit. Later calls find an
// empty map, and ids carry on from where they were.
void ReleaseViewBrowserReferencesForShutdown() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overlays.clear();
}

}  // namespace pavix
