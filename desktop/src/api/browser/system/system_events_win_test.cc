// The page ping on the engine's virtual clock, against a browser core that a test controls.
#include "api/browser/system/system_events.h"

#include <gtest/gtest.h>

#include "api/browser/core/browser_core.h"
#include "api/browser/core/fake_page_browser_testing.h"
#include "include/engine_testing.h"

namespace pavix {
namespace {

// A browser core whose two answers the tests set directly. The ping task asks the core anew at
// each tick, so changing a field between two clock steps changes what the next tick finds.
class TestCore : public BrowserCore {
 public:
  CefRefPtr<CefBrowser> FindBrowserById(int id) override {
    // Clearing open hides the browser from the lookup while the object itself lives on, so a test
    // can bring the same id back later.
    return open && browser && id == browser->GetIdentifier() ? browser.get() : nullptr;
  }
  bool IsClosing() override { return closing; }

  CefRefPtr<testing::FakeBrowser> browser;
  bool open = true;
  bool closing = false;
};

class PingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_.ok());
    core_.browser = new testing::FakeBrowser(7);
    frame_ = core_.browser->AddFrame("main", "pavix://settings/about");
    // Installed last, once the browser and its frame are in place for the lookups.
    BrowserCore::Install(&core_);
  }
  // Uninstalls the core while core_ still exists; the fixture's members are destroyed only after
  // TearDown.
  void TearDown() override { BrowserCore::Install(nullptr); }

  // The pings sent so far.
  size_t Pings() const {
    // Checks the form of each message as well as counting it, so this suits only tests in which
    // nothing but pings is sent.
    size_t n = 0;
    for (const auto& message : frame_->sent) {
      CefRefPtr<CefListValue> args = message->GetArgumentList();
      EXPECT_EQ(message->GetName().ToString(), "pavix.api.event");
      EXPECT_EQ(args->GetString(0).ToString(), "pavix.system.onPing");
      // The null payload of a ping must arrive as an empty dictionary.
      EXPECT_EQ(args->GetDictionary(1)->GetSize(), 0u);
      ++n;
    }
    return n;
  }
  void Advance(int64_t ms) {
    clock_.Advance(ms);
    engine::testing::RunUntilIdle();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  engine::testing::ScopedEngineThreads threads_;
  engine::testing::VirtualClock clock_;
  TestCore core_;
  CefRefPtr<testing::FakeFrame> frame_;
};

TEST_F(PingTest, EveryThirtySecondsUntilTheBrowserIsGone) {
  StartPingTicker(nullptr);
  StartPingTicker(core_.browser);
  // One millisecond short of the period sends nothing; the next step reaches exactly 30000 ms.
  Advance(kPingIntervalMs - 1);
  EXPECT_EQ(Pings(), 0u);
  Advance(1);
  EXPECT_EQ(Pings(), 1u);
  // Each ping posts the next, so three periods in one step must run a chain of three tasks: 1 + 3
  // = 4.
  Advance(kPingIntervalMs * 3);
  EXPECT_EQ(Pings(), 4u);

  // Gone at the next tick: that tick sends nothing and the ticker ends for good.
  core_.open = false;
  Advance(kPingIntervalMs);
  // The tick that found no browser returned before posting a successor, so bringing the browser
  // back must not revive the pings.
  core_.open = true;
  Advance(kPingIntervalMs * 4);
  EXPECT_EQ(Pings(), 4u);
}

TEST_F(PingTest, EndsWhenTheApplicationBeginsToClose) {
  StartPingTicker(core_.browser);
  Advance(kPingIntervalMs);
  EXPECT_EQ(Pings(), 1u);
  core_.closing = true;
  Advance(kPingIntervalMs);
  // As above, the flag is reset after one missed tick to show that the chain has ended and was not
  // just paused.
  core_.closing = false;
  Advance(kPingIntervalMs * 4);
  EXPECT_EQ(Pings(), 1u);
}

TEST_F(PingTest, EmitSendsToTheMainFrameOnly) {
  CefRefPtr<testing::FakeFrame> sub = core_.browser->AddFrame("sub", "pavix://settings/about");
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetInt("n", 3);
  Emit(core_.browser, "pavix.test.onThing", payload);
  Emit(core_.browser, "pavix.test.onEmpty", nullptr);
  Emit(nullptr, "pavix.test.onNothing", nullptr);
  // Must stop the test on a mismatch, because the lines below index both messages. The call with a
  // null browser adds none.
  ASSERT_EQ(frame_->sent.size(), 2u);
  EXPECT_EQ(sub->sent.size(), 0u);
  EXPECT_EQ(frame_->sent[0]->GetArgumentList()->GetString(0).ToString(), "pavix.test.onThing");
  EXPECT_EQ(frame_->sent[0]->GetArgumentList()->GetDictionary(1)->GetInt("n"), 3);
  EXPECT_EQ(frame_->sent[1]->GetArgumentList()->GetType(1), VTYPE_DICTIONARY);
  EXPECT_EQ(frame_->sent[1]->GetArgumentList()->GetDictionary(1)->GetSize(), 0u);
}

}  // namespace
}  // namespace pavix
