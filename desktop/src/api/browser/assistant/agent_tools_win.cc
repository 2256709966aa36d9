// The agent extension's tools: open and close tabs, read the current tab's text, and search the
// open tabs and the imported history under the search switch and the URL policy. UI thread.
#include "api/browser/assistant/agent_tools.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "api/browser/assistant/agent_tool_policy.h"
#include "api/browser/assistant/sidecar_panel.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/core/workspace_urls.h"
#include "api/browser/profiles/adblock_request_handler.h"
#include "api/browser/profiles/imported_history_search.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/prefs.h"
#include "app/window_registry.h"
#include "include/cef_browser.h"
#include "include/cef_string_visitor.h"

namespace pavix {

namespace {

// Looked up under the active profile's scoped key, so each profile has its own switch.
constexpr char kSearchEnabledPreference[] = "pavix.history_search_enabled";
constexpr char kHiddenSitesPreference[] = "pavix.client_context_domains_blacklist";
// Bounds the replacement of hidden hits: with a limit of 20 and the first 300 hits blocked, the
// next 20 allowed ones are still found, as long as they lie within these 10000.
constexpr uint64_t kHistoryHitsAsked = 10000;
constexpr char kPageGoneError[] = "the tab's page went away before its text was read";

// A null response becomes an empty dictionary, so the page finds a dictionary under "response" in
// every successful answer.
CefRefPtr<CefDictionaryValue> ToolSuccess(CefRefPtr<CefDictionaryValue> response) {
  CefRefPtr<CefDictionaryValue> answer = CefDictionaryValue::Create();
  answer->SetBool("success", true);
  answer->SetDictionary("response", response ? response : CefDictionaryValue::Create());
  return answer;
}

// Success is a value with an empty error string; the failure paths in this code pass a null value
// and a message instead.
void Answer(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> response) {
  callback(AsValue(ToolSuccess(std::move(response))), std::string());
}

// The text of one frame for one page-text tool. Answers from Visit; when the engine lets go of it
// unvisited (the frame went away first), from its destructor with an error, so the call is never
// left without an answer.
class PageTextVisitor : public CefStringVisitor {
 public:
  // A set callback_ means the call is still unanswered. Visit and the destructor both test it,
  // which keeps the answer to exactly one.
  PageTextVisitor(std::string method, CefRefPtr<CefBrowser> browser, ApiResultCallback callback)
      : method_(std::move(method)), browser_(std::move(browser)), callback_(std::move(callback)) {}
  ~PageTextVisitor() override {
    if (callback_) callback_(nullptr, kPageGoneError);
  }

  void Visit(const CefString& string) override {
    if (!callback_) return;
    // Taken out and cleared before the answer is built, so that neither a second Visit nor the
    // destructor can answer again. The explicit null avoids relying on what a move leaves behind.
    ApiResultCallback callback = std::move(callback_);
    callback_ = nullptr;
    BrowserCore& core = BrowserCore::Get();
    CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
    record->SetInt("id", browser_ ? browser_->GetIdentifier() : -1);
    record->SetString("html", "");
    // The frame's plain text travels as "markdown", cut to the byte cap; "html" and "og_meta" are
    // present but empty.
    record->SetString("markdown", CutUtf8(string.ToString(), kPageTextCapBytes));
    record->SetString("url", core.VisibleMainUrl(browser_));
    record->SetString("title", core.GetMainBrowserTitle(browser_));
    record->SetDictionary("og_meta", CefDictionaryValue::Create());
    CefRefPtr<CefDictionaryValue> response = CefDictionaryValue::Create();
    // Setting a CEF dictionary into a container hands over its ownership, so "content" gets a copy
    // and the record itself goes into "contents". The false keeps empty children, without which
    // the copy would lose "og_meta".
    if (method_ == "GetSidecarContext") response->SetDictionary("content", record->Copy(false));
    CefRefPtr<CefListValue> contents = CefListValue::Create();
    contents->SetDictionary(0, record);
    response->SetList("contents", contents);
    Answer(callback, response);
  }

