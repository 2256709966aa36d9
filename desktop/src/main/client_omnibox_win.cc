// Omnibox rows from the open tabs of the active window's profile, their back/forward histories and
// the imported bookmarks, ranked by the suggestion builder; and carrying out the row a user picks.
#include "api/browser/profiles/importer.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/system_settings.h"
#include "app/window_registry.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

using pavix::OmniboxSuggestionSource;
using pavix::OmniboxSuggestionSourceKind;
using pavix::WindowRegistry;

namespace {

constexpr size_t kRowLimit = 8;
// Each group starts at its own value and loses one per row, so the groups can overlap: the 21st
// open tab gets 100 - 20 = 80, the same as a tab's latest history entry.
constexpr int32_t kFirstOpenTabBoost = 100;
constexpr int32_t kFirstHistoryBoost = 80;
constexpr int32_t kFirstBookmarkBoost = 60;
// Bounds the sources built for each request. The boost is signed because it falls below zero on
// the way: the 512th bookmark gets 60 - 511 = -451.
constexpr size_t kBookmarkCap = 512;
constexpr char kUntitledTab[] = "New Tab";

// While null, bookmarks come from the importer; a test's reader replaces it until it is set back
// to null.
pavix::client::ImportedBookmarksReader g_bookmarks_reader = nullptr;

std::vector<browser_detect::BookmarkEntry> ReadImportedBookmarks(size_t limit) {
  return g_bookmarks_reader ? g_bookmarks_reader(limit) : pavix::GetImportedBookmarks(limit);
}

OmniboxSuggestionSource Source(OmniboxSuggestionSourceKind kind, std::string title, std::string url,
                               std::string icon_url, int32_t tab_id, int32_t boost) {
  OmniboxSuggestionSource source;
  source.kind = kind;
  source.title = std::move(title);
  source.url = std::move(url);
  source.icon_url = std::move(icon_url);
  source.tab_id = tab_id;
  source.boost = boost;
  return source;
}

// One tab and then its history, from the latest entry back to the first.
void AddTabSources(const CefRefPtr<CefBrowser>& browser, int id, int32_t boost,
                   std::vector<OmniboxSuggestionSource>* sources) {
  // Looked up with find, since operator[] would add an empty entry for a tab that has none.
  auto title = PavixClient::main_titles_.find(id);
  auto icon = PavixClient::main_favicon_urls_.find(id);
  sources->push_back(Source(OmniboxSuggestionSourceKind::kOpenTab,
                            title == PavixClient::main_titles_.end() ? kUntitledTab : title->second,
                            PavixClient::VisibleMainUrl(browser),
                            icon == PavixClient::main_favicon_urls_.end() ? std::string() : icon->second, id, boost));
  auto history = PavixClient::main_navigation_history_.find(id);
  if (history == PavixClient::main_navigation_history_.end()) return;
  // Starts again for each tab, so the latest entries of two tabs both get 80 and the entries
  // before them 79. History rows carry tab id 0: picking one loads its URL.
  int32_t history_boost = kFirstHistoryBoost;
  for (auto entry = history->second.rbegin(); entry != history->second.rend(); ++entry) {
    sources->push_back(
        Source(OmniboxSuggestionSourceKind::kHistory, entry->title, entry->url, std::string(), 0, history_boost--));
  }
}

}  // namespace

namespace pavix::client {

void SetImportedBookmarksReaderForTest(ImportedBookmarksReader reader) { g_bookmarks_reader = reader; }

}  // namespace pavix::client

// Collects candidates in the order tabs with their histories, then bookmarks, and leaves matching,
// ranking and the limit to the builder.
std::vector<pavix::OmniboxSuggestion> PavixClient::GetOmniboxSuggestions(const std::string& input) {
  pavix::OmniboxSuggestionRequest request("https://" + pavix::system_settings::Get().search_host);
  request.input = input;
  request.new_tab_url = pavix::client::DefaultNewTabUrl();
  request.limit = kRowLimit;

  WindowRegistry& registry = WindowRegistry::Instance();
  const uint64_t active = registry.ActiveWindowId();
  const std::string profile = active != 0 ? registry.ProfileId(active) : std::string();
  // Without an active window or a profile there is nothing to filter by, so the builder gets the
  // input with no sources.
  if (profile.empty()) return pavix::BuildOmniboxSuggestions(request);

  // The open-tab boost runs on across windows: the first tab of all gets the most.
  int32_t tab_boost = kFirstOpenTabBoost;
  for (const pavix::WindowSnapshot& window : registry.Snapshot()) {
    // Skipped windows, and ids without a live browser below, use up no boost: if the first window
    // belongs to another profile, the first tab of the next one still gets 100.
    if (window.popup || window.profile_id != profile) continue;
    for (int id : window.main_browsers) {
      CefRefPtr<CefBrowser> browser = pavix::client::BrowserById(main_browsers_, id);
      if (!browser) continue;
      AddTabSources(browser, id, tab_boost--, &request.sources);
    }
  }

  // Imported bookmarks belong to the active profile; another profile's window does not see them.
  if (pavix::ProfileManager::Instance().GetActiveProfile().id == profile) {
    // The entries are moved out of the list returned for this call, and the boost follows the
    // reader's order: first 60, then 59.
    int32_t boost = kFirstBookmarkBoost;
    for (browser_detect::BookmarkEntry& bookmark : ReadImportedBookmarks(kBookmarkCap)) {
      request.sources.push_back(Source(OmniboxSuggestionSourceKind::kBookmark, std::move(bookmark.title),
                                       std::move(bookmark.url), std::string(), 0, boost--));
    }
  }
  return pavix::BuildOmniboxSuggestions(request);
}

// Returns whether the pick was acted on. A tab row switches to the open tab instead of loading its
// page again; any other row loads its URL in the current main browser.
bool PavixClient::AcceptOmniboxSuggestion(const pavix::OmniboxSuggestion& suggestion) {
  if (suggestion.action == pavix::OmniboxSuggestionAction::kActivateTab) {
    // Rows that stand for no tab carry id 0, so the check keeps such an id from reaching
    // ActivateMainTab.
    return suggestion.tab_id > 0 && ActivateMainTab(suggestion.tab_id);
  }
  if (suggestion.url.empty()) return false;
  CefRefPtr<CefBrowser> browser = FindMainBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return false;
  // The load only starts here: true means that it was handed to the frame, not that the page
  // arrived.
  frame->LoadURL(suggestion.url);
  return true;
}
