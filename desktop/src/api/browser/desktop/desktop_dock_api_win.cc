// "pavixDesktop" dock functions: openDockModule and dismissDockWorkspace for the dock bar of ordinary
// pages, and the controls the dock workspace page uses on its own window (hide, expand, rotate, the
// system move and size loops, and the window state).
#include <cstdint>
#include <optional>
#include <string>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/desktop/desktop_dock_api.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/dock_policy.h"
#include "app/floating_module_policy.h"
#include "app/window_registry.h"

namespace pavix {

namespace {

// Serves the dock calls of pages. Opening a module checks the id, then the per-browser open limit,
// then builds a workspace URL and hands it to BrowserCore, which reports a window id or 0.
// Dismissing, hiding, expanding and rotating act on the dock workspace through BrowserCore as
// well, while drag and resize go to the shell of the window the calling browser is registered for.
// Each path answers the callback once, with a value and an empty error or with null and an error
// text. The last branch of both handlers takes whatever name is left, so only the intended
// function names may be routed to them.
constexpr char kSocialContext[] = "&category=all&source=all&reading=dual&language=zh-Hans&sort=hot&density=comfortable";

CefRefPtr<CefDictionaryValue> GlobalDockRecord() {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("contract", "pavix.global-dock.v1");
  return dict;
}

// The URL the dock window receives for a module; empty when there is none.
std::string DockModuleUrl(const std::string& module_id) {
  // The id goes into the query without escaping, so it must have passed IsDockModuleId first. For
  // "email" the URL built here ends in "/workspace/?mode=module&module=email".
  const std::string origin = system_settings::Get().WorkspaceOrigin();
  const std::string prefix = origin + "/workspace/";
  // "today" has no module parameter and returns early, so it does not go through
  // BuildFloatingWorkspaceUrl.
  if (module_id == "today") return prefix + "?presentation=floating";
  std::string url = prefix + "?mode=module&module=" + module_id;
  if (module_id == "social") url += kSocialContext;
  // The builder may refuse a URL. The empty string that results is what OpenDockModule reports as
  // an invalid request.
  return floating_module::BuildFloatingWorkspaceUrl(module_id, url, origin).value_or(std::string());
}

void OpenDockModule(const CefRefPtr<CefBrowser>& browser, const CefRefPtr<CefListValue>& args,
                    const ApiResultCallback& callback) {
  const std::string module_id = ArgString(args, 0);
  // Tested before the limit, so that an unknown, missing or non-string id uses up none of the
  // browser's opens.
  if (!dock::IsDockModuleId(module_id)) {
    callback(nullptr, "floating_module_invalid_request");
    return;
  }
  // Calls without a browser all count under id 0 and share one allowance.
  const int browser_id = browser ? browser->GetIdentifier() : 0;
  // This records the open as well as testing it. Call it once per request; an open that later
  // fails for want of a URL or window still counts.
  if (DockOpenRateLimited(browser_id)) {
    callback(nullptr, "floating_module_rate_limited");
    return;
  }
  const std::string url = DockModuleUrl(module_id);
  if (url.empty()) {
    callback(nullptr, "floating_module_invalid_request");
    return;
  }
  // A browser the registry does not know has no owner, and the request then ends in the window
  // failure.
  const std::optional<uint64_t> owner = WindowRegistry::Instance().WindowForBrowser(browser_id);
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  CefRefPtr<CefRequestContext> context = host ? host->GetRequestContext() : nullptr;
  bool toggled_hidden = false;
  // A missing owner skips the call and gives 0, the same value that stands for a failed show, so
  // the single test below covers both cases.
  const uint64_t window = owner ? BrowserCore::Get().ShowPavixDockWorkspace(*owner, url, module_id, context, &toggled_hidden) : 0;
  if (window == 0) {
    callback(nullptr, "floating_module_window_failed");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = GlobalDockRecord();
  dict->SetString("module_id", module_id);
  dict->SetString("entry", "global-dock");
  dict->SetInt("window_id", static_cast<int>(window));
  dict->SetBool("toggled_hidden", toggled_hidden);
  callback(AsValue(dict), "");
}

void DismissDockWorkspace(const ApiResultCallback& callback) {
  // A dock that is absent or already hidden counts as dismissed, so a repeated dismissal gets the
  // same answer as the first. The hide runs only for a visible dock, and only its failure is an
  // error.
  const DockWorkspaceState state = BrowserCore::Get().GetPavixDockWorkspaceState();
  if (state.exists && state.visible && !BrowserCore::Get().HidePavixDockWorkspace()) {
    callback(nullptr, "dock workspace dismiss failed");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = GlobalDockRecord();
  dict->SetBool("hidden", true);
  dict->SetString("reason", "homepage-click");
  callback(AsValue(dict), "");
}

// The controls answer with a single flag; a caller may add further keys to the result, as the
// resize branch does with the edge.
CefRefPtr<CefDictionaryValue> One(const char* key, bool value) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool(key, value);
  return dict;
}

// Without a dock window the page still gets every key, with false, 0 and an empty URL, so it can
// read the record without testing for missing keys.
CefRefPtr<CefDictionaryValue> StateDictionary(const DockWorkspaceState& state) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("exists", state.exists);
  dict->SetBool("visible", state.visible);
  dict->SetBool("quick_glance", state.quick_glance);
  dict->SetBool("expanded", state.expanded);
  dict->SetBool("landscape", state.landscape);
  dict->SetInt("window_left", state.window_left);
  dict->SetInt("window_top", state.window_top);
  dict->SetInt("window_width", state.window_width);
  dict->SetInt("window_height", state.window_height);
  dict->SetInt("window_id", static_cast<int>(state.window_id));
  dict->SetString("url", state.url);
  return dict;
}

// The shell of the calling browser's window; the caller rule has already tied it to the dock.
AppShell* CallerShell(const CefRefPtr<CefBrowser>& browser) {
  // Null means there is no browser, no registered window or no shell for it; both callers test for
  // that before starting a system loop.
  if (!browser) return nullptr;
  WindowRegistry& registry = WindowRegistry::Instance();
  const std::optional<uint64_t> window = registry.WindowForBrowser(browser->GetIdentifier());
  return window ? registry.ShellForWindow(*window) : nullptr;
}

}  // namespace

uint64_t DockWorkspaceWindowId() { return BrowserCore::Get().GetPavixDockWorkspaceState().window_id; }

void HandleDesktopDockModule(CefRefPtr<CefBrowser> browser, const std::string& function,
                             CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  if (function == "openDockModule") {
    OpenDockModule(browser, args, callback);
  } else {
    DismissDockWorkspace(callback);
  }
}

void HandleDesktopDockWorkspaceControls(CefRefPtr<CefBrowser> browser, const std::string& function,
                                        CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  if (function == "getDockWorkspaceState") {
    callback(AsValue(StateDictionary(BrowserCore::Get().GetPavixDockWorkspaceState())), "");
  } else if (function == "hideDockWorkspace") {
    if (!BrowserCore::Get().HidePavixDockWorkspace()) {
      callback(nullptr, "dock workspace hide failed");
      return;
    }
    callback(AsValue(One("hidden", true)), "");
  } else if (function == "expandDockWorkspace") {
    if (!BrowserCore::Get().ExpandPavixDockWorkspace()) {
      callback(nullptr, "dock workspace expand failed");
      return;
    }
    // The flag is read back after the call, so the page learns the state the dock ended in, not
    // merely that the call worked. Rotation does the same.
    callback(AsValue(One("expanded", BrowserCore::Get().GetPavixDockWorkspaceState().expanded)), "");
  } else if (function == "rotateDockWorkspace") {
    if (!BrowserCore::Get().RotatePavixDockWorkspace()) {
      callback(nullptr, "dock workspace rotate failed");
      return;
    }
    callback(AsValue(One("landscape", BrowserCore::Get().GetPavixDockWorkspaceState().landscape)), "");
  } else if (function == "beginWindowDrag") {
    AppShell* shell = CallerShell(browser);
    if (!shell || !shell->BeginWindowDrag()) {
      callback(nullptr, "dock workspace drag failed");
      return;
    }
    callback(AsValue(One("drag_started", true)), "");
  } else {
    const std::string edge = ArgString(args, 0);
    // The argument check comes before the shell lookup, so a bad edge is reported as such even
    // when the caller has no window. A second argument is refused even if the first is a supported
    // edge.
    if (args->GetSize() != 1 || !floating_module::IsSupportedResizeEdge(edge)) {
      callback(nullptr, "dock workspace resize edge is invalid");
      return;
    }
    AppShell* shell = CallerShell(browser);
    if (!shell || !shell->BeginWindowResize(edge)) {
      callback(nullptr, "dock workspace resize failed");
      return;
    }
    CefRefPtr<CefDictionaryValue> dict = One("resize_started", true);
    dict->SetString("edge", edge);
    callback(AsValue(dict), "");
  }
}

}  // namespace pavix
