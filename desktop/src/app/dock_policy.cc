/*
 * Builds the dock's page URL and switch script and computes its window sizes, from the arguments
 * and constants alone.
 */
#include "app/dock_policy.h"

#include "app/floating_module_policy.h"

namespace pavix::dock {

std::string DefaultFloatingWorkspaceUrl(const std::string& workspace_origin) {
  return workspace_origin + "/workspace/?presentation=floating";
}

bool IsDockModuleId(const std::string& id) {
  return id == "today" || id == "email" || id == "social" || id == "chat" || id == "lomari";
}

std::string ModuleSwitchScript(const std::string& module_id) {
  // The global is set before the event is dispatched, so a listener that reads it already finds
  // the new id.
  return "(() => { const module = '" + module_id +
         "'; globalThis.__PAVIX_PENDING_DOCK_MODULE_SWITCH__ = module; window.dispatchEvent(new "
         "CustomEvent('pavix-dock-module-switch', {detail: {module}})); })();";
}

bool ShowsModule(const std::string& current_url, const std::string& module_id, const std::string& workspace_origin) {
  if (module_id.empty()) return false;
  // Exact match: any further query parameter makes the answer false.
  if (module_id == "today") return current_url == DefaultFloatingWorkspaceUrl(workspace_origin);
  return floating_module::IsFloatingWorkspaceUrl(current_url, workspace_origin) &&
         current_url.find("module=" + module_id) != std::string::npos;
}

Size RotatedSize(bool to_landscape, int height) {
  const int h = height > 0 ? height : kCompactHeight;
  Size size;
  if (to_landscape) {
    // Adding half the divisor rounds to nearest. The new height comes first and the width follows
    // from it: 929 gives 491, then 877.
    size.height = (393 * h + 371) / 743;
    size.width = (702 * size.height + 196) / 393;
  } else {
    size.height = (743 * h + 196) / 393;
    size.width = (352 * size.height + 371) / 743;
  }
  return size;
}

Size ExpandTarget(bool expanded, int restore_width, int restore_height) {
  if (!expanded) return {kExpandedWidth, kExpandedHeight};
  // Each side falls back by itself, so 500 and 0 give 500 x 743.
  return {restore_width > 0 ? restore_width : kCompactWidth, restore_height > 0 ? restore_height : kCompactHeight};
}

}  // namespace pavix::dock
