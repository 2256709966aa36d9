// A restored tab: its saved state, and the replay of its back/forward history through real loads so
// that the browser's own list holds the saved entries with the saved one current.
#include "api/browser/assistant/assistant_services.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

// Rebuilds a tab's back/forward list by loading its saved entries in order and then stepping back
// to the selected one. ApplyRestoredMainTabState records the saved state and, for more than one
// entry, queues a replay with a time limit. Each main-frame load end then calls
// ContinueHistoryReplay for one more step, until CompleteHistoryReplay puts the saved history in
// place. Queued replays hold the session's restore gate shut, so half-replayed lists are not
// saved.
constexpr char kNewTabTitle[] = "New Tab";

}  // namespace

namespace pavix::client {

// Must run after the tab's record is in the map, as it returns at once without one. It is armed
// once for the whole replay, and later steps don't extend it.
void ArmHistoryReplayTimeout(int browser_id) {
  auto record = PavixClient::pending_history_restores_.find(browser_id);
  if (record == PavixClient::pending_history_restores_.end()) return;
  static uint64_t next_serial = 0;
  // The serial ties the timer to this one record. If the tab's replay ends and another is queued
  // under the same browser id, the old timer finds a different serial and leaves the new replay
  // alone.
  const uint64_t serial = ++next_serial;
  record->second.step_serial = serial;
  CefPostDelayedTask(
      TID_UI,
      base::BindOnce(
          [](int browser_id, uint64_t serial) {
            auto stuck = PavixClient::pending_history_restores_.find(browser_id);
            if (stuck == PavixClient::pending_history_restores_.end() || stuck->second.step_serial != serial) return;
            LOG(WARNING) << "session: history replay timed out id=" << browser_id
                         << " next=" << stuck->second.next_entry << "/" << stuck->second.entries.size();
            CompleteHistoryReplay(browser_id);
          },
          browser_id, serial),
      kHistoryReplayTimeoutMs);
}

void CompleteHistoryReplay(int browser_id) {
  auto found = PavixClient::pending_history_restores_.find(browser_id);
  if (found == PavixClient::pending_history_restores_.end()) return;
  // The record is moved out and erased before anything else happens, so a second call for this
  // tab, such as one from the timer, finds nothing and returns.
  const PavixClient::PendingHistoryRestore record = std::move(found->second);
  PavixClient::pending_history_restores_.erase(found);
  if (!record.entries.empty()) {
    // A saved index past the end falls back to the last entry: index 7 of 3 entries becomes 2.
    const uint64_t selected = std::min<uint64_t>(record.selected_index, record.entries.size() - 1);
    const pavix::session::HistoryEntry& entry = record.entries[selected];
    // The saved entries replace whatever was recorded for the tab while the replay's own loads
    // ran, and the tab's URL and title follow the selected entry. This also holds after a timeout,
    // when the engine's list may be shorter.
    PavixClient::main_navigation_history_[browser_id] = record.entries;
    PavixClient::main_navigation_history_indices_[browser_id] = selected;
    const std::string url = PavixClient::SanitizeMainTabUrl(entry.url);
    const std::string title = entry.title.empty() ? std::string(kNewTabTitle) : entry.title;
    PavixClient::main_urls_[browser_id] = url;
    PavixClient::main_titles_[browser_id] = title;
    WindowRegistry& registry = WindowRegistry::Instance();
    if (std::optional<uint64_t> window = registry.WindowForBrowser(browser_id)) {
      if (AppShell* shell = registry.ShellForWindow(*window)) {
        const bool active = registry.ActiveMainBrowser(*window) == browser_id;
        shell->UpsertTab(browser_id, TabTitleForUrl(url, title), active);
        if (active) shell->SetOmniboxText(url);
      }
    }
    LOG(INFO) << "session: history replay complete id=" << browser_id << " entries=" << record.entries.size()
              << " selected=" << selected;
  }
  // The gate opens only when no replay is left and the window layout has been restored; either can
  // finish last. The flags are cleared before the save because PersistSessionState refuses to
  // write while a restore is in progress.
  if (PavixClient::pending_history_restores_.empty() && PavixClient::session_restore_topology_finished_) {
    PavixClient::session_restore_in_progress_ = false;
    PavixClient::session_restore_topology_finished_ = false;
    PavixClient::PersistSessionState();
  }
}

void ContinueHistoryReplay(const CefRefPtr<CefBrowser>& browser) {
  const int id = browser->GetIdentifier();
  auto found = PavixClient::pending_history_restores_.find(id);
  if (found == PavixClient::pending_history_restores_.end()) return;
  PavixClient::PendingHistoryRestore& record = found->second;
  const uint64_t count = record.entries.size();
  if (record.next_entry < count) {
    const std::string url = PavixClient::SanitizeMainTabUrl(record.entries[record.next_entry].url);
    // The position moves on before the load starts, so the next load end takes the following
    // entry. Returning here leaves the rest to that load end.
    ++record.next_entry;
    LOG(INFO) << "session: replay history id=" << id << " next=" << record.next_entry << "/" << count;
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(url);
    return;
  }
  // Counted once, when the forward loads are done. With 4 entries and index 1 selected it gives 4
  // - 1 - 1 = 2 steps back; with index 3 it gives 0. Each GoBack leads here again, and without the
  // flag the count would start over at 2 every time.
  if (!record.back_steps_counted) {
    record.back_steps_counted = true;
    record.back_steps_remaining = record.selected_index + 1 < count ? count - record.selected_index - 1 : 0;
  }
  if (record.back_steps_remaining > 0) {
    // The engine's list can be shorter than the saved one, for instance when a load added no entry
    // of its own. The replay then ends where it is instead of waiting for a load end that won't
    // come.
    if (browser->CanGoBack()) {
      --record.back_steps_remaining;
      browser->GoBack();
      return;
    }
    LOG(WARNING) << "session: browser history could not replay all back steps id=" << id
                 << " remaining=" << record.back_steps_remaining;
  }
  CompleteHistoryReplay(id);
}

}  // namespace pavix::client

