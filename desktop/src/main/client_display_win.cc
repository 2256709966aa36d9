// What a tab's page reports (address, title, loading, favicon) reaches its tab and, for the active
// tab, the window's omnibox, title and navigation buttons.
#include <vector>

#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/cef_image.h"
#include "main/client_private.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

// Favicons larger than this are not shown; the engine is asked for no larger ones.
constexpr int kMaxFaviconSide = 32;

}  // namespace

// Hands the engine's answer back to the tab model only for the image this request asked for.
class PavixClient::FaviconDownloadCallback : public CefDownloadImageCallback {
 public:
  FaviconDownloadCallback(int browser_id, std::string image_url)
      : browser_id_(browser_id), image_url_(std::move(image_url)) {}
  void OnDownloadImageFinished(const CefString& image_url, int http_status_code, CefRefPtr<CefImage> image) override {
    if (image_url.ToString() != image_url_) return;
    PavixClient::ApplyDownloadedFavicon(browser_id_, image_url_, http_status_code, image);
  }

 private:
  int browser_id_;
  std::string image_url_;
  IMPLEMENT_REFCOUNTING(FaviconDownloadCallback);
};

namespace pavix::client {

void RequestFavicon(const CefRefPtr<CefBrowser>& browser, const std::string& url) {
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  if (!host || url.empty()) return;
  PavixClient::main_favicon_urls_[browser->GetIdentifier()] = url;
  host->DownloadImage(url, true, kMaxFaviconSide, false,
                      new PavixClient::FaviconDownloadCallback(browser->GetIdentifier(), url));
}

}  // namespace pavix::client

void PavixClient::ApplyDownloadedFavicon(int browser_id, const std::string& image_url, int http_status,
                                         CefRefPtr<CefImage> image) {
  auto wanted = main_favicon_urls_.find(browser_id);
  if (wanted == main_favicon_urls_.end() || wanted->second != image_url) return;
  if (!image || image->IsEmpty() || http_status > 399) return;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window || !pavix::client::BrowserById(main_browsers_, browser_id)) return;
  int width = 0;
  int height = 0;
  CefRefPtr<CefBinaryValue> bitmap = image->GetAsBitmap(1.0f, CEF_COLOR_TYPE_BGRA_8888, CEF_ALPHA_TYPE_PREMULTIPLIED,
                                                        width, height);
  if (!bitmap || width < 1 || height < 1 || width > kMaxFaviconSide || height > kMaxFaviconSide) return;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (bitmap->GetSize() != size) return;
  std::vector<uint8_t> pixels(size);
  if (bitmap->GetData(pixels.data(), size, 0) != size) return;
  AppShell* shell = registry.ShellForWindow(*window);
  if (!shell) return;
  shell->SetTabFavicon(browser_id, pixels, width, height);
  main_has_favicon_[browser_id] = true;
}

void PavixClient::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {
  if (!browser || !frame || !frame->IsMain() || role_ != kMain) return;
  const int id = browser->GetIdentifier();
  if (!pavix::client::IsMainTab(main_browsers_, browser)) return;
  main_urls_[id] = url.ToString();
  pavix::client::RefreshTabInShell(id);
}

void PavixClient::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  if (!browser || role_ != kMain || !pavix::client::IsMainTab(main_browsers_, browser)) return;
  const int id = browser->GetIdentifier();
  std::string text = title.ToString();
  main_titles_[id] = text.empty() ? "New Tab" : text;
  pavix::client::RefreshTabInShell(id);
}

void PavixClient::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                       bool canGoForward) {
  (void)canGoBack;
  (void)canGoForward;
  if (!browser || role_ != kMain || !pavix::client::IsMainTab(main_browsers_, browser)) return;
  const int id = browser->GetIdentifier();
  main_loading_[id] = isLoading;
  pavix::client::RefreshTabInShell(id);
  if (!isLoading) PersistSessionState();
}
