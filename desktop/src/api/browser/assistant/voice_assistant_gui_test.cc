// The voice window and the inline-assistant bubbles in the whole browser: the toolbar's voice button
// and page script start and stop a real child window of the tab area in the caller's profile, the
// sidecar hears of voice mode, bubbles are kept per tab, and the shut-down leaves no browser held.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/inline_assistant.h"
#include "api/browser/assistant/voice_state.h"
#include "api/browser/profiles/profile_manager.h"
#include "app/app_shell_win.h"
#include "app/shell_chrome_win.h"
#include "include/engine_page_testing.h"
#include "main/browser_gui_testing.h"

namespace {

using browser_testing::BrowserRun;
using browser_testing::FrameUrl;
using browser_testing::Windows;
using engine::testing::RunUntil;

constexpr char kTrustedPage[] = "pavix://settings/about";

// The cast is unchecked, so the id must belong to a window whose shell really is an AppShellWin.
// Tests use it to reach the part rectangles, the window handle and the main view.
AppShellWin* Win(uint64_t window) { return static_cast<AppShellWin*>(GetAppShellForWindow(window)); }

// Copies the reference while the lock is held, so the caller can use the browser after the lock is
// gone. Null means that no voice window is on record; it says nothing about whether an earlier one
// has finished closing.
CefRefPtr<CefBrowser> VoiceBrowser() {
  std::lock_guard<std::mutex> lock(pavix::g_voice_mutex);
  return pavix::g_voice.browser;
}

bool Loaded(int tab, const std::string& url) { return browser_testing::LoadedIn(tab, url); }

class AssistantTest : public ::testing::Test {
 protected:
  // The served page and the switches have to be in place before Start, which launches the browser
  // with them. The first window and its first tab are read only after WaitForTabs, since both are
  // indexed without a check. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    run_.AddSwitch("url", kTrustedPage);
    run_.AddSwitch("pavix-no-session-restore");
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
    tab_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(Loaded(tab_, kTrustedPage));
  }
  // Stop comes first because the shut-down is what releases the voice browser and the bubbles;
  // checked earlier, a test that leaves them open on purpose would fail. EXPECT instead of ASSERT
  // lets the later checks run even when the stop fails.
  void TearDown() override {
    EXPECT_TRUE(run_.Stop());
    EXPECT_FALSE(VoiceBrowser());
    EXPECT_TRUE(pavix::BubblesForTest().empty());
  }

  // The answer comes back as JSON text in a one-element array, for example [{"stopped":true}]. A
  // handler's error arrives in the same form, as [{"message":"..."}], so both can be compared as
  // plain strings.
  std::string Call(int tab, const std::string& function, const std::string& args) {
    return browser_testing::CallPageApiFromTab(tab, function, args);
  }
  std::string Call(const std::string& function, const std::string& args) { return Call(tab_, function, args); }

  CefRefPtr<engine::testing::RecordingHandler> Listen(int tab, const std::string& event) {
    return browser_testing::ListenInTab(tab, event);
  }

