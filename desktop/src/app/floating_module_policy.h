#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pavix::floating_module {

// The workspace web app's origin used until the caller supplies the configured one ("https://" and a
// host, no trailing slash). The real origin is a setting.
inline constexpr std::string_view kDefaultWorkspaceOrigin = "https://workspace.pavix.example";

// The dock workspace window's rectangle inside its owner's content area (x, y relative to it).
struct DockWorkspacePlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The saved geometry of the dock workspace window. A text that does not parse gives all zero and
// valid false.
struct WindowPreference {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool flag_a = false;  // landscape shape
  bool flag_b = false;  // expanded
  int width2 = 0;       // compact size to return to from the expanded state; 0 when none
  int height2 = 0;
  bool valid = false;
};

// The placement of the phone-shaped (352:743) dock workspace window over an area of width x height.
DockWorkspacePlacement ComputeDockWorkspacePlacement(int width, int height);

// "1,x,y,width,height,flag_a,flag_b,width2,height2", at most 160 bytes, nothing around it.
WindowPreference ParseWindowPreference(std::string_view text);
std::string SerializeWindowPreference(const WindowPreference& preference);

// "social", "email", "chat", "lomari", "identity".
bool IsAllowedModuleId(std::string_view id);

// The canonical floating URL of a plain module URL of module_id under the workspace origin, or no
// value when the URL is not one.
std::optional<std::string> BuildFloatingWorkspaceUrl(
    std::string_view module_id, std::string_view url,
    std::string_view workspace_origin);

// Whether url is exactly a canonical floating module URL under the workspace origin.
bool IsFloatingWorkspaceUrl(std::string_view url, std::string_view workspace_origin);

// "top", "left", "right", "bottom", "top-left", "top-right", "bottom-left", "bottom-right".
bool IsSupportedResizeEdge(std::string_view edge);

}  // namespace pavix::floating_module
