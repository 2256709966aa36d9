/*
 * Presses the boss key through TriggerActiveWindow against the window registry, with fake windows,
 * and checks which ones end up hidden, shown or minimized. The fixture registers the fakes, a test
 * picks the active one, and each press hides or restores depending on what the controller still
 * remembers. That memory is static and outlives a test, so teardown has to empty it. The order in
 * which windows come back is read from a log that the fakes write through a shared pointer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/boss_key.h"
#include "app/fake_app_shell_testing.h"
#include "app/window_registry.h"

namespace pavix::boss_key {
namespace {

// Points at the running fixture's log_ from SetUp to TearDown and is null otherwise.
std::vector<std::string>* g_log = nullptr;

// A fake window that logs when it is brought back.
class LoggingShell : public FakeAppShellForTest {
 public:
  explicit LoggingShell(std::string name) : name_(std::move(name)) {}
  void BringToTop() override {
    // Logged before the base call, so an attempt is recorded even when the window refuses to show.
    if (g_log) g_log->push_back("top " + name_);
    FakeAppShellForTest::BringToTop();
  }

 private:
  std::string name_;
};

class BossKeyTrigger : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log_; }
  void TearDown() override {
    WindowRegistry& registry = WindowRegistry::Instance();
    // The registry was given raw pointers, so the windows leave it before shells_ is destroyed.
    // This also has to precede the press below: with the ids gone, the restore finds nothing to
    // show and the remembered set becomes empty.
    for (uint64_t id : ids_) registry.UnregisterWindow(id);
    // A press with every remembered window gone forgets them.
    TriggerActiveWindow();
    g_log = nullptr;
  }

  // Keeps a window and its registry id at the same index, so Id(1) belongs to the second one
  // added. Choosing the active window is left to the test.
  LoggingShell* Add(const std::string& name) {
    shells_.push_back(std::make_unique<LoggingShell>(name));
    ids_.push_back(WindowRegistry::Instance().RegisterWindow(shells_.back().get(), "profile_default", false, 0));
    return shells_.back().get();
  }
  uint64_t Id(size_t index) const { return ids_[index]; }

  std::vector<std::unique_ptr<LoggingShell>> shells_;
  std::vector<uint64_t> ids_;
  std::vector<std::string> log_;
};

TEST_F(BossKeyTrigger, HidesVisibleWindowsAndBringsThemBackWithTheActiveOneLast) {
  LoggingShell* a = Add("a");
  LoggingShell* b = Add("b");
  LoggingShell* c = Add("c");
  LoggingShell* m = Add("m");
  m->minimized = true;
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(1)));

  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_FALSE(a->visible);
  EXPECT_FALSE(b->visible);
  EXPECT_FALSE(c->visible);
  EXPECT_TRUE(m->visible);
  EXPECT_TRUE(m->minimized);

  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_TRUE(a->visible && b->visible && c->visible);
  EXPECT_TRUE(m->minimized);
  // The remembered ids are a sorted set from which the active one is moved to the end: a, b, c
  // with b active gives a, c, b. The minimized m was skipped by the hide, so it is not raised
  // either.
  EXPECT_EQ(log_, (std::vector<std::string>{"top a", "top c", "top b"}));

  // Everything is back: the next press hides again.
  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_FALSE(b->visible);
  EXPECT_TRUE(TriggerActiveWindow());
}

// As the system does: hiding the active window activates another visible one, and a window brought
// to the top becomes active; the browser core follows each activation in the registry.
class ActivatingShell : public LoggingShell {
 public:
  // The list is taken by pointer because it is still being filled while the windows are built.
  ActivatingShell(std::string name, const std::vector<ActivatingShell*>* all)
      : LoggingShell(std::move(name)), all_(all) {}
  uint64_t id = 0;
  bool HideWindowForBossKey() override {
    if (!LoggingShell::HideWindowForBossKey()) return false;
    WindowRegistry& registry = WindowRegistry::Instance();
    // Only hiding the active window moves the activation. With b active and hides in the order a,
    // b, c, hiding b activates c; hiding c then finds no other visible window, so the registry
    // stays on c.
    if (registry.ActiveWindowId() != id) return true;
    for (ActivatingShell* other : *all_) {
      if (other != this && other->visible && !other->minimized) {
        registry.ActivateWindow(other->id);
        break;
      }
    }
    return true;
  }
  void BringToTop() override {
    LoggingShell::BringToTop();
    // A window that is still hidden after the call must not become the active one.
    if (visible) WindowRegistry::Instance().ActivateWindow(id);
  }

 private:
  const std::vector<ActivatingShell*>* all_;
};

TEST_F(BossKeyTrigger, TheWindowActiveAtHideComesBackLastAlthoughTheSystemActivatedOthers) {
  std::vector<std::unique_ptr<ActivatingShell>> owned;
  std::vector<ActivatingShell*> all;
  for (const char* name : {"a", "b", "c"}) {
    owned.push_back(std::make_unique<ActivatingShell>(name, &all));
    all.push_back(owned.back().get());
    owned.back()->id = WindowRegistry::Instance().RegisterWindow(owned.back().get(), "profile_default", false, 0);
    ids_.push_back(owned.back()->id);
  }
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(all[1]->id));

  ASSERT_TRUE(TriggerActiveWindow());
  ASSERT_FALSE(all[0]->visible || all[1]->visible || all[2]->visible);
  ASSERT_NE(WindowRegistry::Instance().ActiveWindowId(), all[1]->id);  // moved on by the hides

  // The restore uses the id saved when the hide began, so b is shown after a and c and its
  // activation is the last one the registry sees.
  EXPECT_TRUE(TriggerActiveWindow());
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_.back(), "top b");
  EXPECT_EQ(WindowRegistry::Instance().ActiveWindowId(), all[1]->id);

  // A second round remembers the window active then, not the first round's.
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(all[2]->id));
  log_.clear();
  // The saved id went back to 0 when the first restore left nothing hidden, so this hide records
  // c.
  ASSERT_TRUE(TriggerActiveWindow());
  EXPECT_TRUE(TriggerActiveWindow());
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_.back(), "top c");
  // These windows are locals that are destroyed before TearDown runs, so they leave the registry
  // here, and ids_ is cleared to keep teardown from unregistering them again.
  for (uint64_t id : ids_) WindowRegistry::Instance().UnregisterWindow(id);
  ids_.clear();
}

TEST_F(BossKeyTrigger, RestoresAMinimizedActiveWindow) {
  LoggingShell* a = Add("a");
  a->minimized = true;
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(0)));
  // With nothing remembered, the restore branch just raises the active window and reports whether
  // it stopped being minimized.
  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_FALSE(a->minimized);
  EXPECT_EQ(log_, (std::vector<std::string>{"top a"}));

  a->minimized = true;
  a->refuse_show = true;
  EXPECT_FALSE(TriggerActiveWindow());
}

TEST_F(BossKeyTrigger, NothingWithoutAnActiveWindow) {
  ASSERT_EQ(WindowRegistry::Instance().ActiveShell(), nullptr);
  EXPECT_FALSE(TriggerActiveWindow());
  EXPECT_TRUE(log_.empty());
}

TEST_F(BossKeyTrigger, AFailedHideShowsTheOthersAgainAndRemembersNothing) {
  LoggingShell* a = Add("a");
  LoggingShell* b = Add("b");
  LoggingShell* c = Add("c");
  b->refuse_hide = true;
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(0)));
  // Hiding a succeeds, then b refuses and ends the pass before c is tried. The rollback shows a,
  // which is the single log entry.
  EXPECT_FALSE(TriggerActiveWindow());
  EXPECT_TRUE(a->visible && b->visible && c->visible);
  EXPECT_EQ(log_, (std::vector<std::string>{"top a"}));

  // Nothing was remembered: the next press hides (now that it can).
  b->refuse_hide = false;
  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_FALSE(a->visible || b->visible || c->visible);
}

TEST_F(BossKeyTrigger, AFailedHideRemembersWhatCouldNotBeShownAgain) {
  LoggingShell* a = Add("a");
  LoggingShell* b = Add("b");
  a->refuse_show = true;
  b->refuse_hide = true;
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(1)));
  // Here the rollback cannot show a again, so its id is kept although the press fails.
  EXPECT_FALSE(TriggerActiveWindow());
  EXPECT_FALSE(a->visible);

  // The next press tries to bring it back.
  a->refuse_show = false;
  // A remembered id outweighs the visible active window b, so this press restores instead of
  // hiding.
  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_TRUE(a->visible);
}

TEST_F(BossKeyTrigger, RestoreDropsClosedAndAlreadyShownWindows) {
  LoggingShell* a = Add("a");
  LoggingShell* b = Add("b");
  LoggingShell* c = Add("c");
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(2)));
  ASSERT_TRUE(TriggerActiveWindow());
  ASSERT_FALSE(a->visible || b->visible || c->visible);

  ASSERT_TRUE(WindowRegistry::Instance().UnregisterWindow(Id(0)));  // closed meanwhile
  b->visible = true;                                                 // shown by the user
  // The closed a and the visible b are dropped without a show call. Bringing back c commits the
  // restore, and with nothing left hidden the press succeeds.
  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_TRUE(c->visible);
  EXPECT_EQ(log_, (std::vector<std::string>{"top c"}));
}

TEST_F(BossKeyTrigger, RestoreReportsWindowsThatStayHidden) {
  LoggingShell* a = Add("a");
  LoggingShell* b = Add("b");
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(0)));
  ASSERT_TRUE(TriggerActiveWindow());
  b->refuse_show = true;
  // Bringing back a commits the transaction, but a press also needs an empty remembered set to
  // succeed, so it returns false and keeps b's id.
  EXPECT_FALSE(TriggerActiveWindow());
  EXPECT_TRUE(a->visible);
  EXPECT_FALSE(b->visible);
  // Still remembered: the next press restores rather than hides.
  b->refuse_show = false;
  EXPECT_TRUE(TriggerActiveWindow());
  EXPECT_TRUE(a->visible && b->visible);
}

TEST_F(BossKeyTrigger, NothingToHide) {
  LoggingShell* a = Add("a");
  LoggingShell* b = Add("b");
  a->visible = false;  // hidden, not by this press
  b->minimized = true;
  ASSERT_TRUE(WindowRegistry::Instance().ActivateWindow(Id(0)));
  // The active window is not minimized and nothing is remembered, so the press chooses to hide.
  // Both windows are then skipped, which gives an uncommitted, empty result with nothing to roll
  // back.
  EXPECT_FALSE(TriggerActiveWindow());
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace pavix::boss_key
