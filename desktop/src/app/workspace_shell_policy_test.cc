/*
 * Pins down the parser with a table of accepted and rejected spellings, then follows one
 * environment variable through unset, recovery, an unrecognised word and unset again, checking the
 * mode and the path that results.
 */
#include "app/workspace_shell_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/pavix_testing.h"

namespace panel_resources {
namespace {

TEST(ParseWorkspaceShellMode, Values) {
  const struct {
    const char* value;
    WorkspaceShellMode mode;
  } cases[] = {
      {nullptr, WorkspaceShellMode::kNormal},    {"", WorkspaceShellMode::kNormal},
      {"no", WorkspaceShellMode::kNormal},       {"1", WorkspaceShellMode::kNormal},
      {"00", WorkspaceShellMode::kNormal},       {"recover", WorkspaceShellMode::kNormal},
      {" Recovery ", WorkspaceShellMode::kRecovery}, {"\tOFF\r\n", WorkspaceShellMode::kRecovery},
      {"Disabled", WorkspaceShellMode::kRecovery}, {"false", WorkspaceShellMode::kRecovery},
      {"0", WorkspaceShellMode::kRecovery},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ does not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(c.value ? c.value : "(null)");
    EXPECT_EQ(ParseWorkspaceShellMode(c.value), c.mode);
  }
}

TEST(CurrentWorkspaceShellMode, ReadsTheEnvironmentOnEveryCall) {
  // Whatever the process inherited must not decide the first expectation.
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", nullptr);
  EXPECT_EQ(CurrentWorkspaceShellMode(), WorkspaceShellMode::kNormal);
  EXPECT_STREQ(WorkspaceShellRelativePath(CurrentWorkspaceShellMode()), "workspace/");
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", " Recovery ");
  EXPECT_EQ(CurrentWorkspaceShellMode(), WorkspaceShellMode::kRecovery);
  EXPECT_STREQ(WorkspaceShellRelativePath(CurrentWorkspaceShellMode()), "workspace/recovery.html");
  // Going from recovery back to normal in one process would fail if the earlier result were
  // cached.
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", "no");
  EXPECT_EQ(CurrentWorkspaceShellMode(), WorkspaceShellMode::kNormal);
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", nullptr);
}

}  // namespace
}  // namespace panel_resources
