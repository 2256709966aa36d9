#pragma once

// The "pavixDesktop" handler behind HandleDemo: the function groups in the order they are tested,
// the extra caller rules a few groups apply, and one handler per group. Each group handler answers
// exactly once and serves only the names of its own group.
#include <cstdint>
#include <functional>
#include <string>

#include "api/browser/core/api_result_callback.h"
#include "api/browser/core/page_api_browser.h"
#include "include/cef_values.h"

namespace pavix {

// "pavixDesktop": the caller rules, then the group that serves the function.
void HandleDemo(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                ApiResultCallback callback);

enum class DesktopGroup {
  kNone,
  kRuntimeBridge,
  kDockUiState,
  kGoogleAccount,
  kOAuthHandOff,
  kArticleFetch,
  kSessionRecovery,
  kTranslationRuntime,
  kDockModule,
  kDockWorkspaceControls,
  kQuickGlance,
  kTabsAndWindows,
  kTabStripTestState,
  kTabOperations,
  kTabGroups,
  kTabCapture,
  kSignIn,
  kOmniboxAndNavigation,
  kImport,
  kExtensionsReport,
  kProfiles,
  kOnboarding,
};

// The group serving the function name (exact, case-sensitive); kNone for a name no group serves.
DesktopGroup DesktopGroupOf(const std::string& function);

inline constexpr char kUnknownDesktopFunctionError[] = "unknown pavixDesktop function: ";
// newTab and submitOmnibox never open a network share for a page.
inline constexpr char kNetworkFileUrlError[] = "file URLs that name a host are refused";
// The answer of a group whose service is not part of this build.
inline constexpr char kDesktopUnavailableError[] = "pavixDesktop is not available";

inline constexpr char kProfilesSettingsPage[] = "pavix://settings/profiles";
inline constexpr char kSessionRecoveryPage[] = "pavix://settings/session-recovery";

// The caller rules on a main-frame URL: the workspace page prefix "https://" + host + "/workspace/",
// and an internal page given exactly or followed by a query or a fragment. Byte comparisons.
bool IsWorkspacePageUrl(const std::string& url, const std::string& workspace_host);
bool IsExactInternalPageUrl(const std::string& url, const std::string& page);
// The rules on the calling browser's main frame (never the calling frame); false without a browser.
bool IsTrustedWorkspacePage(CefRefPtr<CefBrowser> browser);
bool IsExactInternalPage(CefRefPtr<CefBrowser> browser, const std::string& page);
bool IsDockWorkspaceCaller(CefRefPtr<CefBrowser> browser);

// The dock workspace window's id; 0 while there is none.
uint64_t DockWorkspaceWindowId();

// The reply conventions of the groups: a dictionary as the answer, and {"ok": true}.
void AnswerDict(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> dict);
CefRefPtr<CefDictionaryValue> OkDict();

using DesktopGroupHandler = void (*)(CefRefPtr<CefBrowser> browser, const std::string& function,
                                     CefRefPtr<CefListValue> args, ApiResultCallback callback);

// Tabs and windows, tab operations and sign-in.
void HandleDesktopTabs(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                       ApiResultCallback callback);
void HandleDesktopTabGroups(CefRefPtr<CefBrowser> browser, const std::string& function,
                            CefRefPtr<CefListValue> args, ApiResultCallback callback);
// Omnibox, navigation and the tab-strip test state.
void HandleDesktopOmnibox(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                          ApiResultCallback callback);
// Import, profiles and onboarding.
void HandleDesktopProfiles(CefRefPtr<CefBrowser> browser, const std::string& function,
                           CefRefPtr<CefListValue> args, ApiResultCallback callback);
// fetchArticle.
void HandleDesktopArticleFetch(CefRefPtr<CefBrowser> browser, const std::string& function,
                               CefRefPtr<CefListValue> args, ApiResultCallback callback);
// The end of the run: every fetch still unanswered lets go of its callback at once (and of the
// caller's browser with it) and stops its transfer; no answer follows.
void ReleaseArticleFetchesForShutdown();
// The test network of fetchArticle: for a host, the "address:port" connected instead of it, and the
// address a peer found at exactly that endpoint is checked as (empty: the peer's own address); a
// certificate with the given SHA-256 fingerprint (hex) is trusted for any name. An empty dial
// restores the real network.
struct ArticleDialForTesting {
  std::string endpoint;
  std::string checked_as;
};
void SetArticleNetworkForTesting(std::function<ArticleDialForTesting(const std::string& host)> dial,
                                 const std::string& trusted_certificate_sha256);
// The OAuth hand-off, the Google account entry, the translation runtime and session recovery.
void HandleDesktopWorkspace(CefRefPtr<CefBrowser> browser, const std::string& function,
                            CefRefPtr<CefListValue> args, ApiResultCallback callback);
// The dock bar's UI state (getDockUiState, setDockUiState).
void HandleDesktopDockUiState(CefRefPtr<CefBrowser> browser, const std::string& function,
                              CefRefPtr<CefListValue> args, ApiResultCallback callback);
// openDockModule and dismissDockWorkspace.
void HandleDesktopDockModule(CefRefPtr<CefBrowser> browser, const std::string& function,
                             CefRefPtr<CefListValue> args, ApiResultCallback callback);
// The dock workspace window's own controls and its state.
void HandleDesktopDockWorkspaceControls(CefRefPtr<CefBrowser> browser, const std::string& function,
                                        CefRefPtr<CefListValue> args, ApiResultCallback callback);
// Quick glance, quick hide and the boss key.
void HandleDesktopQuickGlance(CefRefPtr<CefBrowser> browser, const std::string& function,
                              CefRefPtr<CefListValue> args, ApiResultCallback callback);
// Adds the boss-key hotkey's status keys; nothing for null.
void AppendBossKeyStatus(CefRefPtr<CefDictionaryValue> dict);
// getRegisteredExtensions: the report of the active profile's registered extension packages.
void HandleDesktopExtensionsReport(CefRefPtr<CefBrowser> browser, const std::string& function,
                                   CefRefPtr<CefListValue> args, ApiResultCallback callback);
// captureTab: the calling page's own tab as a JPEG.
void HandleDesktopTabCapture(CefRefPtr<CefBrowser> browser, const std::string& function,
                             CefRefPtr<CefListValue> args, ApiResultCallback callback);
// The groups whose services this build does not have: answers kDesktopUnavailableError.
void HandleDesktopUnavailable(CefRefPtr<CefBrowser> browser, const std::string& function,
                              CefRefPtr<CefListValue> args, ApiResultCallback callback);

}  // namespace pavix
