// Every page API function, called through the dispatcher from a trusted page with each bad argument
// shape, is answered exactly once with a well-formed result, and leaves no garbage in the state files.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "api/browser/router/pavix_api_dispatcher.h"
#include "api/browser/system/system_namespaces.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"

namespace pavix {
namespace {

// The error texts each assistant namespace may answer a page's bad input with.
const std::vector<std::pair<std::string, std::vector<std::string>>>& AssistantErrorTexts() {
#if defined(_WIN32)
  static const std::vector<std::pair<std::string, std::vector<std::string>>> texts = {
      {"pavix.sidecar.",
       {"sidecar shell not available (--use-views diagnostic mode)", "no sidecar browser",
        "runQuery requires args.query", "rememberVisibility requires integer tabId and boolean visible",
        "rememberVisibility tabId is not a live tab", "notifyThreadState requires a state object",
        "notifyThreadState requires boolean isStreaming and canStop",
        "notifyThreadState followUpText must be a string", "notifyThreadState windowId must be an integer"}},
      {"pavix.voiceAssistant.", {"voice window creation failed"}},
      {"pavix.inlineAssistant.", {}},
  };
#else
  static const std::vector<std::pair<std::string, std::vector<std::string>>> texts = {
      {"pavix.inlineAssistant.", {}},
  };
#endif
  return texts;
}

TEST(PageApiSweepTest, EveryFunctionSurvivesBadInputAndIsAnsweredOnce) {
  const std::filesystem::path root = pavix::testing::MakeTempDir("sweep");
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root).c_str());
  engine::testing::ScopedEngineThreads threads;
  ASSERT_TRUE(threads.ok());

  CefRefPtr<testing::FakeBrowser> browser = new testing::FakeBrowser();
  CefRefPtr<testing::FakeFrame> page = browser->AddFrame("workspace", "https://workspace.pavix.example/workspace/");
  page->keep_sent = true;

  const std::vector<std::string> methods = testing::AllPageApiMethods();
  ASSERT_EQ(methods.size(), 128u + 66u);
  const auto shapes = testing::BadArgumentShapes(1 << 20, 5000, 5 << 20);
  std::map<int, std::string> calls;
  std::map<int, std::string> method_of;
  int next_id = 0;
  for (const std::string& method : methods) {
    for (const auto& [shape, args] : shapes) {
      const int id = ++next_id;
      calls[id] = method + " with " + shape;
      method_of[id] = method;
      ASSERT_TRUE(PavixApiDispatcher::HandleMessage(browser, page,
                                                    testing::MakeCallMessage("workspace", id, method, args->Copy())))
          << calls[id];
    }
  }
  // Handlers that answer later do so from UI-thread tasks.
  // Some calls also send page events (an import reports its end even when it fails); only the
  // results are counted.
  const auto result_count = [&] {
    size_t n = 0;
    for (const auto& message : page->sent) n += message->GetName().ToString() == "pavix.api.result";
    return n;
  };
  engine::testing::RunUntil([&] { return result_count() >= calls.size(); }, 30000);
  engine::testing::RunUntilIdle();

  std::map<int, int> answers;
  for (const auto& reply : page->sent) {
    if (reply->GetName().ToString() == "pavix.api.event") continue;
    CefRefPtr<CefListValue> a = reply->GetArgumentList();
    ASSERT_EQ(reply->GetName().ToString(), "pavix.api.result");
    ASSERT_EQ(a->GetSize(), 4u);
    ASSERT_EQ(a->GetType(0), VTYPE_INT);
    ASSERT_EQ(a->GetType(2), VTYPE_STRING);
    ASSERT_EQ(a->GetType(3), VTYPE_BOOL);
    const int id = a->GetInt(0);
    ++answers[id];
    // A failure carries no value; a refusal by the trust rule never reaches a trusted page.
    if (!a->GetString(2).empty()) {
      EXPECT_EQ(a->GetType(1), VTYPE_NULL) << calls[id];
    }
    EXPECT_NE(a->GetString(2).ToString(), kUntrustedPageError) << calls[id];
    // The less common "pavix.system" functions read what they can of any argument and never fail.
    const std::string& method = method_of[id];
    if (method.rfind("pavix.system.", 0) == 0 && IsSystemLongTail(method.substr(13))) {
      EXPECT_EQ(a->GetString(2).ToString(), testing::ExpectedLongTailError(method.substr(13))) << calls[id];
    }
    EXPECT_NE(a->GetString(2).ToString(), kUnknownCallingFrameError) << calls[id];
    // The assistant namespaces answer bad input with their own texts only.
    const std::string error = a->GetString(2).ToString();
    const std::string& call = calls[id];
    for (const auto& [prefix, texts] : AssistantErrorTexts()) {
      if (call.rfind(prefix, 0) != 0 || error.empty()) continue;
      EXPECT_TRUE(std::find(texts.begin(), texts.end(), error) != texts.end() ||
                  error.rfind("no such bubble: ", 0) == 0)
          << call << ": " << error;
    }
  }
  for (const auto& [id, call] : calls) EXPECT_EQ(answers[id], 1) << call;
  EXPECT_EQ(answers.size(), calls.size());

  testing::ExpectStateFilesSound(root);
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
}

}  // namespace
}  // namespace pavix
