// The host build has neither navigating browsers nor the storage layer for the sync status file.
#include <string>

#include "api/browser/system/misc_namespaces.h"

namespace pavix::misc {

bool RunNavigationCommand(CefRefPtr<CefBrowser>, const std::string&) { return false; }

bool ReadSyncStateFile(std::string*) { return false; }

}  // namespace pavix::misc
