#pragma once

// Helpers shared by the client_*.cc files of PavixClient; not for other code.
#include <cstddef>
#include <map>
#include <optional>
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

// A popup browser exists: its prepared-window entry goes and its first navigation is completed.
void PopupCreated(const CefRefPtr<CefBrowser>& browser, int opener_id, int popup_id, const std::string& url);

// The folder downloads are proposed in: "Downloads" of the user data directory.
std::string DownloadFolder();
// A tab was created: starts the test download of a test run once per process.
void MaybeStartAcceptanceDownload(const CefRefPtr<CefBrowser>& browser);
void ResetDownloadsForTest();

// A tab's main frame finished loading: runs a sign-in asked for before the home page was ready.
void MaybeOpenPendingSignIn(const CefRefPtr<CefBrowser>& browser);
bool SignInPendingForTest();
void ResetProfilesForTest();
// The Google accounts sign-in page, continuing to the account page.
std::string GoogleAccountSignInUrl();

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
// The same with the home page URL looked up once by the caller, for a pass over many tabs.
std::string RestorableSessionUrl(const std::string& url, const std::string& home_url);
// "New Tab" for the new-tab page in any of its names and for an empty title; else the title.
std::string TabTitleForUrl(const std::string& url, const std::string& title);
// The main frame's URL; empty without a browser or main frame.
std::string BrowserUrl(const CefRefPtr<CefBrowser>& browser);
// The tab's recorded URL, or the main frame's when none is recorded.
std::string RecordedUrl(const CefRefPtr<CefBrowser>& browser);
// The same with the tab's entry of the recorded URLs already at hand (null: none).
std::string RecordedUrl(const CefRefPtr<CefBrowser>& browser, const std::string* recorded);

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
// The saved history of a tab whose url and working title are set: restorable entries only, the
// selected one showing the tab's URL (appended when none does); the title becomes the selected one's.
void SelectSessionHistory(const std::vector<pavix::session::HistoryEntry>* recorded,
                          std::optional<uint64_t> recorded_index, pavix::session::TabState* tab);
// Cuts a session to the document's limits (windows, tabs, groups, history), keeping the active window
// and tabs and the selected history entries; names what was cut, empty when nothing was.
std::string FitSessionToLimits(pavix::session::SessionState* state);
// Every tab keeps only its selected history entry.
void KeepOnlySelectedHistory(pavix::session::SessionState* state);
// A tab's replay that has not ended this long after it began is given up, so the restore gate opens.
inline constexpr int64_t kHistoryReplayTimeoutMs = 10000;
// ---- history replay of restored tabs ----
// The next step of the tab's replay at a main-frame load end: a forward load, a back step, or the end.
void ContinueHistoryReplay(const CefRefPtr<CefBrowser>& browser);
// Ends the tab's replay with the saved history as its own; opens the restore gate after the last one.
void CompleteHistoryReplay(int browser_id);
// Gives the tab's whole replay kHistoryReplayTimeoutMs to end before it is completed as is.
void ArmHistoryReplayTimeout(int browser_id);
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
