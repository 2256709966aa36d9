// What a tab's page reports (address, title, loading) reaches its tab and, for the active tab, the
// window's omnibox, title and navigation buttons.
#include "main/client_private.h"
#include "main/pavix_client.h"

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
