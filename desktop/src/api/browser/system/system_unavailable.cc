// System service namespaces not built yet. Each handler answers every call once with
// "<namespace> is not available"; a service that lands removes its definition here and defines it
// in its own source.
#include <string>
#include <utility>

#include "api/browser/system/system_namespaces.h"

namespace pavix {

namespace {

void AnswerUnavailable(const std::string& ns, const ApiResultCallback& callback) {
  callback(nullptr, ns + " is not available");
}

}  // namespace

void HandleMisc(const std::string& ns, CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                ApiResultCallback callback) {
  AnswerUnavailable(ns, callback);
}

void HandlePdf(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  AnswerUnavailable("pavix.pdf", callback);
}

}  // namespace pavix
