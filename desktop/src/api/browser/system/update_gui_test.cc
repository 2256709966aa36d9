// "pavix.update" as the real browser serves it to page script, and the relaunch into a real pavix.exe
// that takes over the session once this browser has ended through its normal exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/browser/system/update.h"
#include "app/session_store.h"
#include "app/single_instance_protocol.h"
#include "app/single_instance_router.h"
#include "include/engine_testing.h"
#include "main/browser_gui_testing.h"
#include "main/pavix_process_testing_win.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

namespace fs = std::filesystem;
using browser_testing::BrowserRun;
using browser_testing::CallPageApiFromTab;

constexpr char kTrustedPage[] = "pavix://settings/extensions";

// A local page with a title, as the engine reports its file:// URL.
std::string Page(const fs::path& dir, const std::string& name) {
  pavix::testing::WriteFileForTest(dir / (name + ".html"),
                                   "<html><head><title>" + name + "</title></head><body>" + name + "</body></html>");
  std::string path = platform::PathToUtf8(dir / (name + ".html"));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "file:///" + path;
}

// The pavix.exe the relaunch starts: the real-framework build's on our libcef.dll when this build is
// given one (the program as it ships), else the one beside this test.
fs::path RelaunchedProgram() {
#ifdef PAVIX_DLL_PAVIX
  std::string path = PAVIX_DLL_PAVIX;
  // Wine shows the Linux file system as drive Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return platform::Utf8ToPath(path);
#else
  return pavix::testing::ExecutableDir() / "pavix.exe";
#endif
}

// The process the relaunch started: the real pavix.exe over the test's data root with the arguments
// the handler gave; ended when destroyed if it is still running.
class Relaunched {
 public:
  explicit Relaunched(fs::path data_root) : data_root_(std::move(data_root)) {}

  bool Start(const std::vector<std::string>& args) {
    args_ = args;
    process_ = std::make_unique<browser_testing::PavixProcess>(data_root_, args, RelaunchedProgram());
    return process_->started();
  }

  DWORD pid() const { return process_ ? process_->pid() : 0; }
  bool Running() const { return process_ && process_->Wait(0) == -1; }
  int Wait(DWORD timeout_ms) { return process_ ? process_->Wait(timeout_ms) : -1; }
  std::string Stderr() const { return process_ ? process_->Stderr() : std::string(); }
  const std::vector<std::string>& args() const { return args_; }

 private:
  fs::path data_root_;
  std::unique_ptr<browser_testing::PavixProcess> process_;
  std::vector<std::string> args_;
};