// An unknown tab, a tab without a window or a URL that can't be restored is turned down before any
// state changes. A false from pinning or muting comes later, when the URL, title and history are
// already recorded.
bool PavixClient::ApplyRestoredMainTabState(int browser_id, const pavix::session::TabState& tab) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!pavix::client::BrowserById(main_browsers_, browser_id) || !window ||
      !pavix::session::IsRestorableUrl(tab.url)) {
    return false;
  }
  const std::string title = pavix::client::SessionTitle(tab.title);
  main_titles_[browser_id] = title;
  main_urls_[browser_id] = SanitizeMainTabUrl(tab.url);
  main_navigation_history_[browser_id] = tab.history;
  main_navigation_history_indices_[browser_id] = tab.current_history_index;
  // With one entry or none there is nothing to step through, so no replay is queued and any
  // leftover record for this id is dropped, which keeps it from holding the gate shut.
  if (tab.history.size() > 1) {
    PendingHistoryRestore record;
    record.entries = tab.history;
    record.selected_index = tab.current_history_index;
    pending_history_restores_[browser_id] = std::move(record);
    pavix::client::ArmHistoryReplayTimeout(browser_id);
  } else {
    pending_history_restores_.erase(browser_id);
  }
  pavix::SeedSidecarVisibilityForTab(browser_id, tab.sidecar_visible);
  if (AppShell* shell = registry.ShellForWindow(*window)) {
    shell->UpsertTab(browser_id, pavix::client::TabTitleForUrl(tab.url, title), false);
  }
  if (tab.pinned && !SetMainTabPinned(browser_id, true)) return false;
  if (tab.muted) return SetMainTabMuted(browser_id, true);
  return true;
}
