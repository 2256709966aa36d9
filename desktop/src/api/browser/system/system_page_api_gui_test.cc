// The system services as the real browser serves them to page script of a trusted page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <string>

#include "api/browser/system/histogram_recorder.h"
#include "include/cef_parser.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using engine::testing::RecordingHandler;

// Runs the system functions in a started browser and calls them from script in its first tab, so
// argument passing, callbacks, events and call counting are covered along with the answers.
// OpenTrustedTab brings up the page, Listen attaches a recording listener to an event, and System
// and Call run a function and return its callback arguments. Those arguments form a list, so an
// answer of {} appears here as [{}]. The first test is one long session in which later checks
// depend on the number and order of earlier calls. The second moves a virtual clock to check the
// ping's interval.
constexpr char kTrustedPage[] = "pavix://settings/extensions";

// Starts the browser on the trusted page and returns its tab.
CefRefPtr<CefBrowser> OpenTrustedTab(BrowserRun& run) {
  // The switch has to be added before Start, which opens the first tab from it.
  run.AddSwitch("url", kTrustedPage);
  if (!run.Start() || !browser_testing::WaitForTabs(1)) return nullptr;
  const int tab = Windows()[0].main_browsers[0];
  // The address alone is not enough, because it can be set while the page is still loading; both
  // conditions must hold before script is run in it. Failure gives nullptr, which the tests assert
  // on.
  if (!engine::testing::RunUntil([&] { return FrameUrl(tab) == kTrustedPage && !PavixClient::main_loading_[tab]; })) {
    return nullptr;
  }
  return PavixClient::FindBrowserById(tab);
}

// A listener of page script on the event at path ("chrome.pavix.system.onPing").
CefRefPtr<RecordingHandler> Listen(const CefRefPtr<CefBrowser>& browser, const std::string& path) {
  // Only events sent after this returns are recorded, so a test has to listen before it triggers
  // anything.
  CefRefPtr<RecordingHandler> listener = new RecordingHandler();
  EXPECT_TRUE(engine::testing::RunInFrame(browser->GetMainFrame(), [&](CefRefPtr<CefV8Context> context) {
    engine::testing::CallFunction(context, engine::testing::LookUp(context, path + ".addListener"),
                                  {engine::testing::NewFunction(context, "listener", listener)});
  }));
  return listener;
}

// The callback's arguments as JSON, "" when it was not called.
std::string Call(const CefRefPtr<CefBrowser>& browser, const std::string& path, const std::string& args = "[]") {
  const engine::testing::PageCallResult r = engine::testing::CallPageApi(browser->GetMainFrame(), path, args);
  EXPECT_TRUE(r.found) << path;
  EXPECT_FALSE(r.threw) << path << ": " << r.exception;
  // A missing function or an exception is reported without ending the test. A callback that never
  // came gives "", which no expected JSON list equals, so the caller's comparison fails as well.
  return r.called_back ? r.callback_arguments : std::string();
}

std::string System(const CefRefPtr<CefBrowser>& browser, const std::string& function, const std::string& args = "[]") {
  return Call(browser, "chrome.pavix.system." + function, args);
}

