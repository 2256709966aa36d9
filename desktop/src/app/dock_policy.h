#pragma once

// The dock workspace window's pure rules: its module ids, the module switch script and the integer
// size formulas of rotation and expansion.
#include <string>

namespace pavix::dock {

inline constexpr int kCompactWidth = 352;
inline constexpr int kCompactHeight = 743;
inline constexpr int kExpandedWidth = 440;
inline constexpr int kExpandedHeight = 929;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The workspace origin followed by "/workspace/?presentation=floating".
std::string DefaultFloatingWorkspaceUrl(const std::string& workspace_origin);
// "today", "email", "social", "chat" and "lomari".
bool IsDockModuleId(const std::string& id);
// Switches the dock page to |module_id| without a reload; only for the ids of IsDockModuleId.
std::string ModuleSwitchScript(const std::string& module_id);
// Whether the dock at |current_url| already shows |module_id|.
bool ShowsModule(const std::string& current_url, const std::string& module_id, const std::string& workspace_origin);
// The size after turning a window of height |height| (<= 0: the compact height) into the other shape.
Size RotatedSize(bool to_landscape, int height);
// The size an expand toggle goes to: the expanded size, or back to the restore size (compact when
// none was recorded).
Size ExpandTarget(bool expanded, int restore_width, int restore_height);

}  // namespace pavix::dock
