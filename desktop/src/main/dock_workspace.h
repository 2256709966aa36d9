#pragma once

// The dock workspace window: one phone-shaped floating browser window beside a normal window that
// shows a module of the workspace web app. The free functions act on the application of the browser
// process and answer 0, false or an empty record while there is none.
#include <cstdint>
#include <string>

#include "include/cef_request_context.h"

inline constexpr char kDockWorkspaceWindowPreference[] = "pavix.floatingWorkspace.windowPreference.v1";

struct DockWorkspaceState {
  bool exists = false;
  bool visible = false;
  bool quick_glance = false;
  bool expanded = false;
  bool landscape = false;
  int window_left = 0;
  int window_top = 0;
  int window_width = 0;
  int window_height = 0;
  uint64_t window_id = 0;
  std::string url;
};

uint64_t ShowPavixDockWorkspace(uint64_t owner, const std::string& url, const std::string& module_id,
                                CefRefPtr<CefRequestContext> context, bool* toggled_hidden);
bool HidePavixDockWorkspace();
bool ExpandPavixDockWorkspace();
bool RotatePavixDockWorkspace();
DockWorkspaceState GetPavixDockWorkspaceState();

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
