// Agent tabs in the running browser: a trusted page creates hidden browsers against a loopback
// server and drives them; each keeps its cookies to itself; destroy tells the page once; and the
// browser's exit closes and forgets every agent tab.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/browser/assistant/agent_tabs.h"
#include "api/browser/assistant/assistant_namespaces.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::Windows;

constexpr char kTrustedPage[] = "pavix://settings/about";
constexpr char kAgentCookie[] = "agentsecret=c00k1e7";

std::string Error(const std::string& text) { return "[{\"message\":\"" + text + "\"}]"; }

CefRefPtr<CefDictionaryValue> FirstArgument(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_LIST || value->GetList()->GetType(0) != VTYPE_DICTIONARY) return nullptr;
  return value->GetList()->GetDictionary(0);
}

class AgentTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto page = [](const std::string& title, const std::string& extra = std::string()) {
      return [title, extra](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
        c.Send(pavix::testing::HttpAnswer(200, "OK", "<html><head><title>" + title + "</title></head></html>",
                                          "Content-Type: text/html\r\n" + extra));
      };
    };
    server_.Route("/one", page("one"));
    server_.Route("/two", page("two"));
    server_.Route("/set", page("set", std::string("Set-Cookie: ") + kAgentCookie + "; Max-Age=86400; Path=/\r\n"));
    server_.Route("/echo", page("echo"));
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run_.AddSwitch("url", kTrustedPage);
    run_.AddSwitch("pavix-no-session-restore");
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    tab_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(browser_testing::LoadedIn(tab_, kTrustedPage));
  }
  void TearDown() override {
    EXPECT_TRUE(run_.Stop());
    server_.Stop();
  }

  std::string Call(const std::string& function, const std::string& args) {
    return browser_testing::CallPageApiFromTab(tab_, "agentTabs." + function, args);
  }

  int Create(int paired, const std::string& url) {
    CefRefPtr<CefDictionaryValue> reply = FirstArgument(Call("create", "[" + std::to_string(paired) + ", \"" + url + "\"]"));
    return reply && reply->GetType("tabId") == VTYPE_INT ? reply->GetInt("tabId") : 0;
  }

  // Asks for the agent tab's record until it shows url and has stopped loading; every page call
  // runs the loop, so the load goes on meanwhile.
  bool ShowsLoaded(int id, const std::string& url) {
    for (int i = 0; i < 2000; ++i) {
      CefRefPtr<CefDictionaryValue> record = FirstArgument(Call("get", "[" + std::to_string(id) + "]"));
      if (record && record->GetString("url").ToString() == url && !record->GetBool("loading")) return true;
      engine::testing::RunUntilIdle();
    }
    return false;
  }

  int Served(const std::string& target) {
    int count = 0;
    for (const auto& request : server_.requests()) count += request.target == target;
    return count;
  }

  // The Cookie header of the last request for target.
  std::string CookieOf(const std::string& target) {
    std::string cookie = "<not served>";
    for (const auto& request : server_.requests()) {
      if (request.target == target) cookie = request.Header("cookie");
    }
    return cookie;
  }

  pavix::testing::TestHttpServer server_;
  browser_testing::BrowserRun run_;
  int tab_ = 0;
};

