// The saved session, restored window by window once each window's profile context is ready.
#include <windows.h>

#include "api/browser/profile_manager.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/app_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

void PavixApp::RestoreNextSessionWindow() {
  if (PavixClient::is_closing_ || next_restore_window_ >= restore_windows_.size()) {
    FinishSessionRestore();
    return;
  }
  const size_t index = next_restore_window_;
  CefRefPtr<PavixApp> self(this);
  pavix::ProfileManager::Instance().GetRequestContextForProfileAsync(
      restore_windows_[index].profile_id,
      [self, index](CefRefPtr<CefRequestContext> context) { self->RestoreWindowWithContext(index, context); });
}

void PavixApp::RestoreWindowWithContext(size_t index, CefRefPtr<CefRequestContext> context) {
  const pavix::session::WindowState& saved = restore_windows_[index];
  next_restore_window_ = index + 1;
  if (!context) {
    LOG(WARNING) << "session: skipped window of unavailable profile " << saved.profile_id;
  } else if (uint64_t window = CreateNativeShell(false, 0, saved.profile_id, 0, 0, false, true)) {
    restored_window_ids_[index] = window;
    AppShell* shell = WindowRegistry::Instance().ShellForWindow(window);
    for (size_t t = 0; t < saved.tabs.size() && shell; ++t) {
      std::string url = saved.tabs[t].url;
      if (url == "chrome://newtab" || url == "chrome://newtab/") url = pavix::app::DefaultUrl();
      CefWindowInfo info;
      info.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
      info.bounds = CefRect(0, 0, shell->MainWidth(), shell->MainHeight());
      info.parent_window = static_cast<HWND>(shell->NativeMainView());
      info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
      CefBrowserHost::CreateBrowserSync(info,
                                        new PavixClient(PavixClient::kMain, window, t == saved.active_tab_index),
                                        url, CefBrowserSettings(), nullptr, context);
    }
    if (!CreateSidecarForWindow(window, context)) {
      LOG(ERROR) << "pavix: failed to schedule Sidecar for window " << window;
    }
  }
  CefRefPtr<PavixApp> self(this);
  CefPostTask(TID_UI, [self] { self->RestoreNextSessionWindow(); });
}

void PavixApp::FinishSessionRestore() {
  uint64_t active = 0;
  bool any = false;
  for (size_t i = 0; i < restored_window_ids_.size(); ++i) {
    if (restored_window_ids_[i] == 0) continue;
    any = true;
    if (i == restore_active_window_index_ || active == 0) active = restored_window_ids_[i];
  }
  restore_windows_.clear();
  PavixClient::SetSessionRestoreInProgress(false);
  if (!any) {
    if (!PavixClient::is_closing_) StartInitialBrowser(restore_fallback_url_, false);
    return;
  }
  if (WindowRegistry::Instance().ContainsWindow(active)) {
    PavixClient::ActivateWindow(active);
    if (AppShell* shell = GetAppShellForWindow(active)) shell->BringToTop();
  }
}
