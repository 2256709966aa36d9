// The session store of the run: the snapshot of every window written after each change, the restore
// gate, the final snapshot of shut-down and the clean-shutdown marker.
#include <algorithm>
#include <map>
#include <optional>

#include "api/browser/assistant/assistant_services.h"
#include "app/session_store.h"
#include "app/single_instance_router.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/client_private.h"
#include "main/pavix_client.h"
#include "platform/utf8_path.h"

using pavix::session::HistoryEntry;
using pavix::session::SessionState;
using pavix::session::TabState;
using pavix::session::WindowState;

namespace {

constexpr char kNewTabTitle[] = "New Tab";

// Removes the tab at `index`: indices after it move down, a group that held it is dropped (its other
// tabs stay plain tabs) and a removed active tab gives way to the first tab.
void EraseTab(WindowState* window, size_t index) {
  window->tabs.erase(window->tabs.begin() + static_cast<std::ptrdiff_t>(index));
  if (window->active_tab_index == index) {
    window->active_tab_index = 0;
  } else if (window->active_tab_index > index) {
    --window->active_tab_index;
  }
  for (auto group = window->groups.begin(); group != window->groups.end();) {
    if (std::find(group->tab_indices.begin(), group->tab_indices.end(), index) != group->tab_indices.end()) {
      group = window->groups.erase(group);
      continue;
    }
    for (uint64_t& member : group->tab_indices) {
      if (member > index) --member;
    }
    ++group;
  }
}

// Erases the last tab that is not the active one; false when only the active tab is left.
bool EraseLastInactiveTab(WindowState* window) {
  for (size_t i = window->tabs.size(); i-- > 0;) {
    if (i != window->active_tab_index) {
      EraseTab(window, i);
      return true;
    }
  }
  return false;
}

// Keeps at most `budget` entries around the selected one: its back history first, then forward.
void CapHistory(TabState* tab, uint64_t budget) {
  const uint64_t size = tab->history.size();
  if (budget == 0 || size <= budget) return;
  const uint64_t index = std::min<uint64_t>(tab->current_history_index, size - 1);
  const uint64_t start = index + 1 > budget ? index + 1 - budget : 0;
  std::vector<HistoryEntry> kept(tab->history.begin() + static_cast<std::ptrdiff_t>(start),
                                 tab->history.begin() + static_cast<std::ptrdiff_t>(start + budget));
  tab->history = std::move(kept);
  tab->current_history_index = index - start;
}

// The entry of each id of `sorted_ids` in `values`, null where there is none, from one in-order walk of
// the map: a search per tab chases a dozen cold tree nodes, the walk about one.
template <typename Map>
std::vector<const typename Map::mapped_type*> ValuesInIdOrder(
    const std::vector<std::pair<int, CefBrowser*>>& sorted_ids, const Map& values) {
  std::vector<const typename Map::mapped_type*> found(sorted_ids.size(), nullptr);
  auto entry = values.begin();
  for (size_t i = 0; i < sorted_ids.size() && entry != values.end(); ++i) {
    while (entry != values.end() && entry->first < sorted_ids[i].first) ++entry;
    if (entry != values.end() && entry->first == sorted_ids[i].first) found[i] = &entry->second;
  }
  return found;
}

}  // namespace

