// The dock workspace window of PavixApp: show (toggle, reuse, create), hide, expand, rotate, its state
// and the saved window preference.
#include <windows.h>

#include "api/browser/storage/prefs.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/floating_module_policy.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/dock_workspace.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;
namespace floating_module = pavix::floating_module;

namespace {

std::string WorkspaceOrigin() { return pavix::system_settings::Get().WorkspaceOrigin(); }

// Callers check the valid field before they use any of the numbers.
floating_module::WindowPreference ReadWindowPreference() {
  return floating_module::ParseWindowPreference(
      pavix::Prefs::Instance().GetString(kDockWorkspaceWindowPreference, std::string()));
}

CefRefPtr<CefBrowser> DockBrowser(uint64_t dock) {
  return PavixClient::FindBrowserById(WindowRegistry::Instance().ActiveMainBrowser(dock));
}

// Keeps the browser's hidden state in step with the native window: true follows a successful hide,
// false follows showing it again. Without a browser or host it does nothing.
void TellHidden(uint64_t dock, bool hidden) {
  CefRefPtr<CefBrowser> browser = DockBrowser(dock);
  if (CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr) host->WasHidden(hidden);
}

// The saved shape and frame; true only when both take.
bool ApplyWindowPreference(AppShell* shell, const floating_module::WindowPreference& saved) {
  // The shape goes first, and the frame is not tried if the shape is refused. When only the frame
  // fails, the shape stays changed, so a caller that falls back has to set it again.
  return shell->SetFloatingModuleLandscape(saved.flag_a) &&
         shell->SetWindowFrame(saved.x, saved.y, saved.width, saved.height);
}

}  // namespace

// These fields all describe one window, so they are cleared together; an id of 0 means there is no
// dock window.
void PavixApp::ClearDockWorkspaceFields() {
  dock_window_id_ = 0;
  dock_expanded_ = false;
  dock_landscape_ = false;
  dock_restore_width_ = 0;
  dock_restore_height_ = 0;
}

// The id can outlast its window when that is closed by other means, so the registry is asked each
// time. This method leaves the stale fields alone; showing and reading the state clear them.
AppShell* PavixApp::DockShell() const {
  WindowRegistry& registry = WindowRegistry::Instance();
  if (dock_window_id_ == 0 || !registry.ContainsWindow(dock_window_id_)) return nullptr;
  return registry.ShellForWindow(dock_window_id_);
}

// Has three outcomes: it creates the window when there is none with a frame, hides it when it is
// visible and already shows the module, and otherwise brings it up at the wanted page. It returns
// 0 on failure and the window's id in the other cases, hiding included.
uint64_t PavixApp::ShowDockWorkspaceWindow(uint64_t owner, const std::string& url, const std::string& module_id,
                                           CefRefPtr<CefRequestContext> context, bool* toggled_hidden) {
  if (toggled_hidden) *toggled_hidden = false;
  WindowRegistry& registry = WindowRegistry::Instance();
  AppShell* shell = DockShell();
  CefRefPtr<CefBrowser> browser = shell ? DockBrowser(dock_window_id_) : nullptr;
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) {
    ClearDockWorkspaceFields();
    const uint64_t created = CreateFloatingShellFor(owner, url, context);
    // The id is stored only after creation has finished. Until then WindowGeometryChanged does not
    // recognise the new window, so moves and resizes during setup are not saved through it.
    if (created != 0) dock_window_id_ = created;
    return created;
  }

  // Taken before anything is shown, because it decides both on the toggle and, further down, on
  // whether the geometry is put back.
  const bool visible = shell->IsWindowVisibleOnScreen();
  const std::string current = frame->GetURL().ToString();
  const std::string origin = WorkspaceOrigin();
  if (visible && pavix::dock::ShowsModule(current, module_id, origin)) {
    if (!shell->HideWindowForDock()) return 0;
    TellHidden(dock_window_id_, true);
    ReactivateWindowBehindDock();
    if (toggled_hidden) *toggled_hidden = true;
    return dock_window_id_;
  }

  // When the address already matches, the page is left as it is and keeps its state.
  if (current != url) {
    const bool floating_page = current == pavix::dock::DefaultFloatingWorkspaceUrl(origin) ||
                               floating_module::IsFloatingWorkspaceUrl(current, origin);
    // The switch by script needs both a floating workspace page to run in and an id that is a dock
    // module; in any other case the address is loaded.
    if (floating_page && pavix::dock::IsDockModuleId(module_id)) {
      frame->ExecuteJavaScript(pavix::dock::ModuleSwitchScript(module_id), frame->GetURL(), 0);
    } else {
      frame->LoadURL(url);
    }
    if (!shell->IsQuickGlanceMode()) shell->SetQuickGlanceMode(true);
  }

  shell->BringToTop();
  // Only a window that was hidden gets its frame set again; a visible one stays where the user put
  // it. The shape is not touched here, since the shell has kept it while hidden.
  if (!visible) {
    const floating_module::WindowPreference saved = ReadWindowPreference();
    bool placed = false;
    if (saved.valid) {
      placed = shell->SetWindowFrame(saved.x, saved.y, saved.width, saved.height);
    } else {
      // Without a usable record the window's present frame is set once more, so a success leads to
      // a fresh record below.
      const WindowPresentationState state = shell->GetWindowPresentationStateForTest();
      placed = shell->SetWindowFrame(state.window_left, state.window_top, state.window_width, state.window_height);
    }
    if (placed) {
      PersistDockWorkspacePreferences(shell);
    } else {
      LOG(WARNING) << "pavix: reopened phone frame unavailable";
    }
  }
  registry.ActivateWindow(dock_window_id_);
  TellHidden(dock_window_id_, false);
  return dock_window_id_;
}

