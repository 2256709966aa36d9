/*
 * Drives the boss key's decision, hide and restore functions against windows that exist only in a
 * map. FakeWindows hands out callbacks bound to itself; a test sets the windows' flags, runs a
 * transaction, then compares the commit flag, the ids in the result and the log of hide and show
 * calls. The log pins the order of the calls, which the end state alone could not show. After a
 * committed hide the result holds the windows that were hidden; after a rollback or a restore it
 * holds those still hidden.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/boss_key.h"

namespace pavix::boss_key {
namespace {

// Windows by id with what the callbacks see, and a log of the calls that change something.
struct FakeWindows {
  struct Window {
    // Separate from presence in the map, so a closed window can keep its entry; the exists and
    // is_hidden callbacks treat both cases alike.
    bool exists = true;
    bool hidden = false;
    bool refuse_hide = false;       // hide answers false and leaves the window shown
    bool hide_says_false = false;   // hide works but answers false
    bool refuse_show = false;       // show leaves the window hidden
    bool close_on_hide = false;     // the window goes away while it is hidden
  };
  std::map<uint64_t, Window> windows;
  std::vector<std::string> log;

  // The callbacks capture this, so the FakeWindows has to outlive the operations and must not be
  // moved or copied in place of the original.
  WindowOperations Operations() {
    WindowOperations ops;
    // count is asked first because operator[] would add a default window, which exists, for an
    // unknown id.
    ops.exists = [this](uint64_t id) { return windows.count(id) && windows[id].exists; };
    ops.hide = [this](uint64_t id) {
      // Logged before the flags are read, so a refused attempt appears in the log as well.
      log.push_back("hide " + std::to_string(id));
      Window& w = windows[id];
      if (w.refuse_hide) return false;
      w.hidden = true;
      // Combined with the answer true, this is a hide that claims success for a window that is
      // gone.
      if (w.close_on_hide) w.exists = false;
      return !w.hide_says_false;
    };
    ops.show = [this](uint64_t id) {
      log.push_back("show " + std::to_string(id));
      Window& w = windows[id];
      if (!w.refuse_show) w.hidden = false;
    };
    ops.is_hidden = [this](uint64_t id) { return windows.count(id) && windows[id].exists && windows[id].hidden; };
    return ops;
  }
};

using Ids = std::vector<uint64_t>;
using Log = std::vector<std::string>;

TEST(BossKeyDecide, Table) {
  // With the third argument false, the first one false gives kNone; otherwise the second one
  // chooses between kHide and kRestore. The last two rows show the third argument giving kRestore
  // whatever the first one is.
  EXPECT_EQ(DecideWindowAction(false, false, false), WindowAction::kNone);
  EXPECT_EQ(DecideWindowAction(false, true, false), WindowAction::kNone);
  EXPECT_EQ(DecideWindowAction(true, false, false), WindowAction::kHide);
  EXPECT_EQ(DecideWindowAction(true, true, false), WindowAction::kRestore);
  EXPECT_EQ(DecideWindowAction(true, false, true), WindowAction::kRestore);
  EXPECT_EQ(DecideWindowAction(false, false, true), WindowAction::kRestore);
}

TEST(BossKeyNames, RegistrationStates) {
  EXPECT_STREQ(RegistrationStateName(RegistrationState::kUninitialized), "uninitialized");
  EXPECT_STREQ(RegistrationStateName(RegistrationState::kRegistered), "registered");
  EXPECT_STREQ(RegistrationStateName(RegistrationState::kConflict), "conflict");
  EXPECT_STREQ(RegistrationStateName(RegistrationState::kError), "error");
  // Values outside the enum, on either side, must still give a usable name.
  EXPECT_STREQ(RegistrationStateName(static_cast<RegistrationState>(7)), "error");
  EXPECT_STREQ(RegistrationStateName(static_cast<RegistrationState>(-1)), "error");
}

TEST(BossKeyHide, HidesTheVisibleWindowsInOrder) {
  FakeWindows f;
  f.windows = {{3, {}}, {1, {}}, {2, {}}, {4, {}}};
  // Windows 2 and 4 each carry one of the two flags in the list below and are skipped. The fake's
  // window 2 is not hidden, so its skip rests on the passed state alone.
  f.windows[4].hidden = true;
  TransactionResult r = RunHideTransaction(
      {{3, false, false}, {1, false, false}, {2, true, false}, {4, false, true}}, f.Operations());
  EXPECT_TRUE(r.committed);
  // The order is that of the list (3, 1), not the ascending order of the map.
  EXPECT_EQ(r.window_ids, (Ids{3, 1}));
  EXPECT_EQ(f.log, (Log{"hide 3", "hide 1"}));
}

TEST(BossKeyHide, NothingToHideIsNotCommitted) {
  FakeWindows f;
  f.windows = {{1, {}}, {2, {}}};
  // One window per flag, so no candidate is left; the empty list below has to end the same way,
  // without a single call.
  TransactionResult r = RunHideTransaction({{1, true, false}, {2, false, true}}, f.Operations());
  EXPECT_FALSE(r.committed);
  EXPECT_TRUE(r.window_ids.empty());
  r = RunHideTransaction({}, f.Operations());
  EXPECT_FALSE(r.committed);
  EXPECT_TRUE(f.log.empty());
}

// One failing window undoes the whole transaction: the windows already hidden are shown again in
// reverse order and the later ones are never touched.
TEST(BossKeyHide, FailuresRollBack) {
  struct Case {
    const char* what;
    std::vector<WindowVisibilityState> windows;
    std::function<void(FakeWindows&)> setup;
    // Ids the rollback could not show again, in the order it tried them; the result must carry
    // them or they would be lost to a later restore.
    Ids still_hidden;
    Log log;
  };
  const Case cases[] = {
      {"second window refuses to hide",
       {{1, false, false}, {2, false, false}, {3, false, false}},
       [](FakeWindows& f) { f.windows[2].refuse_hide = true; },
       {},
       {"hide 1", "hide 2", "show 1"}},
      {"hide reports false for a window that did hide",
       {{1, false, false}, {2, false, false}, {3, false, false}},
       [](FakeWindows& f) { f.windows[2].hide_says_false = true; },
       {},
       {"hide 1", "hide 2", "show 2", "show 1"}},
      {"a window that cannot be shown again stays remembered",
       {{5, false, false}, {4, false, false}, {9, false, false}},
       [](FakeWindows& f) {
         // The hides run 5, 4, 9 and fail at 9. The rollback tries 4, then 5, and both refuse, so
         // the result is {4, 5} and not the list order.
         f.windows[5].refuse_show = true;
         f.windows[4].refuse_show = true;
         f.windows[9].refuse_hide = true;
       },
       {4, 5},
       {"hide 5", "hide 4", "hide 9", "show 4", "show 5"}},
      {"a window gone before its hide",
       {{1, false, false}, {2, false, false}},
       [](FakeWindows& f) { f.windows[2].exists = false; },
       {},
       {"hide 1", "show 1"}},
      {"a window that closes while hiding",
       {{1, false, false}, {2, false, false}},
       [](FakeWindows& f) { f.windows[2].close_on_hide = true; },
       {},
       {"hide 1", "hide 2", "show 1"}},
      {"window id 0",
       {{1, false, false}, {0, false, false}, {2, false, false}},
       [](FakeWindows&) {},
       {},
       {"hide 1", "show 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindows f;
    // Id 0 gets an existing window too, so that case fails because of the id itself; its log has
    // no "hide 0", and window 2 after it is not reached.
    for (const auto& w : c.windows) f.windows[w.window_id] = {};
    c.setup(f);
    TransactionResult r = RunHideTransaction(c.windows, f.Operations());
    EXPECT_FALSE(r.committed);
    EXPECT_EQ(r.window_ids, c.still_hidden);
    // Tells apart failures with the same result: a window that refused to hide gets no show, while
    // one that hid but answered false does.
    EXPECT_EQ(f.log, c.log);
  }
}

TEST(BossKeyHide, MissingCallbacksDoNothing) {
  FakeWindows f;
  f.windows = {{1, {}}};
  // Each pass clears one callback of a fresh set. Without show, for instance, a hide could not be
  // rolled back, so nothing may start.
  for (int missing = 0; missing < 4; ++missing) {
    WindowOperations ops = f.Operations();
    if (missing == 0) ops.exists = nullptr;
    if (missing == 1) ops.hide = nullptr;
    if (missing == 2) ops.show = nullptr;
    if (missing == 3) ops.is_hidden = nullptr;
    TransactionResult r = RunHideTransaction({{1, false, false}}, ops);
    EXPECT_FALSE(r.committed);
    EXPECT_TRUE(r.window_ids.empty());
  }
  EXPECT_TRUE(f.log.empty());
}

TEST(BossKeyRestore, ActiveWindowComesBackLast) {
  FakeWindows f;
  for (uint64_t id : {1, 2, 3, 4}) {
    f.windows[id] = {};
    f.windows[id].hidden = true;
  }
  // Window 2 is the active one: it leaves its place in the list and is shown after 4, so no other
  // window is raised after it.
  TransactionResult r = RunRestoreTransaction({1, 2, 3, 4}, 2, f.Operations());
  EXPECT_TRUE(r.committed);
  EXPECT_TRUE(r.window_ids.empty());
  EXPECT_EQ(f.log, (Log{"show 1", "show 3", "show 4", "show 2"}));
}

TEST(BossKeyRestore, DropsClosedAndAlreadyShownWindows) {
  FakeWindows f;
  for (uint64_t id : {1, 2, 3}) {
    f.windows[id] = {};
    f.windows[id].hidden = true;
  }
  f.windows[1].exists = false;   // closed meanwhile
  f.windows[2].hidden = false;   // shown by the user
  // Ids 0, 1 and 2 are dropped without a show call and do not stop the commit, since window 3 does
  // come back.
  TransactionResult r = RunRestoreTransaction({0, 1, 2, 3}, 0, f.Operations());
  EXPECT_TRUE(r.committed);
  EXPECT_TRUE(r.window_ids.empty());
  EXPECT_EQ(f.log, (Log{"show 3"}));

  // Nothing came back at all: not committed.
  FakeWindows g;
  g.windows[1] = {};
  // Window 1 is already shown and 7 is unknown. A commit needs at least one window brought back,
  // yet no id is kept, as nothing is left to restore.
  r = RunRestoreTransaction({1, 7}, 1, g.Operations());
  EXPECT_FALSE(r.committed);
  EXPECT_TRUE(r.window_ids.empty());
}

TEST(BossKeyRestore, WindowsThatStayHiddenAreReported) {
  FakeWindows f;
  for (uint64_t id : {1, 2, 3}) {
    f.windows[id] = {};
    f.windows[id].hidden = true;
  }
  f.windows[3].refuse_show = true;
  f.windows[1].refuse_show = true;
  // Window 2 alone comes back, which is enough to commit. The active window 3 is tried last, so
  // the remaining ids read {1, 3}.
  TransactionResult r = RunRestoreTransaction({3, 1, 2}, 3, f.Operations());
  EXPECT_TRUE(r.committed);
  EXPECT_EQ(r.window_ids, (Ids{1, 3}));

  // The first restore showed window 2, so it has to be hidden again before a run in which every
  // window refuses.
  f.windows[2].hidden = true;
  f.windows[2].refuse_show = true;
  r = RunRestoreTransaction({1, 2, 3}, 0, f.Operations());
  EXPECT_FALSE(r.committed);
  EXPECT_EQ(r.window_ids, (Ids{1, 2, 3}));
}

TEST(BossKeyRestore, MissingCallbacksKeepEveryId) {
  FakeWindows f;
  WindowOperations ops = f.Operations();
  ops.show = nullptr;
  // The fake has no windows here, so keeping both ids shows that they are not filtered by
  // existence when a callback is missing.
  TransactionResult r = RunRestoreTransaction({4, 2}, 2, ops);
  EXPECT_FALSE(r.committed);
  EXPECT_EQ(r.window_ids, (Ids{4, 2}));
  // hide is not needed for a restore.
  FakeWindows g;
  g.windows[1] = {};
  g.windows[1].hidden = true;
  ops = g.Operations();
  ops.hide = nullptr;
  EXPECT_TRUE(RunRestoreTransaction({1}, 0, ops).committed);
}

}  // namespace
}  // namespace pavix::boss_key
