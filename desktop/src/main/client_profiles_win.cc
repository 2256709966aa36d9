// Account commands: the active window rebuilt for a switched profile, the guest window in a context
// of its own, the home page's sign-in click and the Google account tab.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_task.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"
#include "main/sign_in_script.h"
#include "panel/panel_resources.h"

using pavix::WindowRegistry;

namespace {

// Three account actions share this code. A profile switch finds the ordinary window behind the
// active one, waits for the new profile's request context, then creates a fresh tab and sidecar in
// it before closing the old browsers. The guest window gets a context that no other browser here
// uses. The sign-in click runs a script in the home page: at once if that page is loaded,
// otherwise through a flag that a later load end picks up and clears.
constexpr DWORD kChildBrowserStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
static_assert(kChildBrowserStyle == 0x56010000);
constexpr DWORD kGuestWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
static_assert(kGuestWindowStyle == 0x16CF0000);
constexpr char kGuestWindowTitle[] = "Guest Profile";
constexpr int64_t kSignInClickDelayMs = 300;

// A sign-in was asked for before the home page was ready; the next tab to finish loading it clicks.
bool g_open_sign_in_when_ready = false;

// Describes a browser embedded in a shell view. Sizes are raised to at least 1, so a view that is
// still 0 by 0 gives a 1 by 1 browser instead of an empty rectangle.
CefWindowInfo ChildInfo(void* parent, int width, int height) {
  CefWindowInfo info;
  info.style = kChildBrowserStyle;
  info.parent_window = static_cast<HWND>(parent);
  info.bounds = CefRect(0, 0, std::max(1, width), std::max(1, height));
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  return info;
}

std::string MainFrameUrl(const CefRefPtr<CefBrowser>& browser) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? frame->GetURL().ToString() : std::string();
}

// Leaves ASCII letters, digits and "-_.~" alone and writes other bytes as a percent sign and two
// upper-case hex digits: "/" is 0x2F, so the high half 2 and the low half 15 give "%2F". The loop
// variable is unsigned so that bytes from 0x80 up don't turn negative and index outside kHex.
std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Holds a reference to the browser for as long as the task waits, so the pointer stays valid even
// if the tab is closed meanwhile.
class OpenSignInTask : public CefTask {
 public:
  explicit OpenSignInTask(CefRefPtr<CefBrowser> browser) : browser_(std::move(browser)) {}

  void Execute() override {
    // The main frame is looked up when the task runs, not when it is posted, because the tab may
    // have closed or navigated during the delay.
    CefRefPtr<CefFrame> frame = browser_ ? browser_->GetMainFrame() : nullptr;
    if (!frame) return;
    frame->ExecuteJavaScript(pavix::kOpenSignInScript, frame->GetURL(), 0);
    if (CefRefPtr<CefBrowserHost> host = browser_->GetHost()) host->SetFocus(true);
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(OpenSignInTask);
};

void ScheduleOpenSignIn(const CefRefPtr<CefBrowser>& browser) {
  if (!browser) return;
  CefPostDelayedTask(TID_UI, new OpenSignInTask(browser), kSignInClickDelayMs);
}

// The second half of a profile switch, once the new profile's context is there.
void RecreateWindowBrowsers(uint64_t window, CefRefPtr<CefRequestContext> context) {
  WindowRegistry& registry = WindowRegistry::Instance();
  AppShell* shell = registry.ShellForWindow(window);
  // The context arrives through a callback, so the window may have closed since the switch was
  // asked for; the shell is looked up again by id instead of being carried along.
  if (!shell || !context) {
    LOG(ERROR) << "profiles: active request context initialization failed";
    return;
  }
  // The old tabs are gathered before the replacement is created, so the list of browsers to close
  // is fixed while the registry still describes the old profile.
  std::vector<CefRefPtr<CefBrowser>> old_tabs;
  for (int id : registry.MainBrowsers(window)) {
    if (CefRefPtr<CefBrowser> tab = pavix::client::BrowserById(PavixClient::main_browsers_, id)) old_tabs.push_back(tab);
  }
  CefRefPtr<CefBrowser> old_sidecar = PavixClient::FindBrowserById(registry.SidecarBrowser(window));

  CefRefPtr<CefBrowser> tab = CefBrowserHost::CreateBrowserSync(
      ChildInfo(shell->NativeMainView(), shell->MainWidth(), shell->MainHeight()),
      new PavixClient(PavixClient::kMain, window, true), pavix::client::DefaultNewTabUrl(), CefBrowserSettings(),
      nullptr, context);
  if (!tab) {
    LOG(ERROR) << "profiles: failed to create replacement main browser";
    return;
  }
  CefRefPtr<CefBrowser> sidecar = CefBrowserHost::CreateBrowserSync(
      ChildInfo(shell->NativePanelView(), shell->PanelWidth(), shell->MainHeight()),
      new PavixClient(PavixClient::kSidecar, window, true), panel_resources::SidecarUrl(), CefBrowserSettings(),
      nullptr, context);
  // Both replacements must exist before anything old is touched. If the sidecar fails, the new tab
  // is closed again and the window keeps its old browsers and profile id.
  if (!sidecar) {
    if (CefRefPtr<CefBrowserHost> host = tab->GetHost()) host->CloseBrowser(true);
    LOG(ERROR) << "profiles: failed to create replacement sidecar";
    return;
  }
  registry.SetWindowProfile(window, pavix::ProfileManager::Instance().GetActiveProfile().id);
  // Old browsers go only after their replacements are in place, so the window is not left without
  // a tab in between. CloseBrowser(true) forces the close, so a page's unload prompt cannot hold
  // up the switch.
  for (const CefRefPtr<CefBrowser>& old : old_tabs) {
    if (old->IsSame(tab)) continue;
    if (CefRefPtr<CefBrowserHost> host = old->GetHost()) host->CloseBrowser(true);
  }
  if (old_sidecar && !old_sidecar->IsSame(sidecar)) {
    if (CefRefPtr<CefBrowserHost> host = old_sidecar->GetHost()) host->CloseBrowser(true);
  }
  LOG(INFO) << "profiles: recreated main and sidecar browsers for initialized active request context";
}

}  // namespace

