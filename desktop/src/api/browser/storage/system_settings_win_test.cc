/*
 * Checks that settings are resolved once, from a preference file in a temporary data root, and
 * then stay fixed until the cached result is dropped. Prefs and the settings each keep state of
 * their own, so both are reset before and after.
 */
#include "api/browser/storage/system_settings.h"

#include <gtest/gtest.h>

#include "api/browser/storage/prefs.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix::system_settings {
namespace {

TEST(SystemSettingsStore, ReadFromPrefsOncePerRun) {
  const auto root = pavix::testing::MakeTempDir("settings");
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root).c_str());
  Prefs::Instance().ResetForTest();
  ResetForTest();
  pavix::testing::WriteFileForTest(
      root / "Pavix" / "prefs.json",
      R"({"pavix.config.workspaceHost":"ws.test","pavix.config.remoteDebuggingPort":"9444",)"
      R"("pavix.config.homeHost":7,"pavix.config.answerServiceHost":"answers.test:8443"})");
  // The capture must stand before the first Get, the call that resolves and so logs the warnings.
  engine::testing::LogCapture log;
  const SystemSettings first = Get();
  // The number 7 is read as a string and comes back as "", so the warning shows an empty text.
  EXPECT_TRUE(log.Contains(cef::logging::LOG_WARNING,
                           "prefs: ignored setting pavix.config.homeHost = \"\"; using gravlo.example"));
  EXPECT_EQ(first.WorkspaceOrigin(), "https://ws.test");
  EXPECT_EQ(first.AnswerServiceOrigin(), "https://answers.test:8443");
  // Values of the wrong type keep their defaults.
  EXPECT_EQ(first.remote_debugging_port, 9333);
  EXPECT_EQ(first.home_host, SystemSettings().home_host);

  // A change on disk is taken at the next start, not in the middle of a run.
  Prefs::Instance().SetString(kWorkspaceHostKey, "other.test");
  EXPECT_EQ(Get().workspace_host, "ws.test");
  ResetForTest();
  // Only the settings were reset; Prefs keeps other.test, which the new resolve then picks up.
  EXPECT_EQ(Get().workspace_host, "other.test");

  Prefs::Instance().ResetForTest();
  ResetForTest();
  pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT",
                                ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
}

}  // namespace
}  // namespace pavix::system_settings
