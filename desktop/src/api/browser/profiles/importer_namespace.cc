// "pavix.import" carries only the import-ended event; it has no functions to call.
#include "api/browser/profiles/profile_namespaces.h"

namespace pavix {

void HandleImport(CefRefPtr<CefBrowser>, const std::string& function, CefRefPtr<CefListValue>,
                  ApiResultCallback callback) {
  callback(nullptr, "pavix.import is event-only (onHistoryImportEnded); no function: " + function);
}

}  // namespace pavix