TEST(UpdatePageApi, ADownloadReachesThePageAndTheRelaunchHandsTheSessionToANewProcess) {
  ASSERT_TRUE(fs::exists(RelaunchedProgram())) << platform::PathToUtf8(RelaunchedProgram())
                                                << ": build it first (scripts/lib.sh build_windows_cef)";
  BrowserRun run;
  const fs::path pages = run.DataDir().parent_path() / "pages";
  const std::string marker = Page(pages, "relaunch-marker");
  // This process is the running instance, as pavix.exe's entry makes itself.
  const std::string claim_dir = PavixClient::UserDataDir("Pavix");
  std::string error;
  ASSERT_EQ(pavix::single_instance::ClaimOrForward(claim_dir, "", &error), pavix::single_instance::kClaimPrimary)
      << error;
  run.AddSwitch("url", kTrustedPage);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(browser_testing::WaitForTabs(1));
  const int trusted = browser_testing::Windows()[0].main_browsers[0];
  ASSERT_TRUE(browser_testing::LoadedIn(trusted, kTrustedPage));

  // A download from page script: the page's listeners hear it to its end.
  pavix::testing::TestHttpServer server;
  server.Route("/payload", [](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
    c.Send(pavix::testing::HttpAnswer(200, "OK", "payload bytes"));
  });
  CefRefPtr<engine::testing::RecordingHandler> progress = browser_testing::ListenInTab(trusted, "update.onDownloadProgress");
  CefRefPtr<engine::testing::RecordingHandler> completed = browser_testing::ListenInTab(trusted, "update.onCompleted");
  const std::string url = server.Url("/payload");
  EXPECT_EQ(CallPageApiFromTab(trusted, "update.start", "[\"" + url + "\"]"),
            R"([{"downloadUrl":")" + url + R"(","state":"checking"}])");
  ASSERT_TRUE(engine::testing::WaitForCalls(completed, 1, 20000));
  ASSERT_GE(progress->count(), 1u);
  EXPECT_EQ(progress->calls().back().arguments_json, R"([{"contentLength":13,"downloadedSize":13}])");
  EXPECT_EQ(pavix::testing::ReadFileForTest(run.DataDir() / "update_payload.bin"), "payload bytes");
  EXPECT_EQ(CallPageApiFromTab(trusted, "update.getStatus", "[]"),
            R"([{"contentLength":13,"downloadedSize":13,"state":"ready","version":"154.0.8037.181-demo"}])");

  // The session the new process is to restore: the trusted page and, active, the marker page.
  const int tab = PavixClient::CreateMainTab(marker);
  ASSERT_NE(tab, 0);
  ASSERT_TRUE(browser_testing::LoadedIn(tab, marker));

  Relaunched relaunched(run.DataDir().parent_path());
  pavix::update::SetRelaunchHookForTest([&](const std::vector<std::string>& args) { return relaunched.Start(args); });
  struct ClearHook {
    ~ClearHook() { pavix::update::SetRelaunchHookForTest(nullptr); }
  } clear_hook;
  engine::testing::LogCapture log(cef::logging::LOG_INFO);
  EXPECT_EQ(CallPageApiFromTab(trusted, "update.relaunchBrowser", "[]"), R"([{"relaunching":true}])");
  EXPECT_TRUE(relaunched.args().empty());

  // This browser ends by itself through the normal exit: final snapshot, barrier, loop quit.
  ASSERT_TRUE(engine::testing::RunUntil([] { return PavixClient::browsers_.empty(); }, 20000));
  EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO, "pavix: shutdown reference barrier complete"));
  const pavix::session::SessionLoadResult saved = pavix::session::SessionStore(run.DataDir()).Load();
  ASSERT_TRUE(saved.loaded) << saved.error;
  ASSERT_EQ(saved.state.windows.size(), 1u);
  ASSERT_EQ(saved.state.windows[0].tabs.size(), 2u);
  EXPECT_EQ(saved.state.windows[0].tabs[1].url, marker);
  EXPECT_EQ(saved.state.windows[0].active_tab_index, 1u);

  // While this process holds the claim, the new one waits: no window, not ended.
  EXPECT_TRUE(relaunched.Running()) << relaunched.Stderr();
  EXPECT_TRUE(browser_testing::BrowserWindows(relaunched.pid()).empty());
  EXPECT_TRUE(run.Stop());

  // Then it starts as the running instance with the saved session.
  HWND window = nullptr;
  ASSERT_TRUE(browser_testing::WaitForProcess([&] {
    const std::vector<HWND> windows = browser_testing::BrowserWindows(relaunched.pid());
    window = windows.empty() ? nullptr : windows[0];
    return window && browser_testing::WindowTitle(window).find("relaunch-marker") != std::string::npos;
  })) << relaunched.Stderr();
  const pavix::session::SessionStore store(run.DataDir());
  ASSERT_TRUE(browser_testing::WaitForProcess([&] {
    const pavix::session::SessionLoadResult now = store.Load();
    return now.loaded && now.state.revision > saved.state.revision;
  })) << relaunched.Stderr();
  const pavix::session::SessionLoadResult restored = store.Load();
  ASSERT_EQ(restored.state.windows.size(), 1u);
  ASSERT_EQ(restored.state.windows[0].tabs.size(), 2u);
  EXPECT_EQ(restored.state.windows[0].tabs[0].url, kTrustedPage);
  EXPECT_EQ(restored.state.windows[0].tabs[1].url, marker);

  // Its own normal exit, as its close button asks for it.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(relaunched.Wait(30000), 0);
  const std::string err = relaunched.Stderr();
  EXPECT_NE(err.find("pavix: CEF message loop returned\npavix: entering CefShutdown\npavix: CefShutdown completed\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("single-instance failure"), std::string::npos) << err;
}

}  // namespace
