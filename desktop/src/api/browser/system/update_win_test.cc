// HandleUpdate called directly: downloads from a loopback HTTP server on the engine's IO thread, the
// events a page receives in their order, the payload file, the status, and the relaunch.
#include "api/browser/system/update.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/browser/core/browser_core.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/system/system_namespaces.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/engine_network_testing.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using pavix::testing::HttpAnswer;
using pavix::testing::ServedRequest;
using pavix::testing::ServerConnection;
using pavix::testing::TestHttpServer;

// A null value becomes the text "null", which is what the tests expect beside an error message.
std::string Json(CefRefPtr<CefValue> value) { return value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "null"; }

// The main frame of the calling page: keeps each event as "<name> <payload JSON>", from any thread.
class EventFrame : public pavix::testing::FakeFrame {
 public:
  EventFrame() : FakeFrame("main", "pavix://settings/about", true) {}

  // Takes what Emit sends: the event name as argument 0 and the payload dictionary as argument 1.
  // Other messages are ignored, so they cannot disturb the comparisons of whole event lists.
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    if (target != PID_RENDERER || message->GetName().ToString() != "pavix.api.event") return;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    std::string key = args->GetString(0).ToString();
    // The prefix is 13 characters long, so "pavix.update.onStarted" is kept as "onStarted".
    if (key.rfind("pavix.update.", 0) == 0) key = key.substr(13);
    CefRefPtr<CefValue> payload = CefValue::Create();
    payload->SetDictionary(args->GetDictionary(1)->Copy(false));
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(key + " " + Json(payload));
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The search covers every event since the frame was made. A caller that wants only later ones
  // has to note the count first and walk the list itself, as Download does.
  bool Has(const std::string& prefix) {
    for (const std::string& e : Events()) {
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Events reach a page through its browser's main frame, so handing out the EventFrame here is
// enough to record what that page would receive.
class PageBrowser : public pavix::testing::FakeBrowser {
 public:
  explicit PageBrowser(CefRefPtr<EventFrame> frame) : frame_(frame) {}
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }

 private:
  CefRefPtr<EventFrame> frame_;
};

class ExitCore : public BrowserCore {
 public:
  void CloseAllBrowsers() override { ++closes; }
  int closes = 0;
};

// Holds the IO thread until opened, so a test decides what the UI thread does before a check task runs.
class IoGate {
 public:
  // Tasks run on the IO thread one after another, so whatever is posted after this one waits
  // behind it. If Open comes first, the predicate is already true and the task passes straight
  // through.
  IoGate() {
    CefPostTask(TID_IO, engine::testing::MakeTask([this] {
                  std::unique_lock<std::mutex> lock(mutex_);
                  cv_.wait(lock, [this] { return open_; });
                }));
  }
  // Leaving the scope opens the gate, also when a failed ASSERT returns early; a gate left shut
  // would stall the IO thread.
  ~IoGate() { Open(); }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Answer {
  int calls = 0;
  std::string value;
  std::string error;
};

class UpdateTest : public ::testing::Test {
 protected:
  // The environment variable is set before any call to HandleUpdate, so that the payload and the
  // singleton files land in this test's own folder. ResetForTest then gives each test the idle
  // state and zero counts.
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
    root_ = pavix::testing::MakeTempDir("update");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
    fs::create_directories(Data());
    update::ResetForTest();
    frame_ = new EventFrame();
    browser_ = new PageBrowser(frame_);
  }
  // The download number is raised first, so a download still running stops counting as current.
  // The hook and the installed core can refer to locals of the test that has just ended, so both
  // are taken out here.
  void TearDown() override {
    update::ResetForTest();
    update::SetPayloadCapForTest(0);
    update::SetRelaunchHookForTest(nullptr);
    BrowserCore::Install(nullptr);
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }

  fs::path Data() const { return root_ / "Pavix"; }
  fs::path Payload() const { return Data() / "update_payload.bin"; }

  // args is JSON text; text that is not a list gives a null list. The callback writes into a local
  // by reference, which works because HandleUpdate answers before it returns, and the count check
  // catches a missing or repeated answer.
  Answer Call(const std::string& function, const std::string& args = "[]", CefRefPtr<CefBrowser> browser = nullptr) {
    Answer answer;
    CefRefPtr<CefValue> parsed = CefParseJSON(args, JSON_PARSER_RFC);
    CefRefPtr<CefListValue> list = parsed && parsed->GetType() == VTYPE_LIST ? parsed->GetList() : nullptr;
    HandleUpdate(browser ? browser : browser_.get(), function, list,
                 [&answer](CefRefPtr<CefValue> value, const std::string& error) {
                   ++answer.calls;
                   answer.value = Json(value);
                   answer.error = error;
                 });
    EXPECT_EQ(answer.calls, 1) << function;
    return answer;
  }
  std::string Status() { return Call("getStatus").value; }
  // The keys stand in alphabetical order, as the JSON writer puts them out, and the version is a
  // literal that has to match update::kVersion.
  static std::string StatusJson(const std::string& state, int downloaded, int total) {
    return R"({"contentLength":)" + std::to_string(total) + R"(,"downloadedSize":)" + std::to_string(downloaded) +
           R"(,"state":")" + state + R"(","version":"154.0.8037.181-demo"})";
  }
  // Starts a download of url and waits for its last event ("Completed" or "Failed").
  std::vector<std::string> Download(const std::string& url) {
    // Events of earlier downloads stay in the frame. Counting them first keeps an old
    // "onCompleted" from ending the wait, and the returned list starts after them.
    const size_t before = frame_->Events().size();
    EXPECT_EQ(Call("start", "[\"" + url + "\"]").value, R"({"downloadUrl":")" + url + R"(","state":"checking"})");
    EXPECT_TRUE(engine::testing::RunUntil([&] {
      const std::vector<std::string> events = frame_->Events();
      for (size_t i = before; i < events.size(); ++i) {
        if (events[i].rfind("onCompleted", 0) == 0 || events[i].rfind("onFailed", 0) == 0) return true;
      }
      return false;
    }, 20000));
    const std::vector<std::string> events = frame_->Events();
    return std::vector<std::string>(events.begin() + static_cast<long>(before), events.end());
  }
  // Waits until every task posted to the IO thread so far has run.
  static void FlushIo() {
    // The posted task runs behind those already queued, so once ran is true they are done. The
    // mutex is needed because two threads touch ran.
    std::mutex mutex;
    bool ran = false;
    CefPostTask(TID_IO, engine::testing::MakeTask([&] {
                  std::lock_guard<std::mutex> lock(mutex);
                  ran = true;
                }));
    EXPECT_TRUE(engine::testing::RunUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return ran;
    }));
  }

