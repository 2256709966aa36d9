/*
 * Drives PavixApiDispatcher::HandleMessage with process messages from fake frames and checks the
 * replies those frames recorded. The DispatcherTest fixture holds one browser with three frames; a
 * test sends a call through Call, reads the newest reply as text through Last, and reads usage
 * through Count or Sample. Two plain tests check BuildApiReply and ApiHistogramName directly. The
 * histogram recorder is one instance for the whole process, so the count of a real method is
 * compared with a value taken earlier in the same test, not with a fixed number.
 */
#include "api/browser/router/pavix_api_dispatcher.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "api/browser/system/histogram_recorder.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"

namespace pavix {
namespace {

using testing::FakeBrowser;
using testing::FakeFrame;
using testing::MakeCallMessage;

// The reply's four entries as one text: "id|value json|error|has value".
std::string Describe(const CefRefPtr<CefProcessMessage>& reply) {
  // A missing reply gets a text without separators, so it cannot be mistaken for a described one.
  if (!reply) return "none";
  CefRefPtr<CefListValue> a = reply->GetArgumentList();
  EXPECT_EQ(reply->GetName().ToString(), "pavix.api.result");
  EXPECT_EQ(a->GetSize(), 4u);
  return std::to_string(a->GetInt(0)) + "|" + CefWriteJSON(a->GetValue(1), JSON_WRITER_DEFAULT).ToString() + "|" +
         a->GetString(2).ToString() + "|" + (a->GetBool(3) ? "true" : "false");
}

// The last entry tells whether a value was passed in, not whether one is delivered: value 7 with
// error "bad" gives "5|null|bad|true". Without an error, the same entry is what tells a missing
// value from a present one.
TEST(ApiReplyTest, ErrorsNeverCarryTheValue) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetInt(7);
  struct Case {
    CefRefPtr<CefValue> value;
    std::string error;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "", "5|null||false"},
      {value, "", "5|7||true"},
      {value, "bad", "5|null|bad|true"},
      {nullptr, "bad", "5|null|bad|false"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(BuildApiReply(5, c.value, c.error)), c.expected);
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trusted_ = browser_->AddFrame("trusted", "pavix://settings/extensions");
    web_ = browser_->AddFrame("web", "https://news.example/story");
    workspace_ = browser_->AddFrame("workspace", "https://workspace.pavix.example/workspace/");
  }
  // Sends a call from |from| that names |named|.
  bool Call(const CefRefPtr<FakeFrame>& from, const std::string& named, int id, const std::string& method,
            CefRefPtr<CefListValue> args = CefListValue::Create()) {
    // The frame that sends and the frame named in the message are separate parameters, so a test
    // can make them disagree.
    return PavixApiDispatcher::HandleMessage(browser_, from, MakeCallMessage(named, id, method, args));
  }
  static std::string Last(const CefRefPtr<FakeFrame>& frame) {
    return frame->sent.empty() ? "none" : Describe(frame->sent.back());
  }
  // The count of the histogram named exactly "api." + method; 0 when there is none.
  static int Count(const std::string& method) { return Sample(method).first; }
  // Returns count and sum together. The name check matters because the recorder's answer for an
  // unrecorded name is still a dictionary; a name that doesn't match reads as {0, 0}.
  static std::pair<int, int> Sample(const std::string& method) {
    CefRefPtr<CefDictionaryValue> h = HistogramRecorder::Instance().GetHistogram("api." + method)->GetDictionary();
    if (h->GetString("name").ToString() != "api." + method) return {0, 0};
    return {h->GetInt("count"), h->GetInt("sum")};
  }

  CefRefPtr<FakeBrowser> browser_ = new FakeBrowser();
  CefRefPtr<FakeFrame> trusted_, web_, workspace_;
};

TEST_F(DispatcherTest, OnlyTheCallMessageIsTaken) {
  // The match is exact: a trailing space or a capital letter is enough for false, which means the
  // message was not taken and nothing was sent.
  for (const char* name : {"pavix.api.result", "pavix.api.call ", "Pavix.api.call", "pavix.api.event"}) {
    CefRefPtr<CefProcessMessage> message = MakeCallMessage("trusted", 1, "pavix.system.getProductVersion", nullptr);
    CefRefPtr<CefProcessMessage> renamed = CefProcessMessage::Create(name);
    renamed->GetArgumentList()->SetList(0, message->GetArgumentList()->Copy());
    EXPECT_FALSE(PavixApiDispatcher::HandleMessage(browser_, trusted_, renamed)) << name;
  }
  EXPECT_FALSE(PavixApiDispatcher::HandleMessage(browser_, trusted_, nullptr));
  EXPECT_EQ(trusted_->sent_count, 0u);
}