namespace pavix::client {

std::string SessionTitle(std::string text) {
  constexpr size_t kMaxTitleBytes = 1024;
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  if (text.size() <= kMaxTitleBytes) return text;
  // Cut at a character boundary: a character that ends exactly at the cut stays.
  size_t cut = kMaxTitleBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

void SelectSessionHistory(const std::vector<HistoryEntry>* recorded, std::optional<uint64_t> recorded_index,
                          TabState* tab) {
  tab->history.clear();
  if (recorded) {
    for (const HistoryEntry& entry : *recorded) {
      if (pavix::session::IsRestorableUrl(entry.url)) tab->history.push_back({entry.url, SessionTitle(entry.title)});
    }
  }
  const std::string working_title = tab->title;
  if (tab->history.empty()) {
    tab->history.push_back({tab->url, working_title});
    tab->current_history_index = 0;
  } else {
    uint64_t index = tab->history.size() - 1;
    if (recorded_index) index = std::min(*recorded_index, index);
    if (tab->history[index].url != tab->url) {
      auto same = std::find_if(tab->history.begin(), tab->history.end(),
                               [&](const HistoryEntry& entry) { return entry.url == tab->url; });
      if (same != tab->history.end()) {
        index = static_cast<uint64_t>(same - tab->history.begin());
      } else {
        if (tab->history.size() >= pavix::session::kMaxHistoryPerTab) tab->history.erase(tab->history.begin());
        tab->history.push_back({tab->url, working_title});
        index = tab->history.size() - 1;
      }
    }
    tab->current_history_index = index;
  }
  const std::string& selected = tab->history[tab->current_history_index].title;
  tab->title = SessionTitle(selected.empty() ? working_title : selected);
}

std::string FitSessionToLimits(SessionState* state) {
  namespace s = pavix::session;
  std::string cut;
  const auto note = [&cut](const char* what) {
    if (cut.find(what) == std::string::npos) cut += cut.empty() ? what : std::string(",") + what;
  };
  while (state->windows.size() > s::kMaxWindows) {
    size_t drop = state->windows.size() - 1;
    if (drop == state->active_window_index) --drop;
    state->windows.erase(state->windows.begin() + static_cast<std::ptrdiff_t>(drop));
    if (state->active_window_index > drop) --state->active_window_index;
    note("windows");
  }
  uint64_t total_tabs = 0;
  for (WindowState& window : state->windows) {
    while (window.tabs.size() > s::kMaxTabsPerWindow && EraseLastInactiveTab(&window)) note("tabs");
    if (window.groups.size() > s::kMaxGroupsPerWindow) {
      window.groups.resize(s::kMaxGroupsPerWindow);
      note("groups");
    }
    total_tabs += window.tabs.size();
  }
  for (size_t w = state->windows.size(); w-- > 0 && total_tabs > s::kMaxTabsInSession;) {
    while (total_tabs > s::kMaxTabsInSession && EraseLastInactiveTab(&state->windows[w])) {
      --total_tabs;
      note("tabs");
    }
  }
  uint64_t total_history = 0;
  std::vector<uint64_t> sizes;
  for (WindowState& window : state->windows) {
    for (TabState& tab : window.tabs) {
      if (tab.history.size() > s::kMaxHistoryPerTab) {
        CapHistory(&tab, s::kMaxHistoryPerTab);
        note("history");
      }
      total_history += tab.history.size();
      sizes.push_back(tab.history.size());
    }
  }
  if (total_history > s::kMaxHistoryInSession) {
    // The largest even share per tab that fits; every tab keeps at least its selected entry.
    uint64_t low = 1;
    uint64_t high = s::kMaxHistoryPerTab;
    while (low < high) {
      const uint64_t mid = (low + high + 1) / 2;
      uint64_t sum = 0;
      for (uint64_t size : sizes) sum += std::min(size, mid);
      if (sum <= s::kMaxHistoryInSession) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    for (WindowState& window : state->windows) {
      for (TabState& tab : window.tabs) CapHistory(&tab, low);
    }
    note("history");
  }
  return cut;
}

void KeepOnlySelectedHistory(SessionState* state) {
  for (WindowState& window : state->windows) {
    for (TabState& tab : window.tabs) CapHistory(&tab, 1);
  }
}

}  // namespace pavix::client

void PavixClient::ConfigureSessionPersistence(const std::string& user_data_dir, uint64_t revision) {
  session_store_ = std::make_unique<pavix::session::SessionStore>(platform::Utf8ToPath(user_data_dir));
  session_generation_ = revision;
  session_restore_in_progress_ = false;
  session_restore_topology_finished_ = false;
  session_shutdown_snapshot_saved_ = false;
  session_clean_marked_ = false;
  pending_history_restores_.clear();
}

void PavixClient::SetSessionRestoreInProgress(bool in_progress) {
  if (in_progress) {
    session_restore_in_progress_ = true;
    session_restore_topology_finished_ = false;
    pending_history_restores_.clear();
    return;
  }
  if (!pending_history_restores_.empty()) {
    session_restore_topology_finished_ = true;
    LOG(INFO) << "session: topology restored; waiting for " << pending_history_restores_.size()
              << " bounded history replay(s)";
    return;
  }
  session_restore_in_progress_ = false;
  session_restore_topology_finished_ = false;
  if (!is_closing_) PersistSessionState();
}

bool PavixClient::IsSessionRestoreInProgress() { return session_restore_in_progress_; }

bool PavixClient::PersistSessionState() {
  if (!session_store_ || session_restore_in_progress_ || session_shutdown_snapshot_saved_) return false;
  pavix::WindowRegistry& registry = pavix::WindowRegistry::Instance();
  SessionState state;
  state.revision = session_generation_ + 1;
  const std::string home_url = pavix::client::DefaultNewTabUrl();
  // One sorted pass over the tab browsers instead of a search per tab: a save runs after nearly every
  // change, and a flat table costs no allocation per tab. main_browsers_ keeps the browsers alive.
  std::vector<std::pair<int, CefBrowser*>> tab_browsers;
  tab_browsers.reserve(main_browsers_.size());
  for (const CefRefPtr<CefBrowser>& browser : main_browsers_) {
    if (browser) tab_browsers.emplace_back(browser->GetIdentifier(), browser.get());
  }
  std::sort(tab_browsers.begin(), tab_browsers.end());
  // The position of a tab browser in the table, or the table's size when it has none.
  const auto find_browser = [&tab_browsers](int id) -> size_t {
    auto found = std::lower_bound(tab_browsers.begin(), tab_browsers.end(), std::make_pair(id, static_cast<CefBrowser*>(nullptr)));
    if (found == tab_browsers.end() || found->first != id) return tab_browsers.size();
    return static_cast<size_t>(found - tab_browsers.begin());
  };
  const auto urls = ValuesInIdOrder(tab_browsers, main_urls_);
  const auto titles = ValuesInIdOrder(tab_browsers, main_titles_);
  const auto pinned = ValuesInIdOrder(tab_browsers, main_pinned_);
  const auto muted = ValuesInIdOrder(tab_browsers, main_muted_);
  const auto histories = ValuesInIdOrder(tab_browsers, main_navigation_history_);
  const auto history_indices = ValuesInIdOrder(tab_browsers, main_navigation_history_indices_);

  const uint64_t active_window = registry.ActiveWindowId();
  bool active_window_saved = false;
  const std::vector<pavix::WindowSnapshot> snapshots = registry.Snapshot();
  state.windows.reserve(snapshots.size());
  for (const pavix::WindowSnapshot& snapshot : snapshots) {
    if (snapshot.popup || snapshot.main_browsers.empty()) continue;
    WindowState window;
    window.profile_id = snapshot.profile_id;
    window.tabs.reserve(snapshot.main_browsers.size());
    // The strip position of each saved tab by its id, for the groups.
    std::vector<std::pair<int, uint64_t>> tab_positions;
    tab_positions.reserve(snapshot.main_browsers.size());
    for (int id : snapshot.main_browsers) {
      const size_t at = find_browser(id);
      if (at == tab_browsers.size()) continue;
      TabState tab;
      // The home page shows as the new-tab page, which is what a visible URL of it would give too.
      tab.url = pavix::client::RestorableSessionUrl(
          pavix::client::RecordedUrl(tab_browsers[at].second, urls[at]), home_url);
      tab.title = pavix::client::SessionTitle(titles[at] ? *titles[at] : std::string(kNewTabTitle));
      tab.pinned = pinned[at] && *pinned[at];
      tab.muted = muted[at] && *muted[at];
      tab.sidecar_visible = pavix::SidecarVisibilityForTab(id);
      pavix::client::SelectSessionHistory(
          histories[at],
          history_indices[at] ? std::optional<uint64_t>(*history_indices[at]) : std::nullopt, &tab);
      const uint64_t position = window.tabs.size();
      tab_positions.emplace_back(id, position);
      if (id == snapshot.active_main_browser) window.active_tab_index = position;
      window.tabs.push_back(std::move(tab));
    }
    if (window.tabs.empty()) continue;
    std::vector<pavix::TabGroupSnapshot> groups = registry.TabGroups(snapshot.id);
    if (!groups.empty()) std::sort(tab_positions.begin(), tab_positions.end());
    for (pavix::TabGroupSnapshot& group : groups) {
      pavix::session::GroupState saved{std::move(group.title), std::move(group.color), group.collapsed, {}};
      bool complete = !group.members.empty();
      for (int member : group.members) {
        auto position = std::lower_bound(tab_positions.begin(), tab_positions.end(), std::make_pair(member, uint64_t{0}));
        if (position == tab_positions.end() || position->first != member) {
          complete = false;
          break;
        }
        saved.tab_indices.push_back(position->second);
      }
      if (complete) window.groups.push_back(std::move(saved));
    }
    const uint64_t position = state.windows.size();
    if (snapshot.active && !active_window_saved) state.active_window_index = position;
    if (snapshot.id == active_window) {
      state.active_window_index = position;
      active_window_saved = true;
    }
    state.windows.push_back(std::move(window));
  }
  if (state.windows.empty()) return false;

  // Over a limit the session is kept cut to fit rather than not saved at all.
  const std::string cut = pavix::client::FitSessionToLimits(&state);
  if (!cut.empty()) LOG(WARNING) << "session: state over the limits saved truncated; cut=" << cut;

  std::string error;
  bool saved = session_store_->Save(state, &error);
  if (!saved && error.find("exceeds size limit") != std::string::npos) {
    LOG(WARNING) << "session: state over the document size saved without back/forward history";
    pavix::client::KeepOnlySelectedHistory(&state);
    saved = session_store_->Save(state, &error);
  }
  if (!saved) {
    LOG(ERROR) << "session: persistence failed: " << error;
    return false;
  }
  session_generation_ = state.revision;
  LOG(INFO) << "session: persisted generation=" << state.revision << " windows=" << state.windows.size();
  return true;
}

void PavixClient::PreserveSessionForShutdown() {
  if (session_shutdown_snapshot_saved_) return;
  const bool saved = PersistSessionState();
  session_shutdown_snapshot_saved_ = true;
  session_restore_in_progress_ = true;
  // Launches from now on wait for the next instance.
  pavix::single_instance::StopTakingForwardedLaunches();
  if (!saved) LOG(ERROR) << "session: could not preserve the final shutdown snapshot";
}

void PavixClient::MarkSessionCleanShutdown() {
  if (!session_store_ || session_clean_marked_) return;
  std::string error;
  if (!session_store_->MarkCleanShutdown(session_generation_, &error)) {
    LOG(ERROR) << "session: clean-shutdown marker failed: " << error;
    return;
  }
  session_clean_marked_ = true;
  LOG(INFO) << "session: clean shutdown generation=" << session_generation_;
}
