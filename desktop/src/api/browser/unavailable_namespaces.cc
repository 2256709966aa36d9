// Namespaces whose subsystem is not built yet. Each handler answers every call once with
// "<namespace> is not available"; a subsystem that lands removes its definitions here and defines
// them in its own source.
#include <string>
#include <utility>

#include "api/browser/api_handlers.h"

namespace pavix {

namespace {

// Runs the callback before the handler returns, so a caller must be ready for the answer to arrive
// inside its own call. The result slot is a null pointer and the text goes in the second slot:
// "pavix.pdf" gives "pavix.pdf is not available".
void AnswerUnavailable(const std::string& ns, const ApiResultCallback& callback) {
  callback(nullptr, ns + " is not available");
}

}  // namespace

// The parameters are unnamed because nothing in the request affects the answer; bad arguments get
// the same text as good ones.
void HandleSidecar(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  AnswerUnavailable("pavix.sidecar", callback);
}

void HandleAgentTabs(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                     ApiResultCallback callback) {
  AnswerUnavailable("pavix.agentTabs", callback);
}

// Matches the whole name, case included: "getChannel" is found, while "getchannel" and an empty
// string return false. It only classifies; HandleSystemLongTail does not consult it and answers
// whatever name it is given.
bool IsSystemLongTail(const std::string& function) {
  static const char* const kNames[] = {
      "getInstallationId", "bringWindowToTop", "startVoiceInput", "getCPUArchitecture",
      "getUserCountry",    "getBrowserPath",   "isPavixDefaultBrowser", "setPavixAsDefaultBrowser",
      "isInDock",          "isInStartupApps",  "updateExtensions", "installExtension",
      "getChannel",        "getStartupMetrics", "pong",            "getHistogram",
      "getHistograms",     "getVisualViewportSizeIncludingScrollbars", "getMemoryInfo", "captureTab",
  };
  for (const char* name : kNames) {
    // The left side is a std::string, so this compares characters, not pointer addresses.
    if (function == name) return true;
  }
  return false;
}

void HandleSystemLongTail(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                          ApiResultCallback callback) {
  AnswerUnavailable("pavix.system", callback);
}

void HandleUpdate(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  AnswerUnavailable("pavix.update", callback);
}

// Takes no argument list, unlike the other handlers here. Adding one would define a different
// overload, not change this function.
void HandleDevtoolsRemote(CefRefPtr<CefBrowser>, const std::string&, ApiResultCallback callback) {
  AnswerUnavailable("pavix.devtoolsRemote", callback);
}

void HandleVoiceAssistant(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                          ApiResultCallback callback) {
  AnswerUnavailable("pavix.voiceAssistant", callback);
}

void HandleViews(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  AnswerUnavailable("pavix.views", callback);
}

void HandleInlineAssistant(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                           ApiResultCallback callback) {
  AnswerUnavailable("pavix.inlineAssistant", callback);
}

// The caller supplies the namespace, so one handler can answer for several; the text starts with
// exactly what was passed.
void HandleMisc(const std::string& ns, CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>,
                ApiResultCallback callback) {
  AnswerUnavailable(ns, callback);
}

void HandlePdf(CefRefPtr<CefBrowser>, const std::string&, CefRefPtr<CefListValue>, ApiResultCallback callback) {
  AnswerUnavailable("pavix.pdf", callback);
}

}  // namespace pavix
