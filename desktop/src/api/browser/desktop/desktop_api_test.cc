// The "pavixDesktop" frame: every function of the page object has exactly one group, names no group
// serves are refused before anything is read, and the extra caller rules refuse by the calling
// browser's main-frame URL with their own texts.
#include "api/browser/desktop/desktop_api.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "api/browser/router/pavix_api_dispatcher.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

using Reply = testing::DesktopReply;

// Checks the desktop functions by two routes. Calls made through here skip the dispatcher's check
// of the calling frame, so a browser on an ordinary page still gets the group lookup's or rule's
// own error; the guarded-function test goes through PavixApiDispatcher instead and reads the
// message sent back to the frame. The reply holds the number of callback runs, the value as JSON
// text and the error.
Reply CallDirect(CefRefPtr<CefBrowser> browser, const std::string& function, const std::string& args_json) {
  return testing::CallDesktopDirect(browser, function, args_json);
}

TEST(DesktopApiGroupsTest, EveryPageFunctionHasExactlyOneGroup) {
  const std::vector<std::string>& names = testing::DesktopFunctionNames();
  // The set drops repeats, so this counts distinct names. Adding or removing a page function means
  // changing the number too.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 66u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // DesktopGroupOf returns a single value, so a name cannot be in two groups; what is left to
    // check is that it has one.
    EXPECT_NE(DesktopGroupOf(name), DesktopGroup::kNone);
  }
  // The groups split the names the way the handler tests them.
  EXPECT_EQ(DesktopGroupOf("getDockWorkspaceState"), DesktopGroup::kDockWorkspaceControls);
  // These names look alike but go to different groups, so a name's group cannot be told from the
  // word "Tab" in it.
  EXPECT_EQ(DesktopGroupOf("getTabUiState"), DesktopGroup::kTabStripTestState);
  EXPECT_EQ(DesktopGroupOf("moveTabToWindow"), DesktopGroup::kTabOperations);
  EXPECT_EQ(DesktopGroupOf("submitOmnibox"), DesktopGroup::kOmniboxAndNavigation);
}

TEST(DesktopApiGroupsTest, ANameNoGroupServesIsUnknownAndNothingIsRead) {
  // A browser whose main frame is an ordinary page: no rule or state is consulted for these names.
  CefRefPtr<testing::FakeBrowser> browser = new testing::FakeBrowser();
  browser->AddFrame("main", "https://example.com/");
  // Near misses of real names: other letter case, a trailing space, the empty string, a built-in
  // JavaScript property and a name that still carries its namespace prefix. Matching must be
  // exact, with no trimming or case folding.
  for (const char* name : {"getTab", "GetTabs", "gettabs", "newTab ", "", "toString", "pavixDesktop.getTabs",
                           "OpenGoogleAccount"}) {
    SCOPED_TRACE(name);
    const Reply reply = CallDirect(browser, name, "[1, 2]");
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.value, "null");
    // The name is echoed unchanged: "newTab " keeps its space, and the empty name leaves the text
    // ending right after the colon and space.
    EXPECT_EQ(reply.error, std::string("unknown pavixDesktop function: ") + name);
  }
  // The lookup comes before any use of the browser, so a null one gets the same error.
  const Reply unknown = CallDirect(nullptr, "noSuchFunction", "[]");
  EXPECT_EQ(unknown.error, "unknown pavixDesktop function: noSuchFunction");
}

TEST(DesktopApiCallerRulesTest, UrlRulesCompareBytes) {
  struct Case {
    const char* url;
    bool workspace;
    bool profiles;
  };
  // The workspace rule needs the slash after "workspace", so "/workspace" and "/workspaces/" both
  // fail, while anything may follow that slash. The profiles page must match whole: after it only
  // the end, "?" or "#" may come, so a trailing "/" or an extra "x" fails. Scheme and host are
  // compared as written, which is why a capital W in the host is refused.
  const Case cases[] = {
      {"https://workspace.pavix.example/workspace/", true, false},
      {"https://workspace.pavix.example/workspace/notes?id=1", true, false},
      {"https://workspace.pavix.example/workspace", false, false},
      {"https://workspace.pavix.example/workspaces/", false, false},
      {"https://Workspace.pavix.example/workspace/", false, false},
      {"http://workspace.pavix.example/workspace/", false, false},
      {"https://workspace.pavix.example.evil/workspace/", false, false},
      {"pavix://settings/profiles", false, true},
      {"pavix://settings/profiles?tab=1", false, true},
      {"pavix://settings/profiles#add", false, true},
      {"pavix://settings/profiles/", false, false},
      {"pavix://settings/profilesx", false, false},
      {"pavix://settings/Profiles", false, false},
      {"pavix://settings/profile", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsWorkspacePageUrl(c.url, "workspace.pavix.example"), c.workspace);
    EXPECT_EQ(IsExactInternalPageUrl(c.url, kProfilesSettingsPage), c.profiles);
  }
}