// Creates the window, gives it a shape and frame, opens the tab, shows the window and then applies
// the geometry once more. It returns 0 when a needed step fails, but trouble with placement alone
// never ends it.
uint64_t PavixApp::CreateFloatingShellFor(uint64_t owner, const std::string& url,
                                          CefRefPtr<CefRequestContext> context) {
  WindowRegistry& registry = WindowRegistry::Instance();
  // Checked before any native window exists, so these returns have nothing to undo.
  if (url.empty() || !context || owner == 0 || !registry.ContainsWindow(owner)) return 0;
  const std::string profile = registry.ProfileId(owner);
  if (profile.empty()) return 0;
  const uint64_t window = CreateNativeShell(true, owner, profile, pavix::dock::kCompactWidth,
                                            pavix::dock::kCompactHeight, true, false);
  AppShell* shell = window ? registry.ShellForWindow(window) : nullptr;
  if (!shell) return 0;

  // Read once, so the same record is applied before and after the window is shown.
  const floating_module::WindowPreference saved = ReadWindowPreference();
  const bool applied = saved.valid && ApplyWindowPreference(shell, saved);
  AppShell* owner_shell = registry.ShellForWindow(owner);
  if (applied) {
    // The fields take over the saved state without a resize, as the frame is already the saved
    // one. A window saved expanded starts out expanded, and the next expand call shrinks it to
    // width2 by height2.
    dock_landscape_ = saved.flag_a;
    dock_expanded_ = saved.flag_b;
    dock_restore_width_ = saved.width2;
    dock_restore_height_ = saved.height2;
  } else {
    // The saved shape may have been set before its frame was refused, so portrait is set
    // explicitly here.
    shell->SetFloatingModuleLandscape(false);
    dock_landscape_ = false;
    dock_expanded_ = false;
    dock_restore_width_ = 0;
    dock_restore_height_ = 0;
    if (!shell->PlaceDockWorkspaceRelativeTo(owner_shell)) {
      LOG(WARNING) << "pavix: owner-relative dock placement unavailable; using compact fallback geometry";
      shell->ResizeWindow(pavix::dock::kCompactWidth, pavix::dock::kCompactHeight);
    }
  }

  const int browser = PavixClient::CreateMainTabForWindow(window, url, context, true);
  if (browser > 0 && shell->SetQuickGlanceMode(true)) {
    shell->Show();
    // From here on a failed placement is only logged, and the window is kept with the frame it
    // has.
    if (applied) {
      if (!ApplyWindowPreference(shell, saved)) LOG(WARNING) << "pavix: post-show saved phone frame unavailable";
    } else if (owner_shell) {
      if (!shell->PlaceDockWorkspaceRelativeTo(owner_shell)) {
        LOG(WARNING) << "pavix: post-show default dock placement unavailable";
      }
    }
    PersistDockWorkspacePreferences(shell);
    return window;
  }
  // Undoes the creation. The shell is closed while the registry still lists it, and the current
  // shell is then pointed at the registry's active one, so that it does not go on naming the
  // closed window. dock_window_id_ is still 0, so the shape fields set above count for nothing and
  // the next show clears them.
  shell->CloseNativeWindow();
  registry.UnregisterWindow(window);
  GetAppShell() = registry.ActiveShell();
  return 0;
}

