// HandleDemo: finds the function's group, applies the group's caller rule and hands the call to the
// group's handler. Nothing is read for a name that no group serves.
#include "api/browser/desktop/desktop_api.h"

#include <optional>
#include <utility>

#include "api/browser/assistant/runtime_bridge.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/storage/system_settings.h"
#include "app/window_registry.h"

namespace pavix {

namespace {

// Routes a page's call by function name. Constant tables turn the name into a group, one switch
// holds the caller rules, and a second switch picks the function that answers. HandleDemo runs
// these stages in that order and reports a failure through the callback at once, so a handler
// starts only after its group's rule has passed. The rules judge the URL of the calling browser's
// main frame, and the dock rule also asks the window registry which window holds the browser. A
// new group needs a row in kGroups, a case in HandlerFor and, if it is restricted, one in
// PassesCallerRule.
struct GroupNames {
  DesktopGroup group;
  const char* const* names;
};

// Each list ends in nullptr because DesktopGroupOf receives a bare pointer without a length;
// without the end mark its scan would run past the array. A name belongs in one list only, since
// the first match decides the group.
constexpr const char* kRuntimeBridge[] = {"runtimeConnect", "runtimeDisconnect", "runtimePortPost",
                                          "runtimeSendMessage", nullptr};
constexpr const char* kDockUiState[] = {"getDockUiState", "setDockUiState", nullptr};
constexpr const char* kGoogleAccount[] = {"openGoogleAccount", nullptr};
constexpr const char* kOAuthHandOff[] = {"openExternalBrowser", nullptr};
constexpr const char* kArticleFetch[] = {"fetchArticle", nullptr};
constexpr const char* kSessionRecovery[] = {"restoreCrashedSession", "discardCrashedSession", nullptr};
constexpr const char* kTranslationRuntime[] = {"getTranslationRuntimeState", "setTranslationRuntimeEnabled",
                                               nullptr};
constexpr const char* kDockModule[] = {"openDockModule", "dismissDockWorkspace", nullptr};
// A name added here is bound to the dock workspace window by PassesCallerRule, unless it is
// exempted there as getDockWorkspaceState is.
constexpr const char* kDockWorkspaceControls[] = {"hideDockWorkspace", "expandDockWorkspace",
                                                  "rotateDockWorkspace", "beginWindowDrag",
                                                  "beginWindowResize", "getDockWorkspaceState", nullptr};
constexpr const char* kQuickGlance[] = {"setQuickGlanceMode", "getQuickGlanceMode", "quickHideWindow",
                                        "toggleBossKeyWindow", nullptr};
constexpr const char* kTabsAndWindows[] = {"newTab", "newWindow", "getTabs", "getWindows", nullptr};
constexpr const char* kTabStripTestState[] = {"getTabUiState", "clickTabUiForTest", nullptr};
constexpr const char* kTabOperations[] = {"activateTab", "closeTab",  "setTabPinned",    "setTabMuted",
                                          "duplicateTab", "moveTab", "moveTabToWindow", nullptr};
constexpr const char* kTabGroups[] = {"getTabGroups",        "createTabGroup",   "addTabToGroup",
                                      "removeTabFromGroup",  "setTabGroupTitle", "setTabGroupColor",
                                      "setTabGroupCollapsed", "moveTabGroup",    "closeTabGroup",
                                      nullptr};
constexpr const char* kTabCapture[] = {"captureTab", nullptr};
constexpr const char* kSignIn[] = {"openLogin", nullptr};
constexpr const char* kOmniboxAndNavigation[] = {"getOmniboxText",       "getOmniboxSuggestions",
                                                 "getOmniboxUiState",    "getNavigationUiState",
                                                 "navigationCommand",    "acceptOmniboxSuggestion",
                                                 "submitOmnibox",        nullptr};
constexpr const char* kImport[] = {"getDetectedBrowsers", "startImport", nullptr};
constexpr const char* kExtensionsReport[] = {"getRegisteredExtensions", nullptr};
constexpr const char* kProfiles[] = {"getProfiles", "createProfile", "renameProfile", "deleteProfile",
                                     "switchProfile", nullptr};
constexpr const char* kOnboarding[] = {"completeOnboarding", "setOnboardingImportStatus", nullptr};

// In the order the handler tests them.
constexpr GroupNames kGroups[] = {
    {DesktopGroup::kRuntimeBridge, kRuntimeBridge},
    {DesktopGroup::kDockUiState, kDockUiState},
    {DesktopGroup::kGoogleAccount, kGoogleAccount},
    {DesktopGroup::kOAuthHandOff, kOAuthHandOff},
    {DesktopGroup::kArticleFetch, kArticleFetch},
    {DesktopGroup::kSessionRecovery, kSessionRecovery},
    {DesktopGroup::kTranslationRuntime, kTranslationRuntime},
    {DesktopGroup::kDockModule, kDockModule},
    {DesktopGroup::kDockWorkspaceControls, kDockWorkspaceControls},
    {DesktopGroup::kQuickGlance, kQuickGlance},
    {DesktopGroup::kTabsAndWindows, kTabsAndWindows},
    {DesktopGroup::kTabStripTestState, kTabStripTestState},
    {DesktopGroup::kTabOperations, kTabOperations},
    {DesktopGroup::kTabGroups, kTabGroups},
    {DesktopGroup::kTabCapture, kTabCapture},
    {DesktopGroup::kSignIn, kSignIn},
    {DesktopGroup::kOmniboxAndNavigation, kOmniboxAndNavigation},
    {DesktopGroup::kImport, kImport},
    {DesktopGroup::kExtensionsReport, kExtensionsReport},
    {DesktopGroup::kProfiles, kProfiles},
    {DesktopGroup::kOnboarding, kOnboarding},
};

// Gives an empty string when the browser or its main frame is null, so the result can be compared
// without further checks; an empty URL can't carry the workspace prefix.
std::string MainFrameUrl(const CefRefPtr<CefBrowser>& browser) {
  if (!browser) return std::string();
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  return frame ? frame->GetURL().ToString() : std::string();
}

bool HasMainFrame(const CefRefPtr<CefBrowser>& browser) { return browser && browser->GetMainFrame(); }

// The rule a function must pass before it reads anything, and its refusal text; true when it passes
// (also for the functions without a rule).
bool PassesCallerRule(DesktopGroup group, const std::string& function, const CefRefPtr<CefBrowser>& browser,
                      std::string* refusal) {
  // The refusal text is written before the check runs, so it may be filled in even when the result
  // is true. HandleDemo reads it only after false.
  switch (group) {
    case DesktopGroup::kGoogleAccount:
      *refusal = "Google account entry is restricted to Profiles settings";
      return IsExactInternalPage(browser, kProfilesSettingsPage);
    case DesktopGroup::kOAuthHandOff:
      *refusal = "external OAuth is restricted to the trusted workspace";
      return IsTrustedWorkspacePage(browser);
    case DesktopGroup::kArticleFetch:
      *refusal = "article fetch is restricted to the trusted workspace";
      return IsTrustedWorkspacePage(browser);
    case DesktopGroup::kSessionRecovery:
      *refusal = "session recovery is restricted to its trusted page";
      return IsExactInternalPage(browser, kSessionRecoveryPage);
    case DesktopGroup::kTranslationRuntime:
      *refusal = "translation runtime controls are restricted to the trusted workspace";
      return IsTrustedWorkspacePage(browser);
    case DesktopGroup::kDockWorkspaceControls:
      // Reading the state is open to every caller, so this return has to come before the window
      // check; the other five names of the group go on to it.
      if (function == "getDockWorkspaceState") return true;
      *refusal = "dock workspace controls are restricted to the dock workspace window";
      return IsDockWorkspaceCaller(browser);
    case DesktopGroup::kQuickGlance:
      *refusal = "quick-glance window controls are restricted to the trusted workspace";
      return IsTrustedWorkspacePage(browser);
    // A group without a case passes for any caller, even for a null browser, so forgetting a case
    // here leaves a new group unrestricted.
    default:
      return true;
  }
}

// Several groups may share a handler, which then has to tell its functions apart by the name
// passed along with the call.
DesktopGroupHandler HandlerFor(DesktopGroup group) {
  switch (group) {
    case DesktopGroup::kRuntimeBridge:
      return &HandleRuntimeBridge;
    case DesktopGroup::kDockUiState:
      return &HandleDesktopDockUiState;
    case DesktopGroup::kDockModule:
      return &HandleDesktopDockModule;
    case DesktopGroup::kDockWorkspaceControls:
      return &HandleDesktopDockWorkspaceControls;
    case DesktopGroup::kQuickGlance:
      return &HandleDesktopQuickGlance;
    case DesktopGroup::kTabsAndWindows:
    case DesktopGroup::kTabOperations:
    case DesktopGroup::kSignIn:
      return &HandleDesktopTabs;
    case DesktopGroup::kTabGroups:
      return &HandleDesktopTabGroups;
    case DesktopGroup::kTabStripTestState:
    case DesktopGroup::kOmniboxAndNavigation:
      return &HandleDesktopOmnibox;
    case DesktopGroup::kImport:
    case DesktopGroup::kProfiles:
    case DesktopGroup::kOnboarding:
      return &HandleDesktopProfiles;
    case DesktopGroup::kArticleFetch:
      return &HandleDesktopArticleFetch;
    case DesktopGroup::kExtensionsReport:
      return &HandleDesktopExtensionsReport;
    case DesktopGroup::kTabCapture:
      return &HandleDesktopTabCapture;
    case DesktopGroup::kGoogleAccount:
    case DesktopGroup::kOAuthHandOff:
    case DesktopGroup::kSessionRecovery:
    case DesktopGroup::kTranslationRuntime:
      return &HandleDesktopWorkspace;
    // Every group in the enum except kNone has a case above, and HandleDemo answers kNone before
    // it gets here. A group added without a case would land here and be answered as unavailable.
    default:
      return &HandleDesktopUnavailable;
  }
}

}  // namespace

DesktopGroup DesktopGroupOf(const std::string& function) {
  // Scans the groups in table order and compares whole names. For "closeTab" it passes twelve
  // lists and matches the second name of the thirteenth, giving kTabOperations; "closetab" matches
  // nothing and falls through to kNone.
  for (const GroupNames& entry : kGroups) {
    for (const char* const* name = entry.names; *name; ++name) {
      if (function == *name) return entry.group;
    }
  }
  return DesktopGroup::kNone;
}

bool IsWorkspacePageUrl(const std::string& url, const std::string& workspace_host) {
  const std::string prefix = "https://" + workspace_host + "/workspace/";
  return url.compare(0, prefix.size(), prefix) == 0;
}

bool IsExactInternalPageUrl(const std::string& url, const std::string& page) {
  if (url.compare(0, page.size(), page) != 0) return false;
  return url.size() == page.size() || url[page.size()] == '?' || url[page.size()] == '#';
}

bool IsTrustedWorkspacePage(CefRefPtr<CefBrowser> browser) {
  return HasMainFrame(browser) && IsWorkspacePageUrl(MainFrameUrl(browser), system_settings::Get().workspace_host);
}

bool IsExactInternalPage(CefRefPtr<CefBrowser> browser, const std::string& page) {
  return HasMainFrame(browser) && IsExactInternalPageUrl(MainFrameUrl(browser), page);
}

bool IsDockWorkspaceCaller(CefRefPtr<CefBrowser> browser) {
  // Also covers a null browser, which is why GetIdentifier can be called below without a check of
  // its own.
  if (!IsTrustedWorkspacePage(browser)) return false;
  const uint64_t dock = DockWorkspaceWindowId();
  // 0 means there is no dock window, so it must not be compared as if it were a window id.
  if (dock == 0) return false;
  const std::optional<uint64_t> window = WindowRegistry::Instance().WindowForBrowser(browser->GetIdentifier());
  // A browser the registry knows no window for gives an empty optional and is refused.
  return window && *window == dock;
}

void HandleDemo(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                ApiResultCallback callback) {
  const DesktopGroup group = DesktopGroupOf(function);
  if (group == DesktopGroup::kNone) {
    // A null value with a non-empty text is the failure form of the callback; success passes an
    // empty text, as AnswerDict does.
    callback(nullptr, kUnknownDesktopFunctionError + function);
    return;
  }
  std::string refusal;
  if (!PassesCallerRule(group, function, browser, &refusal)) {
    callback(nullptr, refusal);
    return;
  }
  // Handlers can rely on a non-null list. A call without arguments looks to them like one with an
  // empty list.
  if (!args) args = CefListValue::Create();
  // The browser, arguments and callback are moved, so nothing here may use them after this call;
  // answering is now up to the handler.
  HandlerFor(group)(std::move(browser), function, std::move(args), std::move(callback));
}

void AnswerDict(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> dict) {
  callback(AsValue(dict), "");
}

CefRefPtr<CefDictionaryValue> OkDict() {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("ok", true);
  return dict;
}

}  // namespace pavix
