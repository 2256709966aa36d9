#include "api/browser/profiles/adblock_request_handler.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "api/browser/profiles/profile_namespaces.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_response.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;

class AdblockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("adblock");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(root_).c_str());
    AdblockRequestHandler::ResetBlacklistForTest();
  }
  void TearDown() override {
    AdblockRequestHandler::ResetBlacklistForTest();
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  // Writes blacklist.json with a modification time |seconds_ago| before the test began, so each write
  // is told apart by its time alone; one fixed start keeps two writes of one age within one second.
  void WriteBlacklist(const std::string& json, int seconds_ago) {
    const fs::path file = root_ / "Pavix" / "blacklist.json";
    pavix::testing::WriteFileForTest(file, json);
    fs::last_write_time(file, start_ - std::chrono::seconds(seconds_ago));
  }
  fs::path BlacklistFile() const { return root_ / "Pavix" / "blacklist.json"; }

  static cef_return_value_t Load(const std::string& url) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    return AdblockRequestHandler::Instance()->OnBeforeResourceLoad(nullptr, nullptr, request, nullptr);
  }
  static int Blocked() { return AdblockRequestHandler::GetStats()->GetDictionary()->GetInt("blockedCount"); }

  fs::path root_;
  const fs::file_time_type start_ = fs::file_time_type::clock::now();
};

TEST_F(AdblockTest, AnEntryCoversItselfAndItsSubdomainsOnly) {
  WriteBlacklist(R"(["b.c", "Upper.example", "dot.example.", " space.example", "trail.example ", 5, "", ".", null,
                     ")" + std::string(254, 'x') + R"(", ")" + std::string(253, 'y') + R"(", "b.c",])",
                 100);
  const struct {
    const char* host;
    bool blocked;
  } cases[] = {
      {"b.c", true},          {"a.b.c", true},          {"x.a.b.c", true},  {"ab.c", false},
      {"b.c.d", false},       {".b.c", false},          {"c", false},
      {"space.example", false}, {"trail.example", false}, {"", false}, {".", false},
      // Case and one trailing dot never matter, on either side.
      {"B.C", true},          {"b.c.", true},           {"A.B.C.", true},   {"b.c..", false},
      {"upper.example", true}, {"UPPER.EXAMPLE.", true}, {"x.Upper.example", true},
      {"dot.example", true},  {"dot.example.", true},   {"a.dot.example", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(AdblockRequestHandler::IsBlacklisted(c.host), c.blocked);
  }
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted(std::string(253, 'y')));
  EXPECT_FALSE(AdblockRequestHandler::IsBlacklisted(std::string(254, 'x')));
  EXPECT_EQ(AdblockRequestHandler::GetBlacklistedDomains().size(), 6u);
}

TEST_F(AdblockTest, TheListFollowsTheFilesModificationTime) {
  EXPECT_FALSE(AdblockRequestHandler::IsBlacklisted("a.example"));  // no file yet
  WriteBlacklist(R"(["a.example"])", 500);
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted("a.example"));

  // A top level other than a list, or a file over 1 MiB, leaves the loaded entries in force.
  WriteBlacklist(R"({"b.example": true})", 400);
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted("a.example"));
  WriteBlacklist("[\"b.example\"" + std::string(1048576, ' ') + "]", 300);
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted("a.example"));
  EXPECT_FALSE(AdblockRequestHandler::IsBlacklisted("b.example"));

  // A new list with a new time replaces the old one whole.
  WriteBlacklist(R"(["b.example"])", 200);
  EXPECT_FALSE(AdblockRequestHandler::IsBlacklisted("a.example"));
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted("b.example"));

  // The same time again is not noticed.
  WriteBlacklist(R"(["c.example"])", 200);
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted("b.example"));
  EXPECT_FALSE(AdblockRequestHandler::IsBlacklisted("c.example"));

  // Deleted: nothing is blocked; restored with an older time: loaded again.
  fs::remove(BlacklistFile());
  EXPECT_FALSE(AdblockRequestHandler::IsBlacklisted("b.example"));
  EXPECT_TRUE(AdblockRequestHandler::GetBlacklistedDomains().empty());
  WriteBlacklist(R"(["c.example"])", 900);
  EXPECT_TRUE(AdblockRequestHandler::IsBlacklisted("c.example"));
}

TEST_F(AdblockTest, RequestsToBlacklistedHostsAreCancelledAndCounted) {
  WriteBlacklist(R"(["b.c", "data", "localhost"])", 100);
  const struct {
    const char* url;
    bool cancelled;
  } cases[] = {
      {"https://b.c/", true},
      {"https://b.c./", true},
      {"https://B.C./", true},
      {"http://x.a.b.c:8080/path?q#f", true},
      {"https://ab.c/", false},
      // User-info cannot hide the host it precedes, nor pose as one.
      {"https://user:pass@b.c/", true},
      {"https://user:p@ss@a.b.c/x", true},
      {"https://b.c@evil.example/", false},
      {"https://b.c:443@evil.example/", false},
      {"http://localhost:1/", true},
      {"file:///C:/b.c/page.html", false},
      {"data:text/html,hello", true},
      {"https://[::1]:8080/", false},
      {"pavix://settings/", false},
  };
  int expected = Blocked();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Load(c.url), c.cancelled ? RV_CANCEL : RV_CONTINUE);
    if (c.cancelled) ++expected;
    EXPECT_EQ(Blocked(), expected);
  }
  CefRefPtr<CefDictionaryValue> stats = AdblockRequestHandler::GetStats()->GetDictionary();
  EXPECT_EQ(stats->GetInt("blockedToday"), expected);
  EXPECT_EQ(stats->GetInt("blockedTotal"), expected);
}

