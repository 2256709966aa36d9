#pragma once

// Bookmarks and history imported from other browsers into the active profile.
#include <cstddef>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_values.h"
#include "platform/browser_detect.h"

namespace pavix {

// Imports the selected kinds of data of the named detected browser; false with an error text when
// nothing requested was available.
bool StartImport(CefRefPtr<CefBrowser> browser, const std::string& browser_name, bool bookmarks, bool history,
                 std::string* error);
// {"browsers": [{"name", "hasBookmarks", "hasHistory"}]}.
CefRefPtr<CefValue> GetDetectedBrowsers();
// The first min(limit, 10000) imported bookmarks of the active profile.
std::vector<browser_detect::BookmarkEntry> GetImportedBookmarks(size_t limit);

}  // namespace pavix
