// Host builds have no browser windows, so no sidecar panel and no voice window.
#include <string>

#include "api/browser/assistant/assistant_namespaces.h"

namespace pavix {

void HandleSidecar(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  callback(nullptr, "pavix.sidecar is not available");
}

void HandleVoiceAssistant(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                          ApiResultCallback callback) {
  callback(nullptr, "pavix.voiceAssistant is not available");
}

}  // namespace pavix