// The guarded functions called through the dispatcher from each kind of calling page.
TEST(DesktopApiCallerRulesTest, GuardedFunctionsAreRefusedByTheirRulesText) {
  // Calls that pass their rule go on into the real handlers, so the data root points at a fresh
  // directory for the length of this test.
  const std::filesystem::path root = pavix::testing::MakeTempDir("desktop-rules");
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root).c_str());
  engine::testing::ScopedEngineThreads threads;
  ASSERT_TRUE(threads.ok());

  // The first three rules depend on the main-frame URL and have a matching flag in Page.
  // kDockWorkspace depends on the calling window instead, so it has no flag.
  enum Rule { kWorkspace, kProfiles, kSessionRecovery, kDockWorkspace, kNoRule };
  struct Guarded {
    const char* function;
    Rule rule;
    const char* refusal;
  };
  // The last row is the contrast case: it shares a group with dock controls but has no caller
  // rule, so its refusal is null and must not be compared as text.
  const Guarded guarded[] = {
      {"openGoogleAccount", kProfiles, "Google account entry is restricted to Profiles settings"},
      {"openExternalBrowser", kWorkspace, "external OAuth is restricted to the trusted workspace"},
      {"fetchArticle", kWorkspace, "article fetch is restricted to the trusted workspace"},
      {"restoreCrashedSession", kSessionRecovery, "session recovery is restricted to its trusted page"},
      {"discardCrashedSession", kSessionRecovery, "session recovery is restricted to its trusted page"},
      {"getTranslationRuntimeState", kWorkspace,
       "translation runtime controls are restricted to the trusted workspace"},
      {"setTranslationRuntimeEnabled", kWorkspace,
       "translation runtime controls are restricted to the trusted workspace"},
      {"hideDockWorkspace", kDockWorkspace, "dock workspace controls are restricted to the dock workspace window"},
      {"expandDockWorkspace", kDockWorkspace, "dock workspace controls are restricted to the dock workspace window"},
      {"rotateDockWorkspace", kDockWorkspace, "dock workspace controls are restricted to the dock workspace window"},
      {"beginWindowDrag", kDockWorkspace, "dock workspace controls are restricted to the dock workspace window"},
      {"beginWindowResize", kDockWorkspace, "dock workspace controls are restricted to the dock workspace window"},
      {"setQuickGlanceMode", kWorkspace, "quick-glance window controls are restricted to the trusted workspace"},
      {"getQuickGlanceMode", kWorkspace, "quick-glance window controls are restricted to the trusted workspace"},
      {"quickHideWindow", kWorkspace, "quick-glance window controls are restricted to the trusted workspace"},
      {"toggleBossKeyWindow", kWorkspace, "quick-glance window controls are restricted to the trusted workspace"},
      {"getDockWorkspaceState", kNoRule, nullptr},
  };
  struct Page {
    const char* name;
    const char* main_url;
    const char* caller_url;  // null: the main frame calls
    // Trust follows the calling frame, while the rules follow the main frame. The two subframe
    // rows separate them: a workspace subframe inside the profiles page may call openGoogleAccount
    // but is refused fetchArticle.
    bool trusted;            // the dispatcher admits the calling frame
    bool workspace, profiles, session_recovery;
  };
  const Page pages[] = {
      {"workspace page", "https://workspace.pavix.example/workspace/", nullptr, true, true, false, false},
      {"workspace host, other path", "https://workspace.pavix.example/workspaces/x", nullptr, true, false, false,
       false},
      {"answer service page", "https://tarno.example/search?q=1", nullptr, true, false, false, false},
      {"profiles page", "pavix://settings/profiles", nullptr, true, false, true, false},
      {"profiles page with query", "pavix://settings/profiles?from=menu", nullptr, true, false, true, false},
      {"profiles sub-path", "pavix://settings/profiles/x", nullptr, true, false, false, false},
      {"session recovery page", "pavix://settings/session-recovery#top", nullptr, true, false, false, true},
      {"other internal page", "pavix://settings/about", nullptr, true, false, false, false},
      {"untrusted page", "https://example.com/", nullptr, false, false, false, false},
      {"workspace subframe of the profiles page", "pavix://settings/profiles",
       "https://workspace.pavix.example/workspace/", true, false, true, false},
      {"untrusted subframe of the workspace page", "https://workspace.pavix.example/workspace/",
       "https://example.com/", false, false, false, false},
  };
  // The id runs on across pages and functions, so with 11 pages and 17 functions the calls are
  // numbered 1 to 187 without a repeat.
  int id = 0;
  for (const Page& page : pages) {
    CefRefPtr<testing::FakeBrowser> browser = new testing::FakeBrowser();
    CefRefPtr<testing::FakeFrame> main = browser->AddFrame("main", page.main_url);
    CefRefPtr<testing::FakeFrame> caller = page.caller_url ? browser->AddFrame("sub", page.caller_url) : main;
    // Must equal the name given to AddFrame above, as the call message carries it as the caller's
    // frame id.
    const std::string caller_id = page.caller_url ? "sub" : "main";
    for (const Guarded& g : guarded) {
      SCOPED_TRACE(std::string(page.name) + ": " + g.function);
      bool passes = true;
      switch (g.rule) {
        case kWorkspace: passes = page.workspace; break;
        case kProfiles: passes = page.profiles; break;
        case kSessionRecovery: passes = page.session_recovery; break;
        case kDockWorkspace: passes = false; break;  // no dock workspace window exists
        case kNoRule: break;
      }
      // The frame is reused for every function of a page. Without this the second call would find
      // two messages and fail the count below.
      caller->sent.clear();
      ASSERT_TRUE(PavixApiDispatcher::HandleMessage(
          browser, caller, testing::MakeCallMessage(caller_id, ++id, std::string("pavixDesktop.") + g.function,
                                                    testing::ListFromJson("[\"x\", 1]"))));
      // No message loop is run first, so the answer has to be sent before HandleMessage returns.
      ASSERT_EQ(caller->sent.size(), 1u);
      // In the reply, argument 1 is the value and argument 2 the error text.
      CefRefPtr<CefListValue> a = caller->sent[0]->GetArgumentList();
      const std::string error = a->GetString(2).ToString();
      // Trust is tested first because it outranks the rules. The untrusted subframe of the
      // workspace page gets this error even for fetchArticle, and the rule flags of such rows have
      // no effect.
      if (!page.trusted) {
        EXPECT_EQ(error, kUntrustedPageError);
      } else if (!passes) {
        EXPECT_EQ(error, g.refusal);
        EXPECT_EQ(a->GetType(1), VTYPE_NULL);
      } else {
        // A call that passes its rule may still fail, since "x" and 1 are not fitting arguments
        // for every function and the host build has no windows. So no particular result is
        // expected, only that the error is none of the refusal texts.
        for (const Guarded& other : guarded) {
          if (other.refusal) {
            EXPECT_NE(error, other.refusal);
          }
        }
        EXPECT_NE(error, kUntrustedPageError);
      }
    }
  }
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
}

// A missing browser has no main-frame URL to compare, so the rules must answer false instead of
// reading through the null pointer.
TEST(DesktopApiCallerRulesTest, WithoutACallingBrowserEveryRuleFails) {
  EXPECT_FALSE(IsTrustedWorkspacePage(nullptr));
  EXPECT_FALSE(IsExactInternalPage(nullptr, kProfilesSettingsPage));
  EXPECT_FALSE(IsDockWorkspaceCaller(nullptr));
  // These calls do not pass through the dispatcher, which shows that the rules are applied behind
  // it. The argument list is empty, yet the rule's text comes back, so the caller is judged before
  // the arguments.
  EXPECT_EQ(CallDirect(nullptr, "openGoogleAccount", "[]").error,
            "Google account entry is restricted to Profiles settings");
  EXPECT_EQ(CallDirect(nullptr, "fetchArticle", "[]").error, "article fetch is restricted to the trusted workspace");
}

}  // namespace
}  // namespace pavix
