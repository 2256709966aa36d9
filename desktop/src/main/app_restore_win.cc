// The saved session, rebuilt window by window in each window's own profile, one tab per UI task, so
// a large session never blocks the UI thread for long.
#include <windows.h>

#include "api/browser/assistant/assistant_services.h"
#include "api/browser/profiles/profile_manager.h"
#include "app/app_shell.h"
#include "app/session_store.h"
#include "app/single_instance_router.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/app_private.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"

using pavix::WindowRegistry;

namespace {

// Each step is posted as a new delayed task, which lets other UI work run between two tabs.
constexpr int64_t kRestoreTabDelayMs = 1;

// From the final snapshot on (the last window's close, or the application's) nothing is restored:
// a window brought back then, or the start page in place of one, would outlive the run's end.
bool RunEnding() { return PavixClient::is_closing_ || PavixClient::session_shutdown_snapshot_saved_; }

// Carries no window or tab of its own: the step reads the pending_ fields when it runs, so a task
// that arrives after they were cleared does nothing. The reference keeps the application alive
// until then.
class RestoreSessionTabTask : public CefTask {
 public:
  explicit RestoreSessionTabTask(CefRefPtr<PavixApp> app) : app_(app) {}
  void Execute() override { app_->ContinueSessionWindowRestore(); }

 private:
  CefRefPtr<PavixApp> app_;
  IMPLEMENT_REFCOUNTING(RestoreSessionTabTask);
};

// Recreates a saved group through the registry and draws it; the group's tabs are fresh, unpinned
// tabs of one window.
void RecreateTabGroup(uint64_t window, const std::vector<int>& members, const pavix::session::GroupState& group) {
  WindowRegistry& registry = WindowRegistry::Instance();
  const uint64_t id = registry.CreateTabGroup(window, members, group.title, group.color);
  // Without a group the tabs simply stay ungrouped in their window.
  if (id == 0) return;
  // Collapsing comes before the sync, so the group is drawn once in its saved state.
  if (group.collapsed) registry.SetTabGroupCollapsed(id, true);
  PavixClient::SyncTabGroupsForWindow(window);
}

}  // namespace

bool RestoreArchivedPavixSession() {
  PavixApp* app = BrowserApp();
  return app && app->RestoreArchivedSession();
}

// Resets only the window in progress. The list of saved windows and next_restore_window_ are kept,
// so the caller can go on to the next window.
void PavixApp::ClearPendingSessionWindowRestore() {
  window_restore_pending_ = false;
  pending_window_index_ = 0;
  pending_window_ = pavix::session::WindowState();
  pending_request_context_ = nullptr;
  pending_window_id_ = 0;
  pending_tab_ids_.clear();
  pending_active_by_restore_ = 0;
  next_restore_tab_ = 0;
}

// Starts one link of a chain: the profile's context arrives in RestoreWindowWithContext,
// ContinueSessionWindowRestore adds the tabs, FinishRestoredSessionWindow completes the window and
// calls back here. Once the list is used up, FinishSessionRestore ends the run.
void PavixApp::RestoreNextSessionWindow() {
  if (RunEnding()) {
    LOG(INFO) << "session: stopping topology restore during shutdown";
    ClearPendingSessionWindowRestore();
    return;
  }
  // The pending_ fields hold a single window, so a second one started now would overwrite the
  // first.
  if (window_restore_pending_) {
    LOG(ERROR) << "session: overlapping restored-window work rejected";
    return;
  }
  if (next_restore_window_ >= restore_windows_.size()) {
    FinishSessionRestore();
    return;
  }
  // Advanced before any work, so a window that fails is skipped and not tried again.
  const size_t index = next_restore_window_++;
  pavix::session::WindowState saved = restore_windows_[index];
  CefRefPtr<PavixApp> self(this);
  const std::string profile = saved.profile_id;
  // The callback may run after this function has returned, so it owns copies of the index and the
  // saved window and a reference to the application.
  pavix::ProfileManager::Instance().GetRequestContextForProfileAsync(
      profile, [self, index, saved](CefRefPtr<CefRequestContext> context) {
        self->RestoreWindowWithContext(index, saved, context);
      });
}

