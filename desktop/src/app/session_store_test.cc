/*
 * Checks that the session reduced to a single recovery tab has exactly the expected content, and
 * that the same session is still recognised after a restore. MakeCrashSafeState builds the reduced
 * state, Validate accepts it, and IsCrashSafeState must tell it from sessions with other content,
 * including an empty one.
 */
#include "app/session_store.h"

#include <gtest/gtest.h>

#include "app/session_samples_testing.h"

namespace {

using namespace pavix::session;
using namespace pavix::session::samples;

TEST(CrashSafeState, OneRecoveryWindowOfTheActiveProfile) {
  SessionState state = Session(41, 3, 2);
  state.windows[0].profile_id = "profile_1";
  state.windows[1].profile_id = "profile_2";
  state.windows[2].profile_id = "profile_3";
  // Groups the window's two tabs; the group must not appear in the result, which keeps only this
  // window's profile and the state's revision.
  state.windows[1].groups.push_back({"g", "red", false, {0, 1}});
  state.active_window_index = 1;

  const SessionState safe = MakeCrashSafeState(state);
  SessionState expected;
  expected.revision = 41;
  WindowState window;
  window.profile_id = "profile_2";
  window.tabs.push_back(Tab("pavix://settings/session-recovery", "Restore pages?"));
  expected.windows.push_back(window);
  EXPECT_EQ(safe, expected);
  std::string error;
  EXPECT_TRUE(Validate(safe, &error)) << error;
  EXPECT_TRUE(IsCrashSafeState(safe));
  EXPECT_FALSE(IsCrashSafeState(state));

  // Three windows give the valid indices 0 to 2, so 3 names no window: the result then keeps the
  // revision but has no window at all.
  state.active_window_index = 3;
  const SessionState invalid = MakeCrashSafeState(state);
  EXPECT_EQ(invalid.revision, 41u);
  EXPECT_EQ(invalid.active_window_index, 0u);
  EXPECT_TRUE(invalid.windows.empty());
}

TEST(CrashSafeState, RecognisedAsRestoredAndSavedAgain) {
  // The browser saves the restored recovery tab with its own title, flags and revision.
  SessionState saved = MakeCrashSafeState(Session(3, 2, 4));
  saved.revision = 9;
  saved.windows[0].tabs[0].title = "Sitzung wiederherstellen";
  saved.windows[0].tabs[0].history[0].title = "Sitzung wiederherstellen";
  saved.windows[0].tabs[0].sidecar_visible = true;
  EXPECT_TRUE(IsCrashSafeState(saved));

  // Anything the user opened beside it makes it a session of its own.
  SessionState extended = saved;
  extended.windows[0].tabs.push_back(Tab("https://example.com/"));
  EXPECT_FALSE(IsCrashSafeState(extended));
  SessionState second_window = saved;
  second_window.windows.push_back(Window("profile_default", 1));
  EXPECT_FALSE(IsCrashSafeState(second_window));
  // Having no windows is not enough; the recovery tab itself must be there.
  EXPECT_FALSE(IsCrashSafeState(SessionState{}));
}

}  // namespace
