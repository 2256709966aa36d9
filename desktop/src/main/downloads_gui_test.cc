// Downloads: files from the loopback server land in the download folder under cleaned names, each
// download is recorded for the window of the browser that started it until it ends, and the
// start-up test hook starts one download per process.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "include/engine_implements_testing.h"
#include "main/browser_gui_testing.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::BrowserRun;
using browser_testing::Windows;
using pavix::DownloadSnapshot;
using pavix::DownloadState;
using pavix::WindowRegistry;

// ServePage answers this address inside the engine, so tabs, second windows and the guest browser
// can open it without the loopback server.
constexpr char kPage[] = "https://page.example/";

// A download item whose state is set through its public fields, so a test can walk the handler
// through states without any transfer. With no end flag set it counts as in progress, which is how
// every new item starts.
class FakeItem : public engine::testing::Implements<CefDownloadItem> {
 public:
  explicit FakeItem(uint32_t id) : id_(id) {}
  bool IsValid() override { return valid; }
  bool IsInProgress() override { return !complete && !canceled && !interrupted; }
  bool IsComplete() override { return complete; }
  bool IsCanceled() override { return canceled; }
  bool IsInterrupted() override { return interrupted; }
  int64_t GetReceivedBytes() override { return received; }
  int64_t GetTotalBytes() override { return total; }
  int GetPercentComplete() override { return -1; }
  uint32_t GetId() override { return id_; }
  CefString GetURL() override { return "https://files.example/f.bin"; }
  CefString GetFullPath() override { return full_path; }
  CefString GetSuggestedFileName() override { return "f.bin"; }
  CefString GetMimeType() override { return "application/octet-stream"; }

  bool valid = true, complete = false, canceled = false, interrupted = false;
  // A total of -1 stands for an unknown size; the handler test expects it to be recorded as 0.
  int64_t received = 0, total = -1;
  std::string full_path;

 private:
  uint32_t id_;
  IMPLEMENT_REFCOUNTING(FakeItem);
};

// Stands in for the engine's callback: it counts the calls and keeps the last path and dialog
// flag, and starts no transfer. No real save dialog can open, even when the handler asks for one.
class RecordingCallback : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& download_path, bool show_dialog) override {
    ++calls;
    path = download_path.ToString();
    dialog = show_dialog;
  }
  int calls = 0;
  std::string path;
  bool dialog = false;
  IMPLEMENT_REFCOUNTING(RecordingCallback);
};

// The cast is unchecked, so the browser must have been created with a PavixClient as its client.
PavixClient* ClientOf(const CefRefPtr<CefBrowser>& browser) {
  return static_cast<PavixClient*>(browser->GetHost()->GetClient().get());
}

