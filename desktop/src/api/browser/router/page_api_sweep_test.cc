// Every page API function, called through the dispatcher from a trusted page with each bad argument
// shape, is answered exactly once with a well-formed result, and leaves no garbage in the state files.
#include <algorithm>
#include <map>
#include <regex>
#include <utility>
#include <vector>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "api/browser/router/pavix_api_dispatcher.h"
#include "api/browser/system/system_namespaces.h"
#include "api/browser/system/update.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"

namespace pavix {
namespace {

// The errors a namespace may answer a bad call with: exact texts, or a text and what follows it
// (a trailing '*').
struct NamespaceErrors {
  const char* prefix;  // of the method
  std::vector<std::string> errors;
};
#if defined(_WIN32)
const NamespaceErrors kKnownErrors[] = {
    {"pavix.sidecar.",
     {"sidecar shell not available (--use-views diagnostic mode)", "no sidecar browser",
      "runQuery requires args.query", "rememberVisibility requires integer tabId and boolean visible",
      "rememberVisibility tabId is not a live tab", "notifyThreadState requires a state object",
      "notifyThreadState requires boolean isStreaming and canStop",
      "notifyThreadState followUpText must be a string", "notifyThreadState windowId must be an integer"}},
    {"pavix.voiceAssistant.", {"voice window creation failed"}},
    {"pavix.inlineAssistant.", {"no such bubble: *"}},
    {"pavix.views.",
     {"showOverlay: CreateBrowserSync failed", "CreateBrowserSync failed", "no such web overlay: *",
      "unknown pavix.views function: *"}},
    {"pavix.devtoolsRemote.",
     {"devtools remote already started; stop first", "WSAStartup failed", "failed to bind devtools proxy port"}},
    {"pavix.agentTabs.",
     {"create requires a url", "CreateBrowserSync failed", "no such agent tab: *", "unknown pavix.agentTabs function: *"}},
    // The sweep's page is no sidecar: the agent tools are refused to it.
    {"pavixDesktop.runtime",
     {"runtimeSendMessage requires a message object", "unknown extension id",
      "agent tools are only available to the sidecar"}},
    {"pavix.pdf.", {"tab *"}},
    {"pavix.update.", {"start requires a downloadUrl"}},
};
#else
const NamespaceErrors kKnownErrors[] = {
    {"pavix.inlineAssistant.", {"no such bubble: *"}},
    {"pavix.pdf.", {"tab *"}},
    {"pavix.update.", {"pavix.update is not available"}},
};
#endif
// In both builds: the small namespaces read what they can of any argument.
const NamespaceErrors kSmallNamespaceErrors[] = {
    {"pavix.features.", {}},
    {"pavix.analytics.", {}},
    {"pavix.commands.", {"unknown command: *"}},
    {"pavix.themes.", {}},
    {"pavix.shortcuts.", {"setShortcut requires code and command_id"}},
    {"pavix.sync.", {}},
    {"pavix.actions.", {}},
};

// Empty when the error is one its namespace may give (or the namespace has no list); else a note.
std::string UnknownError(const std::string& method, const std::string& error) {
  std::vector<const NamespaceErrors*> lists;
  for (const NamespaceErrors& ns : kKnownErrors) lists.push_back(&ns);
  for (const NamespaceErrors& ns : kSmallNamespaceErrors) lists.push_back(&ns);
  for (const NamespaceErrors* ns : lists) {
    if (method.rfind(ns->prefix, 0) != 0) continue;
    for (const std::string& known : ns->errors) {
      if (known.back() == '*' ? error.rfind(known.substr(0, known.size() - 1), 0) == 0 : error == known) return "";
    }
    return "error not among its namespace's: " + error;
  }
  return "";
}

TEST(PageApiSweepTest, EveryFunctionSurvivesBadInputAndIsAnsweredOnce) {
  const std::filesystem::path root = pavix::testing::MakeTempDir("sweep");
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root).c_str());
  engine::testing::ScopedEngineThreads threads;
  ASSERT_TRUE(threads.ok());

  // A relaunch would start this test executable again and end this process: it is refused.
  update::SetRelaunchHookForTest([](const std::vector<std::string>&) { return false; });
  struct ClearRelaunchHook {
    ~ClearRelaunchHook() { update::SetRelaunchHookForTest(nullptr); }
  } clear_relaunch_hook;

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
    for (const auto& message : page->Sent()) n += message->GetName().ToString() == "pavix.api.result";
    return n;
  };
  engine::testing::RunUntil([&] { return result_count() >= calls.size(); }, 30000);
  engine::testing::RunUntilIdle();

  std::map<int, int> answers;
  // The update downloads the sweep started may still send their events from the IO thread.
  for (const auto& reply : page->Sent()) {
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
      EXPECT_EQ(UnknownError(method_of[id], a->GetString(2).ToString()), "") << calls[id];
    }
    EXPECT_NE(a->GetString(2).ToString(), kUntrustedPageError) << calls[id];
    // The less common "pavix.system" functions read what they can of any argument and never fail.
    const std::string& method = method_of[id];
    if (method.rfind("pavix.system.", 0) == 0 && IsSystemLongTail(method.substr(13))) {
      EXPECT_EQ(a->GetString(2).ToString(), testing::ExpectedLongTailError(method.substr(13))) << calls[id];
    }
    // No tab of the sweep shows a PDF: each call names the tab id as it read it.
    if (method.rfind("pavix.pdf.", 0) == 0) {
      EXPECT_TRUE(std::regex_match(a->GetString(2).ToString(),
                                   std::regex("tab -?[0-9]+ has no PDF source \\(file://\xE2\x80\xA6pdf or "
                                              "data:\xE2\x80\xA6pdf\\)")))
          << calls[id] << ": " << a->GetString(2).ToString();
    }
    EXPECT_NE(a->GetString(2).ToString(), kUnknownCallingFrameError) << calls[id];
  }
  for (const auto& [id, call] : calls) EXPECT_EQ(answers[id], 1) << call;
  EXPECT_EQ(answers.size(), calls.size());

#if defined(_WIN32)
  // Close the overlays the sweep opened, as the browser's exit does, and let go of them.
  std::vector<int> overlays;
  HandleViews(nullptr, "listWebOverlays", CefListValue::Create(), [&](CefRefPtr<CefValue> value, const std::string&) {
    CefRefPtr<CefListValue> list = value->GetList();
    for (size_t i = 0; i < list->GetSize(); ++i) overlays.push_back(list->GetDictionary(i)->GetInt("overlayId"));
  });
  for (int overlay : overlays) {
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetInt(0, overlay);
    HandleViews(nullptr, "destroyWebOverlay", args, [](CefRefPtr<CefValue>, const std::string&) {});
  }
  // And the agent tabs: ids count from 1, one create per shape at most.
  for (int agent_tab = 1; agent_tab <= static_cast<int>(shapes.size()); ++agent_tab) {
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetInt(0, agent_tab);
    HandleAgentTabs(nullptr, "destroy", args, [](CefRefPtr<CefValue>, const std::string&) {});
  }
  EXPECT_TRUE(engine::testing::RunUntil([] { return engine::testing::LiveBrowserObjects() == 0; }));
  HandleDevtoolsRemote(nullptr, "stop", [](CefRefPtr<CefValue>, const std::string&) {});
#endif
  testing::ExpectStateFilesSound(root);
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
}

}  // namespace
}  // namespace pavix