  // Presses and releases the left button at the centre of the voice part, in the client
  // coordinates that mouse messages carry. The messages are only posted, so the loop has to run
  // before the click has any effect; when this returns, the toggle has been handled.
  void ClickVoiceButton() {
    AppShellWin* win = Win(window_);
    const RECT& r = win->PartRect(pavix::shell::kPartVoice);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(win->hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(win->hwnd_, WM_LBUTTONUP, 0, at);
    engine::testing::RunUntilIdle();
  }

  BrowserRun run_;
  // Registry id of the first window. It is a different number space from tab_, which is a browser
  // identifier, and the two must not be mixed up in expected events.
  uint64_t window_ = 0;
  int tab_ = 0;
};

// Walks one full cycle of start, refused second start, stop and repeated stop. The listeners are
// attached before the first click so that the event counts below include the very first event.
TEST_F(AssistantTest, TheVoiceButtonOpensAChildWindowOfTheTabAreaAndClosesItAgain) {
  auto mode = Listen(tab_, "sidecar.onModeChanged");
  auto started = Listen(tab_, "voiceAssistant.onStarted");
  auto stopped = Listen(tab_, "voiceAssistant.onStopped");

  ClickVoiceButton();
  CefRefPtr<CefBrowser> voice = VoiceBrowser();
  ASSERT_TRUE(voice);
  // The identifier and the window handle are saved now because they are needed after the stop,
  // when the record no longer leads to the browser.
  const int voice_id = voice->GetIdentifier();
  HWND hwnd = voice->GetHost()->GetWindowHandle();
  ASSERT_TRUE(IsWindow(hwnd));
  HWND main_view = static_cast<HWND>(Win(window_)->NativeMainView());
  EXPECT_EQ(GetParent(hwnd), main_view);
  // The exact style is compared, not just WS_CHILD: these five flags are what
  // CefWindowInfo::SetAsChild sets, so a popup or a window created without a parent would fail
  // here.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
            static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP));
  RECT area{};
  GetClientRect(main_view, &area);
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  // GetWindowRect gives screen coordinates. Mapping the rectangle as two points brings it into the
  // main view's client area, where the expected position is measured.
  MapWindowPoints(HWND_DESKTOP, main_view, reinterpret_cast<POINT*>(&placed), 2);
  // 480 by 320 is the default size and 40 the inset from the right and bottom edges. In an area of
  // 1200 by 800 the window starts at 680, 440. The area must be at least 520 by 360, because Start
  // clamps negative positions to 0 and these sums do not.
  EXPECT_EQ(placed.left, area.right - 480 - 40);
  EXPECT_EQ(placed.top, area.bottom - 320 - 40);
  EXPECT_EQ(placed.right - placed.left, 480);
  EXPECT_EQ(placed.bottom - placed.top, 320);
  EXPECT_EQ(pavix::WindowRegistry::Instance().WindowForBrowser(voice_id), std::optional<uint64_t>(window_));
  EXPECT_EQ(Call("sidecar.isInVoiceMode", "[]"), "[true]");
  // The second start is refused by the active flag before anything is created, which is why the
  // identifier checked next is unchanged.
  EXPECT_EQ(Call("voiceAssistant.start", "[]"), "[{\"reason\":\"voice assistant already started\",\"started\":false}]");
  EXPECT_EQ(VoiceBrowser()->GetIdentifier(), voice_id) << "no second window";
  ASSERT_TRUE(engine::testing::WaitForCalls(mode, 1));
  ASSERT_TRUE(engine::testing::WaitForCalls(started, 1));
  // The windowId in the sidecar event is the tab's browser identifier, not the registry id in
  // window_.
  EXPECT_EQ(mode->calls()[0].arguments_json, "[{\"isVoiceMode\":true,\"windowId\":" + std::to_string(tab_) + "}]");

  ClickVoiceButton();
  // Stop empties the record at once, but the browser goes away later. The local reference still
  // keeps the object alive, so the wait below looks the identifier up instead of testing the
  // pointer.
  EXPECT_FALSE(VoiceBrowser());
  ASSERT_TRUE(RunUntil([&] { return PavixClient::FindBrowserById(voice_id) == nullptr; }));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Call("sidecar.isInVoiceMode", "[]"), "[false]");
  ASSERT_TRUE(engine::testing::WaitForCalls(mode, 2));
  ASSERT_TRUE(engine::testing::WaitForCalls(stopped, 1));
  EXPECT_EQ(mode->calls()[1].arguments_json, "[{\"isVoiceMode\":false,\"windowId\":" + std::to_string(tab_) + "}]");

  // A stop without a window still answers and tells the page, but not the sidecar.
  EXPECT_EQ(Call("voiceAssistant.stop", "[]"), "[{\"stopped\":true}]");
  ASSERT_TRUE(engine::testing::WaitForCalls(stopped, 2));
  // Lets a wrongly sent third mode event arrive before the count is checked; without this the
  // check could pass too early.
  engine::testing::RunUntilQuiescent();
  EXPECT_EQ(mode->count(), 2u);
}

