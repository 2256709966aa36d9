/*
 * Checks the hotkey registration and its reported status against Windows itself, then sends key
 * strokes and follows them to the hiding and restoring of fake windows. Each test balances its
 * retains with releases, because the reference count is shared by the whole process and the next
 * test starts from zero. Conflicts come from a second holder of the same combination. Hotkey
 * presses arrive as queued messages, so the test that sends them pumps the queue while it waits.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "app/boss_key.h"
#include "app/fake_app_shell_testing.h"
#include "app/window_registry.h"

namespace pavix::boss_key {
namespace {

// The hotkey is shared by every process on a desktop, and tests run in parallel: each test process
// moves to a desktop of its own before it makes any window.
class BossKeyRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t name[64];
    // The process id keeps names of running test processes apart. Sixteen letters, at most ten
    // digits and the terminator fit in the 64 characters.
    wsprintfW(name, L"PavixBossKeyTest%lu", GetCurrentProcessId());
    HDESK desktop = CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr);
    // SetThreadDesktop fails once the thread owns a window or hook on its current desktop, so this
    // runs ahead of the first test.
    ASSERT_TRUE(SetThreadDesktop(desktop));
  }
};

// Message-only windows are not found by a search of the top-level windows, so the lookup goes
// through HWND_MESSAGE.
HWND MessageWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"PavixBossKeyMessageWindow", nullptr); }

void ExpectStatus(const char* state, bool registered, const char* error) {
  Status s = CurrentStatus();
  EXPECT_EQ(s.id, "pavix.boss-key.v1");
  EXPECT_EQ(s.shortcut, "Control+Alt+Shift+J");
  EXPECT_EQ(s.state, state);
  EXPECT_EQ(s.registered, registered);
  EXPECT_EQ(s.error, error);
}

// Another holder of the same hotkey, on a window of its own.
class OtherHolder {
 public:
  OtherHolder() {
    window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // RegisterHotKey fails while another window holds the combination, so registered_ also tells
    // whether the boss key is held. The id 1 only has to be unique within this window.
    registered_ = window_ && RegisterHotKey(window_, 1, kHotkeyModifiers, kHotkeyVirtualKey);
  }
  ~OtherHolder() { Free(); }
  bool registered() const { return registered_; }
  // Runs again from the destructor after an explicit call; the cleared fields make the second run
  // do nothing.
  void Free() {
    if (registered_) UnregisterHotKey(window_, 1);
    registered_ = false;
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  bool registered_ = false;
};

void PressBossKey() {
  INPUT in[8] = {};
  const WORD keys[4] = {VK_CONTROL, VK_MENU, VK_SHIFT, 'J'};
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = keys[i];
    in[4 + i].type = INPUT_KEYBOARD;
    // Keys are lifted in reverse: with i = 0, in[4] releases J, and with i = 3, in[7] releases
    // Ctrl.
    in[4 + i].ki.wVk = keys[3 - i];
    in[4 + i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(SendInput(8, in, sizeof(INPUT)), 8u);
}

// Dispatches this thread's messages until the condition holds, or returns false after about five
// seconds. A condition that already holds returns at once, with no message handled.
template <typename Condition>
bool PumpUntil(Condition condition) {
  DWORD end = GetTickCount() + 5000;
  while (!condition()) {
    if (GetTickCount() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return true;
}

// Keeps messages flowing for the given time by waiting on a condition that only the clock fulfils.
// It has to stay below the five-second limit of PumpUntil, which would cut a longer wait short.
void PumpFor(DWORD milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  PumpUntil([end] { return GetTickCount() > end; });
}

TEST_F(BossKeyRegistration, UninitializedBeforeAnyWindow) {
  ExpectStatus("uninitialized", false, "boss_key_not_initialized");
  ReleaseGlobalShortcut();  // without a matching retain: nothing changes
  ExpectStatus("uninitialized", false, "boss_key_not_initialized");
  // One retain is enough to register, which shows that the extra release did not push the count
  // below zero.
  RetainGlobalShortcut();
  ExpectStatus("registered", true, "");
  ReleaseGlobalShortcut();
}

TEST_F(BossKeyRegistration, FollowsTheWindows) {
  RetainGlobalShortcut();
  ExpectStatus("registered", true, "");
  HWND window = MessageWindow();
  ASSERT_NE(window, nullptr);
  // The temporary tries to take the hotkey and is destroyed at the end of the statement, so the
  // probe holds nothing afterwards.
  EXPECT_FALSE(OtherHolder().registered());

  RetainGlobalShortcut();  // a second window only counts
  EXPECT_EQ(MessageWindow(), window);
  ReleaseGlobalShortcut();  // one window left: still held
  ExpectStatus("registered", true, "");
  EXPECT_FALSE(OtherHolder().registered());

  ReleaseGlobalShortcut();  // the last window: released
  ExpectStatus("uninitialized", false, "boss_key_not_initialized");
  EXPECT_EQ(MessageWindow(), nullptr);
  EXPECT_TRUE(OtherHolder().registered());

  ReleaseGlobalShortcut();  // more releases than retains change nothing
  RetainGlobalShortcut();   // a new window registers again
  ExpectStatus("registered", true, "");
  ReleaseGlobalShortcut();
}

TEST_F(BossKeyRegistration, ReportsAConflictAndRetriesOnlyAfterTheLastWindow) {
  OtherHolder other;
  ASSERT_TRUE(other.registered());
  RetainGlobalShortcut();
  ExpectStatus("conflict", false, "boss_key_shortcut_conflict");
  EXPECT_EQ(MessageWindow(), nullptr);

  other.Free();
  RetainGlobalShortcut();  // no retry while a window still holds a reference
  ExpectStatus("conflict", false, "boss_key_shortcut_conflict");
  // Two retains need two releases; the one that brings the count to zero clears the conflict and
  // lets the next retain try again.
  ReleaseGlobalShortcut();
  ReleaseGlobalShortcut();
  ExpectStatus("uninitialized", false, "boss_key_not_initialized");

  RetainGlobalShortcut();
  ExpectStatus("registered", true, "");
  ReleaseGlobalShortcut();
}

TEST_F(BossKeyRegistration, TheHotkeyHidesAndRestoresTheWindows) {
  FakeAppShellForTest first;
  FakeAppShellForTest second;
  WindowRegistry& registry = WindowRegistry::Instance();
  uint64_t first_id = registry.RegisterWindow(&first, "profile_default", false, 0);
  uint64_t second_id = registry.RegisterWindow(&second, "profile_default", false, 0);
  // With no window active and none hidden, the first press would do nothing.
  ASSERT_TRUE(registry.ActivateWindow(first_id));
  RetainGlobalShortcut();
  RetainGlobalShortcut();
  ASSERT_TRUE(CurrentStatus().registered);

  PressBossKey();
  EXPECT_TRUE(PumpUntil([&] { return !first.visible && !second.visible; }));
  PressBossKey();
  EXPECT_TRUE(PumpUntil([&] { return first.visible && second.visible; }));

  // A WM_HOTKEY with another id is not the boss key.
  PostMessageW(MessageWindow(), WM_HOTKEY, 7, 0);
  // Nothing signals that a message was ignored, so a wrong reaction gets 200 ms to show itself.
  PumpFor(200);
  EXPECT_TRUE(first.visible && second.visible);

  ReleaseGlobalShortcut();
  ReleaseGlobalShortcut();
  // The fakes are locals, so they leave the registry before the test returns.
  registry.UnregisterWindow(first_id);
  registry.UnregisterWindow(second_id);
}

}  // namespace
}  // namespace pavix::boss_key
