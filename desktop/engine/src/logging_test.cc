/*
 * Logs through the LOG macro and checks which lines reach the file and which reach a capture. The
 * logging state is process-wide, so the fixture resets it after each test, and the file tests call
 * Shutdown before they read the file back.
 */
#include <gtest/gtest.h>

#include "include/base/cef_logging.h"
#include "include/engine_testing.h"
#include "src/logging.h"
#include "testing/pavix_testing.h"

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  // Closes a file that is still open and returns to WARNING on standard error.
  ~LoggingTest() override { engine::logging::Initialize(LOGSEVERITY_DEFAULT, ""); }
};

TEST_F(LoggingTest, FileGetsLinesAtOrAboveTheMinimumWithFileAndLine) {
  auto dir = pavix::testing::MakeTempDir("log");
  std::string path = (dir / "debug.log").string();
  engine::logging::Initialize(LOGSEVERITY_DEFAULT, path);
  int built = 0;
  auto side_effect = [&] { return ++built; };
  LOG(INFO) << "pavix: not written " << side_effect();
  // Must stay directly above the LOG(WARNING) line, whose number it works out.
  int line = __LINE__ + 1;
  LOG(WARNING) << "prefs: rejected store: " << 42;
  LOG(ERROR) << "pavix: an error";
  engine::logging::Shutdown();
  EXPECT_EQ(built, 0);  // a line below the minimum is not even built
  std::string text = pavix::testing::ReadFileForTest(dir / "debug.log");
  EXPECT_EQ(text.find("not written"), std::string::npos);
  EXPECT_NE(text.find(":WARNING:logging_test.cc(" + std::to_string(line) +
                      ")] prefs: rejected store: 42\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(":ERROR:logging_test.cc("), std::string::npos);
  EXPECT_EQ(text.front(), '[');
}

TEST_F(LoggingTest, SeverityFromSettings) {
  auto dir = pavix::testing::MakeTempDir("log");
  engine::logging::Initialize(LOGSEVERITY_INFO, (dir / "a.log").string());
  LOG(INFO) << "info now written";
  // Opening the same path again appends, so the INFO line written before must still be there at
  // the end.
  engine::logging::Initialize(LOGSEVERITY_ERROR, (dir / "a.log").string());
  LOG(WARNING) << "warning dropped";
  engine::logging::Initialize(LOGSEVERITY_DISABLE, (dir / "a.log").string());
  LOG(ERROR) << "error dropped";
  engine::logging::Shutdown();
  std::string text = pavix::testing::ReadFileForTest(dir / "a.log");
  EXPECT_NE(text.find("info now written"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST_F(LoggingTest, CaptureSeesLinesWhateverTheFileMinimum) {
  // While it lives, the capture lowers MinLevel, so the INFO line is built although the file
  // minimum would drop it.
  engine::testing::LogCapture capture;
  LOG(INFO) << "profiles: created 'x'";
  LOG(WARNING) << "prefs: rejected store: too big";
  // LOG has to work as the single statement of an if without braces; the count of two records
  // below shows that nothing was logged here.
  if (false) LOG(ERROR) << "never";
  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].severity, cef::logging::LOG_INFO);
  EXPECT_EQ(records[0].file, "logging_test.cc");
  EXPECT_GT(records[0].line, 0);
  EXPECT_TRUE(capture.Contains(cef::logging::LOG_WARNING, "prefs: rejected store: "));
  EXPECT_FALSE(capture.Contains(cef::logging::LOG_ERROR, "prefs:"));
  EXPECT_EQ(capture.Count("profiles:"), 1u);
  capture.Clear();
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