class DownloadsTest : public ::testing::Test {
 protected:
  // Only routes, pages and the start switch are prepared here. The browser starts in StartBrowser,
  // so a test can still change switches or the environment before that, as the start-up hook test
  // does.
  void SetUp() override {
    // "/file?name=N&size=S": S bytes of "x" with N as the file name, at once.
    server_.Route("/file", [](const pavix::testing::ServedRequest& request, pavix::testing::ServerConnection& c) {
      // For "/file?name=%41&size=12" the query is "name=%41&size=12" and name_end is 8: the name
      // is the 3 characters from offset 5, the size starts at 8 + 6. Both parameters must be
      // present and in this order.
      const std::string query = request.target.substr(request.target.find('?') + 1);
      const size_t name_end = query.find("&size=");
      const std::string name = query.substr(5, name_end - 5);
      const std::string body(std::stoul(query.substr(name_end + 6)), 'x');
      c.Send(pavix::testing::HttpAnswer(200, "OK", body,
                                        "Content-Type: application/octet-stream\r\n"
                                        "Content-Disposition: attachment; filename=\"" +
                                            Unescape(name) + "\"\r\n"));
    });
    // Half of the body, then waits for the test; the rest follows, or with "?cut" the connection ends.
    server_.Route("/held", [this](const pavix::testing::ServedRequest& request, pavix::testing::ServerConnection& c) {
      // The header promises 2000 bytes but only 1000 follow for now, so the download has a known
      // total and stays in progress. Closing at this point leaves the body short, which the engine
      // sees as an interruption.
      c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 2000\r\n"
             "Content-Disposition: attachment; filename=\"held.bin\"\r\n\r\n" +
             std::string(1000, 'a'));
      server_.WaitForRelease(30000);
      if (request.target.find("cut") == std::string::npos) c.Send(std::string(1000, 'b'));
      c.Close();
    });
    browser_testing::ServePage(kPage, "Page");
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run_.AddSwitch("url", kPage);
  }
  // The browser reference goes first, because none may outlive the engine's shutdown in Stop.
  // Releasing the server lets a "/held" answer that is still waiting finish, also when a test
  // failed before its own Release, so that the server can stop.
  void TearDown() override {
    tab_ = nullptr;
    server_.Release();
    EXPECT_TRUE(run_.Stop());
    server_.Stop();
  }

  // Sets window_ and tab_, which Records and most of the tests depend on; call it before using
  // either. It returns void because the ASSERT macros need that.
  void StartBrowser() {
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
    tab_ = PavixClient::FindBrowserById(Windows()[0].main_browsers[0]);
    ASSERT_TRUE(tab_);
  }

  // Names travel percent-encoded in the query: "%XX" only.
  static std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // "%43%4F" becomes "CO": two digits are read, then i skips them. A "%" without two
      // characters after it is copied as it stands.
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  // Encodes every byte, letters too, so a "&", "?", "%" or space in a name cannot upset the
  // request line or the search for "&size=". The unsigned loop variable keeps both table indexes
  // within 0 to 15: 0xE6 gives "%E6".
  static std::string Escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out;
  }

  fs::path Folder() const { return run_.DataDir() / "Downloads"; }

  // Text for failure messages. The error code keeps a folder that does not exist yet from
  // throwing; the list is then just the heading.
  std::string Listing() const {
    std::string out = "\nin the folder:";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder(), error)) {
      out += "\n  " + platform::PathToUtf8(entry.path().filename());
    }
    return out;
  }

  // Holds the records of the first window only, copied at the time of the call, so a loop that
  // waits for a change has to call it again.
  std::vector<DownloadSnapshot> Records() { return WindowRegistry::Instance().Downloads(window_); }

  pavix::testing::TestHttpServer server_;
  BrowserRun run_;
  uint64_t window_ = 0;
  CefRefPtr<CefBrowser> tab_;
};