TEST_F(AssistantTest, TheVoiceFunctionsAnswerAsThePageExpects) {
  auto shown = Listen(tab_, "voiceAssistant.onWindowShown");
  const struct {
    const char* function;
    const char* args;
    const char* answer;
  } cases[] = {
      {"showWindow", "[]", "[{\"shown\":false}]"},
      {"hideWindow", "[]", "[{\"hidden\":true}]"},
      {"getVoiceAssistantAssociatedWindowId", "[]", "[{\"result\":1}]"},
      {"setWindowSize", "[{\"width\": 0, \"height\": 200}]", "[{\"ok\":false}]"},
      {"setWindowSize", "[\"600x400\"]", "[{\"ok\":false}]"},
      {"setWindowSize", "[{\"width\": 600, \"height\": 400}]", "[{\"ok\":true}]"},
      {"setDraggableRegions", "[[{\"origin\": {\"x\": 1, \"y\": 2}, \"size\": {\"width\": 3}}, 5, {\"origin\": {}}]]",
       "[{\"regionCount\":1}]"},
      {"setDraggableRegions", "[{}]", "[{\"regionCount\":0}]"},
      {"notifyConnected", "[]", "[{\"connected\":true}]"},
      {"userSpeakingDetectionChanged", "[true]", "[{\"isSpeaking\":true}]"},
      {"userSpeakingDetectionChanged", "[\"yes\"]", "[{\"isSpeaking\":false}]"},
      {"notifyDisconnected", "[]", "[{\"connected\":false}]"},
      {"clearVoiceLevels", "[]", "[{\"cleared\":true}]"},
  };
  // The rows run in order against one shared record and no voice window is open yet. In the first
  // region list only the first element counts, with its missing height read as 0: the number 5 is
  // no dictionary and the last element has no size.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    EXPECT_EQ(Call(std::string("voiceAssistant.") + c.function, c.args), c.answer);
  }
  // The event is sent even though the answer was shown false.
  ASSERT_TRUE(engine::testing::WaitForCalls(shown, 1));

  // The stored size is the next window's; the level script runs in the voice window.
  EXPECT_EQ(Call("voiceAssistant.start", "[]"), "[{\"started\":true,\"windowId\":1}]");
  CefRefPtr<CefBrowser> voice = VoiceBrowser();
  ASSERT_TRUE(voice);
  RECT placed{};
  GetWindowRect(voice->GetHost()->GetWindowHandle(), &placed);
  EXPECT_EQ(placed.right - placed.left, 600);
  EXPECT_EQ(placed.bottom - placed.top, 400);
  EXPECT_EQ(Call("voiceAssistant.showWindow", "[]"), "[{\"shown\":true}]");
  // The voice page's own scripts run as its load commits; only then is the clear the last one.
  ASSERT_TRUE(engine::testing::RunUntil([&] { return !voice->IsLoading(); }, 10000));
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  EXPECT_EQ(Call("voiceAssistant.clearVoiceLevels", "[]"), "[{\"cleared\":true}]");
  // The voice page is a page of the workspace, so the renderer's own scripts ran there first.
  const std::vector<std::string> scripts = engine::testing::ExecutedScripts(voice->GetMainFrame());
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(), "window.__pavixVoiceLevels && (window.__pavixVoiceLevels = null)");
  // The clear in the table above found no browser and ran no script, so just the one from the open
  // window may appear.
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), scripts.back()), 1);
  EXPECT_EQ(Call("voiceAssistant.getVoiceAssistantAssociatedWindowId", "[]"), "[{\"result\":1}]");

  std::string error;
  // Calling the handler directly hands the raw error text to the lambda. It answers before it
  // returns, so the local can be captured by reference and read on the next line.
  pavix::HandleVoiceAssistant(PavixClient::FindBrowserById(tab_), "nope", CefListValue::Create(),
                              [&error](CefRefPtr<CefValue>, const std::string& e) { error = e; });
  EXPECT_EQ(error, "unknown pavix.voiceAssistant function: nope");

  // A failed creation leaves the state as it was.
  EXPECT_EQ(Call("voiceAssistant.stop", "[]"), "[{\"stopped\":true}]");
  // The stop above is needed first: with the flag still set, start would be refused before it
  // reached the creation that is made to fail here.
  engine::testing::FailBrowserCreation(1);
  EXPECT_EQ(Call("voiceAssistant.start", "[]"), "[{\"message\":\"voice window creation failed\"}]");
  EXPECT_EQ(Call("sidecar.isInVoiceMode", "[]"), "[false]");
}

