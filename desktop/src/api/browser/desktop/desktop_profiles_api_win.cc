// "pavixDesktop" for the settings and onboarding pages: detected browsers and import, the profiles
// (list, create, rename, delete, switch) and the onboarding progress. Refusals of the services come
// back inside a successful answer; after a switch, or the deletion of the active profile, the
// active window's browsers are re-created in the profile now active.
#include <string>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/api_policies.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/profiles/importer.h"
#include "api/browser/profiles/profile_manager.h"
#include "include/base/cef_logging.h"
#include "include/cef_task.h"

namespace pavix {

namespace {

// Time for the answer to reach the page before its window's browsers are replaced.
constexpr int64_t kRecreateDelayMs = 100;

// Runs once on the browser's UI thread, after the delay in PostRecreateProfileBrowsers. The page
// has had its answer by then, so a failed re-creation can only be logged and does not reach the
// page.
class RecreateProfileBrowsersTask : public CefTask {
 public:
  void Execute() override {
    if (!BrowserCore::Get().RecreateForActiveProfile()) LOG(ERROR) << "profiles: browser recreation failed";
  }

 private:
  IMPLEMENT_REFCOUNTING(RecreateProfileBrowsersTask);
};

// Returns at once, without waiting for the re-creation. Callers answer the page first and post
// this afterwards, because the browser that asked may be among those being replaced. The posted
// task is reference counted, so nobody here has to delete it.
void PostRecreateProfileBrowsers() {
  CefPostDelayedTask(TID_UI, new RecreateProfileBrowsersTask(), kRecreateDelayMs);
}

CefRefPtr<CefDictionaryValue> OkDict(bool ok) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("ok", ok);
  return dict;
}

// Answers with a dictionary even when the import is refused: "started" is then false and "error"
// holds the importer's text. A true "started" says only that the import began, not that it has
// finished.
void StartImportCall(const CefRefPtr<CefBrowser>& browser, const CefRefPtr<CefListValue>& args,
                     const ApiResultCallback& callback) {
  const std::string name = ArgString(args, 0);
  // The flags arrive as numbers: 0 leaves the kind out, any other value includes it. Arguments
  // "name", 1, 0 import bookmarks without history.
  const bool bookmarks = ArgInt(args, 1) != 0;
  const bool history = ArgInt(args, 2) != 0;
  std::string error;
  const bool started = StartImport(browser, name, bookmarks, history, &error);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("started", started);
  // The key is left out when there is no text, so a page can test for its presence.
  if (!error.empty()) dict->SetString("error", error);
  AnswerDict(callback, dict);
}

// Answers "ok", and on success also the name as stored. The page should show that one, since it
// may differ from what was typed.
void RenameProfile(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  ProfileManager& manager = ProfileManager::Instance();
  const std::string id = ArgString(args, 0);
  const bool ok = manager.RenameProfile(id, ArgString(args, 1));
  CefRefPtr<CefDictionaryValue> dict = OkDict(ok);
  if (ok) {
    // The stored name is the manager's cleaned form of the requested one.
    for (const ProfileInfo& profile : manager.GetProfiles()) {
      if (profile.id == id) {
        dict->SetString("name", profile.name);
        break;
      }
    }
  }
  AnswerDict(callback, dict);
}

void DeleteProfile(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  ProfileManager& manager = ProfileManager::Instance();
  const std::string id = ArgString(args, 0);
  // Must be read before the deletion, because afterwards the deleted id can no longer be compared
  // with the active profile. An empty id never counts as active.
  const bool was_active = !id.empty() && manager.GetActiveProfile().id == id;
  const bool ok = manager.DeleteProfile(id);
  AnswerDict(callback, OkDict(ok));
  // Deleting an inactive profile leaves the open browsers as they are.
  if (ok && was_active) PostRecreateProfileBrowsers();
}

void SwitchProfile(const CefRefPtr<CefBrowser>& browser, const CefRefPtr<CefListValue>& args,
                   const ApiResultCallback& callback) {
  const bool ok = ProfileManager::Instance().SwitchProfile(browser, ArgString(args, 0));
  AnswerDict(callback, OkDict(ok));
  // A refused switch changes no browsers; the page just gets "ok" false.
  if (ok) PostRecreateProfileBrowsers();
}

}  // namespace

void HandleDesktopProfiles(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                           ApiResultCallback callback) {
  if (function == "getDetectedBrowsers") return callback(GetDetectedBrowsers(), "");
  if (function == "startImport") return StartImportCall(browser, args, callback);
  if (function == "getProfiles") return callback(ProfileManager::Instance().GetProfilesAsValue(), "");
  if (function == "createProfile") {
    // A refused creation shows as an empty id. The name is then sent empty too, so the page does
    // not take it for a real profile.
    const ProfileInfo profile = ProfileManager::Instance().CreateProfile(ArgString(args, 0));
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetString("id", profile.id);
    dict->SetString("name", profile.id.empty() ? std::string() : profile.name);
    return AnswerDict(callback, dict);
  }
  if (function == "renameProfile") return RenameProfile(args, callback);
  if (function == "deleteProfile") return DeleteProfile(args, callback);
  if (function == "switchProfile") return SwitchProfile(browser, args, callback);
  if (function == "completeOnboarding") {
    CompleteOnboarding();
    return AnswerDict(callback, OkDict(true));
  }
  if (function == "setOnboardingImportStatus") {
    std::string error;
    // Unlike rename, delete and switch, a refusal here goes out through the error argument, with
    // no value.
    if (!SetOnboardingImportStatus(ArgString(args, 0), &error)) return callback(nullptr, error);
    return AnswerDict(callback, OkDict(true));
  }
  // Reached only when no name above matched; the name is appended so the page's error shows which
  // call failed.
  callback(nullptr, kUnknownDesktopFunctionError + function);
}

}  // namespace pavix
