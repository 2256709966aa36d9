// The life of a browser: bound and tracked in OnAfterCreated, its host window in DoClose, forgotten
// in OnBeforeClose (which also closes a window that became empty and ends the process after the
// last browser).
#include <windows.h>

#include <algorithm>

#include "api/browser/assistant/assistant_services.h"
#include "api/browser/core/page_services.h"
#include "api/browser/system/system_events.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace pavix::client {
namespace {
// Shared by every client in the process: the first main tab sets it in OnAfterCreated, and closing
// that tab does not clear it, so later tabs skip the import event and the ping ticker.
bool g_first_tab_duties_done = false;
}  // namespace

void ResetFirstTabDutiesForTest() { g_first_tab_duties_done = false; }
}  // namespace pavix::client

// The registry binding comes first because the steps after it rely on it: the tab order is read
// back from the registry, and the shell is looked up by window. A browser turned away here never
// enters browsers_ or the tab maps.
void PavixClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  const int id = browser->GetIdentifier();
  WindowRegistry& registry = WindowRegistry::Instance();

  // Guests, and clients with window id 0, are not bound; they are still tracked in browsers_, so
  // the run waits for them as well.
  if (window_id_ != 0 && role_ != kGuest) {
    if (!registry.BindBrowser(window_id_, id, pavix::client::RegistryRole(role_))) {
      LOG(ERROR) << "pavix: rejected duplicate or unowned browser id=" << id << " window=" << window_id_;
      if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseBrowser(true);
      return;
    }
  }
  // Tracked before the shutdown check below, so that a browser closed there still counts in
  // browsers_ and OnBeforeClose reaches the barrier only once it is gone.
  browsers_.push_back(browser);
  // Created for a window while the run was ending (a panel scheduled before the last window's
  // close, say): nobody closes it later, and the run would wait for it forever.
  if (window_id_ != 0 && role_ != kGuest && session_shutdown_snapshot_saved_) {
    LOG(INFO) << "pavix: closing browser created during shutdown id=" << id << " role=" << pavix::client::RoleWord(role_);
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseBrowser(true);
    return;
  }

  // Takes the popup off pending_popups_: from here its window belongs to a live browser, and the
  // opener's end no longer closes it as an orphan.
  if (role_ == kPopup) pavix::client::PopupCreated(browser, popup_opener_id_, popup_id_, popup_url_);

  if (role_ == kMain) {
    main_browsers_.push_back(browser);
    // Placeholder state under the browser id, so that every per-tab map starts from known values;
    // OnBeforeClose erases the same keys.
    main_titles_[id] = "New Tab";
    main_urls_[id] = std::string();
    main_pinned_[id] = false;
    main_muted_[id] = false;
    main_loading_[id] = false;
    main_has_favicon_[id] = false;
    main_security_indicators_[id] = pavix::SecurityIndicator::kNeutral;
    main_load_errors_.erase(id);
    main_navigation_history_[id].clear();
    main_navigation_history_indices_[id] = 0;
    AppShell* shell = GetAppShellForWindow(window_id_);
    if (shell) {
      shell->UpsertTab(id, "New Tab", false);
      shell->SetTabPinned(id, false);
      // Unpinning puts the strip's tab first among the unpinned ones; the registry appended it.
      shell->SetTabOrder(registry.MainBrowsers(window_id_));
    }
    // The first tab is activated even when it was created with activate_ false, since otherwise no
    // tab would be showing. With another tab current, a background tab takes the branch below.
    if (!main_browser_ || activate_) {
      ActivateMainTab(id);
    } else {
      // Two separate steps: WasHidden tells the engine that the page is not visible, while the
      // shell hides the native window that would otherwise cover the active tab.
      if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->WasHidden(true);
      if (shell) shell->SetMainBrowserVisible(pavix::client::HostWindow(browser), false);
    }
  } else if (role_ == kSidecar) {
    // sidecar_browser_ stands for the active window's sidecar only; one created for a window in
    // the background is known through its registry binding alone.
    if (window_id_ == registry.ActiveWindowId()) sidecar_browser_ = browser;
  } else if (role_ == kGuest) {
    guest_browsers_.push_back(browser);
  }

  LOG(INFO) << "pavix: OnAfterCreated id=" << id << " role=" << pavix::client::RoleWord(role_);

  if (role_ == kMain && !pavix::client::g_first_tab_duties_done) {
    pavix::client::g_first_tab_duties_done = true;
    pavix::MaybeFireImportEvent(browser);
    pavix::StartPingTicker(browser);
  }
  if (role_ == kMain) pavix::client::MaybeStartAcceptanceDownload(browser);
}