TEST_F(DownloadsTest, FilesLandInTheDownloadFolderUnderCleanedNames) {
  StartBrowser();
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  std::string long_name = "x";
  for (int i = 0; i < 70; ++i) long_name += "\xE6\x8A\xA5";  // 211 bytes
  // Header bytes reach the handler decoded from the Windows code page 1252: every byte above 0x7F
  // becomes a two-byte character, so the cut at 180 bytes would split the 90th one.
  std::wstring wide(long_name.size(), L'\0');
  wide.resize(MultiByteToWideChar(1252, 0, long_name.data(), static_cast<int>(long_name.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  // This is the name as the handler will see it, which the expected value of the long case has to
  // be built from, not from the bytes that were sent.
  const std::string long_suggested = platform::WideToUtf8(wide);
  // After the "x" each two-byte character k starts at 1 + 2 * (k - 1), so the 90th takes bytes 179
  // and 180. A cut at 180 would split it, which leaves 179 bytes: "x" and 89 characters. The
  // extension is lost with the rest.
  ASSERT_EQ(long_suggested.size(), 1u + 210u * 2u);
  struct Case {
    std::string suggested;
    std::string expected;
  };
  // All files land in one folder and are counted at the end, so the expected names must differ
  // from each other. A double quote is not among the characters because it would end the quoted
  // file name in the header.
  const std::vector<Case> cases = {
      {"plain.txt", "plain.txt"},
      {long_name + ".pdf", long_suggested.substr(0, 179)},
      {"a<b>c:d/e\\f|g?h*.txt", "a_b_c_d_e_f_g_h_.txt"},
      {"tab\there.txt", "tab_here.txt"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"COM1.log", "_COM1.log"},
      {". .", "download"},
      {"..report:2024/1.pdf", "report_2024_1.pdf"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Each case has its own size, from 10 bytes for the first to 18 for the ninth, so the size
    // check ties the file to its own download.
    const std::string size = std::to_string(10 + i);
    ASSERT_TRUE(engine::testing::SimulateDownload(tab_, server_.Url("/file?name=" + Escape(c.suggested) +
                                                                     "&size=" + size)))
        << c.suggested;
    const fs::path expected = Folder() / platform::Utf8ToPath(c.expected);
    EXPECT_TRUE(engine::testing::RunUntil([&] {
      // The capture spans the whole loop, so the number of ended downloads grows by one per case.
      // The file is checked as well as the log line, since either alone could be there without the
      // other.
      return log.Count("terminal=1") == i + 1 && fs::exists(expected) && fs::file_size(expected) == 10 + i;
    })) << c.suggested << Listing();
    EXPECT_TRUE(Records().empty());  // a finished download leaves the registry
  }
  EXPECT_EQ(log.Count("pavix: download accepted id="), cases.size());
  size_t files = 0;
  // Counting the files shows that no partial or duplicate file is left beside the expected ones.
  for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) files += entry.is_regular_file();
  EXPECT_EQ(files, cases.size());
}

// A name the engine suggests in UTF-8 is cut before the character that would be split.
TEST_F(DownloadsTest, ALongUtf8NameIsCutAtACharacterBoundary) {
  StartBrowser();
  std::string name = "ab";
  for (int i = 0; i < 70; ++i) name += "\xE6\x8A\xA5";  // 212 bytes; 180 falls inside a character
  // A canned response does not pass through the loopback server, so this name reaches the handler
  // as UTF-8 and not as code page 1252 text.
  engine::testing::CannedResponse response;
  response.mime_type = "application/octet-stream";
  response.body = "utf8";
  response.content_disposition = "attachment; filename=\"" + name + "\"";
  engine::testing::ServeResponse("https://files.example/utf8", response);
  ASSERT_TRUE(engine::testing::SimulateDownload(tab_, "https://files.example/utf8"));
  // Characters start at 2 + 3 * k, so the 60th takes bytes 179 to 181 and goes as a whole: 2 + 59
  // * 3 = 179 bytes stay.
  const fs::path expected = Folder() / platform::Utf8ToPath(name.substr(0, 179));
  EXPECT_TRUE(engine::testing::RunUntil([&] { return fs::exists(expected) && Records().empty(); })) << Listing();
  EXPECT_EQ(pavix::testing::ReadFileForTest(expected), "utf8");
}

TEST_F(DownloadsTest, ProgressReachesTheRegistryUntilTheDownloadEnds) {
  StartBrowser();
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  ASSERT_TRUE(engine::testing::SimulateDownload(tab_, server_.Url("/held")));
  // With the server holding the second half, 1000 received bytes is a resting point, so the record
  // read below cannot change between the checks.
  ASSERT_TRUE(engine::testing::RunUntil([&] {
    std::vector<DownloadSnapshot> records = Records();
    return records.size() == 1 && records[0].received_bytes == 1000;
  }));
  DownloadSnapshot record = Records()[0];
  EXPECT_EQ(record.state, DownloadState::kInProgress);
  EXPECT_EQ(record.total_bytes, 2000);
  EXPECT_EQ(record.browser, tab_->GetIdentifier());
  EXPECT_EQ(record.url, server_.Url("/held"));
  EXPECT_EQ(platform::Utf8ToPath(record.full_path), Folder() / "held.bin");
  EXPECT_EQ(record.profile_id, Windows()[0].profile_id);

  server_.Release();
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Records().empty(); }));
  // The record is already gone here, so the final byte counts can only be checked in the log.
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "received=2000 total=2000 terminal=1"));
  EXPECT_EQ(pavix::testing::ReadFileForTest(Folder() / "held.bin"), std::string(1000, 'a') + std::string(1000, 'b'));
}

// The server closes after 1000 of the 2000 promised bytes. The end must be logged exactly once and
// nothing may remain under the final name.
TEST_F(DownloadsTest, AnInterruptedDownloadLeavesTheRegistryAndNoFile) {
  StartBrowser();
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  ASSERT_TRUE(engine::testing::SimulateDownload(tab_, server_.Url("/held?cut")));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !Records().empty() && Records()[0].received_bytes == 1000; }));
  server_.Release();
  ASSERT_TRUE(engine::testing::RunUntil([&] { return Records().empty(); }));
  EXPECT_EQ(log.Count("terminal=1"), 1u);
  EXPECT_FALSE(fs::exists(Folder() / "held.bin"));
}

TEST_F(DownloadsTest, ADownloadOfTheSidecarBelongsToItsWindow) {
  StartBrowser();
  ASSERT_TRUE(CreatePavixWindow(kPage));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  // The new window has to be the active one; otherwise a handler that simply picked the active
  // window would pass this test too.
  ASSERT_NE(WindowRegistry::Instance().ActiveWindowId(), window_);
  CefRefPtr<CefBrowser> sidecar = PavixClient::FindBrowserById(Windows()[0].sidecar_browser);
  ASSERT_TRUE(sidecar);
  ASSERT_TRUE(engine::testing::SimulateDownload(sidecar, server_.Url("/held")));
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !Records().empty(); }));
  EXPECT_EQ(Records()[0].browser, sidecar->GetIdentifier());
  EXPECT_EQ(*WindowRegistry::Instance().WindowForDownload(Records()[0].id), window_);
  server_.Release();
  // Waiting for the file lets the transfer end before TearDown stops the browser.
  EXPECT_TRUE(engine::testing::RunUntil([&] { return fs::exists(Folder() / "held.bin") && Records().empty(); }));
}

