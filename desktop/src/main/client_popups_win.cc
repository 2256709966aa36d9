// Popups: every new browsing context a page opens becomes its own browser in a popup window of the
// opener's window, prepared before the engine creates the browser and remembered until it exists.
#include <windows.h>

#include <algorithm>

#include "api/browser/core/workspace_urls.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

constexpr DWORD kPopupChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
static_assert(kPopupChildStyle == 0x56010000);

constexpr int64_t kPopupNavigationDelayMs = 100;

// The browser re-issues only what a page may open itself; a file:, data: or internal target the
// engine kept the page from opening must not reach it as the browser's own navigation.
bool IsWebTarget(const std::string& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts)) return false;
  const std::string scheme = CefString(&parts.scheme).ToString();
  return scheme == "http" || scheme == "https";
}

// A popup left on its initial empty document gets the URL it was opened for; one that navigated by
// itself, or is still loading its own navigation, is left alone (loading the target again would
// request it twice).
class CompletePopupNavigationTask : public CefTask {
 public:
  CompletePopupNavigationTask(CefRefPtr<CefBrowser> browser, std::string url)
      : browser_(std::move(browser)), url_(std::move(url)) {}

  void Execute() override {
    CefRefPtr<CefFrame> frame = browser_ ? browser_->GetMainFrame() : nullptr;
    if (!frame || url_.empty() || browser_->IsLoading()) return;
    const std::string current = frame->GetURL().ToString();
    if (current.empty() || current == "about:blank") frame->LoadURL(url_);
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(CompletePopupNavigationTask);
};

}  // namespace

namespace pavix::client {

void PopupCreated(const CefRefPtr<CefBrowser>& browser, int opener_id, int popup_id, const std::string& url) {
  if (opener_id > 0 && popup_id > 0) PavixClient::pending_popups_.erase({opener_id, popup_id});
  if (IsWebTarget(url)) CefPostDelayedTask(TID_UI, new CompletePopupNavigationTask(browser, url), kPopupNavigationDelayMs);
}

}  // namespace pavix::client

bool PavixClient::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popup_id,
                                const CefString& target_url, const CefString& target_frame_name,
                                cef_window_open_disposition_t target_disposition, bool user_gesture,
                                const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                                CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                CefRefPtr<CefDictionaryValue>& extra_info, bool* no_javascript_access) {
  (void)frame;
  (void)target_frame_name;
  (void)user_gesture;
  (void)popup_features;
  (void)settings;
  (void)extra_info;
  (void)no_javascript_access;

  // Picture-in-picture windows are the engine's own.
  if (target_disposition == CEF_WOD_NEW_PICTURE_IN_PICTURE) {
    client = nullptr;
    return false;
  }
  if (!browser || popup_id < 1) return true;
  if (pavix::IsHostNamingFileUrl(target_url.ToString())) {
    LOG(WARNING) << "pavix: blocking popup to a network file URL";
    return true;
  }

  WindowRegistry& registry = WindowRegistry::Instance();
  const int opener_id = browser->GetIdentifier();
  std::optional<uint64_t> opener_window = registry.WindowForBrowser(opener_id);
  if (!opener_window) {
    LOG(ERROR) << "pavix: blocking popup without a registered opener";
    return true;
  }
  const uint64_t popup_window = CreatePavixPopupWindow(*opener_window);
  AppShell* shell = popup_window != 0 ? registry.ShellForWindow(popup_window) : nullptr;
  if (!shell) {
    LOG(ERROR) << "pavix: blocking popup because its native owner failed";
    return true;
  }

  window_info.style = kPopupChildStyle;
  window_info.parent_window = static_cast<HWND>(shell->NativeMainView());
  window_info.bounds = CefRect(0, 0, std::max(1, shell->MainWidth()), std::max(1, shell->MainHeight()));
  window_info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  client = new PavixClient(kPopup, popup_window, opener_id, popup_id, target_url.ToString());
  pending_popups_[{opener_id, popup_id}] = popup_window;
  return false;
}

void PavixClient::OnBeforePopupAborted(CefRefPtr<CefBrowser> browser, int popup_id) {
  if (!browser) return;
  auto found = pending_popups_.find({browser->GetIdentifier(), popup_id});
  if (found == pending_popups_.end()) return;
  const uint64_t window = found->second;
  pending_popups_.erase(found);
  CloseWindowBrowsers(window);
}
