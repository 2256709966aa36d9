// "pavixDesktop" omnibox and navigation: the omnibox and title mirrors, suggestions and their
// acceptance, omnibox submission, the navigation buttons, and the state the current window's shell
// draws, for checks of the window.
#include <string>
#include <vector>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/core/page_services.h"
#include "api/browser/core/workspace_urls.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/navigation_control_state.h"
#include "app/omnibox_routing.h"
#include "app/omnibox_suggestions.h"
#include "app/security_indicator.h"

namespace pavix {

namespace {

// Answers omnibox and navigation requests by turning BrowserCore and shell state into dictionaries
// and by passing commands on. The dispatcher first offers each call to the functions that need the
// current shell, then compares the remaining names, and ends with an error for an unknown one.
// Commands separate a malformed request, which gets an error, from one that was carried out
// without effect, which gets a normal answer holding false. Suggestions are built anew for listing
// and for accepting, so an index is tied to the input text sent with it.
CefRefPtr<CefDictionaryValue> SuggestionEntry(const OmniboxSuggestion& s) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetString("kind", OmniboxSuggestionKindName(s.kind));
  d->SetString("action", OmniboxSuggestionActionName(s.action));
  d->SetString("primaryText", s.text);
  d->SetString("secondaryText", s.label);
  d->SetString("destinationUrl", s.url);
  d->SetString("faviconUrl", s.favicon_url);
  d->SetInt("browserId", s.tab_id);
  d->SetInt("relevance", s.score);
  return d;
}

// A plain copy of the shell's counters under the key names pages read; renaming a key here changes
// what the page receives, while the struct fields can change freely.
CefRefPtr<CefDictionaryValue> TabUiDictionary(const TabUiState& s) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetBool("stripVisible", s.strip_visible);
  d->SetBool("newTabVisible", s.new_tab_visible);
  d->SetBool("newTabHitTestable", s.new_tab_hit_testable);
  d->SetInt("tabCount", s.tab_count);
  d->SetInt("visibleTabCount", s.visible_tab_count);
  d->SetInt("overflowedTabCount", s.overflowed_tab_count);
  CefRefPtr<CefListValue> ids = CefListValue::Create();
  // The ids keep the order the shell gave them, so position in the list carries meaning for the
  // reader.
  for (size_t i = 0; i < s.visible_tab_ids.size(); ++i) ids->SetInt(i, s.visible_tab_ids[i]);
  d->SetList("visibleTabIds", ids);
  d->SetInt("hitTestableTabCount", s.hit_testable_tab_count);
  d->SetInt("hitTestableCloseCount", s.hit_testable_close_count);
  d->SetInt("pinnedTabCount", s.pinned_tab_count);
  d->SetInt("mutedTabCount", s.muted_tab_count);
  d->SetInt("groupedTabCount", s.grouped_tab_count);
  d->SetInt("groupCount", s.group_count);
  d->SetInt("collapsedGroupCount", s.collapsed_group_count);
  d->SetInt("faviconCount", s.favicon_count);
  d->SetInt("activeTabId", s.active_tab_id);
  return d;
}

CefRefPtr<CefDictionaryValue> OmniboxUiDictionary(const OmniboxUiState& s) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetString("text", s.text);
  d->SetBool("focused", s.focused);
  d->SetBool("editing", s.editing);
  d->SetBool("suggestionsVisible", s.suggestions_visible);
  d->SetInt("suggestionCount", s.suggestion_count);
  d->SetInt("selectedSuggestion", s.selected_suggestion);
  // Sent as a name rather than the enum's number, so reordering the enum does not alter what pages
  // see. The reload role below follows the same rule.
  d->SetString("security", SecurityIndicatorName(s.security));
  return d;
}

CefRefPtr<CefDictionaryValue> NavigationUiDictionary(const NavigationUiState& s) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetBool("canGoBack", s.back_enabled);
  d->SetBool("canGoForward", s.forward_enabled);
  d->SetBool("isLoading", s.loading);
  d->SetString("reloadRole", NavigationPrimaryActionName(s.primary_action));
  return d;
}

// The functions that read the current window's shell; they say so while there is none.
bool HandleShellFunction(const std::string& function, const CefRefPtr<CefListValue>& args,
                         const ApiResultCallback& callback) {
  // The result tells the dispatcher whether the call was taken. False means the callback has not
  // been touched and the search goes on; true means it has been answered, including with an error,
  // and must not be called again.
  const bool shell_function = function == "getTabUiState" || function == "clickTabUiForTest" ||
                              function == "getOmniboxUiState" || function == "getNavigationUiState";
  if (!shell_function) return false;
  AppShell* shell = BrowserCore::Get().GetAppShell();
  // Tested once for all four names, so the branches below may use the shell without a check of
  // their own.
  if (!shell) {
    callback(nullptr, "native shell is unavailable");
  } else if (function == "getTabUiState") {
    AnswerDict(callback, TabUiDictionary(shell->GetTabUiStateForTest()));
  } else if (function == "clickTabUiForTest") {
    const std::string control = ArgString(args, 0);
    const int tab = ArgInt(args, 1);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    // A click that does not land is still a normal answer, with "clicked" false.
    dict->SetBool("clicked", shell->ClickTabControlForTest(control, tab));
    AnswerDict(callback, dict);
  } else if (function == "getOmniboxUiState") {
    AnswerDict(callback, OmniboxUiDictionary(shell->GetOmniboxUiStateForTest()));
  } else {
    // Stands for getNavigationUiState, the last name in the list above. A name added to that list
    // needs its own branch before this one, or it would get the navigation state.
    AnswerDict(callback, NavigationUiDictionary(shell->GetNavigationUiStateForTest()));
  }
  return true;
}