// The second profile is made current before the new window is created, so that window and its tab
// belong to it while the first window keeps its own.
TEST_F(AssistantTest, TheVoiceWindowBrowsesInTheCallersProfile) {
  pavix::ProfileManager& profiles = pavix::ProfileManager::Instance();
  const std::string other = profiles.CreateProfile("Other").id;
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(profiles.SwitchProfile(nullptr, other));
  ASSERT_TRUE(CreatePavixWindow(kTrustedPage));
  int tab = 0;
  ASSERT_TRUE(RunUntil([&] {
    for (const pavix::WindowSnapshot& w : Windows()) {
      // Waits for the sidecar as well as the tab, so that the calls below do not meet a half-built
      // window. A tab of 0 means not found yet.
      if (w.profile_id == other && !w.main_browsers.empty() && w.sidecar_browser != 0) tab = w.main_browsers[0];
    }
    return tab != 0;
  }));
  ASSERT_TRUE(Loaded(tab, kTrustedPage));

  EXPECT_EQ(Call(tab, "voiceAssistant.start", "[]"), "[{\"started\":true,\"windowId\":1}]");
  CefRefPtr<CefBrowser> voice = VoiceBrowser();
  ASSERT_TRUE(voice);
  CefRefPtr<CefRequestContext> caller = PavixClient::FindBrowserById(tab)->GetHost()->GetRequestContext();
  CefRefPtr<CefRequestContext> used = voice->GetHost()->GetRequestContext();
  ASSERT_TRUE(caller && used);
  EXPECT_TRUE(used->IsSame(caller));
  // CEF falls back to the global context when none is passed, so this catches a Start that forgets
  // to hand over the caller's context.
  EXPECT_FALSE(used->IsSame(CefRequestContext::GetGlobalContext()));
  EXPECT_EQ(used->GetCachePath().ToString(), caller->GetCachePath().ToString());
}

