/*
 * Runs the router against the real claim and queue file of a temporary directory, with a virtual
 * clock in place of waiting. The test process is both the primary and the later launches: SetUp
 * takes the claim, and Launch claims the same directory again, which queues the URL. Advancing the
 * clock runs the polls, and a fake handler records what was offered and what was taken. Because
 * router state is global, it is reset before and after each test.
 */
#include "app/single_instance_router.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/single_instance_platform.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix::single_instance {
namespace {

namespace fs = std::filesystem;
using engine::testing::LogCapture;

// The browser core's side: records every URL offered and takes it while `g_take` holds.
std::vector<std::string> g_offered;
// A refused URL appears in g_offered only, and once more for each poll that offers it again.
std::vector<std::string> g_taken;
bool g_take = true;

bool FakeForwardSecondLaunch(const std::string& url) {
  g_offered.push_back(url);
  if (g_take) g_taken.push_back(url);
  return g_take;
}

class ForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForwardingForTest();
    g_offered.clear();
    g_taken.clear();
    g_take = true;
    dir_ = pavix::testing::MakeTempDir("forwarding");
    data_ = ::platform::PathToUtf8(dir_);
    std::string error;
    ASSERT_EQ(ClaimOrForward(data_, "", &error), kClaimPrimary) << error;
    // Set after the reset at the top, which clears the handler.
    SetForwardSecondLaunchHandler(&FakeForwardSecondLaunch);
  }
  // Gives up the claim as well, so it does not outlast the test.
  void TearDown() override { ResetForwardingForTest(); }

  // A later launch of the same directory (the claim finds this process's mutex and queues).
  void Launch(const std::string& url) {
    std::string error;
    ASSERT_EQ(ClaimOrForward(data_, url, &error), kClaimForwarded) << error;
  }

  engine::testing::VirtualClock clock_;
  engine::testing::ScopedEngineThreads threads_;
  fs::path dir_;
  std::string data_;
};

TEST_F(ForwardingTest, PollsEvery200MsAndHandsUrlsOverInOrder) {
  StartForwardSecondLaunchPolling();
  Launch("https://a/");
  Launch("");
  // One millisecond short of the delay nothing may be offered; the next millisecond completes the
  // 200.
  clock_.Advance(199);
  EXPECT_TRUE(g_offered.empty());
  clock_.Advance(1);
  EXPECT_EQ(g_taken, (std::vector<std::string>{"https://a/", ""}));

  Launch("chrome://newtab");
  clock_.Advance(200);
  EXPECT_EQ(g_taken, (std::vector<std::string>{"https://a/", "", "chrome://newtab"}));
  // Each URL exactly once, also after more polls.
  clock_.Advance(1000);
  EXPECT_EQ(g_offered.size(), 3u);
}

TEST_F(ForwardingTest, UrlsTheBrowserCannotTakeYetWaitInOrder) {
  g_take = false;
  StartForwardSecondLaunchPolling();
  StartForwardSecondLaunchPolling();  // no second chain of polls
  Launch("https://one/");
  Launch("https://two/");
  clock_.Advance(200);
  // The refused first URL ends the round, so the second is not offered at all.
  EXPECT_EQ(g_offered, std::vector<std::string>{"https://one/"});
  clock_.Advance(200);
  // A second chain of polls would have offered the URL more than once in this interval.
  EXPECT_EQ(g_offered, (std::vector<std::string>{"https://one/", "https://one/"}));

  Launch("https://three/");
  g_take = true;
  clock_.Advance(200);
  // One poll empties the whole list, including the URL queued since the last one.
  EXPECT_EQ(g_taken, (std::vector<std::string>{"https://one/", "https://two/", "https://three/"}));
}

TEST_F(ForwardingTest, ReadErrorsAndBadFramesAreLoggedAndPollingGoesOn) {
  LogCapture log(cef::logging::LOG_ERROR);
  StartForwardSecondLaunchPolling();
  const fs::path queue = dir_ / "single-instance.queue";
  // Two of the three lines are bad: "garbage" has no tag, and 41 decodes to "A", which has no
  // allowed scheme.
  pavix::testing::WriteFileForTest(queue, "garbage\n" + *EncodeFrame("https://ok/") + "PAVIX2-URL-V1\t41\n");
  clock_.Advance(200);
  EXPECT_EQ(g_taken, std::vector<std::string>{"https://ok/"});
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR,
                           "pavix: rejected 2 malformed second-launch frame(s)"));

  // One byte over the cap is reported as a read error, not as rejected frames.
  pavix::testing::WriteFileForTest(queue, std::string(kMaxQueueBytes + 1, '\n'));
  clock_.Advance(200);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR,
                           "pavix: second-launch queue read failed: single-instance queue exceeded "
                           "its bounded size"));
  // The oversized queue is emptied, so the launch below finds room and the next poll can read it.
  EXPECT_EQ(fs::file_size(queue), 0u);

  Launch("https://after/");
  clock_.Advance(200);
  EXPECT_EQ(g_taken, (std::vector<std::string>{"https://ok/", "https://after/"}));
}

TEST_F(ForwardingTest, AnEndingSessionLeavesLaterLaunchesQueuedForTheNextInstance) {
  StartForwardSecondLaunchPolling();
  Launch("https://before/");
  clock_.Advance(200);
  StopTakingForwardedLaunches();
  Launch("https://after/");
  clock_.Advance(1000);
  // Five poll intervals pass after the session began to end, and the second URL is still not
  // offered.
  EXPECT_EQ(g_offered, std::vector<std::string>{"https://before/"});
  // The frame is still in the file, byte for byte, for whichever instance claims the directory
  // next.
  EXPECT_EQ(pavix::testing::ReadFileForTest(dir_ / "single-instance.queue"), EncodeFrame("https://after/").value());
}

TEST_F(ForwardingTest, ShutdownStopsPollingDropsWaitingUrlsAndFreesTheClaim) {
  g_take = false;
  StartForwardSecondLaunchPolling();
  Launch("https://waiting/");
  clock_.Advance(200);
  EXPECT_EQ(g_offered.size(), 1u);

  ShutdownForwardSecondLaunch();
  g_take = true;
  clock_.Advance(1000);
  // The waiting URL was dropped, so it is not offered again although the handler would take it
  // now.
  EXPECT_EQ(g_offered.size(), 1u);
  EXPECT_TRUE(g_taken.empty());

  // Polling is not restarted, and the directory is free for a new primary.
  StartForwardSecondLaunchPolling();
  std::string error;
  EXPECT_EQ(ClaimOrForward(data_, "", &error), kClaimPrimary) << error;
  Launch("https://later/");
  clock_.Advance(1000);
  // The start call above returned at once because g_polling is still set, so no poll reads the new
  // launch.
  EXPECT_TRUE(g_taken.empty());
}

}  // namespace
}  // namespace pavix::single_instance