// Returning true tells the engine that the close is handled here; returning false lets it send the
// close to the browser's top-level window. Tabs share their shell's window, so false for a tab
// would ask the whole window to close.
bool PavixClient::DoClose(CefRefPtr<CefBrowser> browser) {
  const int id = browser ? browser->GetIdentifier() : 0;
  LOG(INFO) << "pavix: DoClose id=" << id << " role=" << pavix::client::RoleWord(role_)
            << " app_closing=" << (is_closing_ ? 1 : 0);
  if (role_ == kGuest) return false;

  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> bound = registry.WindowForBrowser(id);
  // The registry's binding wins over window_id_, which serves browsers that were never bound.
  AppShell* shell = GetAppShellForWindow(bound ? *bound : window_id_);
  if (!shell) {
    // An auxiliary browser may have no window of its own and then borrows the current shell. Any
    // other role without a shell leaves the close to the engine.
    if (role_ != kAuxiliary || !GetAppShell()) return false;
    shell = GetAppShell();
  }
  bool ours = role_ == kMain || role_ == kSidecar || role_ == kAuxiliary || role_ == kPopup || is_closing_;
  if (!ours) return false;
  // Destroying the host window carries the close forward: the engine calls OnBeforeClose once it
  // is gone.
  shell->DestroyMainBrowserView(pavix::client::HostWindow(browser));
  return true;
}

