// The tabs of the active window as plain records for pages and the assistant features.
#include "app/window_registry.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

namespace {

// Uses find rather than operator[], so asking about an unknown tab adds no entry to the map. The
// type of the fallback is also the return type, which is why callers pass std::string("New Tab")
// and not a bare literal.
template <typename Map, typename Value>
Value Lookup(const Map& map, int id, Value fallback) {
  auto it = map.find(id);
  return it == map.end() ? fallback : it->second;
}

}  // namespace

// The registry gives the tab order and the active id, and the per-tab maps, keyed by browser id,
// fill in the rest. Ids without a live browser are skipped, so the result can be shorter than the
// registry's order and a position in it need not be a strip index.
std::vector<PavixClient::MainTabInfo> PavixClient::GetMainTabs() {
  pavix::WindowRegistry& registry = pavix::WindowRegistry::Instance();
  const uint64_t window = registry.ActiveWindowId();
  const std::vector<int> order = registry.MainBrowsers(window);
  const int active = registry.ActiveMainBrowser(window);
  std::vector<MainTabInfo> tabs;
  tabs.reserve(order.size());
  for (int id : order) {
    CefRefPtr<CefBrowser> browser = pavix::client::BrowserById(main_browsers_, id);
    if (!browser) continue;
    MainTabInfo info;
    info.browser_id = id;
    info.url = VisibleMainUrl(browser);
    info.title = Lookup(main_titles_, id, std::string("New Tab"));
    info.active = id == active;
    info.pinned = Lookup(main_pinned_, id, false);
    info.muted = Lookup(main_muted_, id, false);
    // A tab outside a group, or whose group is not found, keeps the default group fields of the
    // record.
    if (std::optional<uint64_t> group = registry.TabGroupForBrowser(id)) {
      if (std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(*group)) {
        info.group_id = snapshot->id;
        info.group_title = snapshot->title;
        info.group_color = snapshot->color;
        info.group_collapsed = snapshot->collapsed;
      }
    }
    info.loading = Lookup(main_loading_, id, false);
    info.can_go_back = browser->CanGoBack();
    info.can_go_forward = browser->CanGoForward();
    auto history = main_navigation_history_.find(id);
    info.history_length = history == main_navigation_history_.end() ? 0 : static_cast<int>(history->second.size());
    auto index = main_navigation_history_indices_.find(id);
    // -1 tells a tab without a recorded position from one at its first entry, which is 0.
    info.history_index = index == main_navigation_history_indices_.end() ? -1 : static_cast<int>(index->second);
    info.load_error = Lookup(main_load_errors_, id, 0);
    info.security = Lookup(main_security_indicators_, id, pavix::SecurityIndicator::kNeutral);
    info.has_favicon = Lookup(main_has_favicon_, id, false);
    info.favicon_url = Lookup(main_favicon_urls_, id, std::string());
    tabs.push_back(std::move(info));
  }
  return tabs;
}
