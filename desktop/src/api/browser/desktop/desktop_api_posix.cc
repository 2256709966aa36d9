// The host build has no windows, tabs or profiles: the groups that act on them answer that the
// namespace is not available.
#include <string>

#include "api/browser/desktop/desktop_api.h"

namespace pavix {

// Answers desktop calls where there is nothing to act on: each handler runs its callback once,
// before returning, with a null value and kDesktopUnavailableError. The browser, function name and
// arguments are left unnamed because they are not read, so a null browser or an unexpected
// function name gets the same answer. No state is kept between calls.
void HandleDesktopTabs(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                       ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

void HandleDesktopTabGroups(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                            ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

void HandleDesktopOmnibox(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                          ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

void HandleDesktopProfiles(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                           ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

// Unlike the Windows handler, this one starts no thread and no watchdog and checks no URL, so the
// answer is already delivered when the call returns.
void HandleDesktopArticleFetch(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                               ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

void HandleDesktopWorkspace(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                            ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

void HandleDesktopExtensionsReport(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                                   ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

// No dock workspace window is ever opened in the host build.
uint64_t DockWorkspaceWindowId() { return 0; }

void HandleDesktopDockModule(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                             ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

void HandleDesktopDockWorkspaceControls(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                                        ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

// The refusal texts of the caller rules do not come from this handler, which has one answer for
// every caller and function name.
void HandleDesktopQuickGlance(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                              ApiResultCallback callback) {
  callback(nullptr, kDesktopUnavailableError);
}

}  // namespace pavix