namespace pavix::client {

void MaybeOpenPendingSignIn(const CefRefPtr<CefBrowser>& browser) {
  // Cheap exit for the usual load end, when no sign-in is waiting or the browser is not an
  // ordinary tab.
  if (!g_open_sign_in_when_ready || !IsMainTab(PavixClient::main_browsers_, browser)) return;
  const std::string url = MainFrameUrl(browser);
  // A load end on another page leaves the flag set, so the request survives until a tab shows the
  // home page. Sidecar pages are excluded even where their URL begins with the home page's.
  if (!IsGravloUrl(url) || IsSidecarUrl(url)) return;
  g_open_sign_in_when_ready = false;
  ScheduleOpenSignIn(browser);
}

bool SignInPendingForTest() { return g_open_sign_in_when_ready; }

void ResetProfilesForTest() { g_open_sign_in_when_ready = false; }

}  // namespace pavix::client

bool PavixClient::RecreateForActiveProfile() {
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t window = registry.ActiveWindowId();
  // A popup or the dock is not rebuilt: the ordinary window that opened it is. The opener walk is
  // bounded by the number of windows, so a cycle cannot hang it.
  const std::vector<pavix::WindowSnapshot> windows = registry.Snapshot();
  // Follows openers from the active window until it meets one that is not a popup. With windows 1
  // (ordinary), 2 (popup of 1) and 3 (popup of 2) and window 3 active, it steps 3, 2, 1 and stops
  // at 1.
  for (size_t step = 0; window != 0 && step <= windows.size(); ++step) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [window](const pavix::WindowSnapshot& w) { return w.id == window; });
    if (it == windows.end() || !it->popup) break;
    window = registry.PopupOpener(window);
  }
  if (window == 0 || !registry.ShellForWindow(window)) return false;
  // Catches a walk that used up its steps in a cycle and still stands on a popup.
  if (std::any_of(windows.begin(), windows.end(),
                  [window](const pavix::WindowSnapshot& w) { return w.id == window && w.popup; })) {
    return false;
  }
  // The lambda captures only the window id, since the context may come after this method has
  // returned. The result true therefore means that the rebuild was requested, not that it
  // succeeded.
  pavix::ProfileManager::Instance().GetActiveRequestContextAsync(
      [window](CefRefPtr<CefRequestContext> context) { RecreateWindowBrowsers(window, context); });
  return true;
}

bool PavixClient::OpenGuestProfile() {
  // Default settings carry no cache path, so CEF keeps this context's cookies and cache in memory
  // and they vanish with it.
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  if (!context) return false;
  CefWindowInfo info;
  info.style = kGuestWindowStyle;
  CefString(&info.window_name) = kGuestWindowTitle;
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  // CreateBrowser is asynchronous, so true means that creation was scheduled. No parent is set in
  // the window info, which makes this a top-level window, and the client is given window id 0
  // instead of a registry window.
  const bool scheduled = CefBrowserHost::CreateBrowser(info, new PavixClient(kGuest, 0),
                                                       pavix::client::DefaultNewTabUrl(), CefBrowserSettings(),
                                                       nullptr, context);
  if (!scheduled) LOG(ERROR) << "profiles: failed to schedule ephemeral guest window";
  return scheduled;
}

bool PavixClient::OpenSignIn() {
  CefRefPtr<CefBrowser> browser = FindMainBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return false;
  const std::string url = frame->GetURL().ToString();
  if (!pavix::client::IsGravloUrl(url) || pavix::client::IsSidecarUrl(url) || browser->IsLoading()) {
    // The flag is set before the load starts, so the load end that follows finds it in
    // MaybeOpenPendingSignIn. A home page that is still loading takes this path too and is loaded
    // again, as its script target may not exist yet.
    g_open_sign_in_when_ready = true;
    frame->LoadURL(pavix::client::DefaultNewTabUrl());
    return true;
  }
  ScheduleOpenSignIn(browser);
  return true;
}

// The continue address is encoded because it sits inside another URL's query: a bare "&" or "#" in
// it would end the parameter early.
std::string pavix::client::GoogleAccountSignInUrl() {
  const pavix::system_settings::SystemSettings settings = pavix::system_settings::Get();
  return settings.GoogleAccountsOrigin() + "/ServiceLogin?continue=" + PercentEncode(settings.google_account_page_url);
}

bool PavixClient::OpenGoogleAccount() { return CreateMainTab(pavix::client::GoogleAccountSignInUrl()) > 0; }
