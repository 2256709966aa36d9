/*
 * Cuts an executable's path at its last slash or backslash and appends the resource folders:
 * "C:\a\b.exe" gives "C:\a\resources\pavix_web_resources".
 */
#include "platform/app_paths.h"

namespace app_paths {

std::string PanelResourceRootFor(const std::string& module_path) {
  std::string folder = module_path;
  const size_t cut = folder.find_last_of("\\/");
  if (cut != std::string::npos) folder.resize(cut);
  return folder + "\\resources\\pavix_web_resources";
}

}  // namespace app_paths
