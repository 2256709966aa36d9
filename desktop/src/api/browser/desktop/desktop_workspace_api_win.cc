// The "pavixDesktop" functions that serve one kind of page (the caller rules are the frame's): the
// OAuth hand-off to the system browser and the translation runtime for the workspace, the Google
// account tab for the profiles settings, and the two buttons of the session recovery page.
#include <string>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/api_policies.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/core/workspace_urls.h"
#include "api/browser/desktop/desktop_api.h"
#include "include/cef_task.h"
#include "platform/platform.h"

namespace pavix {

namespace {

// Time for the answer to reach the recovery page before the new-tab page replaces it.
constexpr int64_t kCleanTabDelayMs = 50;

class OpenCleanTabTask : public CefTask {
 public:
  explicit OpenCleanTabTask(CefRefPtr<CefBrowser> browser) : browser_(std::move(browser)) {}

  void Execute() override {
    CefRefPtr<CefFrame> frame = browser_->GetMainFrame();
    if (frame) frame->LoadURL(BrowserCore::Get().DefaultNewTabUrl());
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(OpenCleanTabTask);
};

CefRefPtr<CefValue> BoolDict(const char* key, bool value) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool(key, value);
  return AsValue(dict);
}

void OpenExternalBrowser(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const std::string url = ArgString(args, 0);
  if (!IsAllowedOAuthAuthorizationUrl(url)) return callback(nullptr, "external OAuth URL is not allowlisted");
  if (!platform::OpenExternalHttpsUrl(url)) return callback(nullptr, "failed to open the system browser");
  callback(BoolDict("opened", true), "");
}

void SetTranslationRuntimeEnabled(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  bool present = false;
  const bool enabled = ArgBool(args, 0, &present);
  if (!present) return callback(nullptr, "setTranslationRuntimeEnabled requires a boolean");
  translation_runtime::State state;
  std::string error;
  if (!translation_runtime::SetEnabled(enabled, &state, &error)) return callback(nullptr, error);
  callback(AsValue(TranslationRuntimeDictionary(state)), "");
}

void DiscardCrashedSession(const CefRefPtr<CefBrowser>& browser, const ApiResultCallback& callback) {
  // The recovery archive stays as it is; the page gives way to the new-tab page.
  const bool started = browser && browser->GetMainFrame();
  callback(BoolDict("started", started), "");
  if (started) CefPostDelayedTask(TID_UI, new OpenCleanTabTask(browser), kCleanTabDelayMs);
}

}  // namespace

void HandleDesktopWorkspace(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                            ApiResultCallback callback) {
  if (function == "openExternalBrowser") return OpenExternalBrowser(args, callback);
  if (function == "openGoogleAccount") {
    if (!BrowserCore::Get().OpenGoogleAccount()) return callback(nullptr, "failed to open Google account tab");
    return callback(BoolDict("opened", true), "");
  }
  if (function == "getTranslationRuntimeState") {
    return callback(AsValue(TranslationRuntimeDictionary(translation_runtime::CurrentState())), "");
  }
  if (function == "setTranslationRuntimeEnabled") return SetTranslationRuntimeEnabled(args, callback);
  if (function == "restoreCrashedSession") return callback(BoolDict("started", BrowserCore::Get().RestoreArchivedPavixSession()), "");
  if (function == "discardCrashedSession") return DiscardCrashedSession(browser, callback);
  callback(nullptr, kUnknownDesktopFunctionError + function);
}

}  // namespace pavix
