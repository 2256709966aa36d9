// "pavix.agentTabs": hidden 1 x 1 browsers below the current window's browser area, paired with a
// visible tab by the page, each with a fresh in-memory request context, so that an agent tab shares
// cookies with nothing: not with another agent tab, not with a profile, not with the disk.
#include "api/browser/assistant/agent_tabs.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "api/browser/assistant/assistant_events.h"
#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "app/app_shell.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"

namespace pavix {

namespace {

// A child of the browser area that is never shown.
constexpr DWORD kAgentTabStyle = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
// Spells out the sum: WS_CHILD 0x40000000, WS_CLIPSIBLINGS 0x04000000, WS_CLIPCHILDREN 0x02000000
// and WS_TABSTOP 0x00010000. WS_VISIBLE (0x10000000) must stay out, or the window would show.
static_assert(kAgentTabStyle == 0x46010000);

// Its browser is never null: Create stores a record only once the browser exists, so the handlers
// use it unchecked.
struct AgentTab {
  int id = 0;
  int paired_tab_id = 0;
  // The address last passed to create or navigate. Links followed in the page and goBack leave it
  // alone; SerdeTab reports the frame's live address instead.
  std::string url;
  CefRefPtr<CefBrowser> browser;
};

// Declared in this order so that the map goes first at exit.
std::mutex g_mutex;
std::map<int, AgentTab> g_tabs;
// Guarded by g_mutex, like the map. Ids are not reused, and a creation that fails still uses one
// up.
int g_next_id = 1;

// Call with g_mutex held. Without a main frame the record simply has no "url" key.
CefRefPtr<CefDictionaryValue> SerdeTab(const AgentTab& tab) {
  CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
  record->SetInt("id", tab.id);
  record->SetInt("pairedTabId", tab.paired_tab_id);
  if (CefRefPtr<CefFrame> frame = tab.browser->GetMainFrame()) record->SetString("url", frame->GetURL());
  record->SetBool("loading", tab.browser->IsLoading());
  return record;
}

void AnswerOk(const ApiResultCallback& callback) {
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("ok", true);
  callback(AsValue(reply), std::string());
}

CefRefPtr<CefRequestContext> NewIsolatedContext() {
  CefRequestContextSettings settings;
  // No cache path: cookies and cache live in memory only and go with the context.
  settings.persist_session_cookies = false;
  // Adds to the default cookieable schemes rather than replacing them, because the exclude flag
  // below is false.
  CefString(&settings.cookieable_schemes_list) = "pavix-extension";
  settings.cookieable_schemes_exclude_defaults = false;
  return CefRequestContext::CreateContext(settings, nullptr);
}

// Takes the mutex twice, briefly, and not across the browser creation, so that code run by the
// creation can enter the locking functions here without deadlock.
void Create(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const int paired = ArgInt(args, 0);
  const std::string url = ArgString(args, 1);
  if (url.empty()) {
    callback(nullptr, "create requires a url");
    return;
  }
  CefWindowInfo info;
  if (AppShell* shell = BrowserCore::Get().GetAppShell()) {
    info.parent_window = static_cast<HWND>(shell->NativeMainView());
    info.style = kAgentTabStyle;
    info.bounds = CefRect(0, 0, 1, 1);
  }
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    id = g_next_id++;
  }
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(
      info, BrowserCore::Get().NewAuxiliaryClient(0), url, CefBrowserSettings(), nullptr, NewIsolatedContext());
  if (!browser) {
    callback(nullptr, "CreateBrowserSync failed");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Published only now, so that no lookup can find an id whose browser is still being made or
    // failed to be made.
    g_tabs[id] = AgentTab{id, paired, url, browser};
  }
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetInt("tabId", id);
  callback(AsValue(reply), std::string());
}

}  // namespace

void HandleAgentTabs(CefRefPtr<CefBrowser> caller, const std::string& function, CefRefPtr<CefListValue> args,
                     ApiResultCallback callback) {
  // Has to come before the lock below: Create locks g_mutex itself, and std::mutex must not be
  // locked twice by one thread.
  if (function == "create") {
    Create(args, callback);
    return;
  }
  // For getAllByPairedTab this is the visible tab's id; for the functions after it, the agent
  // tab's own id.
  const int id = ArgInt(args, 0);
  // Held to the end, reply and event included; nothing below calls back into this file.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (function == "getAllByPairedTab") {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (const auto& [tab_id, tab] : g_tabs) {
      if (tab.paired_tab_id == id) list->SetDictionary(list->GetSize(), SerdeTab(tab));
    }
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetList(list);
    callback(value, std::string());
    return;
  }
  // The lookup precedes the function names, so an unknown function with an unknown id is answered
  // as a missing tab.
  auto it = g_tabs.find(id);
  if (it == g_tabs.end()) {
    callback(nullptr, "no such agent tab: " + std::to_string(id));
    return;
  }
  AgentTab& tab = it->second;
  if (function == "navigate") {
    const std::string url = ArgString(args, 1);
    if (!url.empty()) tab.url = url;
    // LoadURL only starts the load. The "ok" that follows means the request was passed on, not
    // that the page arrived.
    if (CefRefPtr<CefFrame> frame = tab.browser->GetMainFrame()) frame->LoadURL(url);
    AnswerOk(callback);
  } else if (function == "reload") {
    tab.browser->Reload();
    AnswerOk(callback);
  } else if (function == "goBack") {
    tab.browser->GoBack();
    AnswerOk(callback);
  } else if (function == "get") {
    callback(AsValue(SerdeTab(tab)), std::string());
  } else if (function == "destroy") {
    // True forces the close, so a page's beforeunload handler cannot hold it up. The erase then
    // ends the life of the tab reference, which is why only the copied id is used afterwards.
    if (CefRefPtr<CefBrowserHost> host = tab.browser->GetHost()) host->CloseBrowser(true);
    g_tabs.erase(it);
    EmitDestroyed(caller, id);
    AnswerOk(callback);
  } else {
    callback(nullptr, "unknown pavix.agentTabs function: " + function);
  }
}

// Takes no lock, since destroy calls it with g_mutex held. A null target falls back to the main
// browser; with no usable frame the event is dropped silently.
void EmitDestroyed(CefRefPtr<CefBrowser> target, int id) {
  if (!target) target = BrowserCore::Get().FindMainBrowser();
  if (!target || !target->GetMainFrame()) return;
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetInt("id", id);
  EmitTo(target, "pavix.agentTabs.onDestroyed", payload);
}

// Prefers the stored address to the live one, so a tab that has since followed a link still gives
// what create or navigate was last asked for. An unknown id gives an empty string.
std::string AgentTabUrlForPdf(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_tabs.find(id);
  if (it == g_tabs.end()) return std::string();
  if (!it->second.url.empty()) return it->second.url;
  CefRefPtr<CefFrame> frame = it->second.browser->GetMainFrame();
  return frame ? frame->GetURL().ToString() : std::string();
}

// Drops the references without closing browsers or sending onDestroyed. CEF wants its objects
// released before CefShutdown, which the map, destroyed at exit, would be too late for.
void ReleaseAgentTabBrowserReferencesForShutdown() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_tabs.clear();
}

}  // namespace pavix
