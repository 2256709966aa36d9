/*
 * Maps an environment value to a shell mode and the mode to a relative path, keeping no state
 * between calls.
 */
#include "app/workspace_shell_policy.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace panel_resources {
namespace {

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

WorkspaceShellMode ParseWorkspaceShellMode(const char* value) {
  if (value == nullptr) return WorkspaceShellMode::kNormal;
  std::string_view v(value);
  while (!v.empty() && IsCSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsCSpace(v.back())) v.remove_suffix(1);
  std::string lower(v);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The whole trimmed, lowered text must match: "\tOFF\r\n" becomes "off" and selects recovery,
  // while "00" matches nothing.
  for (const char* off : {"recovery", "disabled", "false", "off", "0"}) {
    if (lower == off) return WorkspaceShellMode::kRecovery;
  }
  return WorkspaceShellMode::kNormal;
}

WorkspaceShellMode CurrentWorkspaceShellMode() {
  return ParseWorkspaceShellMode(std::getenv("PAVIX_WORKSPACE_SHELL"));
}

const char* WorkspaceShellRelativePath(WorkspaceShellMode mode) {
  return mode == WorkspaceShellMode::kRecovery ? "workspace/recovery.html" : "workspace/";
}

}  // namespace panel_resources
