// The tab model as far as windows need it: creating, activating, closing, reordering and moving tabs.
#include <windows.h>

#include <algorithm>

#include "api/browser/profile_manager.h"
#include "app/app_shell.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/client_private.h"
#include "main/native_windows.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

constexpr DWORD kChildBrowserStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;

std::string UrlToOpen(const std::string& url) {
  if (url.empty() || url == "chrome://newtab" || url == "chrome://newtab/") return pavix::client::DefaultNewTabUrl();
  return url;
}

}  // namespace

namespace pavix::client {

void RefreshTabInShell(int browser_id) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window) return;
  AppShell* shell = registry.ShellForWindow(*window);
  if (!shell) return;
  const std::string& title = PavixClient::main_titles_[browser_id];
  shell->UpsertTab(browser_id, title, false);
  shell->SetTabLoading(browser_id, PavixClient::main_loading_[browser_id]);
  if (registry.ActiveMainBrowser(*window) != browser_id) return;
  shell->SetTabStatus(title);
  shell->SetOmniboxText(PavixClient::main_urls_[browser_id]);
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(browser_id);
  if (browser) {
    shell->SetNavigationState(browser->CanGoBack(), browser->CanGoForward(), PavixClient::main_loading_[browser_id]);
  }
}

}  // namespace pavix::client

int PavixClient::CreateMainTab(const std::string& url) {
  uint64_t window = WindowRegistry::Instance().ActiveWindowId();
  if (window == 0) return 0;
  return CreateMainTabForWindow(window, UrlToOpen(url), true);
}

int PavixClient::CreateMainTabForWindow(uint64_t window, const std::string& url, bool activate) {
  WindowRegistry& registry = WindowRegistry::Instance();
  AppShell* shell = registry.ShellForWindow(window);
  if (!shell) return 0;
  CefRefPtr<CefRequestContext> context = RequestContextForMainTab(registry.ActiveMainBrowser(window));
  if (!context) context = pavix::ProfileManager::Instance().GetActiveRequestContext();
  if (!context) return 0;
  CefWindowInfo info;
  info.style = kChildBrowserStyle;
  info.bounds = CefRect(0, 0, shell->MainWidth(), shell->MainHeight());
  info.parent_window = static_cast<HWND>(shell->NativeMainView());
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(
      info, new PavixClient(kMain, window, activate), UrlToOpen(url), CefBrowserSettings(), nullptr, context);
  if (!browser || !FindBrowserById(browser->GetIdentifier())) return 0;
  return browser->GetIdentifier();
}

bool PavixClient::ActivateWindow(uint64_t window) {
  WindowRegistry& registry = WindowRegistry::Instance();
  if (!registry.ActivateWindow(window)) return false;
  if (AppShell* shell = registry.ShellForWindow(window)) GetAppShell() = shell;
  if (CefRefPtr<CefBrowser> sidecar = FindBrowserById(registry.SidecarBrowser(window))) sidecar_browser_ = sidecar;
  if (CefRefPtr<CefBrowser> tab = pavix::client::BrowserById(main_browsers_, registry.ActiveMainBrowser(window))) {
    main_browser_ = tab;
  }
  return true;
}

bool PavixClient::ActivateMainTab(int browser_id) {
  CefRefPtr<CefBrowser> browser = pavix::client::BrowserById(main_browsers_, browser_id);
  if (!browser) return false;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window || !registry.SetActiveMainBrowser(*window, browser_id)) return false;
  AppShell* shell = registry.ShellForWindow(*window);
  for (int id : registry.MainBrowsers(*window)) {
    CefRefPtr<CefBrowser> tab = pavix::client::BrowserById(main_browsers_, id);
    if (!tab) continue;
    if (CefRefPtr<CefBrowserHost> host = tab->GetHost()) host->WasHidden(id != browser_id);
    if (shell) shell->SetMainBrowserVisible(pavix::client::HostWindow(tab), id == browser_id);
  }
  main_browser_ = browser;
  registry.ActivateWindow(*window);
  if (shell) {
    GetAppShell() = shell;
    shell->SetActiveTab(browser_id);
  }
  if (CefRefPtr<CefBrowser> sidecar = FindBrowserById(registry.SidecarBrowser(*window))) sidecar_browser_ = sidecar;
  pavix::client::RefreshTabInShell(browser_id);
  return true;
}

