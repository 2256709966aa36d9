#pragma once

// The program's application object: one per process. In the browser process it runs the start-up
// sequence and afterwards serves the window functions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/render/render_delegate.h"
#include "app/session_document.h"
#include "include/cef_app.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_request_context.h"
#include "main/dock_workspace.h"

class AppShell;

class PavixApp : public CefApp, public CefBrowserProcessHandler {
 public:
  PavixApp();
  ~PavixApp() override;

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

  // CefBrowserProcessHandler
  void OnContextInitialized() override;

  void StartInitialBrowser(const std::string& url, bool use_views);
  void CreateInitialBrowsers(const std::string& url, bool use_views, CefRefPtr<CefRequestContext> context);

  // ---- native windows ----
  uint64_t CreateNativeShell(bool popup, uint64_t opener, const std::string& profile_id, int width, int height,
                             bool floating, bool show);
  void CreateBrowsersForWindow(uint64_t window, const std::string& url, CefRefPtr<CefRequestContext> context);
  bool CreateSidecarForWindow(uint64_t window, CefRefPtr<CefRequestContext> context);
  bool OpenNewWindow(const std::string& url);
  bool TearOutMainTab(int browser);
  // Wires the shell's user actions to the application and the clients.
  void ConfigureShell(AppShell* shell);

  // ---- second launch ----
  bool HandleForwardedSecondLaunch(const std::string& url);

  // ---- session restore ----
  void RestoreNextSessionWindow();
  void ContinueSessionWindowRestore();
  // Restores the archived full session of a crash loop; false when a restore runs or none is archived.
  bool RestoreArchivedSession();

  uint64_t initial_window_id() const { return initial_window_id_; }

  // The launch URL the process entry checked; it is the start URL, whatever else the command line holds.
  void SetLaunchUrl(const std::string& url) { entry_launch_url_ = url; }

  // ---- dock workspace window ----
  uint64_t ShowDockWorkspaceWindow(uint64_t owner, const std::string& url, const std::string& module_id,
                                   CefRefPtr<CefRequestContext> context, bool* toggled_hidden);
  uint64_t CreateFloatingShellFor(uint64_t owner, const std::string& url, CefRefPtr<CefRequestContext> context);
  bool HideDockWorkspaceWindow();
  bool ExpandDockWorkspaceWindow();
  bool RotateDockWorkspaceWindow();
  void ReactivateWindowBehindDock();
  DockWorkspaceState GetDockWorkspaceState();
  void PersistDockWorkspacePreferences(AppShell* shell);
  // The shells' end-of-move-or-resize report: saves the dock window's geometry.
  static void WindowGeometryChanged(AppShell* shell);
  uint64_t dock_window_id() const { return dock_window_id_; }

 private:
  void FinishSessionRestore();
  void FinishRestoredSessionWindow();
  void ClearPendingSessionWindowRestore();
  void RestoreWindowWithContext(size_t index, const pavix::session::WindowState& saved,
                                CefRefPtr<CefRequestContext> context);
  void ClearDockWorkspaceFields();
  // The dock window's shell when the registry still has the window; null otherwise.
  AppShell* DockShell() const;

  std::vector<AppShell*> created_shells_;
  uint64_t initial_window_id_ = 0;
  uint64_t dock_window_id_ = 0;
  bool dock_expanded_ = false;
  bool dock_landscape_ = false;
  int dock_restore_width_ = 0;
  int dock_restore_height_ = 0;
  uint64_t restore_revision_ = 0;
  uint64_t restore_active_window_index_ = 0;
  std::vector<pavix::session::WindowState> restore_windows_;
  std::vector<uint64_t> restored_window_ids_;
  size_t next_restore_window_ = 0;
  std::string restore_fallback_url_;
  std::optional<std::string> entry_launch_url_;
  // Opened as a new tab once the restored session is in place.
  std::string launch_url_after_restore_;
  uint64_t recovery_prompt_window_ = 0;
  bool window_restore_pending_ = false;
  uint64_t pending_window_index_ = 0;
  pavix::session::WindowState pending_window_;
  CefRefPtr<CefRequestContext> pending_request_context_;
  uint64_t pending_window_id_ = 0;
  std::vector<int> pending_tab_ids_;
  // The window's active tab as the restore's own tab creations left it; any other one was picked by
  // the user while the window was being restored.
  int pending_active_by_restore_ = 0;
  uint64_t next_restore_tab_ = 0;
  CefRefPtr<pavix::PavixRenderDelegate> render_delegate_;

  IMPLEMENT_REFCOUNTING(PavixApp);
};

// The one application of the browser process; null before OnContextInitialized.
PavixApp* BrowserApp();

// RestoreArchivedSession of the one application; false when there is none.
bool RestoreArchivedPavixSession();

// Installs the browser core that the page API's handlers reach (browser_core_win.cc); each
// application does so when it is made, and tests that drive handlers without one may too.
void InstallPavixBrowserCore();