// Works in a fixed order: read the registry, drop the browser from the static lists, unbind it,
// then settle the window, and last decide between ending the run, closing the next browser and
// saving the session.
void PavixClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  const int id = browser->GetIdentifier();
  LOG(INFO) << "pavix: OnBeforeClose begin id=" << id << " role=" << pavix::client::RoleWord(role_)
            << " tracked_before=" << browsers_.size();

  WindowRegistry& registry = WindowRegistry::Instance();
  // Everything wanted from the registry is read before UnbindBrowser below; afterwards this id has
  // no window, no active state and no place in the tab order.
  std::optional<uint64_t> window = registry.WindowForBrowser(id);
  uint64_t opener = 0;
  AppShell* shell = nullptr;
  bool was_active_tab = false;
  std::vector<int> tab_order;
  bool was_popup_window = false;
  if (window) {
    opener = registry.PopupOpener(*window);
    shell = registry.ShellForWindow(*window);
    was_active_tab = registry.ActiveMainBrowser(*window) == id;
    tab_order = registry.MainBrowsers(*window);
    for (const pavix::WindowSnapshot& snapshot : registry.Snapshot()) {
      if (snapshot.id == *window) was_popup_window = snapshot.popup;
    }
  }
  // Kept in a variable because the tab leaves main_browsers_ just below, while the choice at the
  // end still depends on it.
  const bool was_tab = pavix::client::IsMainTab(main_browsers_, browser);

  if (was_tab) {
    pavix::ForgetSidecarVisibilityForTab(id);
    main_browsers_.erase(std::remove_if(main_browsers_.begin(), main_browsers_.end(),
                                        [&](const CefRefPtr<CefBrowser>& b) { return b && b->IsSame(browser); }),
                         main_browsers_.end());
    main_titles_.erase(id);
    main_urls_.erase(id);
    main_pinned_.erase(id);
    main_muted_.erase(id);
    main_loading_.erase(id);
    main_favicon_urls_.erase(id);
    main_has_favicon_.erase(id);
    main_security_indicators_.erase(id);
    main_load_errors_.erase(id);
    main_history_titles_.erase(id);
    main_navigation_history_.erase(id);
    main_navigation_history_indices_.erase(id);
    pending_history_restores_.erase(id);
    if (shell) shell->RemoveTab(id);
  }

  // Cleared by identity, so closing a background tab leaves the current one in place. Once it is
  // null, the next main browser created is activated whatever its activate_ says.
  if (main_browser_ && main_browser_->IsSame(browser)) main_browser_ = nullptr;
  if (sidecar_browser_ && sidecar_browser_->IsSame(browser)) sidecar_browser_ = nullptr;
  guest_browsers_.erase(std::remove_if(guest_browsers_.begin(), guest_browsers_.end(),
                                       [&](const CefRefPtr<CefBrowser>& b) { return b && b->IsSame(browser); }),
                        guest_browsers_.end());
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    if (*it && (*it)->IsSame(browser)) {
      browsers_.erase(it);
      break;
    }
  }
  if (shutdown_close_in_flight_ == id) shutdown_close_in_flight_ = 0;

  // Popups this browser had requested that never got their own browser, found by the opener id in
  // the key. Their windows are gathered first, so that no iterator into pending_popups_ is held
  // while CloseWindowBrowsers runs.
  std::vector<uint64_t> orphaned_popups;
  for (auto it = pending_popups_.begin(); it != pending_popups_.end();) {
    if (it->first.first == id) {
      orphaned_popups.push_back(it->second);
      it = pending_popups_.erase(it);
    } else {
      ++it;
    }
  }
  for (uint64_t popup_window : orphaned_popups) CloseWindowBrowsers(popup_window);

  if (window) {
    registry.UnbindBrowser(id);
    if (registry.ContainsWindow(*window)) {
      SyncTabGroupsForWindow(*window);
      std::vector<int> remaining = registry.MainBrowsers(*window);
      // On the exit the window goes too: activating the next tab would only show and hide every tab
      // once per closed one.
      if (was_active_tab && !remaining.empty() && !is_closing_) {
        // The old index now points at the right-hand neighbour. With tabs 10, 11, 12, 13, closing
        // 11 gives index 1 and the remaining 10, 12, 13, so 12 is activated; closing 13 gives
        // index 3, past the end, so the last one, 12, is taken.
        auto pos = std::find(tab_order.begin(), tab_order.end(), id);
        size_t index = pos == tab_order.end() ? remaining.size() - 1 : static_cast<size_t>(pos - tab_order.begin());
        ActivateMainTab(index < remaining.size() ? remaining[index] : remaining.back());
      }
      // The window is unregistered before the current shell is read again, so that GetAppShell()
      // cannot keep pointing at the shell being closed.
      if (registry.WindowEmpty(*window)) {
        if (shell) shell->CloseNativeWindow();
        registry.UnregisterWindow(*window);
        GetAppShell() = registry.ActiveShell();
        if (registry.ActiveWindowId() != 0) ActivateWindow(registry.ActiveWindowId());
        // Runs after the general activation so that the opener wins over whichever window the
        // registry picked.
        if (was_popup_window && opener != 0 && registry.ContainsWindow(opener)) {
          ActivateWindow(opener);
          if (AppShell* opener_shell = registry.ShellForWindow(opener)) opener_shell->BringToTop();
        }
      }
    }
  }

  // A restore ends only when both hold: its windows and tabs are all laid out, and no tab still
  // waits for its history. Closing the last waiting tab can be what completes it, hence the check
  // here.
  if (pending_history_restores_.empty() && session_restore_topology_finished_) {
    session_restore_in_progress_ = false;
    session_restore_topology_finished_ = false;
  }

  // While the app is closing, each end posts the task for the next close and skips the save, so
  // the shrinking set of tabs is not stored as the session. The last browser of all goes to the
  // barrier instead.
  if (browsers_.empty()) {
    pavix::client::RunShutdownBarrier();
  } else if (is_closing_) {
    pavix::client::PostCloseAllTask();
  } else if (was_tab) {
    PersistSessionState();
  }
  LOG(INFO) << "pavix: OnBeforeClose end id=" << id << " tracked_after=" << browsers_.size();
}