TEST_F(DownloadsTest, BrowsersWithoutAWindowMayNotDownload) {
  StartBrowser();
  CefWindowInfo info;
  info.style = WS_OVERLAPPEDWINDOW;
  info.bounds = CefRect(0, 0, 200, 200);
  // The guest role with window id 0 gives a browser that belongs to no registered window.
  CefRefPtr<CefBrowser> guest = CefBrowserHost::CreateBrowserSync(info, new PavixClient(PavixClient::kGuest, 0),
                                                                  kPage, CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(guest);
  EXPECT_FALSE(ClientOf(guest)->CanDownload(guest, server_.Url("/held"), "GET"));
  EXPECT_FALSE(engine::testing::SimulateDownload(guest, server_.Url("/held")));
  // The same address is allowed from a tab, which shows that the refusals above come from the
  // browser and not from the URL.
  EXPECT_TRUE(ClientOf(tab_)->CanDownload(tab_, server_.Url("/held"), "GET"));
  EXPECT_FALSE(ClientOf(tab_)->CanDownload(nullptr, server_.Url("/held"), "GET"));
  guest->GetHost()->CloseBrowser(true);
  // The reference must go and the guest list must empty before TearDown stops the engine.
  guest = nullptr;
  EXPECT_TRUE(engine::testing::RunUntil([] { return PavixClient::guest_browsers_.empty(); }));
}

// The handler's decisions on items the engine would hand over.
TEST_F(DownloadsTest, OwnershipDialogAndStatesOfTheHandler) {
  StartBrowser();
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  PavixClient* client = ClientOf(tab_);

  CefRefPtr<FakeItem> item = new FakeItem(9001);
  CefRefPtr<RecordingCallback> callback = new RecordingCallback;
  // The name passed as an argument counts, not the item's own "f.bin": the leading dots go and ":"
  // becomes "_", so "..a:b" ends as "a_b". The callback has run by the time the call returns.
  ASSERT_TRUE(client->OnBeforeDownload(tab_, item, "..a:b", callback));
  EXPECT_EQ(callback->calls, 1);
  EXPECT_EQ(platform::Utf8ToPath(callback->path), Folder() / "a_b");
  EXPECT_FALSE(callback->dialog);  // a test run never shows the save dialog
  // The same window asking again keeps its record.
  EXPECT_TRUE(client->OnBeforeDownload(tab_, item, "a", callback));

  // Another window may not take it over.
  ASSERT_TRUE(CreatePavixWindow(kPage));
  ASSERT_TRUE(browser_testing::WaitForTabs(2));
  CefRefPtr<CefBrowser> other = PavixClient::FindBrowserById(Windows()[1].main_browsers[0]);
  EXPECT_FALSE(client->OnBeforeDownload(other, item, "a", callback));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "pavix: rejected ambiguous download ownership id=9001"));
  EXPECT_EQ(*WindowRegistry::Instance().WindowForDownload(9001), window_);

  // Refused without a record: invalid item, no callback, no browser.
  CefRefPtr<FakeItem> invalid = new FakeItem(9002);
  invalid->valid = false;
  EXPECT_FALSE(client->OnBeforeDownload(tab_, invalid, "a", callback));
  EXPECT_FALSE(client->OnBeforeDownload(tab_, new FakeItem(9003), "a", nullptr));
  EXPECT_FALSE(client->OnBeforeDownload(nullptr, new FakeItem(9004), "a", callback));
  for (int64_t id : {9002, 9003, 9004}) EXPECT_FALSE(WindowRegistry::Instance().WindowForDownload(id)) << id;

  // Updates: progress is written, an unknown total is 0, each end state removes the record; an
  // update for an id never bound binds it first.
  item->received = 10;
  item->full_path = "C:\\x\\a_b";
  client->OnDownloadUpdated(tab_, item, nullptr);
  DownloadSnapshot record = Records()[0];
  EXPECT_EQ(record.state, DownloadState::kInProgress);
  EXPECT_EQ(record.received_bytes, 10);
  EXPECT_EQ(record.total_bytes, 0);
  EXPECT_EQ(record.full_path, "C:\\x\\a_b");
  struct End {
    bool complete, canceled, interrupted;
  };
  // Each row sets one end flag, and each runs on a fresh id, 9101 to 9103, that never went through
  // OnBeforeDownload.
  const End ends[] = {{true, false, false}, {false, true, false}, {false, false, true}};
  uint32_t id = 9100;
  for (const End& end : ends) {
    CefRefPtr<FakeItem> ending = new FakeItem(++id);
    ending->total = 50;
    client->OnDownloadUpdated(tab_, ending, nullptr);
    ASSERT_TRUE(WindowRegistry::Instance().WindowForDownload(id)) << id;
    // Item 9001 never ends and keeps its record at the front, so the newly bound one is read from
    // the back.
    EXPECT_EQ(Records().back().state, DownloadState::kInProgress);
    EXPECT_EQ(Records().back().total_bytes, 50);
    ending->complete = end.complete;
    ending->canceled = end.canceled;
    ending->interrupted = end.interrupted;
    client->OnDownloadUpdated(tab_, ending, nullptr);
    EXPECT_FALSE(WindowRegistry::Instance().WindowForDownload(id)) << id;
  }
  EXPECT_EQ(log.Count("terminal=1"), 3u);
  // After its end an id is forgotten; a late update of a browser without window binds nothing.
  CefRefPtr<FakeItem> late = new FakeItem(9200);
  client->OnDownloadUpdated(nullptr, late, nullptr);
  EXPECT_FALSE(WindowRegistry::Instance().WindowForDownload(9200));
}

