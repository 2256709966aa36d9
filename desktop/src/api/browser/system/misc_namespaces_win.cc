// The Windows pieces of HandleMisc: navigation of the calling tab and the sync status file.
#include <string>

#include "api/browser/storage/storage.h"
#include "api/browser/system/misc_namespaces.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"

namespace pavix::misc {

bool RunNavigationCommand(CefRefPtr<CefBrowser> browser, const std::string& command) {
  // Not the cache-ignoring reload; nothing checks first whether there is a page to go to.
  if (command == "reload") {
    browser->Reload();
  } else if (command == "go_back") {
    browser->GoBack();
  } else if (command == "go_forward") {
    browser->GoForward();
  } else if (command == "stop") {
    browser->StopLoad();
  }
  return true;
}

bool ReadSyncStateFile(std::string* bytes) {
  const std::filesystem::path path = ::platform::Utf8ToPath(app_paths::UserDataDir("Pavix") + "/sync_state.json");
  std::string error;
  return storage::ReadBoundedFile(path, kSyncStateCap, bytes, &error);
}

}  // namespace pavix::misc
