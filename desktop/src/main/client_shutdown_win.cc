// Application exit and window close: the final snapshot, the cookie flush of every profile, the
// serialised forced closes, and the barrier after the last browser.
#include <windows.h>

#include "api/browser/assistant/assistant_services.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/extensions/pavix_dxt.h"
#include "api/browser/profiles/profile_manager.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_app.h"
#include "include/cef_cookie.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"
#include "mcp/mcp_stdio_registry.h"

using pavix::WindowRegistry;

namespace {

// A flush that never completes must not keep the program running.
constexpr int64_t kCookieFlushTimeoutMs = 5000;

// These four variables describe one flush pass. Started stops a second pass from beginning,
// pending counts the stores still to answer, and completed lets CloseAllBrowsers go on to closing
// browsers.
bool g_cookie_flush_started = false;
int g_cookie_flush_pending = 0;
bool g_cookie_flush_completed = false;
// Every callback and timeout carries the round it was created in, and one from an earlier round is
// ignored, so it cannot count down or finish a later pass.
int g_cookie_flush_round = 0;

// Ends the pass for both the last callback and the timeout. Zeroing the count makes late callbacks
// return early, and the posted task enters CloseAllBrowsers again, which now skips the flush.
void FinishCookieFlush() {
  g_cookie_flush_pending = 0;
  g_cookie_flush_completed = true;
  pavix::client::PostCloseAllTask();
}

// The delayed task is not cancelled when the stores answer in time, so it still runs then and has
// to find the completed flag and do nothing.
void CookieFlushTimedOut(int round) {
  if (round != g_cookie_flush_round || g_cookie_flush_completed) return;
  LOG(WARNING) << "pavix: cookie store flush did not complete in time; pending=" << g_cookie_flush_pending;
  FinishCookieFlush();
}

class CookieFlushCallback : public CefCompletionCallback {
 public:
  explicit CookieFlushCallback(int round) : round_(round) {}
  void OnComplete() override {
    if (round_ != g_cookie_flush_round || g_cookie_flush_pending <= 0) return;
    --g_cookie_flush_pending;
    LOG(INFO) << "pavix: profile cookie store flush completed; pending=" << g_cookie_flush_pending;
    if (g_cookie_flush_pending == 0) FinishCookieFlush();
  }

 private:
  int round_;
  IMPLEMENT_REFCOUNTING(CookieFlushCallback);
};

// Brings CloseAllBrowsers to the UI thread, or back to it in a fresh task once a step of the
// shutdown has ended.
class CloseAllTask : public CefTask {
 public:
  void Execute() override { PavixClient::CloseAllBrowsers(); }

 private:
  IMPLEMENT_REFCOUNTING(CloseAllTask);
};

// Carries the window's id rather than a pointer, since the window may be gone when the task runs;
// CloseWindowBrowsers checks the id again.
class CloseWindowTask : public CefTask {
 public:
  explicit CloseWindowTask(uint64_t window) : window_(window) {}
  void Execute() override { PavixClient::CloseWindowBrowsers(window_); }

 private:
  uint64_t window_;
  IMPLEMENT_REFCOUNTING(CloseWindowTask);
};

}  // namespace

namespace pavix::client {

void PostCloseAllTask() { CefPostTask(TID_UI, new CloseAllTask); }

// Browser references held by the various features are dropped first, then the request contexts,
// and the message loop is told to quit last. CEF expects references to its objects to be released
// before it is shut down, so a new holder of such references needs its release added before the
// quit.
void RunShutdownBarrier() {
  pavix::ReleaseAgentTabBrowserReferencesForShutdown();
  pavix::ReleaseViewBrowserReferencesForShutdown();
  pavix::ReleaseAssistantBrowserReferencesForShutdown();
  pavix::ReleaseArticleFetchesForShutdown();
  pavix::dxt::ReleaseInstallsForShutdown();
  pavix::McpStdioRegistry::Instance().ShutdownForAppExit();
  pavix::ProfileManager::Instance().ReleaseRequestContextsForShutdown();
  PavixClient::MarkSessionCleanShutdown();
  LOG(INFO) << "pavix: shutdown reference barrier complete";
  CefQuitMessageLoop();
}

void ResetShutdownForTest() {
  g_cookie_flush_started = false;
  g_cookie_flush_pending = 0;
  g_cookie_flush_completed = false;
  // Raising the round instead of resetting it leaves callbacks and timeouts of the previous test
  // without effect.
  ++g_cookie_flush_round;
}

}  // namespace pavix::client