TEST_F(DownloadsTest, TheSaveDialogIsSkippedWhileTheTestRootIsSetEvenEmpty) {
  StartBrowser();
  PavixClient* client = ClientOf(tab_);
  // The run depends on this variable, so its value is kept here and put back before TearDown.
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", saved, MAX_PATH), 0u);
  struct Case {
    const wchar_t* value;
    bool dialog;
  };
  // An empty value still counts as set and suppresses the dialog; nullptr removes the variable,
  // and only then is the dialog requested.
  const Case cases[] = {{L"", false}, {nullptr, true}};
  uint32_t id = 9300;
  for (const Case& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", c.value));
    CefRefPtr<RecordingCallback> callback = new RecordingCallback;
    EXPECT_TRUE(client->OnBeforeDownload(tab_, new FakeItem(++id), "f.bin", callback));
    EXPECT_EQ(callback->dialog, c.dialog) << (c.value ? "empty" : "unset");
  }
  ASSERT_TRUE(SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", saved));
}

// The start-up hook: a data URL of at most 16384 bytes is downloaded once per process.
TEST_F(DownloadsTest, TheStartUpTestDownloadRunsOncePerProcess) {
  const std::string prefix = "data:application/octet-stream,";
  struct Case {
    size_t length;
    bool starts;
  };
  const Case cases[] = {{16384, true}, {16385, false}};
  // Each round starts on its one tab, not on the session the round before saved.
  run_.AddSwitch("pavix-no-session-restore");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The limit applies to the whole URL. The prefix has 30 characters, so 16354 fill characters
    // reach 16384 exactly and one more goes over.
    const std::string url = prefix + std::string(c.length - prefix.size(), 'z');
    pavix::testing::SetEnvForTest("PAVIX_TEST_DOWNLOAD_URL", url.c_str());
    // The capture must exist before the browser starts, or the scheduling line of the hook would
    // be missed.
    engine::testing::LogCapture log(cef::logging::LOG_INFO);
    StartBrowser();
    ASSERT_NE(PavixClient::CreateMainTab(kPage), 0);  // a second tab does not start another
    if (c.starts) {
      EXPECT_TRUE(engine::testing::RunUntil([&] { return log.Count("terminal=1") == 1; }));
      EXPECT_EQ(log.Count("pavix: starting isolated acceptance download"), 1u);
    } else {
      // A download that must not happen gives nothing to wait for, so the loop runs for a fixed
      // time before the log is checked.
      engine::testing::RunFor(800);
      EXPECT_EQ(log.Count("pavix: download accepted"), 0u);
    }
    EXPECT_EQ(log.Count("pavix: scheduling isolated acceptance download"), c.starts ? 1u : 0u);
    pavix::testing::SetEnvForTest("PAVIX_TEST_DOWNLOAD_URL", nullptr);
    // The tab reference goes before Stop. The resets then clear the state that outlives a run, so
    // the next round begins as a new process would, with the once-per-process hook ready again.
    tab_ = nullptr;
    ASSERT_TRUE(run_.Stop());
    PavixClient::ResetForTest();
    pavix::WindowRegistry::Instance().ResetForTest();
    pavix::ProfileManager::Instance().ResetForTest();
    GetAppShell() = nullptr;
  }
}

}  // namespace
