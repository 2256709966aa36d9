#pragma once

// Helpers shared by the client_*.cc files of PavixClient; not for other code.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/window_registry.h"
#include "main/pavix_client.h"
#include "platform/browser_detect.h"

namespace pavix::client {

// The home page URL: the URL of new tabs, replacement tabs and guest windows.
std::string DefaultNewTabUrl();

// The log word of a role ("main", "sidecar", ..., "unknown").
const char* RoleWord(int role);
// The registry role a browser of this role is bound in.
WindowBrowserRole RegistryRole(int role);

CefRefPtr<CefBrowser> BrowserById(const std::vector<CefRefPtr<CefBrowser>>& list, int id);
bool IsMainTab(const std::vector<CefRefPtr<CefBrowser>>& list, const CefRefPtr<CefBrowser>& browser);

// The part before the first '?' or '#' equals a sidecar page URL or continues one with "/".
bool IsSidecarUrl(const std::string& url);
// Begins with the home page URL, or with it with "www." before the host.
bool IsGravloUrl(const std::string& url);

// The native window of a browser's host; null without one.
void* HostWindow(const CefRefPtr<CefBrowser>& browser);

// The first tab's once-per-process duties; reset for tests.
void ResetFirstTabDutiesForTest();

// Shut-down steps that OnBeforeClose continues with.
void RunShutdownBarrier();
void PostCloseAllTask();
void ResetShutdownForTest();

// ---- URL and title rules of tabs (exact byte comparisons, nothing parsed) ----
// The home page URL for "chrome://newtab" and "chrome://newtab/"; anything else unchanged.
std::string BrowserCreationUrl(const std::string& url);
// The home page URL for a URL of the workspace origin; else BrowserCreationUrl.
std::string SanitizeMainTabUrlValue(const std::string& url);
// "chrome://newtab/" for the home page URL and for what a session cannot hold; else unchanged.
std::string RestorableSessionUrl(const std::string& url);
// "New Tab" for the new-tab page in any of its names and for an empty title; else the title.
std::string TabTitleForUrl(const std::string& url, const std::string& title);
// The main frame's URL; empty without a browser or main frame.
std::string BrowserUrl(const CefRefPtr<CefBrowser>& browser);
// The tab's recorded URL, or the main frame's when none is recorded.
std::string RecordedUrl(const CefRefPtr<CefBrowser>& browser);

// ---- the pinned block at the start of a tab order ----
// Tabs from the start up to the first unpinned one.
size_t PinnedRun(const std::vector<int>& order, const std::map<int, bool>& pinned);
// Pinned tabs anywhere in the order.
size_t PinnedCount(const std::vector<int>& order, const std::map<int, bool>& pinned);
// The order with `id` taken out and put back at the pinned run of the rest.
std::vector<int> OrderWithTabAtPinnedRun(const std::vector<int>& order, int id, const std::map<int, bool>& pinned);
// Whether a tab may stand at `index` given `pinned_count` pinned tabs; a move inside one window
// keeps a pinned tab below the count, a drop into another window may put it right at the count.
bool IndexKeepsPinnedBlock(bool pinned, int index, size_t pinned_count, bool index_may_equal_count);

// A title as sessions and tab histories hold it: without NUL bytes, at most 1024 bytes, never
// ending in a cut character.
std::string SessionTitle(std::string text);
// One navigation of a tab's own back/forward list (at most 64 entries) with current index.
void RecordHistoryStep(std::vector<pavix::session::HistoryEntry>* history, uint64_t* index, const std::string& url,
                       const std::string& title);
// The connection state of a page from the browser's visible navigation entry.
pavix::SecurityIndicator BrowserSecurityIndicator(const CefRefPtr<CefBrowser>& browser, const std::string& url,
                                                  int load_error);

// Asks the engine for the tab's favicon at `url`; the answer is applied if still wanted.
void RequestFavicon(const CefRefPtr<CefBrowser>& browser, const std::string& url);

// The reader of imported bookmarks the omnibox asks; null puts the importer's own back.
using ImportedBookmarksReader = std::vector<browser_detect::BookmarkEntry> (*)(size_t limit);
void SetImportedBookmarksReaderForTest(ImportedBookmarksReader reader);

}  // namespace pavix::client
