// PavixApp: the application object of every process and the start-up sequence of the browser process.
#include <windows.h>

#include "api/browser/core/page_services.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/storage.h"
#include "api/browser/system/histogram_recorder.h"
#include "app/app_shell_shutdown.h"
#include "app/session_store.h"
#include "app/single_instance_router.h"
#include "include/base/cef_logging.h"
#include "include/cef_command_line.h"
#include "include/views/cef_browser_view.h"
#include "include/views/cef_window.h"
#include "include/views/cef_window_delegate.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/app_private.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"
#include "mcp/mcp_stdio_registry.h"
#include "panel/panel_scheme.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"
#include "settings/settings_scheme.h"

namespace {

// Runs the browser process from engine start to its first windows. OnContextInitialized installs
// the shell and single-instance hooks, picks a start URL from the launch URL, switches or last
// session, then loads the saved session and marks the run as started. A usable session goes to
// RestoreNextSessionWindow; otherwise StartInitialBrowser opens one window, whose browsers follow
// once the profile's request context arrives asynchronously. The use-views switch skips session
// restore and native shells in favour of a Views window. The pointer below stays null until
// OnContextInitialized runs, and BrowserApp() hands it to the window code.
PavixApp* g_browser_app = nullptr;

// The Views window waits this long before it loads its start URL.
constexpr int64_t kViewsFirstLoadDelayMs = 3000;
// Limit of 65536 bytes for the file read. If the read fails, the URL comes back empty and startup
// falls through to the default URL.
constexpr size_t kMaxLastSessionUrlBytes = 64 * 1024;

// Loads a URL into a browser view after a delay. The task holds its own reference to the view, so
// the view object outlives the wait even if its window has been closed meanwhile.
class DelayedNavTask : public CefTask {
 public:
  DelayedNavTask(CefRefPtr<CefBrowserView> view, std::string url) : view_(view), url_(std::move(url)) {}
  void Execute() override {
    // The browser is looked up when the task runs, not when it is posted, because it can be gone
    // by then; in that case the load is dropped.
    CefRefPtr<CefBrowser> browser = view_->GetBrowser();
    if (!browser) return;
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(url_);
  }

 private:
  CefRefPtr<CefBrowserView> view_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(DelayedNavTask);
};

class WindowDelegate : public CefWindowDelegate {
 public:
  WindowDelegate(CefRefPtr<CefBrowserView> view, std::string url) : view_(view), url_(std::move(url)) {}
  CefSize GetPreferredSize(CefRefPtr<CefView> view) override {
    (void)view;
    return CefSize(1280, 800);
  }
  void OnWindowCreated(CefRefPtr<CefWindow> window) override {
    // Adding the view to the window is what makes CEF create its browser, so this comes before the
    // delayed load is posted.
    window->AddChildView(view_);
    window->Show();
    CefPostDelayedTask(TID_UI, new DelayedNavTask(view_, url_), kViewsFirstLoadDelayMs);
  }
  bool CanClose(CefRefPtr<CefWindow> window) override {
    (void)window;
    CefRefPtr<CefBrowser> browser = view_->GetBrowser();
    if (!browser) return true;
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    // TryCloseBrowser returns false while the page's unload handling is still pending, which keeps
    // the window open. CEF asks to close again once the browser is ready.
    return host ? host->TryCloseBrowser() : true;
  }

 private:
  CefRefPtr<CefBrowserView> view_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(WindowDelegate);
};

// The content of last_session_url.txt less its trailing line breaks; empty when missing.
std::string ReadLastSessionUrl() {
  std::string path = app_paths::UserDataDir("Pavix") + "/last_session_url.txt";
  std::string data;
  std::string error;
  if (!pavix::storage::ReadBoundedFile(platform::Utf8ToPath(path), kMaxLastSessionUrlBytes, &data, &error)) return std::string();
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  return data;
}

bool IsClosingForShell() { return PavixClient::is_closing_; }

}  // namespace

PavixApp* BrowserApp() { return g_browser_app; }

namespace pavix::app {
std::string DefaultUrl() { return pavix::client::DefaultNewTabUrl(); }
}  // namespace pavix::app

// The core is installed in the constructor, so it is in place before the engine makes its first
// callback into this object.
PavixApp::PavixApp() : render_delegate_(new pavix::PavixRenderDelegate) { InstallPavixBrowserCore(); }

PavixApp::~PavixApp() = default;

void PavixApp::OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) {
  (void)process_type;
  (void)command_line;
}

// CEF calls this in each process and needs the same custom schemes registered in all of them, so
// there must be no condition on the process type here.
void PavixApp::OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {
  panel::RegisterScheme(registrar);
  settings::RegisterScheme(registrar);
}

CefRefPtr<CefRenderProcessHandler> PavixApp::GetRenderProcessHandler() { return render_delegate_.get(); }