  // Declared first and therefore destroyed last: the frame and browser members are released while
  // the engine threads still exist.
  engine::testing::ScopedEngineThreads threads_;
  fs::path root_;
  CefRefPtr<EventFrame> frame_;
  CefRefPtr<PageBrowser> browser_;
};

TEST_F(UpdateTest, RepliesAndArgumentErrors) {
  EXPECT_EQ(Status(), StatusJson("idle", 0, 0));
  struct Case {
    const char* function;
    const char* args;  // JSON; not a list: no list at all
    const char* value;
    const char* error;
  };
  // The first start cases cover a missing argument, a missing list, an empty string and values of
  // other types; all reach Start as an empty URL. In the [null, URL] case the URL sits at index 1,
  // which Start does not look at.
  const Case cases[] = {
      {"start", "[]", "null", "start requires a downloadUrl"},
      {"start", "none", "null", "start requires a downloadUrl"},
      {"start", R"([""])", "null", "start requires a downloadUrl"},
      {"start", "[5]", "null", "start requires a downloadUrl"},
      {"start", R"([{"url": "http://127.0.0.1/"}])", "null", "start requires a downloadUrl"},
      {"start", R"([null, "http://127.0.0.1/"])", "null", "start requires a downloadUrl"},
      {"isAutoupdateEnabled", "[1, 2]", R"({"enabled":true})", ""},
      {"Start", R"(["http://127.0.0.1/"])", "null", "unknown pavix.update function: Start"},
      {"getstatus", "[]", "null", "unknown pavix.update function: getstatus"},
      {"", "[]", "null", "unknown pavix.update function: "},
      {"install", "[]", "null", "unknown pavix.update function: install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    const Answer answer = Call(c.function, c.args);
    EXPECT_EQ(answer.value, c.value);
    EXPECT_EQ(answer.error, c.error);
  }
  // None of them changed the state or started anything.
  EXPECT_EQ(Status(), StatusJson("idle", 0, 0));
  // A check task posted by mistake would send its events from the IO thread; after the flush they
  // would be in the list.
  FlushIo();
  EXPECT_EQ(frame_->Events(), std::vector<std::string>());

  EXPECT_EQ(Call("setNotFoundStatus").value, R"({"state":"notFound"})");
  EXPECT_EQ(Status(), StatusJson("notFound", 0, 0));
  EXPECT_EQ(Call("cancel").value, R"({"cancelled":true})");
  EXPECT_EQ(Status(), StatusJson("idle", 0, 0));
  EXPECT_EQ(frame_->Events(), std::vector<std::string>());
}

TEST_F(UpdateTest, ADownloadReportsEachStepInOrderAndWritesThePayload) {
  TestHttpServer server;
  const std::string body(300000, 'p');
  server.Route("/sized", [&](const ServedRequest&, ServerConnection& c) { c.Send(HttpAnswer(200, "OK", body)); });
  // Each number is the hexadecimal size of the piece after it: 5 for "first", 6 for "second", then
  // 0 as the end. The body is 11 bytes, and no length is announced.
  server.Route("/chunked", [](const ServedRequest&, ServerConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n6\r\nsecond\r\n0\r\n\r\n");
  });
  server.Route("/empty", [](const ServedRequest&, ServerConnection& c) { c.Send(HttpAnswer(200, "OK", "")); });

  struct Case {
    const char* path;
    std::string payload;
    int total;  // as getStatus reports it: the engine's -1 when the server sent no length
  };
  const Case cases[] = {{"/sized", body, 300000}, {"/chunked", "firstsecond", -1}, {"/empty", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // An older file shows that the payload is replaced and not appended to; after /empty the file
    // has to be empty.
    pavix::testing::WriteFileForTest(Payload(), "an older payload");
    const std::vector<std::string> events = Download(server.Url(c.path));
    // Three events open a download and four close it, so seven is the least, with no progress
    // between them.
    ASSERT_GE(events.size(), 7u);
    EXPECT_EQ(events[0], "onCheckForUpdate {}");
    EXPECT_EQ(events[1], "onStarted {}");
    EXPECT_EQ(events[2], R"(onDownloadStarted {"contentLength":0})");
    const std::vector<std::string> tail(events.end() - 4, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"onDownloadCompleted {}", "onInstallStarted {}",
                                              R"(onInstallCompleted {"installerExitCode":0})", "onCompleted {}"}));
    // Between them only progress, counting up to the whole payload. The length is the server's
    // once the engine has reported it (a first chunk comes before that); until then, and without a
    // length from the server, the count so far stands in for it.
    int last = 0;
    int last_length = 0;
    // Skips the three first and four last events: with nine events, indexes 3 and 4 are checked.
    for (size_t i = 3; i + 4 < events.size(); ++i) {
      CefRefPtr<CefValue> progress = CefParseJSON(events[i].substr(events[i].find(' ') + 1), JSON_PARSER_RFC);
      ASSERT_EQ(events[i].rfind("onDownloadProgress ", 0), 0u) << events[i];
      const int downloaded = progress->GetDictionary()->GetInt("downloadedSize");
      last_length = progress->GetDictionary()->GetInt("contentLength");
      EXPECT_GE(downloaded, last);
      EXPECT_TRUE(last_length == downloaded || last_length == c.total) << events[i];
      last = downloaded;
    }
    EXPECT_EQ(last, static_cast<int>(c.payload.size()));
    // /chunked ends at 11 in both fields: the event carries the count in place of the unknown
    // length, while getStatus below still shows -1.
    EXPECT_EQ(last_length, static_cast<int>(c.payload.size()));
    EXPECT_EQ(pavix::testing::ReadFileForTest(Payload()), c.payload);
    EXPECT_EQ(Status(), StatusJson("ready", static_cast<int>(c.payload.size()), c.total));
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[0].method, "GET");

  // A page that has gone (no main frame) gets no events; the download still completes.
  CefRefPtr<pavix::testing::FakeBrowser> gone = new pavix::testing::FakeBrowser(2);
  // With the file gone, finding it again proves that this download wrote it. There is no event to
  // wait for, so the status is polled.
  fs::remove(Payload());
  Call("start", "[\"" + server.Url("/chunked") + "\"]", gone);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return Status() == StatusJson("ready", 11, -1); }, 20000));
  EXPECT_EQ(pavix::testing::ReadFileForTest(Payload()), "firstsecond");
}

