// Importing from other browsers is not built yet: nothing is detected, imported or offered.
#include "api/browser/importer.h"

namespace pavix {

bool StartImport(CefRefPtr<CefBrowser>, const std::string&, bool, bool, std::string* error) {
  if (error) *error = "pavix.import is not available";
  return false;
}

CefRefPtr<CefValue> GetDetectedBrowsers() {
  CefRefPtr<CefDictionaryValue> detected = CefDictionaryValue::Create();
  detected->SetList("browsers", CefListValue::Create());
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(detected);
  return value;
}

std::vector<browser_detect::BookmarkEntry> GetImportedBookmarks(size_t) { return {}; }

}  // namespace pavix
