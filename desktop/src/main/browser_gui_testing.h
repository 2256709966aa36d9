#pragma once

// The browser process inside a test: the real PavixApp started by the engine in this process, with a
// private user data directory and the switches a test gives, stopped again through the normal exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/prefs.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/single_instance_router.h"
#include "app/window_registry.h"
#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cef_string_visitor.h"
#include "include/engine_page_testing.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace browser_testing {

inline constexpr char kHomeUrl[] = "https://gravlo.example/";

// One browser process run: Start() brings it up (OnContextInitialized runs inside), Stop() exits as
// the app menu's Exit does and shuts the engine down.
class BrowserRun {
 public:
  BrowserRun() {
    root_ = pavix::testing::MakeTempDir("browser");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", platform::PathToUtf8(root_).c_str());
    pavix::Prefs::Instance().ResetForTest();
    pavix::system_settings::ResetForTest();
    PavixClient::ResetForTest();
    pavix::WindowRegistry::Instance().ResetForTest();
    pavix::ProfileManager::Instance().ResetForTest();
    pavix::single_instance::ResetForwardingForTest();
    GetAppShell() = nullptr;
    CefCommandLine::GetGlobalCommandLine()->GetArgv(saved_argv_);
    std::filesystem::create_directories(DataDir());
  }

  ~BrowserRun() {
    Stop();
    std::vector<std::string> args;
    for (const CefString& arg : saved_argv_) args.push_back(arg.ToString());
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    CefCommandLine::GetGlobalCommandLine()->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  }

  // The user data directory ("<root>\Pavix").
  std::filesystem::path DataDir() const { return root_ / "Pavix"; }

  void AddSwitch(const std::string& name, const std::string& value = std::string()) {
    if (value.empty()) {
      CefCommandLine::GetGlobalCommandLine()->AppendSwitch(name);
    } else {
      CefCommandLine::GetGlobalCommandLine()->AppendSwitchWithValue(name, value);
    }
  }

  bool Start() {
    app_ = new PavixApp;
    started_ = engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING, platform::PathToUtf8(DataDir()));
    return started_;
  }

  // The normal exit; false when the message loop did not end by itself within 20 s.
  bool Stop() {
    if (!started_) return true;
    started_ = false;
    bool quit_by_itself = true;
    if (!PavixClient::browsers_.empty()) {
      CefPostTask(TID_UI, base::BindOnce(&PavixClient::CloseAllBrowsers));
      CefPostDelayedTask(TID_UI,
                         base::BindOnce(
                             [](bool* quit) {
                               *quit = false;
                               CefQuitMessageLoop();
                             },
                             &quit_by_itself),
                         20000);
      CefRunMessageLoop();
    }
    CefShutdown();
    app_ = nullptr;
    pavix::single_instance::ResetForwardingForTest();
    return quit_by_itself;
  }

  PavixApp* app() const { return app_.get(); }

 private:
  std::filesystem::path root_;
  std::vector<CefString> saved_argv_;
  CefRefPtr<PavixApp> app_;
  bool started_ = false;
};

// The registry's windows as a test reads them.
inline std::vector<pavix::WindowSnapshot> Windows() { return pavix::WindowRegistry::Instance().Snapshot(); }

// Three plain pages for tab tests.
inline constexpr char kPageA[] = "https://a.example/";
inline constexpr char kPageB[] = "https://b.example/";
inline constexpr char kPageC[] = "https://c.example/";

// Pumps until every registered non-popup window has a sidecar and `tabs` tabs in all are bound.
inline bool WaitForTabs(size_t tabs, int64_t timeout_ms = 10000) {
  return engine::testing::RunUntil(
      [tabs] {
        size_t count = 0;
        for (const pavix::WindowSnapshot& w : Windows()) {
          if (!w.popup && w.sidecar_browser == 0) return false;
          count += w.main_browsers.size();
        }
        return count == tabs && !Windows().empty();
      },
      timeout_ms);
}

inline std::string FrameUrl(int browser_id) {
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(browser_id);
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? frame->GetURL().ToString() : std::string();
}

// The text of the browser's main frame as the engine gives it (pumps until it arrives).
inline std::string FrameText(int browser_id) {
  class Visitor : public CefStringVisitor {
   public:
    void Visit(const CefString& text) override {
      value = text.ToString();
      done = true;
    }
    std::string value;
    bool done = false;
    IMPLEMENT_REFCOUNTING(Visitor);
  };
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(browser_id);
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return std::string();
  CefRefPtr<Visitor> visitor = new Visitor;
  frame->GetText(visitor);
  engine::testing::RunUntil([&] { return visitor->done; }, 5000);
  return visitor->value;
}

// True once the tab's main frame shows url and has finished loading.
inline bool LoadedIn(int tab, const std::string& url) {
  return engine::testing::RunUntil([&] { return FrameUrl(tab) == url && !PavixClient::main_loading_[tab]; });
}

// A page API function (its path below "chrome.pavix.") called from the tab's main frame: the
// callback's arguments as JSON, or a note when it was missing, threw or gave no answer.
inline std::string CallPageApiFromTab(int tab, const std::string& path, const std::string& args,
                                      int64_t timeout_ms = 10000) {
  auto r = engine::testing::CallPageApi(PavixClient::FindBrowserById(tab)->GetMainFrame(), "chrome.pavix." + path,
                                        args, timeout_ms);
  if (!r.found) return "<not found>";
  if (r.threw) return "<threw " + r.exception + ">";
  return r.called_back ? r.callback_arguments : "<no answer>";
}

// A recording listener added in the tab's main frame to a page API event (its path below
// "chrome.pavix.").
inline CefRefPtr<engine::testing::RecordingHandler> ListenInTab(int tab, const std::string& event_path) {
  CefRefPtr<engine::testing::RecordingHandler> handler = new engine::testing::RecordingHandler();
  CefRefPtr<CefFrame> frame = PavixClient::FindBrowserById(tab)->GetMainFrame();
  EXPECT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> add = engine::testing::LookUp(context, "chrome.pavix." + event_path + ".addListener");
    ASSERT_TRUE(add) << event_path;
    engine::testing::CallFunction(context, add, {engine::testing::NewFunction(context, "listener", handler)});
  }));
  return handler;
}

inline HWND BrowserWindow(int browser_id) {
  CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(browser_id);
  return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
}

inline void ServePage(const std::string& url, const std::string& title) {
  engine::testing::CannedResponse response;
  response.body = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
  engine::testing::ServeResponse(url, response);
}

// Serves the three pages (titled as given), the home page and the sidecar page, and starts run
// with one tab on kPageA; the window's id, 0 when it did not come up.
inline uint64_t StartOnThreePages(BrowserRun& run, const char* title_a = kPageA, const char* title_b = kPageB,
                                  const char* title_c = kPageC) {
  ServePage(kPageA, title_a);
  ServePage(kPageB, title_b);
  ServePage(kPageC, title_c);
  ServePage(kHomeUrl, "Home");
  ServePage("https://tarno.example/sidecar/", "Sidecar");
  run.AddSwitch("url", kPageA);
  if (!run.Start() || !WaitForTabs(1)) return 0;
  return Windows()[0].id;
}

}  // namespace browser_testing