void PavixApp::RestoreWindowWithContext(size_t index, const pavix::session::WindowState& saved,
                                        CefRefPtr<CefRequestContext> context) {
  // Shutdown can begin while the profile loads. Nothing is pending yet, so there is nothing to
  // clear.
  if (RunEnding()) {
    LOG(INFO) << "session: profile became ready after shutdown began";
    return;
  }
  // A skipped window keeps the 0 in its restored_window_ids_ slot, so later windows still match
  // their saved index.
  if (!context) {
    LOG(WARNING) << "session: skipping unavailable profile " << saved.profile_id;
    RestoreNextSessionWindow();
    return;
  }
  const uint64_t window = CreateNativeShell(false, 0, saved.profile_id, 0, 0, false, true);
  if (window == 0) {
    LOG(ERROR) << "session: could not create restored window index=" << index;
    RestoreNextSessionWindow();
    return;
  }
  // The fields must be complete before the task is posted, since it has no other source for its
  // window, context and tabs.
  window_restore_pending_ = true;
  pending_window_index_ = index;
  pending_window_ = saved;
  pending_request_context_ = context;
  pending_window_id_ = window;
  pending_tab_ids_.clear();
  pending_tab_ids_.reserve(saved.tabs.size());
  next_restore_tab_ = 0;
  CefPostDelayedTask(TID_UI, new RestoreSessionTabTask(this), kRestoreTabDelayMs);
}

// Runs one step per task: it creates a single tab and posts itself again, or hands over to
// FinishRestoredSessionWindow when no tab is left. A saved window without tabs is handed over on
// the first step.
void PavixApp::ContinueSessionWindowRestore() {
  if (!window_restore_pending_) return;
  if (RunEnding()) {
    LOG(INFO) << "session: abandoning pending tabs during shutdown";
    ClearPendingSessionWindowRestore();
    return;
  }
  // The window may have been closed between two tasks. The clearing has to come first, because
  // RestoreNextSessionWindow refuses to start while a window is pending.
  if (!pending_request_context_ || pending_window_id_ == 0 ||
      !WindowRegistry::Instance().ContainsWindow(pending_window_id_)) {
    LOG(ERROR) << "session: pending restored window disappeared";
    ClearPendingSessionWindowRestore();
    RestoreNextSessionWindow();
    return;
  }
  if (next_restore_tab_ >= pending_window_.tabs.size()) {
    FinishRestoredSessionWindow();
    return;
  }
  const uint64_t position = next_restore_tab_++;
  const pavix::session::TabState tab = pending_window_.tabs[position];
  // A tab with history opens at its first entry, not at its saved URL; the full saved state is
  // then passed to ApplyRestoredMainTabState.
  const std::string& first_url = tab.history.empty() ? tab.url : tab.history.front().url;
  const int id = PavixClient::CreateMainTabForWindow(pending_window_id_, PavixClient::SanitizeMainTabUrl(first_url),
                                                     pending_request_context_, false);
  // A failed tab is recorded as 0 too, so that ids stay aligned with the saved positions used by
  // groups and the active index.
  pending_tab_ids_.push_back(id);
  pending_active_by_restore_ = WindowRegistry::Instance().ActiveMainBrowser(pending_window_id_);
  if (id == 0) {
    LOG(ERROR) << "session: could not restore tab=" << position << " in window index=" << pending_window_index_;
  } else if (!PavixClient::ApplyRestoredMainTabState(id, tab)) {
    LOG(ERROR) << "session: tab attributes were only partially restored id=" << id;
  }
  CefPostDelayedTask(TID_UI, new RestoreSessionTabTask(this), kRestoreTabDelayMs);
}

// Copies the pending state to locals and clears it at once, because the call to
// RestoreNextSessionWindow at the end needs the pending flag to be down.
void PavixApp::FinishRestoredSessionWindow() {
  if (!window_restore_pending_) return;
  const uint64_t index = pending_window_index_;
  const pavix::session::WindowState saved = pending_window_;
  CefRefPtr<CefRequestContext> context = pending_request_context_;
  const uint64_t window = pending_window_id_;
  const std::vector<int> ids = pending_tab_ids_;
  const int active_by_restore = pending_active_by_restore_;
  ClearPendingSessionWindowRestore();

  WindowRegistry& registry = WindowRegistry::Instance();
  // Also true for an empty list, so the code below can rely on at least one created tab. The shell
  // is looked up before the window leaves the registry that finds it.
  if (std::none_of(ids.begin(), ids.end(), [](int id) { return id > 0; })) {
    if (AppShell* shell = registry.ShellForWindow(window)) shell->CloseNativeWindow();
    registry.UnregisterWindow(window);
    RestoreNextSessionWindow();
    return;
  }
  if (!CreateSidecarForWindow(window, context)) {
    LOG(ERROR) << "session: could not schedule restored Sidecar for " << window;
  }
  for (const pavix::session::GroupState& group : saved.groups) {
    std::vector<int> members;
    for (uint64_t position : group.tab_indices) {
      if (position < ids.size() && ids[position] != 0) members.push_back(ids[position]);
    }
    // A group comes back only with all its members. With ids {11, 0, 13, 14} and saved indices {1,
    // 2, 3}, members is {13, 14}; two is not three, so those tabs stay ungrouped.
    if (!members.empty() && members.size() == group.tab_indices.size()) RecreateTabGroup(window, members, group);
  }
  // Clamps a saved index past the end: 7 with three tabs gives 2. If that tab failed, the first
  // created one is taken.
  int active = ids[std::min<uint64_t>(saved.active_tab_index, ids.size() - 1)];
  if (active == 0) active = *std::find_if(ids.begin(), ids.end(), [](int id) { return id > 0; });
  // A tab the user picked meanwhile stays active, with its own panel state.
  const int picked = registry.ActiveMainBrowser(window);
  if (picked == 0 || picked == active_by_restore) {
    PavixClient::ActivateMainTab(active);
    pavix::RestoreSidecarVisibilityForTab(active, false);
  }
  if (index < restored_window_ids_.size()) restored_window_ids_[index] = window;
  if (initial_window_id_ == 0) initial_window_id_ = window;
  RestoreNextSessionWindow();
}

