// Native windows and their browsers: new shells, the first tab and sidecar of a window, new and
// popup windows, and tabs dragged onto other windows or torn out into new ones.
#include <windows.h>

#include "api/browser/profiles/profile_manager.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/app_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"
#include "panel/panel_scheme.h"

using pavix::WindowRegistry;

namespace {

// Creates native shells, registers them with WindowRegistry and fills them with child browsers.
// CreateNativeShell yields a registered window id, and CreateBrowsersForWindow then adds the main
// tab and the sidecar, so the shell has to be registered first. The registry holds which browser
// belongs to which window, while GetAppShell holds the current shell and is updated beside the
// registry's active window. Dropped tabs are reordered, moved to another window or torn out into a
// new one, with the new window undone if the move fails.
constexpr DWORD kChildBrowserStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
// The sum is 0x40000000 for child, 0x10000000 for visible, 0x04000000 and 0x02000000 for the two
// clip flags and 0x00010000 for the tab stop. A changed flag stops the build here.
static_assert(kChildBrowserStyle == 0x56010000);

CefWindowInfo ChildWindowInfo(void* parent, int width, int height) {
  CefWindowInfo info;
  info.style = kChildBrowserStyle;
  info.bounds = CefRect(0, 0, width, height);
  info.parent_window = static_cast<HWND>(parent);
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  return info;
}

}  // namespace

// Returns a reference to the stored pointer so that callers can also assign the current shell
// through it. It is null until a shell is created.
AppShell*& GetAppShell() {
  static AppShell* current = nullptr;
  return current;
}

AppShell* GetAppShellForWindow(uint64_t window) { return WindowRegistry::Instance().ShellForWindow(window); }

// Returns the new window's id, or 0 on failure, after closing the native window if one was made.
// No browser is created here; callers add them by id.
uint64_t PavixApp::CreateNativeShell(bool popup, uint64_t opener, const std::string& profile_id, int width,
                                     int height, bool floating, bool show) {
  // Each dimension falls back on its own: 0 by 0 gives 1280 by 800, and 1024 by 0 gives 1024 by
  // 800.
  AppShell* shell = AppShell::Create(width < 1 ? 1280 : width, height < 1 ? 800 : height, floating);
  if (!shell) return 0;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::string profile = profile_id;
  // An explicit profile wins, then the opener's, then the active one. A window with an opener
  // never falls back to the active profile: if the opener has none, creation fails rather than
  // mixing profiles.
  if (profile.empty() && opener != 0) profile = registry.ProfileId(opener);
  if (profile.empty() && opener == 0) profile = pavix::ProfileManager::Instance().GetActiveProfile().id;
  if (profile.empty()) {
    shell->CloseNativeWindow();
    return 0;
  }
  uint64_t id = registry.RegisterWindow(shell, profile, popup, opener);
  if (id == 0) {
    shell->CloseNativeWindow();
    return 0;
  }
  created_shells_.push_back(shell);
  ConfigureShell(shell);
  if (popup) shell->SetPanelVisible(false, false);
  // By now the shell is registered, so failure has to remove the registry entry as well as the
  // native window, and the current shell is set back to the registry's active one.
  if (floating && !shell->SetFloatingModulePresentation(true)) {
    registry.UnregisterWindow(id);
    shell->CloseNativeWindow();
    GetAppShell() = registry.ActiveShell();
    return 0;
  }
  // The registry's active window and the current shell change together; lookups use both and would
  // disagree if only one were updated.
  registry.ActivateWindow(id);
  GetAppShell() = shell;
  if (show) shell->Show();
  return id;
}

void PavixApp::CreateBrowsersForWindow(uint64_t window, const std::string& url, CefRefPtr<CefRequestContext> context) {
  if (window == 0 || !context) return;
  AppShell* shell = WindowRegistry::Instance().ShellForWindow(window);
  if (!shell) {
    LOG(ERROR) << "pavix: native shell unavailable for window " << window;
    return;
  }
  CefBrowserHost::CreateBrowser(ChildWindowInfo(shell->NativeMainView(), shell->MainWidth(), shell->MainHeight()),
                                new PavixClient(PavixClient::kMain, window, true), url, CefBrowserSettings(),
                                nullptr, context);
  // A missing sidecar is logged but does not undo the main tab, so the window stays usable.
  if (!CreateSidecarForWindow(window, context)) {
    LOG(ERROR) << "pavix: failed to schedule Sidecar for window " << window;
  }
}

// True means that CEF accepted the creation request. The browser itself arrives later, so callers
// must not look it up right after this returns.
bool PavixApp::CreateSidecarForWindow(uint64_t window, CefRefPtr<CefRequestContext> context) {
  if (window == 0 || !context) return false;
  AppShell* shell = WindowRegistry::Instance().ShellForWindow(window);
  if (!shell) return false;
  return CefBrowserHost::CreateBrowser(
      ChildWindowInfo(shell->NativePanelView(), shell->PanelWidth(), shell->MainHeight()),
      new PavixClient(PavixClient::kSidecar, window, true), panel_resources::SidecarUrl(), CefBrowserSettings(),
      nullptr, context);
}

