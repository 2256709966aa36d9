#pragma once

namespace panel_resources {

enum class WorkspaceShellMode : int {
  kNormal = 0,
  kRecovery = 1,
};

// "recovery", "disabled", "false", "off" or "0" (blanks around, any letter case) switch the
// workspace panel to its recovery page; anything else, and no value, is normal.
WorkspaceShellMode ParseWorkspaceShellMode(const char* value);

// The mode of PAVIX_WORKSPACE_SHELL, read on every call.
WorkspaceShellMode CurrentWorkspaceShellMode();

// "workspace/recovery.html" for recovery, "workspace/" otherwise.
const char* WorkspaceShellRelativePath(WorkspaceShellMode mode);

}  // namespace panel_resources