TEST_F(DispatcherTest, TrustedCallIsRoutedAnsweredToItsFrameAndCounted) {
  const int before = Count("pavix.system.getProductVersion");
  // True means only that the message was taken. Refused calls in the later tests return true as
  // well, so the reply text has to be checked too.
  EXPECT_TRUE(Call(trusted_, "trusted", 41, "pavix.system.getProductVersion"));
  EXPECT_EQ(Last(trusted_), R"(41|{"productVersion":"154.0.8037.181-demo"}||true)");
  EXPECT_EQ(Count("pavix.system.getProductVersion"), before + 1);

  // Index 3 missing: the call runs with no arguments.
  EXPECT_TRUE(PavixApiDispatcher::HandleMessage(
      browser_, workspace_, MakeCallMessage("workspace", 42, "pavix.system.isBrowserCrashedLastTime", nullptr)));
  EXPECT_EQ(Last(workspace_), R"(42|{"crashed":false}||true)");
  EXPECT_EQ(web_->sent_count, 0u);
}

TEST_F(DispatcherTest, UntrustedPageReachesOnlyTheDockMethods) {
  // Counts are noted before the calls because a refused call must leave its method's histogram
  // unchanged, while the permitted dock call must raise its own by one.
  const int tabs = Count("pavixDesktop.getTabs"), mcp = Count("pavix.mcp.addStdioServer");
  const int dock = Count("pavixDesktop.getDockUiState");
  EXPECT_TRUE(Call(web_, "web", 1, "pavixDesktop.getTabs"));
  EXPECT_EQ(Last(web_), "1|null|page api is not available to this page|false");
  EXPECT_TRUE(Call(web_, "web", 2, "pavix.mcp.addStdioServer"));
  EXPECT_EQ(Last(web_), "2|null|page api is not available to this page|false");
  EXPECT_EQ(Count("pavixDesktop.getTabs"), tabs);
  EXPECT_EQ(Count("pavix.mcp.addStdioServer"), mcp);

  EXPECT_TRUE(Call(web_, "web", 3, "pavixDesktop.getDockUiState"));
  EXPECT_EQ(Count("pavixDesktop.getDockUiState"), dock + 1);
  // Only the contract entry is searched for, so the test does not depend on the rest of the dock
  // state.
  EXPECT_NE(Last(web_).find(R"("contract":"pavix.global-dock-ui.v1")"), std::string::npos) << Last(web_);
}

TEST_F(DispatcherTest, AMessageNamingAnotherFrameIsRefusedToItsSender) {
  const int before = Count("pavix.system.getMachineId");
  // The web frame claims to be the trusted one. The refusal goes to the real sender, and the named
  // frame sees nothing.
  EXPECT_TRUE(Call(web_, "trusted", 9, "pavix.system.getMachineId"));
  EXPECT_EQ(Last(web_), "9|null|unknown calling frame|false");
  EXPECT_EQ(trusted_->sent_count, 0u);
  // A name that matches no frame gets the same error as a name belonging to another frame, even
  // when the sender is trusted.
  EXPECT_TRUE(Call(trusted_, "no-such-frame", 10, "pavix.system.getProductVersion"));
  EXPECT_EQ(Last(trusted_), "10|null|unknown calling frame|false");
  EXPECT_EQ(Count("pavix.system.getMachineId"), before);

  // No sender reported, or a sender that is gone: nobody to answer.
  EXPECT_TRUE(PavixApiDispatcher::HandleMessage(
      browser_, nullptr, MakeCallMessage("trusted", 11, "pavix.system.getProductVersion", nullptr)));
  web_->valid = false;
  EXPECT_TRUE(Call(web_, "web", 12, "pavix.system.getProductVersion"));
  // These single replies are the refusals of calls 10 and 9; calls 11 and 12 added none.
  EXPECT_EQ(trusted_->sent_count, 1u);
  EXPECT_EQ(web_->sent_count, 1u);
}