void PavixApp::OnContextInitialized() {
  g_browser_app = this;
  pavix::SetAppShellShutdownHandler(&PavixClient::CloseAllBrowsers);
  pavix::SetAppShellClosingQuery(&IsClosingForShell);
  // The handler is set before polling starts, so that a second launch picked up by the first poll
  // already has somewhere to go.
  pavix::single_instance::SetForwardSecondLaunchHandler(&ForwardSecondLaunch);
  pavix::single_instance::StartForwardSecondLaunchPolling();
  pavix::NoteStartupEnd();
  pavix::McpStdioRegistry::Instance().LoadPersisted();
  panel::RegisterHandlerFactory();
  settings::RegisterHandlerFactory();
  LOG(INFO) << "pavix: panel root = " << app_paths::PanelResourceRoot();

  std::string start_url = pavix::app::DefaultUrl();
  bool url_given = false;
  bool restore_switch = false;
  bool no_restore_switch = false;
  bool use_views = false;
  if (CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine()) {
    // An entry launch URL wins over the url switch even when it is empty; the switch is read only
    // if no entry URL was set.
    start_url = entry_launch_url_ ? *entry_launch_url_ : command_line->GetSwitchValue("url").ToString();
    // Recorded before the fallbacks below, so a last-session or default URL never counts as one
    // the user asked for.
    url_given = !start_url.empty();
    restore_switch = command_line->HasSwitch("pavix-restore-session");
    no_restore_switch = command_line->HasSwitch("pavix-no-session-restore");
    if (start_url.empty() && restore_switch) start_url = ReadLastSessionUrl();
    if (start_url.empty()) start_url = pavix::app::DefaultUrl();
    use_views = command_line->HasSwitch("use-views");
  }

  pavix::SetOmniboxSubmitForTest(&pavix::app::OmniboxNavigate);

  const std::string data_dir = app_paths::UserDataDir("Pavix");
  pavix::session::SessionStore store(platform::Utf8ToPath(data_dir));
  pavix::session::SessionLoadResult loaded = store.Load();
  // Revision 0 stands for no loaded session. The same number goes to the persistence setup and to
  // the running marker, so both start from the same state.
  const uint64_t revision = loaded.loaded ? loaded.state.revision : 0;
  PavixClient::ConfigureSessionPersistence(data_dir, revision);
  pavix::session::LifecycleRunResult run = store.BeginRun(revision);
  if (!run.marked_running) LOG(ERROR) << "session: running marker failed: " << run.error;
  if (loaded.primary_rejected) {
    LOG(WARNING) << "session: primary rejected"
                 << (loaded.source == 2 ? "; using validated backup" : "; no validated backup")
                 << " reason=" << loaded.error;
  }
  if (run.previous_run_unclean) {
    LOG(WARNING) << "session: prior run was unclean; consecutive=" << run.consecutive_unclean_runs;
  }

  // A launch URL does not replace the saved session: it opens in it once it is restored.
  if (loaded.loaded && !no_restore_switch && !use_views) {
    // Works on a copy, since crash recovery may replace the state while loaded.state is still its
    // input.
    pavix::session::SessionState state = loaded.state;
    // Recovery starts with the third unclean run in a row: a count of 2 still restores normally, 3
    // enters recovery. The explicit restore switch bypasses it.
    if (run.consecutive_unclean_runs > 2 && !restore_switch) {
      std::string error;
      state = store.EnterCrashRecovery(loaded.state, &error);
      if (!error.empty()) LOG(ERROR) << "session: recovery archive failed: " << error;
      if (pavix::session::IsCrashSafeState(state)) {
        LOG(WARNING) << "session: repeated-crash safe mode selected; full topology retained in recovery "
                        "archive/backup";
      }
    }
    // A state without windows, whether saved that way or left by recovery, falls through to the
    // ordinary initial window.
    if (!state.windows.empty()) {
      restore_revision_ = state.revision;
      restore_active_window_index_ = state.active_window_index;
      restore_windows_ = std::move(state.windows);
      // One id slot per saved window, all starting at 0, the value CreateNativeShell returns when
      // it makes no window.
      restored_window_ids_.assign(restore_windows_.size(), 0);
      next_restore_window_ = 0;
      restore_fallback_url_ = start_url;
      launch_url_after_restore_ = url_given ? start_url : std::string();
      // Set before the first window is restored, so that code asking IsSessionRestoreInProgress
      // sees the restore from its very first step.
      PavixClient::SetSessionRestoreInProgress(true);
      RestoreNextSessionWindow();
      return;
    }
  }
  StartInitialBrowser(start_url, use_views);
}

void PavixApp::StartInitialBrowser(const std::string& url, bool use_views) {
  if (!use_views) {
    // Size 0 by 0 selects the 1280 by 800 default and the empty profile id selects the active
    // profile. The shell is shown at once, before its browsers exist.
    initial_window_id_ = CreateNativeShell(false, 0, std::string(), 0, 0, false, true);
    if (initial_window_id_ == 0) {
      LOG(ERROR) << "pavix: failed to register initial native window";
      return;
    }
  }
  // The captured reference keeps the app alive until the context callback has run.
  CefRefPtr<PavixApp> self(this);
  pavix::ProfileManager::Instance().GetActiveRequestContextAsync(
      [self, url, use_views](CefRefPtr<CefRequestContext> context) {
        if (!context) {
          LOG(ERROR) << "pavix: active profile request context failed to initialize";
          return;
        }
        self->CreateInitialBrowsers(url, use_views, context);
      });
}

void PavixApp::CreateInitialBrowsers(const std::string& url, bool use_views, CefRefPtr<CefRequestContext> context) {
  if (!context) return;
  if (!use_views) {
    CreateBrowsersForWindow(initial_window_id_, url, context);
    return;
  }
  CefRefPtr<PavixClient> client(new PavixClient(PavixClient::kMain, 0, true));
  // The view starts on about:blank; the real URL travels with WindowDelegate, which posts its load
  // once the window exists. The client gets window id 0 because this window is not in the
  // registry.
  CefRefPtr<CefBrowserView> view =
      CefBrowserView::CreateBrowserView(client, "about:blank", CefBrowserSettings(), nullptr, context, nullptr);
  if (!view) return;
  CefWindow::CreateTopLevelWindow(new WindowDelegate(view, url));
}