// If the native hide fails, neither the browser nor the activation is touched. The window and its
// id remain after hiding, so the next show reuses them.
bool PavixApp::HideDockWorkspaceWindow() {
  AppShell* shell = DockShell();
  if (!shell || !shell->HideWindowForDock()) return false;
  TellHidden(dock_window_id_, true);
  ReactivateWindowBehindDock();
  return true;
}

void PavixApp::ReactivateWindowBehindDock() {
  WindowRegistry& registry = WindowRegistry::Instance();
  // Activation moves only if the dock window holds it, so another window the user has turned to
  // stays active.
  if (dock_window_id_ == 0 || registry.ActiveWindowId() != dock_window_id_) return;
  for (const pavix::WindowSnapshot& window : registry.Snapshot()) {
    // Takes the first window in the snapshot that is not a popup, which need not be the dock's
    // owner. If there is none, the activation stays as it is.
    if (window.popup || window.id == dock_window_id_) continue;
    registry.ActivateWindow(window.id);
    return;
  }
}

bool PavixApp::ExpandDockWorkspaceWindow() {
  AppShell* shell = DockShell();
  if (!shell) return false;
  // The restore size is taken only on the way into the expansion. Taking it on the way out would
  // record the expanded size, and the window would never shrink again.
  if (!dock_expanded_) {
    const WindowPresentationState state = shell->GetWindowPresentationStateForTest();
    if (state.window_width > 0 && state.window_height > 0) {
      dock_restore_width_ = state.window_width;
      dock_restore_height_ = state.window_height;
    }
  }
  // Saving does nothing unless the floating presentation is on, so it has to be on before the save
  // at the end.
  if (!shell->SetFloatingModulePresentation(true) || !shell->SetQuickGlanceMode(true)) return false;
  // The flag still has its old value here: false asks for the expanded size, true for the restore
  // size. A 352 by 743 window goes to 440 by 929 and, on the next call, back to 352 by 743.
  const pavix::dock::Size target =
      pavix::dock::ExpandTarget(dock_expanded_, dock_restore_width_, dock_restore_height_);
  if (!shell->ResizeWindow(target.width, target.height)) return false;
  // Flipped only after the resize has succeeded, so a failure leaves the flag matching the window,
  // and before saving, which writes it.
  dock_expanded_ = !dock_expanded_;
  shell->BringToTop();
  PersistDockWorkspacePreferences(shell);
  return true;
}

bool PavixApp::RotateDockWorkspaceWindow() {
  AppShell* shell = DockShell();
  if (!shell) return false;
  const bool old_landscape = dock_landscape_;
  if (!shell->SetFloatingModuleLandscape(!old_landscape)) return false;
  const WindowPresentationState state = shell->GetWindowPresentationStateForTest();
  // A size that is not positive in both directions is passed on as height 0.
  const int height = state.window_width > 0 && state.window_height > 0 ? state.window_height : 0;
  const pavix::dock::Size size = pavix::dock::RotatedSize(!old_landscape, height);
  // Puts the old shape back, so that the shell agrees with dock_landscape_, which has not changed
  // yet.
  if (!shell->ResizeWindow(size.width, size.height)) {
    shell->SetFloatingModuleLandscape(old_landscape);
    return false;
  }
  // The expanded flag is left alone: rotating an expanded window saves the new size but keeps the
  // earlier restore size.
  dock_landscape_ = !old_landscape;
  shell->BringToTop();
  PersistDockWorkspacePreferences(shell);
  return true;
}