// Brings forward the saved active window or, if it did not come back, the first one that did. With
// no window at all, a recovery prompt still open is kept, and otherwise the startup fallback runs.
void PavixApp::FinishSessionRestore() {
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t target = 0;
  if (restore_active_window_index_ < restored_window_ids_.size()) {
    target = restored_window_ids_[restore_active_window_index_];
  }
  if (target == 0) {
    for (uint64_t id : restored_window_ids_) {
      if (id != 0) {
        target = id;
        break;
      }
    }
  }
  if (target != 0) {
    PavixClient::ActivateWindow(target);
    if (AppShell* shell = registry.ShellForWindow(target)) shell->BringToTop();
    // The prompt's window is closed only now that a restored window exists, so a failed restore
    // does not leave the user without one.
    const uint64_t prompt = recovery_prompt_window_;
    recovery_prompt_window_ = 0;
    if (prompt != 0 && prompt != target && registry.ContainsWindow(prompt)) PavixClient::CloseWindowBrowsers(prompt);
    LOG(INFO) << "session: restored windows="
              << std::count_if(restored_window_ids_.begin(), restored_window_ids_.end(),
                               [](uint64_t id) { return id != 0; })
              << " generation=" << restore_revision_;
    // RestoreArchivedSession refuses to start while this list has entries, so emptying it permits
    // another restore.
    restore_windows_.clear();
    // Taken as a later launch's URL is: into the active window once the restore gate opens.
    if (!launch_url_after_restore_.empty()) pavix::single_instance::OfferLaunchUrl(launch_url_after_restore_);
    launch_url_after_restore_.clear();
  } else if (recovery_prompt_window_ != 0 && registry.ContainsWindow(recovery_prompt_window_)) {
    LOG(ERROR) << "session: archived topology could not be restored; keeping the recovery prompt open";
    restore_windows_.clear();
  } else {
    LOG(ERROR) << "session: no saved window could be restored; using startup fallback";
    restore_windows_.clear();
    restored_window_ids_.clear();
    launch_url_after_restore_.clear();
    // This branch does its own cleanup and opens the gate before starting the browser, hence the
    // early return past the shared ending.
    PavixClient::SetSessionRestoreInProgress(false);
    StartInitialBrowser(restore_fallback_url_.empty() ? pavix::app::DefaultUrl() : restore_fallback_url_, false);
    return;
  }
  restored_window_ids_.clear();
  PavixClient::SetSessionRestoreInProgress(false);
}

// True means that the restore has started, not that any window is back; the outcome is settled in
// FinishSessionRestore.
bool PavixApp::RestoreArchivedSession() {
  if (!restore_windows_.empty()) return false;
  pavix::session::SessionStore store(platform::Utf8ToPath(app_paths::UserDataDir("Pavix")));
  pavix::session::SessionLoadResult loaded = store.LoadRecovery();
  if (!loaded.loaded || loaded.state.windows.empty()) {
    LOG(ERROR) << "session: no validated recovery archive is available"
               << (loaded.error.empty() ? std::string() : " reason=" + loaded.error);
    return false;
  }
  recovery_prompt_window_ = WindowRegistry::Instance().ActiveWindowId();
  restore_revision_ = loaded.state.revision;
  restore_active_window_index_ = loaded.state.active_window_index;
  restore_windows_ = std::move(loaded.state.windows);
  // One slot per saved window, where 0 means not restored.
  restored_window_ids_.assign(restore_windows_.size(), 0);
  next_restore_window_ = 0;
  restore_fallback_url_ = pavix::app::DefaultUrl();
  // Set before the first step: if the chain reached its end within the call below, setting it
  // afterwards would leave the gate closed.
  PavixClient::SetSessionRestoreInProgress(true);
  RestoreNextSessionWindow();
  return true;
}
