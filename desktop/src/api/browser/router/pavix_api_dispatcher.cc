/*
 * Takes a call message from a renderer frame to the API router and sends the answer back as a
 * reply message. HandleMessage reads the message's fields by position, checks that the sender is
 * the frame it names, then checks the page's trust, and only after that passes the method and
 * arguments to HandleApiCall. The answer comes through a callback that looks the frame up again,
 * so it may arrive after HandleMessage has returned. A routed call is counted under a name checked
 * against the set of known methods.
 */
#include "api/browser/router/pavix_api_dispatcher.h"

#include <set>
#include <utility>

#include "api/browser/core/page_trust.h"
#include "api/browser/router/api_router.h"
#include "api/browser/system/histogram_recorder.h"
#include "api/render/pavix_desktop_functions.h"
#include "api/render/pavix_schema.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"

namespace pavix {

namespace {

std::string FrameUrl(const CefRefPtr<CefFrame>& frame) { return frame ? frame->GetURL().ToString() : std::string(); }

// Sends the reply to the frame if it is still there when the answer comes.
ApiResultCallback MakeReplyCallback(CefRefPtr<CefBrowser> browser, CefString frame_id, int request_id,
                                    std::string method) {
  // The frame is kept as an identifier and looked up when the answer comes, so a slow call does
  // not hold on to a frame that has gone in the meantime.
  return [browser = std::move(browser), frame_id = std::move(frame_id), request_id,
          method = std::move(method)](CefRefPtr<CefValue> value, const std::string& error) {
    CefRefPtr<CefFrame> frame = browser ? browser->GetFrameByIdentifier(frame_id) : nullptr;
    if (!frame) {
      LOG(WARNING) << "pavix: api reply for a dead frame, call=" << method;
      return;
    }
    frame->SendProcessMessage(PID_RENDERER, BuildApiReply(request_id, value, error));
  };
}

// The methods a page can be given: the page schema's functions and those of "pavixDesktop".
const std::set<std::string>& KnownMethods() {
  // Built on the first call and kept for the life of the process: the set is never deleted, so no
  // destructor runs at exit while something may still be counting.
  static const std::set<std::string>* known = [] {
    auto* methods = new std::set<std::string>();
    for (size_t i = 0; i < kApiNamespaceCount; ++i) {
      const ApiNamespaceSchema& ns = kApiNamespaces[i];
      for (size_t f = 0; f < ns.function_count; ++f) methods->insert(std::string(ns.qualified_name) + "." + ns.functions[f]);
    }
    const std::string desktop = "pavixDesktop.";
    for (const char* name : kLeadingDesktopFunctions) methods->insert(desktop + name);
    for (size_t i = 0; i < kDesktopFunctionNameCount; ++i) methods->insert(desktop + kDesktopFunctionNames[i]);
    for (const char* name : kWorkspaceDesktopFunctions) methods->insert(desktop + name);
    return methods;
  }();
  return *known;
}

}  // namespace

std::string ApiHistogramName(const std::string& method) {
  // A page can send any text as the method; counting each under its own name would grow the
  // recorder without bound, so everything outside the API shares one name.
  return KnownMethods().count(method) ? "api." + method : std::string(kUnknownMethodHistogram);
}

CefRefPtr<CefProcessMessage> BuildApiReply(int request_id, CefRefPtr<CefValue> value, const std::string& error) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(ipc::kResultMsg);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(0, request_id);
  // Slot 1 is null both for a missing value and for a value that is itself null; this flag tells
  // the two apart.
  args->SetBool(3, value != nullptr);
  if (!error.empty()) {
    args->SetNull(1);
    args->SetString(2, error);
  } else {
    args->SetValue(1, value ? value : CefValue::Create());
    args->SetString(2, std::string());
  }
  return message;
}

bool PavixApiDispatcher::HandleMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> sender,
                                       CefRefPtr<CefProcessMessage> message) {
  if (!message || message->GetName().ToString() != ipc::kCallMsg) return false;

  CefRefPtr<CefListValue> in = message->GetArgumentList();
  // A field of the wrong type becomes 0, an empty text or an empty list, so a malformed message
  // still reaches the checks below and can be refused with a reply.
  const int request_id = in && in->GetType(1) == VTYPE_INT ? in->GetInt(1) : 0;
  const CefString frame_id = in && in->GetType(0) == VTYPE_STRING ? in->GetString(0) : CefString();
  const std::string method = in && in->GetType(2) == VTYPE_STRING ? in->GetString(2).ToString() : std::string();
  CefRefPtr<CefListValue> args = in && in->GetType(3) == VTYPE_LIST ? in->GetList(3) : nullptr;
  if (!args) args = CefListValue::Create();

  // A frame may only call for itself: a message naming another frame is answered to its sender.
  if (!browser || !sender || !sender->IsValid() || !(sender->GetIdentifier() == frame_id)) {
    LOG(WARNING) << "pavix: api call from a frame other than the one it names, call=" << method;
    // Sent directly, not through MakeReplyCallback, which would look up the named frame and so
    // deliver the refusal to a frame that did not call.
    if (sender && sender->IsValid()) {
      sender->SendProcessMessage(PID_RENDERER, BuildApiReply(request_id, nullptr, kUnknownCallingFrameError));
    }
    return true;
  }

  ApiResultCallback reply = MakeReplyCallback(browser, frame_id, request_id, method);
  // The URL comes from the browser's own frame, not from the message, so a page cannot state its
  // own address.
  const std::string page = FrameUrl(browser->GetFrameByIdentifier(frame_id));
  if (!IsDockMethod(method) && !IsTrustedApiPage(page, system_settings::Get())) {
    reply(nullptr, kUntrustedPageError);
    return true;
  }

  HandleApiCall(browser, method, args, std::move(reply));
  // The router may answer later; the count does not wait for that and is the same for success and
  // error. Refused calls returned above and are not counted.
  HistogramRecorder::Instance().Record(ApiHistogramName(method), 1);
  return true;
}

}  // namespace pavix