TEST(SystemPageApi, EveryLongTailFunctionAnswersPageScript) {
  BrowserRun run;
  const std::filesystem::path registry = run.DataDir() / "pavix_registered_extensions";
  // The comma before the closing brace is deliberate test input: this manifest must still be
  // accepted. The "bad" one below lacks manifest_version.
  pavix::testing::WriteFileForTest(registry / "good" / "manifest.json",
                                   R"({"name": "Good", "version": "1.2", "manifest_version": 3,})");
  pavix::testing::WriteFileForTest(registry / "bad" / "manifest.json", R"({"name": "Bad", "version": "1"})");
  // A plain file among the package folders; it appears as the one rejected entry in the report at
  // the end.
  pavix::testing::WriteFileForTest(registry / "stray.txt", "x");
  SetEnvironmentVariableW(L"LC_ALL", nullptr);
  SetEnvironmentVariableW(L"LANG", L"de_AT.UTF-8");
  SetEnvironmentVariableW(L"_PAVIX_ARGV0", L"C:\\pavix\\pavix.exe");
  // The process entry marks the start before the engine starts; the harness stands in for it.
  const auto begun = std::chrono::steady_clock::now();
  pavix::NoteStartupBegin();
  CefRefPtr<CefBrowser> browser = OpenTrustedTab(run);
  ASSERT_TRUE(browser);

  const std::regex id_form(R"re(\[\{"id":"[0-9a-f]{32}-(0|[1-9][0-9]{0,4})"\}\])re");
  const std::string id = System(browser, "getInstallationId");
  EXPECT_TRUE(std::regex_match(id, id_form)) << id;
  EXPECT_EQ(System(browser, "getInstallationId"), id);

  // The visible effect of startVoiceInput is this event, so the listener comes first. The event
  // may arrive later than the callback, hence the wait.
  CefRefPtr<RecordingHandler> voice = Listen(browser, "chrome.pavix.voiceAssistant.onStarted");
  EXPECT_EQ(System(browser, "startVoiceInput"), "[{}]");
  ASSERT_TRUE(engine::testing::WaitForCalls(voice, 1));
  EXPECT_EQ(voice->calls()[0].arguments_json, "[{}]");

  const std::string cpu = System(browser, "getCPUArchitecture");
  EXPECT_TRUE(std::regex_match(cpu, std::regex(R"(\[\{"architecture":"x86_64","osArchitecture":"64","osName":"Windows",)"
                                               R"("osVersion":"Microsoft Windows [^"]+","platform":"win"\}\])")))
      << cpu;

  EXPECT_EQ(System(browser, "getUserCountry"), R"([{"id":"AT"}])");
  EXPECT_EQ(System(browser, "getBrowserPath"), R"([{"id":"C:\\pavix\\pavix.exe"}])");
  // The three calls depend on their order: false while no file exists, then the write, then true.
  EXPECT_EQ(System(browser, "isPavixDefaultBrowser"), R"([{"result":false}])");
  EXPECT_EQ(System(browser, "setPavixAsDefaultBrowser"), "[{}]");
  EXPECT_EQ(System(browser, "isPavixDefaultBrowser"), R"([{"result":true}])");
  EXPECT_EQ(System(browser, "isInDock"), R"([{"result":false}])");
  EXPECT_EQ(System(browser, "isInStartupApps"), R"([{"result":false}])");
  // The histogram check further down relies on exactly these calls. "good" and "bad" give one
  // install success and one invalid, "../good" is not counted, and the update without ids checks
  // both packages for one more of each.
  EXPECT_EQ(System(browser, "installExtension", R"(["good"])"), R"([{"result":"Success"}])");
  EXPECT_EQ(System(browser, "installExtension", R"(["bad"])"), R"([{"result":"InvalidManifest"}])");
  EXPECT_EQ(System(browser, "installExtension", R"(["../good"])"), R"([{"result":"InvalidId"}])");
  EXPECT_EQ(System(browser, "updateExtensions"), "[{}]");
  EXPECT_EQ(System(browser, "getChannel"), R"([{"id":"demo"}])");
  EXPECT_EQ(System(browser, "pong"), "[{}]");
  EXPECT_EQ(System(browser, "getVisualViewportSizeIncludingScrollbars"), R"([{"height":800,"width":900}])");
  EXPECT_EQ(System(browser, "bringWindowToTop"), "[{}]");
  EXPECT_TRUE(std::regex_match(System(browser, "getMemoryInfo"),
                               std::regex(R"(\[\{"availableMB":[0-9.e+]+,"totalMB":[0-9.e+]+\}\])")));
  const std::string metrics = System(browser, "getStartupMetrics");
  // The back reference \1 requires the uptime to be the same number as the creation duration in
  // the same answer.
  EXPECT_TRUE(std::regex_match(metrics, std::regex(R"(\[\{"browserProcessCreationDuration":(-?[0-9]+),)"
                                                   R"("browserProcessUptime":\1,"browserWindowDisplay":0\}\])")))
      << metrics;
  // The capture hands on to the tab capture, which answers with the calling page's picture.
  const std::string capture = System(browser, "captureTab", R"([0, {"format": "png"}])");
  // Scanned by hand: the regex engine recurses per character and never gets through a picture.
  const std::string head = R"([{"data":"iVBORw0KGgo)", tail = R"(","mimeType":"image/png"}])";
  // Has to come first: with a shorter text the offset of the tail would wrap around and the range
  // scanned below would run backwards. It also ensures that there is picture data between the two.
  ASSERT_GT(capture.size(), head.size() + tail.size()) << capture.substr(0, 200);
  // The head ends in the base64 form of the PNG signature, so this checks the picture's format and
  // not only the JSON around it.
  EXPECT_EQ(capture.compare(0, head.size(), head), 0) << capture.substr(0, 200);
  EXPECT_EQ(capture.compare(capture.size() - tail.size(), tail.size(), tail), 0);
  EXPECT_TRUE(std::all_of(capture.begin() + head.size(), capture.end() - tail.size(), [](char c) {
    // The cast matters because isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  }));

  // The extension checks counted their outcomes.
  EXPECT_EQ(System(browser, "getHistograms", R"(["extensions."])"),
            R"([[{"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"extensions.install.invalid","sum":1},)"
            R"({"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"extensions.install.success","sum":1},)"
            R"({"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"extensions.update.invalid","sum":1},)"
            R"({"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"extensions.update.success","sum":1}]])");

  // The dispatcher's counts: N calls of one method are N records of 1. A call is counted once it has
  // been handed on, so a reading call does not see itself.
  const std::string before = System(browser, "getHistogram", R"(["api.pavix.system.getChannel"])");
  // Five calls here and the one made earlier in the test give the 6 expected below.
  for (int i = 0; i < 5; ++i) System(browser, "getChannel");
  EXPECT_EQ(System(browser, "getHistogram", R"(["api.pavix.system.getChannel"])"),
            R"([{"buckets":[{"count":6,"high":2147483647,"low":0}],"count":6,"name":"api.pavix.system.getChannel","sum":6}])")
      << before;
  // The two readings above are counted and this one is not yet. The name also matches
  // getHistograms, but the shorter name sorts first and is the one returned.
  EXPECT_EQ(System(browser, "getHistogram", R"(["api.pavix.system.getHistogram"])"),
            R"([{"buckets":[{"count":2,"high":2147483647,"low":0}],"count":2,"name":"api.pavix.system.getHistogram","sum":2}])");
  // Start-up was timed once, when the engine's context was ready, in whole milliseconds: no more than
  // the test has run since the mark.
  const std::string startup = System(browser, "getHistogram", R"(["startup."])");
  // Read after the histogram, so the span covers the whole of start-up and is a true upper limit.
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
  std::smatch timed;
  // The pattern leaves room for a single histogram with a count of 1, so a second timing or
  // another "startup." entry would fail here.
  EXPECT_TRUE(std::regex_match(startup, timed,
                               std::regex(R"(\[\{"buckets":\[\{"count":1,"high":2147483647,"low":0\}\],"count":1,)"
                                          R"("name":"startup\.browser_process_creation","sum":([0-9]+)\}\])")))
      << startup;
  // The match above does not end the test when it fails. Two groups, the whole match and the
  // number, show that there is a number to convert.
  if (timed.size() == 2) {
    EXPECT_LE(std::stoll(timed[1].str()), elapsed) << startup;
  }

  // The settings page's data: the report of the active profile.
  EXPECT_EQ(Call(browser, "chrome.pavixDesktop.getRegisteredExtensions"),
            R"([{"chromiumRuntimeAvailable":false,"extensions":[)"
            R"({"id":"bad","runtimeAvailable":false,"status":"InvalidManifest"},)"
            R"({"id":"good","manifestVersion":3,"name":"Good","runtimeAvailable":false,"status":"Success","version":"1.2"}],)"
            R"("profileId":"profile_default","rejectedEntries":1,"runtimeStatus":"package-registration-only"}])");

  // Environment variables last as long as the process and would otherwise reach later tests.
  SetEnvironmentVariableW(L"LANG", nullptr);
  SetEnvironmentVariableW(L"_PAVIX_ARGV0", nullptr);
  EXPECT_TRUE(run.Stop());
}

TEST(SystemPageApi, ThePingReachesTheFirstTabEveryThirtySeconds) {
  BrowserRun run;
  // Created before the browser starts, so a timer set during start-up already runs on this clock.
  engine::testing::VirtualClock clock;
  CefRefPtr<CefBrowser> browser = OpenTrustedTab(run);
  ASSERT_TRUE(browser);
  CefRefPtr<RecordingHandler> ping = Listen(browser, "chrome.pavix.system.onPing");
  for (int expected = 1; expected <= 3; ++expected) {
    // One millisecond short of the interval nothing may arrive, and the next one brings the ping.
    // Three passes show that it repeats without drifting.
    clock.Advance(29999);
    // Lets pending work finish first; otherwise a ping sent too early could still be on its way
    // and go unnoticed by the count.
    engine::testing::RunUntilQuiescent();
    EXPECT_EQ(ping->count(), static_cast<size_t>(expected - 1));
    clock.Advance(1);
    ASSERT_TRUE(engine::testing::WaitForCalls(ping, expected));
  }
  EXPECT_EQ(ping->calls()[0].arguments_json, "[{}]");
  EXPECT_EQ(System(browser, "pong"), "[{}]");
  EXPECT_TRUE(run.Stop());
}

}  // namespace