TEST_F(DispatcherTest, AReplyForAFrameThatWentIsDroppedWithAWarning) {
  engine::testing::LogCapture log(cef::logging::LOG_WARNING);
  // Found for the trust check, gone when the answer is sent.
  browser_->VanishAfterLookups("trusted", 1);
  // The call still counts as taken although its reply is dropped.
  EXPECT_TRUE(Call(trusted_, "trusted", 3, "pavix.system.getProductVersion"));
  EXPECT_EQ(trusted_->sent_count, 0u);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING,
                           "pavix: api reply for a dead frame, call=pavix.system.getProductVersion"));
}

TEST_F(DispatcherTest, EveryRoutedMethodIsCountedAsItArrived) {
  const std::pair<int, int> tools = Sample("pavix.mcp.getTools");
  const int desktop = Count("pavixDesktop.getTabs"), unknown = Count("unknown");
  Call(trusted_, "trusted", 1, "pavix.mcp.getTools");
  Call(trusted_, "trusted", 2, "pavix.mcp.getTools");
  Call(trusted_, "trusted", 3, "pavixDesktop.getTabs");
  // Two calls raise both count and sum by 2, so each call is recorded as a sample of 1.
  EXPECT_EQ(Sample("pavix.mcp.getTools"), std::make_pair(tools.first + 2, tools.second + 2));
  EXPECT_EQ(Count("pavixDesktop.getTabs"), desktop + 1);

  // Texts outside the API, however many, share one histogram: the recorder stays bounded.
  const size_t names = HistogramRecorder::Instance().GetHistograms("")->GetList()->GetSize();
  // One case each for a missing prefix, an empty text, a trailing space, an unknown namespace and
  // an unknown method in a known namespace.
  const std::vector<std::string> strays = {"getTabs", "", "pavix.mcp.getTools ", "pavix.nope.x", "pavixDesktop.nope"};
  int id = 10;
  for (const std::string& method : strays) Call(trusted_, "trusted", ++id, method);
  for (int i = 0; i < 1000; ++i) Call(trusted_, "trusted", ++id, "pavix.system.made" + std::to_string(i));
  // The 5 strays and 1000 made-up names add 1005 to the one shared histogram.
  EXPECT_EQ(Count("unknown"), unknown + static_cast<int>(strays.size()) + 1000);
  EXPECT_LE(HistogramRecorder::Instance().GetHistograms("")->GetList()->GetSize(), names + 1);
  for (const std::string& method : strays) EXPECT_EQ(Count(method), 0) << method;
  // Ids start at 11, so the strays use 11 to 15 and the loop 16 to 1015; the last reply belongs to
  // made999.
  EXPECT_EQ(Last(trusted_), R"(1015|null|system function not implemented in M2/M3: made999|false)");
}

// Goes through the whole method list, so a method whose name is not known to ApiHistogramName
// fails here instead of being counted as unknown. The last check shows that a known name followed
// by one more character is not accepted.
TEST(DispatcherHistogram, EveryMethodOfThePageApiHasItsOwnName) {
  for (const std::string& method : testing::AllPageApiMethods()) {
    EXPECT_EQ(ApiHistogramName(method), "api." + method);
  }
  EXPECT_EQ(ApiHistogramName("pavix.system.getHistograms"), "api.pavix.system.getHistograms");
  EXPECT_EQ(ApiHistogramName("pavix.system.getHistograms2"), kUnknownMethodHistogram);
}

// Index 0 stays a valid frame name, so the sender check passes and there is a frame to answer. The
// wrongly typed entries then end in an ordinary error reply with id 0 and an empty method name.
TEST_F(DispatcherTest, EntriesOfTheWrongTypeReadAsDefaults) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("pavix.api.call");
  CefRefPtr<CefListValue> a = message->GetArgumentList();
  a->SetString(0, "trusted");
  a->SetString(1, "7");  // not an int: request id 0
  a->SetInt(2, 5);       // not a string: the empty method
  a->SetString(3, "not a list");
  EXPECT_TRUE(PavixApiDispatcher::HandleMessage(browser_, trusted_, message));
  EXPECT_EQ(Last(trusted_), "0|null|malformed method: |false");
}

}  // namespace
}  // namespace pavix
