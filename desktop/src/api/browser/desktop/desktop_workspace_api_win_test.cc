// The workspace-only functions called as the workspace page calls them: only allow-listed sign-in
// URLs reach the system browser (a test hook stands in for the shell), and the translation runtime
// answers in its page form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/api_policies.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "platform/platform.h"

namespace pavix {
namespace {

// The hook is a plain function pointer and can capture nothing, so what it records and returns
// lives in globals that SetUp resets for each test.
std::vector<std::string> g_opened;
// What the hook reports back: the tests rely on 42 being taken as opened and on 2 being taken as a
// refusal.
long long g_shell_result = 42;

long long RecordShellOpen(const std::string& url) {
  g_opened.push_back(url);
  return g_shell_result;
}

// One answer of the API: value holds the JSON text, or "null" when the callback got no value.
struct Reply {
  int calls = 0;
  std::string value;
  std::string error;
};

class WorkspaceApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    g_opened.clear();
    g_shell_result = 42;
    platform::SetShellOpenHookForTest(&RecordShellOpen);
    workspace_ = new testing::FakeBrowser();
    // The address of the main frame is what makes this browser the workspace for the caller check.
    workspace_->AddFrame("main", "https://workspace.pavix.example/workspace/");
  }
  // The hook outlives the fixture, so it is cleared for the tests that follow.
  void TearDown() override { platform::SetShellOpenHookForTest(nullptr); }

  // The callback writes into a local by reference, so the function must answer before HandleDemo
  // returns; the count of exactly 1 catches a missing or a doubled answer.
  static Reply Call(CefRefPtr<CefBrowser> browser, const std::string& function, const std::string& args_json) {
    Reply reply;
    HandleDemo(browser, function, testing::ListFromJson(args_json),
               [&reply](CefRefPtr<CefValue> value, const std::string& error) {
                 ++reply.calls;
                 reply.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "null";
                 reply.error = error;
               });
    EXPECT_EQ(reply.calls, 1) << function << " " << args_json;
    return reply;
  }
  Reply Call(const std::string& function, const std::string& args_json) {
    return Call(workspace_.get(), function, args_json);
  }

  // Declared before workspace_ and so destroyed after it: the browser is released while the engine
  // threads still exist.
  engine::testing::ScopedEngineThreads threads_;
  CefRefPtr<testing::FakeBrowser> workspace_;
};

TEST_F(WorkspaceApiTest, OnlyAllowListedAuthorizationUrlsReachTheSystemBrowser) {
  // The query and, in the first URL, the fragment do not hinder the match, and the comparison with
  // g_opened shows that both URLs reach the shell unchanged and in order.
  const std::vector<std::string> allowed = {
      "https://accounts.google.example/o/oauth2/v2/auth?client_id=a&scope=openid%20email&state=x#frag",
      "https://login.microsoftonline.example/common/oauth2/v2.0/authorize?client_id=b&response_type=code",
  };
  for (const std::string& url : allowed) {
    const Reply reply = Call("openExternalBrowser", "[\"" + url + "\"]");
    EXPECT_EQ(reply.error, "") << url;
    EXPECT_EQ(reply.value, R"({"opened":true})");
  }
  EXPECT_EQ(g_opened, allowed);

  g_opened.clear();
  // The first six each alter the first allowed URL in one respect: scheme, port, user info, a
  // trailing slash, a longer host, and the allowed host placed before an "@". The last three, an
  // empty text, no argument and a number, get the same refusal because OpenExternalBrowser has no
  // separate message for a bad argument.
  for (const char* args : {R"(["http://accounts.google.example/o/oauth2/v2/auth"])",
                           R"(["https://accounts.google.example:444/o/oauth2/v2/auth"])",
                           R"(["https://u:p@accounts.google.example/o/oauth2/v2/auth"])",
                           R"(["https://accounts.google.example/o/oauth2/v2/auth/"])",
                           R"(["https://accounts.google.example.evil.example/o/oauth2/v2/auth"])",
                           R"(["https://accounts.google.example@evil.example/o/oauth2/v2/auth"])",
                           R"(["file:///C:/Windows/System32/calc.exe"])", R"([""])", R"([])", R"([7])"}) {
    const Reply reply = Call("openExternalBrowser", args);
    EXPECT_EQ(reply.error, "external OAuth URL is not allowlisted") << args;
    EXPECT_EQ(reply.value, "null");
  }
  EXPECT_TRUE(g_opened.empty());

  // From a page outside the workspace nothing is opened, whatever the URL.
  CefRefPtr<testing::FakeBrowser> other = new testing::FakeBrowser(2);
  // The path is the workspace's and the URL passed is an allowed one, so only the host of the
  // calling page can cause the refusal.
  other->AddFrame("main", "https://gravlo.example/workspace/");
  EXPECT_EQ(Call(other.get(), "openExternalBrowser", "[\"" + allowed[0] + "\"]").error,
            "external OAuth is restricted to the trusted workspace");
  EXPECT_TRUE(g_opened.empty());

  // The shell refusing is an error, not an opened browser.
  g_shell_result = 2;
  // The URL passes the allow-list, so this error can only come from the shell step.
  EXPECT_EQ(Call("openExternalBrowser", "[\"" + allowed[0] + "\"]").error, "failed to open the system browser");
}

TEST_F(WorkspaceApiTest, TheTranslationRuntimeIsReadAndCanOnlyBeSwitchedOff) {
  // Built with the same conversion the handler uses, so the test does not depend on which fields
  // the state has.
  const std::string current =
      CefWriteJSON(AsValue(TranslationRuntimeDictionary(translation_runtime::CurrentState())), JSON_WRITER_DEFAULT)
          .ToString();
  EXPECT_EQ(Call("getTranslationRuntimeState", "[]").value, current);
  // Switching off succeeds and leaves the state as it was.
  EXPECT_EQ(Call("setTranslationRuntimeEnabled", "[false]").value, current);
  // The error text of SetEnabled reaches the page unchanged, with no value beside it.
  const Reply on = Call("setTranslationRuntimeEnabled", "[true]");
  EXPECT_EQ(on.error, "translation_runtime_not_configured");
  EXPECT_EQ(on.value, "null");
  // Only a real boolean counts: 1, "true" and null are not converted, and each is refused like a
  // missing argument.
  for (const char* args : {"[]", "[1]", R"(["true"])", "[null]"}) {
    EXPECT_EQ(Call("setTranslationRuntimeEnabled", args).error, "setTranslationRuntimeEnabled requires a boolean")
        << args;
  }
}

}  // namespace
}  // namespace pavix
