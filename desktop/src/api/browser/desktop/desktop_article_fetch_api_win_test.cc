// fetchArticle against the loopback HTTPS peer. The article hosts are dialled at the peer, port and
// all, so the URLs the page gives are the plain https URLs the function accepts; the peer stands for
// a public address unless a test makes it stand for another one (or for itself).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/router/page_api_sweep_testing.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "testing/network_peers_testing_win.h"

namespace pavix {
namespace {

constexpr char kNews[] = "https://news.gravlo.example";
constexpr char kMirror[] = "https://mirror.gravlo.example";
constexpr char kBadUrl[] = "article fetch requires a plain https URL";
constexpr size_t kCap = 3145728;
constexpr char kPublic[] = "203.0.113.10";

// The test network's name service: the answers for a host in turn, the last one from then on.
class Answers {
 public:
  void Set(const std::string& host, std::vector<ArticleDialForTesting> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[host] = std::move(answers);
  }
  ArticleDialForTesting Dial(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ArticleDialForTesting>& answers = answers_[host];
    if (answers.empty()) return {"127.0.0.1:1", kPublic};
    const ArticleDialForTesting answer = answers.front();
    if (answers.size() > 1) answers.erase(answers.begin());
    return answer;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<ArticleDialForTesting>> answers_;
};

std::string QueryEscaped(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (isalnum(c) || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

struct Reply {
  int calls = 0;
  CefRefPtr<CefDictionaryValue> value;
  std::string error;
};

class ArticleFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    peer_ = pavix::testing::ReadTlsPeer();
    ASSERT_TRUE(peer_.ok()) << "the network_peers fixture did not run";
    peer_address_ = "127.0.0.1:" + std::to_string(peer_.port);
    answers_->Set("news.gravlo.example", {{peer_address_, kPublic}});
    answers_->Set("mirror.gravlo.example", {{peer_address_, kPublic}});
    std::shared_ptr<Answers> answers = answers_;
    SetArticleNetworkForTesting([answers](const std::string& host) { return answers->Dial(host); }, peer_.sha256);
    workspace_ = new testing::FakeBrowser();
    workspace_->AddFrame("main", "https://workspace.pavix.example/workspace/reader");
  }
  void TearDown() override {
    SetArticleNetworkForTesting(nullptr, "");
  }

  // Starts a call; the reply fills in as it is answered.
  void Start(const std::string& url, Reply* reply, CefRefPtr<CefBrowser> caller = nullptr) {
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, url);
    HandleDemo(caller ? caller : CefRefPtr<CefBrowser>(workspace_.get()), "fetchArticle", args,
               [reply](CefRefPtr<CefValue> value, const std::string& error) {
                 ++reply->calls;
                 reply->value = value && value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
                 reply->error = error;
               });
  }

  Reply Fetch(const std::string& url) {
    Reply reply;
    Start(url, &reply);
    EXPECT_TRUE(engine::testing::RunUntil([&] { return reply.calls > 0; }, 15000)) << url;
    engine::testing::RunFor(50);
    EXPECT_EQ(reply.calls, 1) << url;
    return reply;
  }

