/*
 * Chooses the handler of a page API call by comparing its namespace, case included, with fixed
 * names. HandleApiCall first narrows the choice by the length of the namespace; what finds no
 * match there goes on to a chain of plain comparisons, and the remainder gets StubTierReply as a
 * successful answer. The callback travels with the call and is moved into the handler chosen.
 * Nothing is kept between calls.
 */
#include <utility>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/api_policies.h"
#include "api/browser/core/system_namespace.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/extensions/extension_namespaces.h"
#include "api/browser/profiles/profile_namespaces.h"
#include "api/browser/router/api_router.h"
#include "api/browser/system/system_namespaces.h"
#include "include/base/cef_logging.h"

namespace pavix {

namespace {

// These seven share one handler, which is given the namespace too.
bool IsMiscNamespace(const std::string& ns) {
  return ns == "pavix.features" || ns == "pavix.analytics" || ns == "pavix.commands" || ns == "pavix.themes" ||
         ns == "pavix.shortcuts" || ns == "pavix.sync" || ns == "pavix.actions";
}

// Calls the callback before returning, so the caller lends it instead of moving it. Both paths are
// failures; signPayload has a code of its own, which a page can tell from an unknown function.
void HandleSignature(const std::string& function, const ApiResultCallback& callback) {
  if (function == "signPayload") {
    callback(nullptr, std::string(signature_policy::SignPayloadErrorCode()));
    return;
  }
  callback(nullptr, "unknown pavix.signature function: " + function);
}

}  // namespace

CefRefPtr<CefDictionaryValue> StubTierReply(const std::string& method) {
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("__pavixStub", true);
  reply->SetString("method", method);
  reply->SetString("tier", "M3-surface");
  return reply;
}

void HandleApiCall(CefRefPtr<CefBrowser> browser, const std::string& method, CefRefPtr<CefListValue> args,
                   ApiResultCallback callback) {
  // "pavix.mcp.extra.getTools" gives the namespace "pavix.mcp.extra", which matches nothing. A
  // trailing dot gives an empty function name, which is left to the handler to refuse.
  const size_t dot = method.rfind('.');
  if (dot == std::string::npos) {
    callback(nullptr, "malformed method: " + method);
    return;
  }
  const std::string ns = method.substr(0, dot);
  const std::string function = method.substr(dot + 1);

  // Each label is the length of the names under it, such as 15 for "pavix.agentTabs"; a name under
  // a wrong label never matches. Leaving the switch is no refusal: "pavix.pdf" has 9 characters,
  // passes through case 9 and is matched below.
  switch (ns.size()) {
    case 9:
      if (ns == "pavix.mcp") return HandleMcp(browser, function, args, std::move(callback));
      if (ns == "pavix.dxt") return HandleDxt(browser, function, args, std::move(callback));
      break;
    case 13:
      if (ns == "pavix.sidecar") return HandleSidecar(browser, function, args, std::move(callback));
      break;
    case 15:
      if (ns == "pavix.agentTabs") return HandleAgentTabs(browser, function, args, std::move(callback));
      if (ns == "pavix.signature") return HandleSignature(function, callback);
      break;
    case 12:
      if (ns == "pavixDesktop") return HandleDemo(browser, function, args, std::move(callback));
      if (ns == "pavix.system") {
        // Asked first, because HandleSystem takes whatever is left and is not given the browser.
        if (IsSystemLongTail(function)) return HandleSystemLongTail(browser, function, args, std::move(callback));
        return HandleSystem(function, args, std::move(callback));
      }
      if (ns == "pavix.update") return HandleUpdate(browser, function, args, std::move(callback));
      break;
    case 20:
      if (ns == "pavix.devtoolsRemote") return HandleDevtoolsRemote(browser, function, std::move(callback));
      if (ns == "pavix.voiceAssistant") return HandleVoiceAssistant(browser, function, args, std::move(callback));
      break;
    case 11:
      if (ns == "pavix.views") return HandleViews(browser, function, args, std::move(callback));
      break;
    case 21:
      if (ns == "pavix.inlineAssistant") return HandleInlineAssistant(browser, function, args, std::move(callback));
      break;
    default:
      break;
  }
  if (IsMiscNamespace(ns)) return HandleMisc(ns, browser, function, args, std::move(callback));
  if (ns == "pavix.pdf") return HandlePdf(browser, function, args, std::move(callback));
  if (ns == "pavix.adblockStatistics" || ns == "pavix.blacklist") {
    return HandleAdblock(browser, ns, function, args, std::move(callback));
  }
  if (ns == "pavix.import") return HandleImport(browser, function, args, std::move(callback));

  LOG(INFO) << "pavix: stub-tier call " << method;
  callback(AsValue(StubTierReply(method)), std::string());
}

}  // namespace pavix