TEST_F(AdblockTest, PageApiNamespaces) {
  WriteBlacklist(R"(["b.c"])", 100);
  struct Answer {
    int calls = 0;
    std::string value;
    std::string error;
  };
  auto call = [](const std::string& ns, const std::string& function, CefRefPtr<CefListValue> args) {
    Answer answer;
    HandleAdblock(nullptr, ns, function, args, [&](CefRefPtr<CefValue> value, const std::string& error) {
      ++answer.calls;
      answer.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "none";
      answer.error = error;
    });
    return answer;
  };
  auto list = [](std::initializer_list<CefRefPtr<CefValue>> items) {
    CefRefPtr<CefListValue> args = CefListValue::Create();
    for (const CefRefPtr<CefValue>& item : items) args->SetValue(args->GetSize(), item->Copy());
    return args;
  };
  auto str = [](const char* s) {
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetString(s);
    return v;
  };
  auto num = [](int n) {
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetInt(n);
    return v;
  };

  const int blocked = Blocked();
  const std::string stats = "{\"blockedCount\":" + std::to_string(blocked) + ",\"blockedToday\":" +
                            std::to_string(blocked) + ",\"blockedTotal\":" + std::to_string(blocked) + "}";
  const struct {
    const char* ns;
    const char* function;
    CefRefPtr<CefListValue> args;
    std::string value;
    std::string error;
  } cases[] = {
      {"pavix.adblockStatistics", "getAdblockStats", list({num(1)}), stats, ""},
      {"pavix.adblockStatistics", "isDomainInBlacklist", nullptr, "none",
       "unknown pavix.adblockStatistics function: isDomainInBlacklist"},
      {"pavix.blacklist", "isDomainInBlacklist", list({str("a.b.c"), str("omnibox")}),
       R"({"blacklisted":true,"domain":"a.b.c","source":"omnibox"})", ""},
      // The domain is matched as given: no host is taken out of a URL.
      {"pavix.blacklist", "isDomainInBlacklist", list({str("https://b.c/")}),
       R"({"blacklisted":false,"domain":"https://b.c/","source":""})", ""},
      {"pavix.blacklist", "isDomainInBlacklist", list({num(5), num(6)}),
       R"({"blacklisted":false,"domain":"","source":""})", ""},
      {"pavix.blacklist", "isDomainInBlacklist", nullptr, R"({"blacklisted":false,"domain":"","source":""})", ""},
      {"pavix.blacklist", "getAdblockStats", nullptr, "none", "unknown pavix.blacklist function: getAdblockStats"},
      {"pavix.adblock", "getAdblockStats", nullptr, "none", "unknown namespace: pavix.adblock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ns) + "." + c.function);
    const Answer answer = call(c.ns, c.function, c.args);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.value, c.value);
    EXPECT_EQ(answer.error, c.error);
  }
  EXPECT_EQ(Blocked(), blocked);  // asking counts nothing
}

// Without a started engine there is no cookie store: each burst of cookie-setting responses ends
// in one attempt, 250 ms after the first of them.
TEST_F(AdblockTest, SetCookieResponsesShareOneDelayedFlush) {
  engine::testing::ScopedEngineThreads threads;
  ASSERT_TRUE(threads.ok());
  engine::testing::VirtualClock clock;
  engine::testing::LogCapture log;
  auto complete = [](CefResponse::HeaderMap headers, cef_urlrequest_status_t status) {
    CefRefPtr<CefResponse> response = CefResponse::Create();
    response->SetHeaderMap(headers);
    AdblockRequestHandler::Instance()->OnResourceLoadComplete(nullptr, nullptr, CefRequest::Create(), response,
                                                               status, 0);
  };
  auto attempts = [&] {
    int n = 0;
    for (const engine::testing::LogRecord& record : log.records()) {
      if (record.message.find("pavix: cookie store unavailable after Set-Cookie") != std::string::npos) ++n;
    }
    return n;
  };
  const CefResponse::HeaderMap cookies = {{"Set-Cookie", "a=1"}, {"SET-COOKIE", "b=2"}, {"Content-Type", "x"}};
  complete(cookies, UR_FAILED);
  complete({{"set-cookie", "a=1"}}, UR_CANCELED);
  complete({{"Content-Type", "text/html"}}, UR_SUCCESS);
  clock.Advance(1000);
  EXPECT_EQ(attempts(), 0);

  complete(cookies, UR_SUCCESS);
  clock.Advance(100);
  complete({{"set-cookie", "c=3"}}, UR_SUCCESS);
  clock.Advance(149);
  EXPECT_EQ(attempts(), 0);
  clock.Advance(1);
  EXPECT_EQ(attempts(), 1);
  clock.Advance(1000);
  EXPECT_EQ(attempts(), 1);

  // The next cookie after that attempt schedules again.
  complete({{"Set-Cookie", "d=4"}}, UR_SUCCESS);
  clock.Advance(250);
  EXPECT_EQ(attempts(), 2);
}

}  // namespace
}  // namespace pavix