 private:
  const std::string method_;
  CefRefPtr<CefBrowser> browser_;
  ApiResultCallback callback_;
  IMPLEMENT_REFCOUNTING(PageTextVisitor);
};

// Reads the tab in the caller's window, not the caller's own page. The engine delivers the text
// asynchronously, so the answer may come after this function has returned.
void CompleteCurrentPageText(const std::string& method, CefRefPtr<CefBrowser> caller, ApiResultCallback callback) {
  CefRefPtr<CefBrowser> tab = MainBrowserForRuntime(caller);
  CefRefPtr<CefFrame> frame = tab ? tab->GetMainFrame() : nullptr;
  if (!frame) {
    callback(nullptr, "no active main tab");
    return;
  }
  // From here the visitor owns the callback and the duty to answer; nothing below may use it.
  frame->GetText(new PageTextVisitor(method, tab, std::move(callback)));
}

// Built anew for each search, so a changed block list or hidden-sites preference applies from the
// next search on.
SearchUrlPolicy BuildSearchUrlPolicy() {
  SearchUrlPolicy policy;
  for (const std::string& domain : AdblockRequestHandler::GetBlacklistedDomains()) {
    std::string lower = domain;
    // Folds ASCII letters only, independent of the locale: "Example.COM" becomes "example.com",
    // while the bytes of non-ASCII characters stay as they are.
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    policy.blocked_domains.push_back(lower);
  }
  const std::string key = ProfileManager::Instance().GetActiveScopedPreferenceKey(kHiddenSitesPreference);
  if (!key.empty()) policy.hidden_entries = HiddenSiteEntries(Prefs::Instance().GetString(key, std::string()));
  return policy;
}

// Open tabs bring no visit data, so last_accessed is a fixed 0 and visit_count a fixed 1. Only
// these records carry a tab_id; history records have none.
CefRefPtr<CefDictionaryValue> SerializeToolTab(const MainTabInfo& tab) {
  CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
  record->SetInt("tab_id", tab.browser_id);
  record->SetString("url", tab.url);
  record->SetString("title", tab.title);
  record->SetDouble("last_accessed", 0);
  record->SetInt("visit_count", 1);
  record->SetBool("is_current_tab", tab.active);
  return record;
}

CefRefPtr<CefDictionaryValue> SerializeImportedHistory(const ImportedHistoryResult& hit) {
  CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
  record->SetString("url", hit.url);
  record->SetString("title", hit.title);
  record->SetBool("is_current_tab", false);
  record->SetDouble("last_accessed", hit.lastVisitTime);
  record->SetInt("visit_count", hit.visitCount);
  return record;
}

// Checks the switch before it reads any tab or history. A source that is not enabled leaves its
// list empty, so the answer has the same three lists whatever was asked.
void SearchBrowser(CefRefPtr<CefDictionaryValue> request, const ApiResultCallback& callback) {
  const std::string key = ProfileManager::Instance().GetActiveScopedPreferenceKey(kSearchEnabledPreference);
  // A preference that was never set counts as on, but a missing profile key counts as off.
  if (key.empty() || !Prefs::Instance().GetBool(key, true)) {
    callback(nullptr, "Personal search is disabled.");
    return;
  }
  const std::vector<std::string> sources = StringList(request, "sources");
  const std::vector<std::string> queries = StringList(request, "queries");
  const SearchUrlPolicy policy = BuildSearchUrlPolicy();

  CefRefPtr<CefListValue> open_tabs = CefListValue::Create();
  if (SourceEnabled(sources, "OPEN_TABS")) {
    const size_t limit = MaxResults(request, "open_tabs_max_results");
    for (const MainTabInfo& tab : BrowserCore::Get().GetMainTabs()) {
      // Only accepted tabs count towards the limit. With a limit of 2 and tabs A (blocked), B, C
      // and D (all matching), A is skipped, B and C are added, and the loop ends at D.
      if (open_tabs->GetSize() >= limit) break;
      if (!MatchesToolQueries(tab, queries) || policy.IsBlocked(tab.url)) continue;
      open_tabs->SetDictionary(open_tabs->GetSize(), SerializeToolTab(tab));
    }
  }

  CefRefPtr<CefListValue> history = CefListValue::Create();
  if (SourceEnabled(sources, "HISTORY")) {
    const size_t limit = MaxResults(request, "history_max_results");
    ImportedHistorySearchOptions options;
    // The search applies the queries; the loop over its hits filters by URL policy only.
    options.terms = queries;
    // More hits than wanted, so that the ones the policy removes can be replaced.
    options.max_results = limit > 0 ? kHistoryHitsAsked : 0;
    options.start_time = OptionalNonnegativeNumber(request, "start_time");
    options.end_time = OptionalNonnegativeNumber(request, "end_time");
    for (const ImportedHistoryResult& hit : SearchImportedHistory(options)) {
      if (history->GetSize() >= limit) break;
      if (policy.IsBlocked(hit.url)) continue;
      history->SetDictionary(history->GetSize(), SerializeImportedHistory(hit));
    }
  }

  CefRefPtr<CefDictionaryValue> response = CefDictionaryValue::Create();
  response->SetList("open_tabs_results", open_tabs);
  response->SetList("history_results", history);
  // Closed tabs are not searched; the list is there, empty, to keep the answer's shape.
  response->SetList("closed_tabs_results", CefListValue::Create());
  Answer(callback, response);
}

}  // namespace

// Prefers the caller's own window, so with two windows open the agent in the second reads the
// second's tab. Falls back to the browser core's choice when there is no caller, its window is not
// registered, or that window yields no main tab.
CefRefPtr<CefBrowser> MainBrowserForRuntime(CefRefPtr<CefBrowser> caller) {
  if (caller) {
    if (std::optional<uint64_t> window = WindowRegistry::Instance().WindowForBrowser(caller->GetIdentifier())) {
      if (CefRefPtr<CefBrowser> tab = MainBrowserForWindow(*window)) return tab;
    }
  }
  return BrowserCore::Get().FindMainBrowser();
}

// Every branch answers the callback once: the page-text tools through their visitor, the others
// before returning. A method that is missing or not a string becomes empty and ends in the last
// branch.
void HandleAgentTool(CefRefPtr<CefBrowser> caller, CefRefPtr<CefDictionaryValue> message, ApiResultCallback callback) {
  const std::string method =
      message && message->GetType("method") == VTYPE_STRING ? message->GetString("method").ToString() : std::string();
  // Stays null when absent or of another type, so a branch must check it before use.
  CefRefPtr<CefDictionaryValue> request =
      message && message->GetType("request") == VTYPE_DICTIONARY ? message->GetDictionary("request") : nullptr;

  if (method == "OpenTab") {
    const std::string url =
        request && request->GetType("url") == VTYPE_STRING ? request->GetString("url").ToString() : std::string();
    // A page never opens a network share; such a tab is reported as not opened.
    const int id = IsHostNamingFileUrl(url) ? 0 : BrowserCore::Get().CreateMainTab(url);
    CefRefPtr<CefDictionaryValue> tab = CefDictionaryValue::Create();
    // A refused URL still gets a success answer; tab_id 0 is what tells the caller that no tab was
    // opened.
    tab->SetInt("tab_id", id);
    tab->SetString("url", url);
    tab->SetString("title", "");
    CefRefPtr<CefDictionaryValue> response = CefDictionaryValue::Create();
    response->SetDictionary("tab", tab);
    Answer(callback, response);
  } else if (method == "CloseTabs") {
    CefRefPtr<CefListValue> closed = CefListValue::Create();
    if (request && request->GetType("tab_ids") == VTYPE_LIST) {
      CefRefPtr<CefListValue> ids = request->GetList("tab_ids");
      for (size_t i = 0; i < ids->GetSize(); ++i) {
        // An entry that is not an integer is tried as id 0. Only ids that really closed are
        // reported: for [7, "x", 9] where just 7 closes, "tabs" holds one record, for 7.
        const int id = ids->GetType(i) == VTYPE_INT ? ids->GetInt(i) : 0;
        if (!BrowserCore::Get().CloseMainTab(id)) continue;
        CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
        record->SetInt("tab_id", id);
        closed->SetDictionary(closed->GetSize(), record);
      }
    }
    CefRefPtr<CefDictionaryValue> response = CefDictionaryValue::Create();
    response->SetList("tabs", closed);
    Answer(callback, response);
  } else if (method == "GetContent" || method == "GetSidecarContext") {
    // Moved, because the visitor must keep the callback beyond this call.
    CompleteCurrentPageText(method, caller, std::move(callback));
  } else if (method == "SearchBrowser") {
    SearchBrowser(request, callback);
  } else {
    // An unknown method is answered as a success with an empty response, not as an error.
    Answer(callback, nullptr);
  }
}

}  // namespace pavix
