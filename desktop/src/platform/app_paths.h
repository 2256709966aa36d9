#pragma once

#include <string>

namespace app_paths {

// The user data directory for name: PAVIX_TEST_DATA_ROOT (when set and not empty) or the local
// application-data folder, a backslash and name. Nothing is created or normalised. UTF-8.
std::string UserDataDir(const std::string& name);

// "<folder of the executable>\resources\pavix_web_resources". UTF-8.
std::string PanelResourceRoot();

}  // namespace app_paths

namespace app_paths {

// The panel resource root for an executable at module_path (the part PanelResourceRoot computes).
std::string PanelResourceRootFor(const std::string& module_path);

}  // namespace app_paths