  engine::testing::ScopedEngineThreads threads_;
  pavix::testing::TlsPeer peer_;
  std::string peer_address_;
  std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
  CefRefPtr<testing::FakeBrowser> workspace_;
};

TEST_F(ArticleFetchTest, AnArticleComesBackWithItsStatusFinalUrlAndBody) {
  const Reply reply = Fetch(std::string(kNews) + "/article");
  ASSERT_EQ(reply.error, "");
  ASSERT_TRUE(reply.value);
  EXPECT_EQ(reply.value->GetSize(), 4u);
  EXPECT_TRUE(reply.value->GetBool("ok"));
  EXPECT_EQ(reply.value->GetInt("status"), 200);
  EXPECT_EQ(reply.value->GetString("finalUrl").ToString(), std::string(kNews) + "/article");
  // The fixed mobile user agent and Accept header replace the defaults; no cookie is sent.
  EXPECT_EQ(reply.value->GetString("body").ToString(),
            "<html><body><h1>Article</h1><p>Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) "
            "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1|"
            "text/html,application/xhtml+xml|</p></body></html>");
}

TEST_F(ArticleFetchTest, TheBodyCapAndTheStatusRules) {
  const Reply exact = Fetch(std::string(kNews) + "/bytes?n=" + std::to_string(kCap));
  ASSERT_EQ(exact.error, "");
  EXPECT_EQ(exact.value->GetString("body").ToString(), std::string(kCap, 'a'));

  EXPECT_EQ(Fetch(std::string(kNews) + "/bytes?n=" + std::to_string(kCap + 1)).error, "article exceeds size cap");
  EXPECT_EQ(Fetch(std::string(kNews) + "/status?code=503").error, "article http status 503");
  EXPECT_EQ(Fetch(std::string(kNews) + "/status?code=404").error, "article http status 404");
  EXPECT_EQ(Fetch(std::string(kNews) + "/status?code=204").error, "");
  // Nobody listens there: the request fails before any response.
  EXPECT_EQ(Fetch("https://gone.gravlo.example/article").error, "article http status 0");
}

TEST_F(ArticleFetchTest, RedirectTargetsPassTheSameRuleAsTheFirstUrl) {
  // To an allowed https URL, absolute or relative: followed, and the answer names the target.
  Reply moved = Fetch(std::string(kNews) + "/redirect-to?to=" + kMirror + "/article");
  ASSERT_EQ(moved.error, "");
  EXPECT_EQ(moved.value->GetInt("status"), 200);
  EXPECT_EQ(moved.value->GetString("finalUrl").ToString(), std::string(kMirror) + "/article");
  EXPECT_NE(moved.value->GetString("body").ToString().find("<h1>Article</h1>"), std::string::npos);
  moved = Fetch(std::string(kNews) + "/redirect");
  ASSERT_EQ(moved.error, "");
  EXPECT_EQ(moved.value->GetString("finalUrl").ToString(), std::string(kNews) + "/");
  EXPECT_EQ(moved.value->GetString("body").ToString(), "secure hello");

  const std::string port = std::to_string(peer_.port);
  for (const std::string& target : std::vector<std::string>{"http://127.0.0.1:" + port + "/", "https://127.0.0.1:" + port + "/",
                                    "http://news.gravlo.example/article", "https://news.gravlo.example:" + port + "/",
                                    "https://localhost/", "https://10.0.0.1/", "https://[::1]/",
                                    "https://user:pw@mirror.gravlo.example/article", "file:///C:/windows/win.ini"}) {
    SCOPED_TRACE(target);
    const Reply refused = Fetch(std::string(kNews) + "/redirect-to?to=" + QueryEscaped(target));
    EXPECT_EQ(refused.error, kBadUrl);
    EXPECT_FALSE(refused.value);
  }
}

// A public name checked before the fetch can answer another address by the time of the connect (or
// of the next hop): the address actually connected is what must be public.
TEST_F(ArticleFetchTest, ThePeerActuallyConnectedIsCheckedOnEveryHop) {
  // The loopback peer as itself, then standing for private networks and the translators to them.
  const std::string hostile[] = {"",
                                 "10.0.0.5",
                                 "172.16.0.1",
                                 "192.168.1.1",
                                 "100.64.0.1",
                                 "169.254.169.254",
                                 "[0:0:0:0:0:0:0:1]",
                                 "[0:0:0:0:0:ffff:a00:5]",
                                 "[64:ff9b:0:0:0:0:7f00:1]",
                                 "[2002:7f00:1:0:0:0:0:0]",
                                 "[fec0:0:0:0:0:0:0:1]",
                                 "[fd00:0:0:0:0:0:0:1]",
                                 "[fe80:0:0:0:0:0:0:1]"};
  const std::string redirect_to_mirror = std::string(kNews) + "/redirect-to?to=" + QueryEscaped(std::string(kMirror) + "/article");
  for (const std::string& address : hostile) {
    SCOPED_TRACE(address.empty() ? "the loopback peer itself" : address);
    const ArticleDialForTesting good{peer_address_, kPublic};
    const ArticleDialForTesting bad{peer_address_, address};
    // Rebinding between two fetches.
    answers_->Set("news.gravlo.example", {good, bad});
    EXPECT_EQ(Fetch(std::string(kNews) + "/article").error, "");
    Reply refused = Fetch(std::string(kNews) + "/article");
    EXPECT_EQ(refused.error, kBadUrl);
    EXPECT_FALSE(refused.value);
    // Rebinding between two hops to the same name.
    answers_->Set("news.gravlo.example", {good, bad});
    refused = Fetch(std::string(kNews) + "/redirect");
    EXPECT_EQ(refused.error, kBadUrl);
    EXPECT_FALSE(refused.value);
    // A redirect hop to a name that connects there.
    answers_->Set("news.gravlo.example", {good});
    answers_->Set("mirror.gravlo.example", {bad});
    EXPECT_EQ(Fetch(redirect_to_mirror).error, kBadUrl);
    answers_->Set("mirror.gravlo.example", {good});
    EXPECT_EQ(Fetch(redirect_to_mirror).error, "");
  }
}

TEST_F(ArticleFetchTest, AServerThatDoesNotAnswerTimesOutOnceAfterTwentySeconds) {
  engine::testing::VirtualClock clock;
  Reply reply;
  // The peer answers only after 3 s of real time.
  Start(std::string(kNews) + "/late?ms=3000", &reply);
  clock.Advance(19999);
  EXPECT_EQ(reply.calls, 0);
  clock.Advance(1);
  EXPECT_EQ(reply.calls, 1);
  EXPECT_EQ(reply.error, "article fetch timed out");
  // The late answer, had it come, changes nothing.
  engine::testing::RunFor(3500);
  EXPECT_EQ(reply.calls, 1);
  EXPECT_EQ(reply.error, "article fetch timed out");
}

TEST_F(ArticleFetchTest, ABodyPastTheCapIsAnsweredAndStoppedWithoutWaitingForItsEnd) {
  engine::testing::VirtualClock clock;  // the watchdog cannot answer for it
  Reply reply;
  Start(std::string(kNews) + "/endless?n=" + std::to_string(kCap + 1), &reply);
  ASSERT_TRUE(engine::testing::RunUntil([&] { return reply.calls > 0; }, 15000));
  EXPECT_EQ(reply.error, "article exceeds size cap");
  clock.Advance(20000);
  EXPECT_EQ(reply.calls, 1);
}

TEST_F(ArticleFetchTest, OneBrowserHasAtMostFourFetchesInFlight) {
  engine::testing::VirtualClock clock;
  const std::string slow = std::string(kNews) + "/late?ms=1500";
  Reply first[4];
  for (Reply& reply : first) Start(slow, &reply);
  Reply fifth;
  Start(std::string(kNews) + "/article", &fifth);
  EXPECT_EQ(fifth.calls, 1);
  EXPECT_EQ(fifth.error, "too many article fetches in progress");
  // Another browser has its own four.
  CefRefPtr<testing::FakeBrowser> other = new testing::FakeBrowser(7);
  other->AddFrame("main", "https://workspace.pavix.example/workspace/other");
  Reply elsewhere;
  Start(std::string(kNews) + "/article", &elsewhere, other.get());
  // Answered fetches, refused ones included, free their places.
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return elsewhere.calls == 1 && first[0].calls + first[1].calls + first[2].calls + first[3].calls == 4; },
      15000));
  EXPECT_EQ(elsewhere.error, "");
  for (const Reply& reply : first) EXPECT_EQ(reply.error, "");
  Reply again[4];
  for (Reply& reply : again) Start(std::string(kNews) + "/status?code=404", &reply);
  ASSERT_TRUE(engine::testing::RunUntil(
      [&] { return again[0].calls + again[1].calls + again[2].calls + again[3].calls == 4; }, 15000));
  for (const Reply& reply : again) EXPECT_EQ(reply.error, "article http status 404");
  const Reply after = Fetch(std::string(kNews) + "/article");
  EXPECT_EQ(after.error, "");
}

