// "pavixDesktop" quick glance and boss key: the workspace page drives its own window's quick-glance
// flag, minimises it, or runs the boss-key hotkey's hide-all / restore-all. Every success also
// reports the hotkey's registration.
#include <cstdint>
#include <optional>
#include <string>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/desktop/desktop_api.h"
#include "app/app_shell.h"
#include "app/boss_key.h"
#include "app/window_registry.h"

namespace pavix {

namespace {

// The caller window's shell; the current shell when the registry does not know the caller.
AppShell* TargetShell(const CefRefPtr<CefBrowser>& browser) {
  // Without a browser, or when its window has no shell, the lookup falls through to the current
  // shell. The result can still be null, which the handler checks.
  if (browser) {
    const std::optional<uint64_t> window = WindowRegistry::Instance().WindowForBrowser(browser->GetIdentifier());
    if (window) {
      if (AppShell* shell = BrowserCore::Get().GetAppShellForWindow(*window)) return shell;
    }
  }
  return BrowserCore::Get().GetAppShell();
}

}  // namespace

// Adds the hotkey's registration to a reply that already has its own keys. A null dictionary is
// ignored.
void AppendBossKeyStatus(CefRefPtr<CefDictionaryValue> dict) {
  if (!dict) return;
  const boss_key::Status status = boss_key::CurrentStatus();
  dict->SetString("boss_key_contract", status.id);
  dict->SetString("boss_key_registration", status.state);
  dict->SetString("boss_key_shortcut", status.shortcut);
  dict->SetBool("boss_key_global", status.registered);
  if (status.error.empty()) {
    // The key is present either way: null means no error, so pages need not test whether it
    // exists.
    dict->SetNull("boss_key_error_code");
  } else {
    dict->SetString("boss_key_error_code", status.error);
  }
}

// Names other than the three compared below run the boss-key toggle, so the dispatcher must send
// only this group's functions here. Each failure answers and returns early; the successes share
// the tail that adds the boss-key state.
void HandleDesktopQuickGlance(CefRefPtr<CefBrowser> browser, const std::string& function,
                              CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  AppShell* shell = TargetShell(browser);
  if (!shell) {
    callback(nullptr, "native shell is unavailable");
    return;
  }
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  if (function == "setQuickGlanceMode") {
    // Tells a missing or non-boolean argument apart from a real false, which is a valid request to
    // leave the mode.
    bool present = false;
    const bool on = ArgBool(args, 0, &present);
    if (!present) {
      callback(nullptr, "setQuickGlanceMode requires a boolean");
      return;
    }
    if (!shell->SetQuickGlanceMode(on)) {
      callback(nullptr, "native quick-glance transition failed");
      return;
    }
    // Reports what the shell says after the change, not the requested value.
    reply->SetBool("enabled", shell->IsQuickGlanceMode());
  } else if (function == "getQuickGlanceMode") {
    reply->SetBool("enabled", shell->IsQuickGlanceMode());
    reply->SetBool("minimized", shell->IsWindowMinimized());
  } else {
    const bool quick_hide = function == "quickHideWindow";
    // Quick hide acts on the caller's shell alone, while the boss key finds its windows by itself.
    if (quick_hide ? !shell->MinimizeWindow() : !boss_key::TriggerActiveWindow()) {
      callback(nullptr, quick_hide ? "native quick-hide minimization failed" : "native boss-key transition failed");
      return;
    }
    reply->SetBool("minimized", shell->IsWindowMinimized());
    reply->SetBool("enabled", shell->IsQuickGlanceMode());
  }
  // Read after the action, so the page sees the resulting state.
  reply->SetBool("boss_key_hidden", shell->IsWindowHiddenForBossKey());
  AppendBossKeyStatus(reply);
  callback(AsValue(reply), "");
}

}  // namespace pavix