TEST_F(UpdateTest, AFailedDownloadReportsWhyAndKeepsTheOldPayload) {
  TestHttpServer server;
  server.Route("/missing", [](const ServedRequest&, ServerConnection& c) { c.Send(HttpAnswer(404, "Not Found", "no")); });
  // The header promises 100000 bytes but 14 arrive before the connection closes, so the engine
  // reports a failed request although the code is 200.
  server.Route("/cut", [](const ServedRequest&, ServerConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly the start");
    c.Close();
  });
  server.Route("/private", [](const ServedRequest&, ServerConnection& c) {
    c.Send(HttpAnswer(401, "Unauthorized", "login", "WWW-Authenticate: Basic realm=\"r\"\r\n"));
  });
  // The server takes a port and is destroyed at the end of the block, which leaves a port number
  // with nobody listening.
  int closed_port;
  {
    TestHttpServer gone;
    closed_port = gone.port();
  }
  struct Case {
    std::string url;
    const char* reason;
  };
  // Status 1 is UR_SUCCESS, a request that finished whatever its HTTP code; 4 is UR_FAILED. The
  // code is 0 where no response came.
  const Case cases[] = {
      {server.Url("/missing"), "download http=404 status=1"},
      {server.Url("/private"), "download http=401 status=1"},  // no credentials are ever given
      {server.Url("/cut"), "download http=200 status=4"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", "download http=0 status=4"},
      {"not a url", "download http=0 status=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    pavix::testing::WriteFileForTest(Payload(), "the previous payload");
    const std::vector<std::string> events = Download(c.url);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::string(R"(onFailed {"reason":")") + c.reason + "\"}");
    for (const std::string& e : events) EXPECT_NE(e.rfind("onDownloadCompleted", 0), 0u) << e;
    EXPECT_EQ(Call("getStatus").value.find(R"("state":"failed")") != std::string::npos, true);
    EXPECT_EQ(pavix::testing::ReadFileForTest(Payload()), "the previous payload");
  }
}

TEST_F(UpdateTest, APayloadThatCannotBeKeptIsAFailure) {
  TestHttpServer server;
  server.Route("/p", [](const ServedRequest&, ServerConnection& c) { c.Send(HttpAnswer(200, "OK", std::string(4000, 'z'))); });

  // The payload's place is taken by a folder: nothing can be written there.
  fs::create_directories(Payload());
  std::vector<std::string> events = Download(server.Url("/p"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind(R"(onFailed {"reason":"payload write failed: )", 0), 0u) << events.back();
  for (const std::string& e : events) EXPECT_NE(e.rfind("onDownloadCompleted", 0), 0u) << e;
  EXPECT_NE(Status().find(R"("state":"failed")"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(Payload()));
  // The folder has to go, or the last check would find it in the payload's place.
  fs::remove(Payload());

  // Over the payload cap: stopped, failed, nothing written.
  update::SetPayloadCapForTest(1000);
  // The body of 4000 bytes passes the cap of 1000, so OnDownloadData cancels the request, and the
  // reason names the limit instead of the request's status.
  events = Download(server.Url("/p"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), R"(onFailed {"reason":"download exceeds the payload size limit"})");
  EXPECT_FALSE(fs::exists(Payload()));
}

// A download that nobody follows any more, cancelled or superseded by a new start, reports nothing
// more and writes nothing; the one that follows runs to its end.
TEST_F(UpdateTest, CancelOrANewStartLeavesTheRunningDownload) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "new start" : "cancel");
    TestHttpServer server;
    // Eleven bytes go out at once and the last four wait for Release, so the server still has
    // something to send when the test cancels or replaces the download. A count of 15 would mean
    // the held bytes were reported.
    server.Route("/slow", [&](const ServedRequest&, ServerConnection& c) {
      c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n6\r\nsecond\r\n");
      if (server.WaitForRelease(15000)) c.Send("4\r\nlast\r\n0\r\n\r\n");
    });
    server.Route("/quick", [](const ServedRequest&, ServerConnection& c) { c.Send(HttpAnswer(200, "OK", "quick")); });
    fs::remove(Payload());
    const size_t before = frame_->Events().size();

    Call("start", "[\"" + server.Url("/slow") + "\"]");
    ASSERT_TRUE(engine::testing::RunUntil([&] { return frame_->Has("onDownloadProgress"); }, 20000));
    if (restart) {
      // The quick download finishes while the server still holds the slow one's last piece. That
      // piece is released afterwards, for a download whose number is no longer current.
      EXPECT_EQ(Download(server.Url("/quick")).back(), "onCompleted {}");
      server.Release();
    } else {
      EXPECT_EQ(Call("cancel").value, R"({"cancelled":true})");
      const std::string status = Status();
      EXPECT_NE(status.find(R"("state":"idle")"), std::string::npos);
      EXPECT_EQ(status.find(R"("downloadedSize":0,)"), std::string::npos) << "the counts stay " << status;
      server.Release();
    }
    EXPECT_EQ(Download(server.Url("/quick")).back(), "onCompleted {}");
    // The slow download's last bytes (15 in all) were never reported, and it neither completed nor
    // failed: every completion is one of the quick downloads.
    const std::vector<std::string> all = frame_->Events();
    int ends = 0;
    for (size_t i = before; i < all.size(); ++i) {
      EXPECT_EQ(all[i].find(R"("downloadedSize":15)"), std::string::npos) << all[i];
      EXPECT_NE(all[i].rfind("onFailed", 0), 0u) << all[i];
      ends += all[i].rfind("onCompleted", 0) == 0;
    }
    // A new start is followed by two quick downloads, the one that replaced the slow one and the
    // one after the release; a cancel is followed by the latter alone.
    EXPECT_EQ(ends, restart ? 2 : 1);
    EXPECT_EQ(pavix::testing::ReadFileForTest(Payload()), "quick");
  }
}

TEST_F(UpdateTest, CancelBeforeTheCheckRunsSendsNothing) {
  TestHttpServer server;
  server.Route("/p", [](const ServedRequest&, ServerConnection& c) { c.Send(HttpAnswer(200, "OK", "payload")); });
  {
    // The check task queues behind the gate, so both calls are done before it runs. It then holds
    // a number one lower than the current one and returns at its first check.
    IoGate gate;
    Call("start", "[\"" + server.Url("/p") + "\"]");
    Call("cancel");
  }
  FlushIo();
  EXPECT_EQ(frame_->Events(), std::vector<std::string>());
  EXPECT_EQ(Status(), StatusJson("idle", 0, 0));
  EXPECT_TRUE(server.requests().empty());

  // "notFound" holds until the download's next step changes the state.
  {
    IoGate gate;
    // setNotFoundStatus does not raise the number, so the check task still counts as current and
    // the download runs on to "ready" with the 7 bytes of "payload".
    Call("start", "[\"" + server.Url("/p") + "\"]");
    Call("setNotFoundStatus");
    EXPECT_EQ(Status(), StatusJson("notFound", 0, 0));
  }
  EXPECT_TRUE(engine::testing::RunUntil([&] { return frame_->Has("onCompleted"); }, 20000));
  EXPECT_EQ(Status(), StatusJson("ready", 7, 7));
}

TEST_F(UpdateTest, RelaunchStartsTheNewInstanceAndEndsThisOneThroughTheNormalExit) {
  ExitCore core;
  BrowserCore::Install(&core);
  engine::testing::VirtualClock clock;
  // The failing launch comes first: it must leave core.closes at 0, so the second round can expect
  // exactly 1 from the same counter.
  for (const bool starts : {false, true}) {
    SCOPED_TRACE(starts ? "started" : "not started");
    for (const char* name : update::kSingletonFiles) pavix::testing::WriteFileForTest(Data() / name, "x");
    std::vector<std::vector<std::string>> launches;
    update::SetRelaunchHookForTest([&](const std::vector<std::string>& args) {
      launches.push_back(args);
      return starts;
    });
    const Answer answer = Call("relaunchBrowser");
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(answer.value, starts ? R"({"relaunching":true})"
                                   : R"({"reason":"relaunch seam unavailable","relaunching":false})");
    // The new instance gets no launch URL: it restores the session this one leaves.
    EXPECT_EQ(launches, std::vector<std::vector<std::string>>{{}});
    // The files are gone in both rounds, since Relaunch removes them before it tries to launch.
    for (const char* name : update::kSingletonFiles) EXPECT_FALSE(fs::exists(Data() / name)) << name;

    // One millisecond before the delay nothing has closed. At the delay the exit has run once if
    // the launch succeeded, and a further minute adds no second one.
    clock.Advance(update::kExitDelayMs - 1);
    EXPECT_EQ(core.closes, 0);
    clock.Advance(1);
    EXPECT_EQ(core.closes, starts ? 1 : 0);
    clock.Advance(60000);
    EXPECT_EQ(core.closes, starts ? 1 : 0);
  }
}

}  // namespace
}  // namespace pavix