// The run's end lets go of every call still unanswered: the callbacks, and the browser each one
// holds, go at once although their transfers are under way; no answer follows, not even the
// watchdog's, and the caller's places are free again.
TEST_F(ArticleFetchTest, TheRunsEndLetsGoOfUnansweredCallsAtOnce) {
  engine::testing::VirtualClock clock;
  CefRefPtr<testing::FakeBrowser> held = new testing::FakeBrowser(9);
  int answers = 0;
  for (int i = 0; i < 4; ++i) {
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, std::string(kNews) + "/late?ms=3000");
    HandleDemo(workspace_.get(), "fetchArticle", args,
               [held, &answers](CefRefPtr<CefValue>, const std::string&) { ++answers; });
  }
  ASSERT_FALSE(held->HasOneRef());
  ReleaseArticleFetchesForShutdown();
  EXPECT_TRUE(held->HasOneRef()) << "a callback still holds the caller's browser";
  clock.Advance(20000);
  EXPECT_EQ(Fetch(std::string(kNews) + "/article").error, "");
  EXPECT_EQ(answers, 0);
}

TEST_F(ArticleFetchTest, RefusedCallersAndUrlsAreAnsweredAtOnce) {
  const std::string port = std::to_string(peer_.port);
  for (const std::string& url : std::vector<std::string>{std::string("http://news.gravlo.example/article"),
                                 "https://news.gravlo.example:8443/article", "https://u:p@news.gravlo.example/article",
                                 std::string("https://"), std::string("an article"), std::string(""),
                                 "https://127.0.0.1:" + port + "/article", std::string("https://192.168.0.10/")}) {
    SCOPED_TRACE(url);
    Reply reply;
    Start(url, &reply);
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.error, kBadUrl);
  }
  CefRefPtr<testing::FakeBrowser> settings = new testing::FakeBrowser(2);
  settings->AddFrame("main", "pavix://settings/about");
  Reply refused;
  Start(std::string(kNews) + "/article", &refused, settings.get());
  EXPECT_EQ(refused.calls, 1);
  EXPECT_EQ(refused.error, "article fetch is restricted to the trusted workspace");
}

}  // namespace
}  // namespace pavix