TEST_F(AgentTabsTest, LoadsNavigatesReloadsAndGoesBackAgainstTheServer) {
  const std::string one = server_.Url("/one");
  const std::string two = server_.Url("/two");
  const int id = Create(7, one);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(ShowsLoaded(id, one));
  EXPECT_EQ(Served("/one"), 1);
  EXPECT_EQ(pavix::AgentTabUrlForPdf(id), one);

  EXPECT_EQ(Call("navigate", "[" + std::to_string(id) + ", \"" + two + "\"]"), "[{\"ok\":true}]");
  ASSERT_TRUE(ShowsLoaded(id, two));
  EXPECT_EQ(pavix::AgentTabUrlForPdf(id), two);
  // An empty URL keeps what was asked for last.
  EXPECT_EQ(Call("navigate", "[" + std::to_string(id) + ", \"\"]"), "[{\"ok\":true}]");
  EXPECT_EQ(pavix::AgentTabUrlForPdf(id), two);

  EXPECT_EQ(Call("reload", "[" + std::to_string(id) + "]"), "[{\"ok\":true}]");
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Served("/two") == 2; }));
  ASSERT_TRUE(ShowsLoaded(id, two));

  EXPECT_EQ(Call("goBack", "[\"" + std::to_string(id) + "\"]"), "[{\"ok\":true}]");
  ASSERT_TRUE(ShowsLoaded(id, one));
  // What the page navigated to itself does not change what the PDF reader reads.
  EXPECT_EQ(pavix::AgentTabUrlForPdf(id), two);

  const std::string listed = Call("getAllByPairedTab", "[7]");
  CefRefPtr<CefValue> list = CefParseJSON(listed, JSON_PARSER_RFC);
  ASSERT_TRUE(list && list->GetList()->GetType(0) == VTYPE_LIST) << listed;
  ASSERT_EQ(list->GetList()->GetList(0)->GetSize(), 1u);
  CefRefPtr<CefDictionaryValue> record = list->GetList()->GetList(0)->GetDictionary(0);
  EXPECT_EQ(record->GetInt("id"), id);
  EXPECT_EQ(record->GetInt("pairedTabId"), 7);
  EXPECT_EQ(record->GetString("url").ToString(), one);
  EXPECT_FALSE(record->GetBool("loading"));
  // The agent tab is no tab of the window.
  EXPECT_EQ(Windows()[0].main_browsers.size(), 1u);
}

TEST_F(AgentTabsTest, EveryFunctionAnswersAsThePageExpects) {
  const std::string one = server_.Url("/one");
  const int first = Create(12, one);
  ASSERT_GT(first, 0);
  const struct {
    const char* function;
    std::string args;
    std::string answer;
  } cases[] = {
      {"create", "[1]", Error("create requires a url")},
      {"create", "[1, 5]", Error("create requires a url")},
      {"create", "[1, \"\"]", Error("create requires a url")},
      {"get", "[\"abc\"]", Error("no such agent tab: 0")},
      {"get", "[-5]", Error("no such agent tab: -5")},
      {"get", "[99]", Error("no such agent tab: 99")},
      {"navigate", "[99, \"" + one + "\"]", Error("no such agent tab: 99")},
      {"reload", "[]", Error("no such agent tab: 0")},
      {"goBack", "[" + std::to_string(first + 1) + "]", Error("no such agent tab: " + std::to_string(first + 1))},
      {"destroy", "[null]", Error("no such agent tab: 0")},
      {"getAllByPairedTab", "[99]", "[[]]"},
      {"getAllByPairedTab", "[]", "[[]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    EXPECT_EQ(Call(c.function, c.args), c.answer);
  }
  // A paired tab id given as text pairs as its number.
  CefRefPtr<CefValue> listed = CefParseJSON(Call("getAllByPairedTab", "[\"12\"]"), JSON_PARSER_RFC);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->GetList()->GetList(0)->GetSize(), 1u);

  // Names outside the schema reach the handler as the router hands them on.
  std::string answer;
  auto keep = [&](CefRefPtr<CefValue>, const std::string& error) { answer = error; };
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetInt(0, first);
  pavix::HandleAgentTabs(nullptr, "frobnicate", args, keep);
  EXPECT_EQ(answer, "unknown pavix.agentTabs function: frobnicate");
  pavix::HandleAgentTabs(nullptr, "frobnicate", CefListValue::Create(), keep);
  EXPECT_EQ(answer, "no such agent tab: 0");

  // A failed creation uses up its id; a create without a URL did not.
  engine::testing::FailBrowserCreation(1);
  EXPECT_EQ(Call("create", "[1, \"" + one + "\"]"), Error("CreateBrowserSync failed"));
  EXPECT_EQ(Create(0, one), first + 2);
  EXPECT_EQ(pavix::AgentTabUrlForPdf(first + 1), "");
  CefRefPtr<CefValue> unpaired = CefParseJSON(Call("getAllByPairedTab", "[]"), JSON_PARSER_RFC);
  ASSERT_TRUE(unpaired);
  EXPECT_EQ(unpaired->GetList()->GetList(0)->GetSize(), 1u);
}

