#pragma once

// Bookmarks and history imported from other browsers into the active profile.
#include <cstddef>
#include <string>
#include <vector>

#include "api/browser/profiles/importer_text.h"
#include "include/cef_browser.h"
#include "include/cef_values.h"
#include "platform/browser_detect.h"

namespace pavix {

// Imports the selected kinds of data of the named detected browser into the active profile and
// sends the result to |browser|. True when a requested kind was present and readable at the
// source; every failure (a kind missing, unreadable or not written) is named in |error| and keeps
// the earlier imported document of that kind.
bool StartImport(CefRefPtr<CefBrowser> browser, const std::string& browser_name, bool bookmarks, bool history,
                 std::string* error);
// {"browsers": [{"name", "hasBookmarks", "hasHistory"}]}.
CefRefPtr<CefValue> GetDetectedBrowsers();
// The first min(limit, 10000) imported bookmarks of the active profile.
std::vector<browser_detect::BookmarkEntry> GetImportedBookmarks(size_t limit);
// Once per process, for the first main tab: the count of the file named by --pavix-import-history
// reaches that tab 5 s later.
void MaybeFireImportEvent(CefRefPtr<CefBrowser> browser);

// The imported document |file_name| of the active profile; "" when there is no active profile folder.
std::string ActiveImportPath(const std::string& file_name);
// Writes |document| as JSON to |path| atomically; false with the reason in |error|.
bool WriteImportDocument(const std::string& path, CefRefPtr<CefDictionaryValue> document, std::string* error);

}  // namespace pavix