bool PavixClient::CloseMainTab(int browser_id) {
  CefRefPtr<CefBrowser> browser = pavix::client::BrowserById(main_browsers_, browser_id);
  if (!browser) return false;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (window && registry.MainBrowsers(*window).size() == 1) {
    CloseWindowBrowsers(*window);
    return true;
  }
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseBrowser(true);
  return true;
}

bool PavixClient::MoveMainTab(int browser_id, int index) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window) return false;
  std::vector<int> order = registry.MainBrowsers(*window);
  auto it = std::find(order.begin(), order.end(), browser_id);
  if (it == order.end()) return false;
  order.erase(it);
  size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), order.size());
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), browser_id);
  if (!registry.SetMainBrowserOrder(*window, order)) return false;
  if (AppShell* shell = registry.ShellForWindow(*window)) shell->SetTabOrder(order);
  PersistSessionState();
  return true;
}

bool PavixClient::ReparentMainTabToWindow(int browser_id, uint64_t target, int index) {
  CefRefPtr<CefBrowser> browser = pavix::client::BrowserById(main_browsers_, browser_id);
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> source = registry.WindowForBrowser(browser_id);
  AppShell* target_shell = registry.ShellForWindow(target);
  if (!browser || !source || !target_shell || index < 0) return false;
  if (!target_shell->SetMainBrowserParent(pavix::client::HostWindow(browser))) return false;
  if (!registry.MoveMainBrowserOwnership(browser_id, target, static_cast<uint64_t>(index))) {
    if (AppShell* source_shell = registry.ShellForWindow(*source)) {
      source_shell->SetMainBrowserParent(pavix::client::HostWindow(browser));
    }
    return false;
  }
  if (AppShell* source_shell = registry.ShellForWindow(*source)) source_shell->RemoveTab(browser_id);
  target_shell->UpsertTab(browser_id, main_titles_[browser_id], true);
  target_shell->SetTabPinned(browser_id, main_pinned_[browser_id]);
  target_shell->SetTabOrder(registry.MainBrowsers(target));
  ActivateMainTab(browser_id);

  if (registry.MainBrowsers(*source).empty()) {
    CloseWindowBrowsers(*source);
  } else if (int next = registry.ActiveMainBrowser(*source)) {
    // Show the source window's new active tab without taking the activation from the target.
    if (AppShell* source_shell = registry.ShellForWindow(*source)) {
      CefRefPtr<CefBrowser> tab = pavix::client::BrowserById(main_browsers_, next);
      source_shell->SetMainBrowserVisible(pavix::client::HostWindow(tab), true);
      source_shell->SetActiveTab(next);
    }
  }
  PersistSessionState();
  return true;
}

CefRefPtr<CefRequestContext> PavixClient::RequestContextForMainTab(int browser_id) {
  CefRefPtr<CefBrowser> browser = pavix::client::BrowserById(main_browsers_, browser_id);
  if (!browser) return nullptr;
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  return host ? host->GetRequestContext() : nullptr;
}

// Tab groups are not drawn yet; an empty decoration keeps the strip consistent after a close.
void PavixClient::SyncTabGroupsForWindow(uint64_t window) {
  WindowRegistry& registry = WindowRegistry::Instance();
  AppShell* shell = registry.ShellForWindow(window);
  if (!shell) return;
  std::vector<AppShell::TabGroupVisual> groups;
  for (const pavix::TabGroupSnapshot& group : registry.TabGroups(window)) {
    groups.push_back({group.id, group.title, group.color, group.collapsed, group.members});
  }
  shell->SetTabGroups(groups);
}

std::string PavixClient::MainTabUrl(int browser_id) {
  auto it = main_urls_.find(browser_id);
  return it == main_urls_.end() ? std::string() : it->second;
}

std::string PavixClient::MainTabTitle(int browser_id) {
  auto it = main_titles_.find(browser_id);
  return it == main_titles_.end() ? std::string() : it->second;
}