TEST_F(AgentTabsTest, DestroyClosesTheBrowserAndTellsThePageOnce) {
  CefRefPtr<engine::testing::RecordingHandler> destroyed = browser_testing::ListenInTab(tab_, "agentTabs.onDestroyed");
  const size_t tracked = PavixClient::browsers_.size();
  const int id = Create(0, server_.Url("/one"));
  ASSERT_GT(id, 0);
  EXPECT_EQ(PavixClient::browsers_.size(), tracked + 1);
  const std::string destroy = "[" + std::to_string(id) + "]";
  EXPECT_EQ(Call("destroy", destroy), "[{\"ok\":true}]");
  ASSERT_TRUE(engine::testing::WaitForCalls(destroyed, 1));
  EXPECT_EQ(destroyed->calls()[0].arguments_json, "[{\"id\":" + std::to_string(id) + "}]");
  EXPECT_TRUE(engine::testing::RunUntil([&] { return PavixClient::browsers_.size() == tracked; }));
  EXPECT_EQ(Call("destroy", destroy), Error("no such agent tab: " + std::to_string(id)));
  EXPECT_EQ(Call("get", destroy), Error("no such agent tab: " + std::to_string(id)));
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  EXPECT_EQ(destroyed->count(), 1u);
  EXPECT_EQ(pavix::AgentTabUrlForPdf(id), "");
}

TEST_F(AgentTabsTest, EachAgentTabKeepsItsCookiesToItself) {
  // The first agent tab gets a cookie and sends it back itself.
  const int first = Create(0, server_.Url("/set"));
  ASSERT_TRUE(ShowsLoaded(first, server_.Url("/set")));
  Call("navigate", "[" + std::to_string(first) + ", \"" + server_.Url("/echo?first") + "\"]");
  ASSERT_TRUE(ShowsLoaded(first, server_.Url("/echo?first")));
  EXPECT_EQ(CookieOf("/echo?first"), kAgentCookie);

  // Another agent tab and a tab of the profile on the same server do not send it.
  const int second = Create(0, server_.Url("/echo?second"));
  ASSERT_TRUE(ShowsLoaded(second, server_.Url("/echo?second")));
  EXPECT_EQ(CookieOf("/echo?second"), "");
  const int profile_tab = PavixClient::CreateMainTab(server_.Url("/echo?profile"));
  ASSERT_NE(profile_tab, 0);
  ASSERT_TRUE(browser_testing::LoadedIn(profile_tab, server_.Url("/echo?profile")));
  EXPECT_EQ(CookieOf("/echo?profile"), "");

  // The exit writes the profiles' cookie stores; none holds the agent tab's cookie.
  ASSERT_TRUE(run_.Stop());
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(run_.DataDir(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    SCOPED_TRACE(it->path().string());
    EXPECT_EQ(pavix::testing::ReadFileForTest(it->path()).find("c00k1e7"), std::string::npos);
  }
}

TEST_F(AgentTabsTest, TheExitClosesEveryAgentTabAndForgetsIt) {
  const int first = Create(0, server_.Url("/one"));
  const int second = Create(3, server_.Url("/two"));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(ShowsLoaded(second, server_.Url("/two")));
  // The close barrier completes with both still open: the exit closes them like any browser.
  ASSERT_TRUE(run_.Stop());
  EXPECT_EQ(pavix::AgentTabUrlForPdf(first), "");
  EXPECT_EQ(pavix::AgentTabUrlForPdf(second), "");
  EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
}

}  // namespace