// The rows build on each other. Asking for a tab's bubble creates one when the tab has none, so
// tabs 7, 0 and 8 get the ids 1, 2 and 3. After 3 is closed, tab 8 gets 4, so a closed id is not
// reused.
TEST_F(AssistantTest, BubblesAreKeptPerTabAndReleasedAtShutDown) {
  auto opened = Listen(tab_, "inlineAssistant.onOpened");
  auto shown = Listen(tab_, "inlineAssistant.onShown");
  auto closed = Listen(tab_, "inlineAssistant.onClosed");
  auto hidden = Listen(tab_, "inlineAssistant.onHidden");
  const char* ns = "inlineAssistant.";
  // The override for tab 7 shows up in the first answer and is gone from the second, so reading it
  // uses it up. The text given for tab 8 is accepted but never appears in an answer.
  const struct {
    const char* function;
    const char* args;
    const char* answer;
  } cases[] = {
      {"setSelectionInfoOverride", "[7, {\"text\": \"picked\"}]", "[{\"ok\":true}]"},
      {"setSelectionInfoOverride", "[8, \"no object\"]", "[{\"ok\":true}]"},
      {"getBubbleInfoForTab", "[7]",
       "[{\"bubbleTabId\":1,\"bubbleType\":\"pill\",\"selectionOverride\":{\"text\":\"picked\"},\"tabId\":7}]"},
      {"getBubbleInfoForTab", "[7]", "[{\"bubbleTabId\":1,\"bubbleType\":\"pill\",\"tabId\":7}]"},
      {"getBubbleInfoForTab", "[]", "[{\"bubbleTabId\":2,\"bubbleType\":\"pill\",\"tabId\":0}]"},
      {"getBubbleInfoForTab", "[8]", "[{\"bubbleTabId\":3,\"bubbleType\":\"pill\",\"tabId\":8}]"},
      {"getBubbleInfo", "[\"2\"]", "[{\"bubbleTabId\":2,\"bubbleType\":\"pill\",\"tabId\":0}]"},
      {"getBubbleInfo", "[42]", "[{\"message\":\"no such bubble: 42\"}]"},
      {"setContentsSize", "[1, {\"width\": 500, \"height\": -1}]", "[{\"ok\":true}]"},
      {"setContentsSize", "[42, {}]", "[{\"message\":\"no such bubble: 42\"}]"},
      {"setDraggableRegions", "[1, [{\"origin\": {\"x\": 4, \"y\": 5}, \"size\": {\"width\": 6, \"height\": 7}}]]",
       "[{\"regionCount\":1}]"},
      {"setDraggableRegions", "[42, []]", "[{\"message\":\"no such bubble: 42\"}]"},
      {"close", "[3]", "[{\"closed\":true}]"},
      {"close", "[3]", "[{\"closed\":false}]"},
      {"clearSelectionInfoOverride", "[7]", "[{\"ok\":true}]"},
      {"getBubbleInfoForTab", "[8]", "[{\"bubbleTabId\":4,\"bubbleType\":\"pill\",\"tabId\":8}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    EXPECT_EQ(Call(std::string(ns) + c.function, c.args), c.answer);
  }
  // Waits for the expected events first, then lets the queues drain so that surplus ones are
  // counted too. The repeated close of bubble 3 answered false and adds no closed or hidden event.
  ASSERT_TRUE(engine::testing::WaitForCalls(opened, 4));
  ASSERT_TRUE(engine::testing::WaitForCalls(hidden, 1));
  engine::testing::RunUntilQuiescent();
  EXPECT_EQ(opened->count(), 4u);
  EXPECT_EQ(shown->count(), 4u);
  EXPECT_EQ(closed->count(), 1u);
  EXPECT_EQ(hidden->count(), 1u);

  const std::vector<pavix::Bubble> bubbles = pavix::BubblesForTest();
  // Four were opened and one closed, which leaves the ids 1, 2 and 4. The first took the width 500
  // from setContentsSize, while the height of -1 in the same call was not stored.
  ASSERT_EQ(bubbles.size(), 3u);
  EXPECT_EQ(bubbles[0].width, 500);
  EXPECT_EQ(bubbles[0].height, 240);
  EXPECT_EQ(bubbles[0].regions, (std::vector<pavix::DraggableRegion>{{4, 5, 6, 7}}));

  std::string error;
  pavix::HandleInlineAssistant(PavixClient::FindBrowserById(tab_), "nope", CefListValue::Create(),
                               [&error](CefRefPtr<CefValue>, const std::string& e) { error = e; });
  EXPECT_EQ(error, "unknown pavix.inlineAssistant function: nope");

  // With a voice window open too: the close barrier completes and nothing is held after it
  // (TearDown checks).
  EXPECT_EQ(Call("voiceAssistant.start", "[]"), "[{\"started\":true,\"windowId\":1}]");
}

}  // namespace
