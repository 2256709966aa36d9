#pragma once

// "pavix.shortcuts": the keyboard shortcuts pages define and the enabled state of four built-in ones,
// kept in memory for the life of the process. The browser's own key handling does not read them.
#include <string>
#include <vector>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// The key of a shortcut in both tables: the code, then "|" and each modifier in ascending byte order
// (duplicates kept); the code alone without modifiers.
std::string ShortcutKey(const std::string& code, const std::vector<std::string>& modifiers);

// A new list of the modifier names in their given order.
CefRefPtr<CefListValue> ShortcutModifiers(const std::vector<std::string>& modifiers);

// The strings of the list at args[index], in order, skipping other elements; empty when args[index]
// is missing or not a list.
std::vector<std::string> ArgStrings(CefRefPtr<CefListValue> args, size_t index);

// Serves every function of "pavix.shortcuts". UI thread; answers once before it returns. A change
// sends "pavix.shortcuts.onShortcutsUpdated" to the calling browser before the answer.
void HandleShortcuts(const std::string& function, CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args,
                     ApiResultCallback callback);

// Empties both tables, as at process start.
void ResetShortcutsForTest();

}  // namespace pavix
