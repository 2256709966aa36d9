// The host build has no network client or user data directory for the update flow.
#include <string>

#include "api/browser/system/system_namespaces.h"
#include "api/browser/system/update.h"

namespace pavix {

namespace update {

void SetRelaunchHookForTest(RelaunchHookForTest) {}
void SetPayloadCapForTest(uint64_t) {}
void ResetForTest() {}

}  // namespace update

void HandleUpdate(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  callback(nullptr, "pavix.update is not available");
}

}  // namespace pavix