// The page gets back the command it sent together with what BrowserCore returned. A tab that
// cannot go back therefore gives "executed" false, while an unknown command is an error and
// reaches no tab.
void NavigationCommand(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const std::string command = ArgString(args, 0);
  bool executed = false;
  if (command == "back") {
    executed = BrowserCore::Get().GoBackMainTab();
  } else if (command == "forward") {
    executed = BrowserCore::Get().GoForwardMainTab();
  } else if (command == "reloadOrStop") {
    executed = BrowserCore::Get().ReloadMainTab();
  } else {
    callback(nullptr, "unknown navigation command");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("command", command);
  dict->SetBool("executed", executed);
  AnswerDict(callback, dict);
}

// The list the page saw earlier is not kept: the index counts in the suggestions built now.
void AcceptSuggestion(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const std::string input = ArgString(args, 0);
  const int index = ArgInt(args, 1);
  const std::vector<OmniboxSuggestion> suggestions = BrowserCore::Get().GetOmniboxSuggestions(input);
  // The sign is tested first because a negative index would turn into a huge number in the cast.
  // With three suggestions 0 to 2 pass and 3 is refused; with none, every index is refused.
  if (index < 0 || static_cast<size_t>(index) >= suggestions.size()) {
    callback(nullptr, "suggestion index is out of range");
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // The entry comes from the list built just above, so a page should send the same input it listed
  // with. If the suggestions have changed since, the same index can mean a different entry.
  dict->SetBool("accepted", BrowserCore::Get().AcceptOmniboxSuggestion(suggestions[static_cast<size_t>(index)]));
  dict->SetInt("index", index);
  AnswerDict(callback, dict);
}

void SubmitOmnibox(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const std::string text = ArgString(args, 0);
  if (text.empty()) {
    callback(nullptr, "submitOmnibox requires a url argument");
    return;
  }
  // Judged on the URL the text routes to, whatever spelling the page used.
  const OmniboxResolution route =
      ResolveOmniboxInput(text, "about:blank", "https://" + system_settings::Get().search_host);
  // This has to stay ahead of the handler call, since nothing after it looks at the destination
  // again. The resolved route serves only this test; the handler below receives the page's own
  // text.
  if (IsHostNamingFileUrl(route.url)) {
    callback(nullptr, kNetworkFileUrlError);
    return;
  }
  OmniboxSubmitFunction submit = OmniboxSubmitForTest();
  // Without a registered handler the page gets an error instead of a false "submitted".
  if (!submit) {
    callback(nullptr, "no omnibox handler registered");
    return;
  }
  // The pointer belongs to the local string and is valid only until this function returns, so a
  // handler that needs the text later has to copy it.
  submit(text.c_str());
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // Says that the handler was called; the outcome of the navigation is not known here.
  dict->SetBool("submitted", true);
  AnswerDict(callback, dict);
}

}  // namespace

void HandleDesktopOmnibox(CefRefPtr<CefBrowser>, const std::string& function, CefRefPtr<CefListValue> args,
                          ApiResultCallback callback) {
  // Goes first, and a true result ends the call, because the callback has then been answered.
  if (HandleShellFunction(function, args, callback)) return;
  if (function == "getOmniboxText") {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    // Both values come from the mirrors, not from a shell, so this works where getOmniboxUiState
    // would report that the shell is unavailable.
    dict->SetString("text", OmniboxMirror());
    dict->SetString("title", ShellTitle());
    return AnswerDict(callback, dict);
  }
  if (function == "getOmniboxSuggestions") {
    const std::string input = ArgString(args, 0);
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (const OmniboxSuggestion& s : BrowserCore::Get().GetOmniboxSuggestions(input)) {
      // The current size is the next free index, so each entry is appended: the first goes to 0,
      // the second to 1. These positions are the ones acceptOmniboxSuggestion takes.
      list->SetDictionary(list->GetSize(), SuggestionEntry(s));
    }
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    // The input is sent back so that a page with several requests under way can tell which text an
    // answer belongs to.
    dict->SetString("input", input);
    dict->SetInt("count", static_cast<int>(list->GetSize()));
    dict->SetList("suggestions", list);
    return AnswerDict(callback, dict);
  }
  if (function == "navigationCommand") return NavigationCommand(args, callback);
  if (function == "acceptOmniboxSuggestion") return AcceptSuggestion(args, callback);
  if (function == "submitOmnibox") return SubmitOmnibox(args, callback);
  // Reached only when no name matched; the name is appended to the error so the caller can see
  // what was asked for.
  callback(nullptr, kUnknownDesktopFunctionError + function);
}

}  // namespace pavix