// Works as a sequence of steps over repeated calls: save the session, flush the cookie stores and
// return, then request the close of one browser per call, starting from the back of the list. It
// must therefore tolerate being called again at any stage.
void PavixClient::CloseAllBrowsers() {
  if (!CefCurrentlyOn(TID_UI)) {
    pavix::client::PostCloseAllTask();
    return;
  }
  if (browsers_.empty()) {
    MarkSessionCleanShutdown();
    CefQuitMessageLoop();
    return;
  }
  // The snapshot has to come before the first close, while the tabs are still there to be
  // recorded.
  PreserveSessionForShutdown();

  if (!g_cookie_flush_completed) {
    // A repeated exit request during the flush has nothing to do, because the end of the flush
    // posts this function again.
    if (g_cookie_flush_started) return;
    g_cookie_flush_started = true;
    std::vector<CefRefPtr<CefCookieManager>> managers;
    for (const CefRefPtr<CefRequestContext>& context : pavix::ProfileManager::Instance().GetLoadedRequestContexts()) {
      if (!context) continue;
      if (CefRefPtr<CefCookieManager> manager = context->GetCookieManager(nullptr)) managers.push_back(manager);
    }
    // The count must be complete before the first flush is requested, as callbacks are ignored
    // while it is zero and an early answer must not look like the last one.
    g_cookie_flush_pending = static_cast<int>(managers.size());
    if (managers.empty()) {
      g_cookie_flush_completed = true;
      LOG(WARNING) << "pavix: no cookie stores were available during shutdown";
    } else {
      LOG(INFO) << "pavix: flushing " << managers.size() << " profile cookie stores before shutdown";
      const int round = g_cookie_flush_round;
      for (const CefRefPtr<CefCookieManager>& manager : managers) {
        // A refused flush will not call back, so it is counted off here. With three stores and one
        // refusal, two answers are awaited; with three refusals the count is zero and closing
        // starts within this same call.
        if (!manager->FlushStore(new CookieFlushCallback(round))) {
          --g_cookie_flush_pending;
          LOG(WARNING) << "pavix: profile cookie store flush was unavailable; pending=" << g_cookie_flush_pending;
        }
      }
      if (g_cookie_flush_pending > 0) {
        CefPostDelayedTask(TID_UI, base::BindOnce(&CookieFlushTimedOut, round), kCookieFlushTimeoutMs);
        return;
      }
      g_cookie_flush_completed = true;
    }
  }

  is_closing_ = true;
  // Only one close runs at a time: while the browser last asked to close is still tracked, further
  // calls wait for it. Zero means that no close is outstanding.
  if (shutdown_close_in_flight_ != 0 && FindBrowserById(shutdown_close_in_flight_)) return;
  shutdown_close_in_flight_ = 0;
  CefRefPtr<CefBrowser> last = browsers_.back();
  CefRefPtr<CefBrowserHost> host = last->GetHost();
  if (!host) {
    // Passed over, so one broken browser cannot keep the program from ending.
    LOG(WARNING) << "pavix: tracked shutdown browser has no host";
    browsers_.pop_back();
    if (browsers_.empty()) {
      pavix::client::RunShutdownBarrier();
    } else {
      pavix::client::PostCloseAllTask();
    }
    return;
  }
  const int id = last->GetIdentifier();
  std::optional<uint64_t> window = WindowRegistry::Instance().WindowForBrowser(id);
  shutdown_close_in_flight_ = id;
  LOG(INFO) << "pavix: requesting serialized shutdown close id=" << id << " window=" << (window ? *window : 0)
            << " remaining=" << browsers_.size();
  // Passing true forces the close, so a page's beforeunload prompt cannot hold up the exit.
  host->CloseBrowser(true);
}

// A window that still has browsers only gets close requests here; its shell and registry entry are
// removed in the branch for a window without browsers.
void PavixClient::CloseWindowBrowsers(uint64_t window) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, new CloseWindowTask(window));
    return;
  }
  WindowRegistry& registry = WindowRegistry::Instance();
  if (!registry.ContainsWindow(window)) return;

  // Popups and windows without tabs are not counted, so a window left with only its dock does not
  // stop the last window with tabs from ending the run.
  int ordinary_with_tabs = 0;
  bool this_one = false;
  for (const pavix::WindowSnapshot& snapshot : registry.Snapshot()) {
    if (snapshot.popup || snapshot.main_browsers.empty()) continue;
    ++ordinary_with_tabs;
    if (snapshot.id == window) this_one = true;
  }
  if (ordinary_with_tabs == 1 && this_one) {
    PreserveSessionForShutdown();
    // The run ends with its last ordinary window: popups and the dock it leaves behind go with it.
    for (const pavix::WindowSnapshot& snapshot : registry.Snapshot()) {
      // The recursion goes one level deep: popups are skipped in the count above, so this_one
      // stays false for them.
      if (snapshot.popup && snapshot.id != window) CloseWindowBrowsers(snapshot.id);
    }
  }

  std::vector<int> ids = registry.Browsers(window);
  if (ids.empty()) {
    // The opener is read before UnregisterWindow, after which the registry no longer knows this
    // window. The current shell is then repointed so that it does not stay on the closed one.
    uint64_t opener = registry.PopupOpener(window);
    if (AppShell* shell = registry.ShellForWindow(window)) shell->CloseNativeWindow();
    registry.UnregisterWindow(window);
    GetAppShell() = registry.ActiveShell();
    if (opener != 0 && registry.ContainsWindow(opener)) {
      ActivateWindow(opener);
      if (AppShell* opener_shell = registry.ShellForWindow(opener)) opener_shell->BringToTop();
    }
    return;
  }
  for (int id : ids) {
    CefRefPtr<CefBrowser> browser = FindBrowserById(id);
    if (!browser) continue;
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseBrowser(true);
  }
}