// True means only that the request was accepted. A context or shell that fails later is logged
// inside the callback and does not reach the caller.
bool PavixApp::OpenNewWindow(const std::string& url) {
  // Once the shutdown snapshot is saved, a new window could no longer be part of it.
  if (PavixClient::session_shutdown_snapshot_saved_) return false;
  std::string target = url.empty() ? pavix::app::DefaultUrl() : url;
  CefRefPtr<PavixApp> self(this);
  pavix::ProfileManager::Instance().GetActiveRequestContextAsync([self, target](CefRefPtr<CefRequestContext> context) {
    if (!context) {
      LOG(ERROR) << "pavix: new-window request context failed to initialize";
      return;
    }
    // The shell is made only after the context is known to be good, so a failed context leaves no
    // empty window behind.
    uint64_t window = self->CreateNativeShell(false, 0, std::string(), 0, 0, false, true);
    if (window == 0) {
      LOG(ERROR) << "pavix: failed to create registered native window";
      return;
    }
    self->CreateBrowsersForWindow(window, target, context);
  });
  return true;
}

bool CreatePavixWindow(const std::string& url) {
  PavixApp* app = BrowserApp();
  return app ? app->OpenNewWindow(url) : false;
}

// Makes only the shell, without a browser. The empty profile id lets the popup take its opener's
// profile, which is why an unregistered opener is refused.
uint64_t CreatePavixPopupWindow(uint64_t opener) {
  PavixApp* app = BrowserApp();
  if (!app || opener == 0 || !WindowRegistry::Instance().ContainsWindow(opener)) return 0;
  return app->CreateNativeShell(true, opener, std::string(), 0, 0, false, true);
}

// Decides a tab drop by screen point. A drop on the tab's own strip reorders it, one on another
// window's strip moves it there, and one anywhere else tears it out. A drop reported by a shell
// that does not own the tab is ignored.
void MoveTabRequested(AppShell* shell, int browser, int index, int screen_x, int screen_y) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> shell_window = registry.WindowForShell(shell);
  std::optional<uint64_t> browser_window = registry.WindowForBrowser(browser);
  if (!shell || !shell_window || !browser_window || *shell_window != *browser_window) return;
  int target = 0;
  if (shell->GetTabDropTargetAtScreenPoint(screen_x, screen_y, &target)) {
    // Within the same window the caller's index is used; the drop target only confirms that the
    // point is on the strip. In another window the target itself becomes the index.
    PavixClient::MoveMainTab(browser, index);
    return;
  }
  for (const pavix::WindowSnapshot& window : registry.Snapshot()) {
    // Popup windows are skipped, so a tab released over one is torn out unless another window's
    // strip is also at that point.
    if (window.id == *shell_window || window.popup) continue;
    AppShell* other = registry.ShellForWindow(window.id);
    if (other && other->GetTabDropTargetAtScreenPoint(screen_x, screen_y, &target)) {
      PavixClient::ReparentMainTabToWindow(browser, window.id, target);
      return;
    }
  }
  if (PavixApp* app = BrowserApp()) app->TearOutMainTab(browser);
}

bool PavixApp::TearOutMainTab(int browser) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> source = registry.WindowForBrowser(browser);
  if (!source) return false;
  AppShell* source_shell = registry.ShellForWindow(*source);
  std::string profile = registry.ProfileId(*source);
  // Taken while the tab is still in its source window; the new window's sidecar then shares the
  // tab's request context.
  CefRefPtr<CefRequestContext> context = PavixClient::RequestContextForMainTab(browser);
  if (!source_shell || profile.empty() || !context) return false;
  // The profile is passed explicitly because, with opener 0, an empty id would select the active
  // profile, which can differ from the tab's.
  uint64_t window = CreateNativeShell(false, 0, profile, 0, 0, false, true);
  if (window == 0) return false;
  AppShell* shell = registry.ShellForWindow(window);
  if (shell && PavixClient::ReparentMainTabToWindow(browser, window, 0)) {
    if (!CreateSidecarForWindow(window, context)) {
      LOG(ERROR) << "pavix: tab tear-out succeeded but destination Sidecar could not be scheduled for window "
                 << window;
    }
    // A failed sidecar does not change the result; it depends on the registry being consistent
    // after the move.
    return registry.ValidateInvariants();
  }
  if (shell) shell->CloseNativeWindow();
  registry.UnregisterWindow(window);
  // Creating the destination made it active, so a failed move has to give activation back to the
  // source window, if that is still registered.
  if (registry.ContainsWindow(*source)) {
    PavixClient::ActivateWindow(*source);
    GetAppShell() = source_shell;
    source_shell->BringToTop();
    return false;
  }
  GetAppShell() = registry.ActiveShell();
  return false;
}