// Also tidies up: if the window has gone, the fields are cleared and the record stays at its
// defaults. A window without a shell still counts as existing, but its position and size are not
// filled in.
DockWorkspaceState PavixApp::GetDockWorkspaceState() {
  DockWorkspaceState state;
  if (dock_window_id_ == 0 || !WindowRegistry::Instance().ContainsWindow(dock_window_id_)) {
    ClearDockWorkspaceFields();
    return state;
  }
  state.exists = true;
  state.expanded = dock_expanded_;
  state.landscape = dock_landscape_;
  state.window_id = dock_window_id_;
  if (AppShell* shell = WindowRegistry::Instance().ShellForWindow(dock_window_id_)) {
    state.visible = shell->IsWindowVisibleOnScreen();
    state.quick_glance = shell->IsQuickGlanceMode();
    const WindowPresentationState presentation = shell->GetWindowPresentationStateForTest();
    state.window_left = presentation.window_left;
    state.window_top = presentation.window_top;
    state.window_width = presentation.window_width;
    state.window_height = presentation.window_height;
  }
  CefRefPtr<CefBrowser> browser = DockBrowser(dock_window_id_);
  if (CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr) state.url = frame->GetURL().ToString();
  return state;
}

void PavixApp::PersistDockWorkspacePreferences(AppShell* shell) {
  if (!shell || !shell->IsFloatingModulePresentation()) return;
  const WindowPresentationState state = shell->GetWindowPresentationStateForTest();
  // Without a usable size the last saved record is kept.
  if (state.window_width <= 0 || state.window_height <= 0) return;
  // Outside the expansion the restore size follows the window. If the user resizes it to 400 by
  // 844 and then expands it, the record holds 440 by 929 with 400 by 844 to return to.
  if (!dock_expanded_) {
    dock_restore_width_ = state.window_width;
    dock_restore_height_ = state.window_height;
  }
  floating_module::WindowPreference preference;
  preference.x = state.window_left;
  preference.y = state.window_top;
  preference.width = state.window_width;
  preference.height = state.window_height;
  preference.flag_a = dock_landscape_;
  preference.flag_b = dock_expanded_;
  preference.width2 = dock_restore_width_;
  preference.height2 = dock_restore_height_;
  pavix::Prefs::Instance().SetString(kDockWorkspaceWindowPreference,
                                     floating_module::SerializeWindowPreference(preference));
}

void PavixApp::WindowGeometryChanged(AppShell* shell) {
  PavixApp* app = BrowserApp();
  if (!app || !shell) return;
  std::optional<uint64_t> window = WindowRegistry::Instance().WindowForShell(shell);
  // Changes of other windows are ignored. The test against 0 keeps an id of 0 from matching while
  // there is no dock window.
  if (window && *window == app->dock_window_id_ && *window != 0) app->PersistDockWorkspacePreferences(shell);
}

uint64_t ShowPavixDockWorkspace(uint64_t owner, const std::string& url, const std::string& module_id,
                                CefRefPtr<CefRequestContext> context, bool* toggled_hidden) {
  // Written here as well, so the caller's flag is set even when there is no application to pass
  // the call to.
  if (toggled_hidden) *toggled_hidden = false;
  PavixApp* app = BrowserApp();
  return app ? app->ShowDockWorkspaceWindow(owner, url, module_id, context, toggled_hidden) : 0;
}

bool HidePavixDockWorkspace() {
  PavixApp* app = BrowserApp();
  return app && app->HideDockWorkspaceWindow();
}

bool ExpandPavixDockWorkspace() {
  PavixApp* app = BrowserApp();
  return app && app->ExpandDockWorkspaceWindow();
}

bool RotatePavixDockWorkspace() {
  PavixApp* app = BrowserApp();
  return app && app->RotateDockWorkspaceWindow();
}

DockWorkspaceState GetPavixDockWorkspaceState() {
  PavixApp* app = BrowserApp();
  return app ? app->GetDockWorkspaceState() : DockWorkspaceState();
}
