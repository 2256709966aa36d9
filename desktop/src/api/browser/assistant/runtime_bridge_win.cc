// The runtime bridge: answers the sidecar web app's extension runtime traffic from the current tab
// model, hands the agent extension's tool calls to the agent tools, and pushes tab changes.
#include "api/browser/assistant/runtime_bridge.h"

#include <utility>

#include "api/browser/assistant/agent_tools.h"
#include "api/browser/assistant/assistant_events.h"
#include "api/browser/assistant/sidecar_panel.h"
#include "api/browser/core/api_arguments.h"
#include "api/browser/core/browser_core.h"
#include "app/window_registry.h"
#include "include/cef_browser.h"

namespace pavix {

namespace {

// The bridge answers only these two ids. The main id gets replies built in SendMessage, the agent
// id leads to HandleAgentTool or a fixed success reply, and runtimeConnect reports connected for
// both.
constexpr char kMainExtensionId[] = "mhijaohijfhfamjfohnblglhldionfcj";
constexpr char kAgentExtensionId[] = "foegmgkbhhpogjahgocpmamnmjgdbgni";
// Used in both directions: runtimeConnect compares the requested port name with it before adding
// the first message, and NotifyRuntimeSourceTabChanged stamps it on what it pushes.
constexpr char kMainPortName[] = "tarno_client_context";

// Without a tab the record keeps the same keys, with tabId -1 and an empty url and title, so
// readers such as RuntimeInitMessage need no check for missing keys.
CefRefPtr<CefDictionaryValue> ActiveTabDictionary(CefRefPtr<CefBrowser> caller) {
  CefRefPtr<CefBrowser> tab = MainBrowserForRuntime(caller);
  CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
  record->SetInt("tabId", tab ? tab->GetIdentifier() : -1);
  record->SetString("url", tab ? BrowserCore::Get().VisibleMainUrl(tab) : std::string());
  record->SetString("title", tab ? BrowserCore::Get().GetMainBrowserTitle(tab) : std::string());
  record->SetNull("secondaryTab");
  return record;
}

// Copies the active tab record under the key names INIT uses, so tabId becomes sourceTabId. With
// no tab, sourceTabId is -1 and both strings are empty.
CefRefPtr<CefDictionaryValue> RuntimeInitMessage(CefRefPtr<CefBrowser> caller) {
  CefRefPtr<CefDictionaryValue> tab = ActiveTabDictionary(caller);
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetBool("isTestDebugMode", false);
  payload->SetInt("sourceTabId", tab->GetInt("tabId"));
  payload->SetString("sourceTabUrl", tab->GetString("url"));
  payload->SetString("sourceTabTitle", tab->GetString("title"));
  payload->SetNull("sourceSecondaryTab");
  CefRefPtr<CefDictionaryValue> platform = CefDictionaryValue::Create();
  platform->SetString("browser", "pavix-demo");
  platform->SetString("browserVersion", "154.0.8037.181");
  payload->SetDictionary("platform", platform);
  CefRefPtr<CefDictionaryValue> message = CefDictionaryValue::Create();
  message->SetString("type", "INIT");
  message->SetDictionary("payload", payload);
  return message;
}

void Answer(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> dict) {
  callback(AsValue(dict), std::string());
}

// The agent extension's replies carry their result one level down, as {success: true, response:
// ...}, while the main extension's replies are the bare object.
CefRefPtr<CefDictionaryValue> AgentAnswer(CefRefPtr<CefValue> response) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("success", true);
  dict->SetValue("response", response);
  return dict;
}

CefRefPtr<CefValue> EmptyList() {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(CefListValue::Create());
  return value;
}

// The message object is checked before it is read, since GetDictionary(1) needs a dictionary
// there. Each path either answers the callback once or passes it on to HandleAgentTool.
void SendMessage(CefRefPtr<CefBrowser> caller, CefRefPtr<CefListValue> args, const ApiResultCallback& callback) {
  if (!args || args->GetSize() < 2 || args->GetType(1) != VTYPE_DICTIONARY) {
    callback(nullptr, "runtimeSendMessage requires a message object");
    return;
  }
  const std::string id = ArgString(args, 0);
  CefRefPtr<CefDictionaryValue> message = args->GetDictionary(1);
  // A missing or non-string type becomes an empty string, which matches none of the named types
  // and so takes the fallback reply of its extension.
  const std::string type =
      message->GetType("type") == VTYPE_STRING ? message->GetString("type").ToString() : std::string();
  if (id == kMainExtensionId) {
    // Starts empty, so a type not named below is still a success, answered with {}.
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    if (type == "INIT") {
      reply->SetBool("isTestDebugMode", false);
    } else if (type == "NAV_SEARCH") {
      reply->SetList("results", CefListValue::Create());
      reply->SetString("type", "none");
    } else if (type == "GET_QUICK_ACTIONS") {
      reply->SetList("buttons", CefListValue::Create());
    }
    Answer(callback, reply);
  } else if (id == kAgentExtensionId) {
    if (type == "CALL_TOOL") {
      // The tools act on the user's tabs and history: only a window's own sidecar may run them.
      if (!IsSidecarBrowser(caller)) {
        callback(nullptr, kAgentToolsSidecarOnlyError);
        return;
      }
      HandleAgentTool(caller, message, callback);
    } else if (type == "GET_STDIO_MCP_SERVERS" || type == "GET_INSTALLED_DXT") {
      // Both queries expect a list, so they get {success: true, response: []} and not the empty
      // object used for other types.
      Answer(callback, AgentAnswer(EmptyList()));
    } else {
      Answer(callback, AgentAnswer(AsValue(CefDictionaryValue::Create())));
    }
  } else {
    callback(nullptr, "unknown extension id");
  }
}

}  // namespace

void HandleRuntimeBridge(CefRefPtr<CefBrowser> caller, const std::string& function, CefRefPtr<CefListValue> args,
                         ApiResultCallback callback) {
  if (function == "runtimeConnect") {
    const std::string id = ArgString(args, 0);
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    // An unknown id is a normal answer with connected false here, whereas SendMessage reports it
    // as an error.
    reply->SetBool("connected", id == kMainExtensionId || id == kAgentExtensionId);
    // Only the main extension on its known port gets a first message. Connecting with the agent id
    // yields just {connected: true}.
    if (id == kMainExtensionId && ArgString(args, 1) == kMainPortName) {
      reply->SetDictionary("initialMessage", RuntimeInitMessage(caller));
    }
    Answer(callback, reply);
  } else if (function == "runtimeDisconnect" || function == "runtimePortPost") {
    // No port is recorded on connect, so there is nothing to release or deliver here and both
    // calls are only acknowledged.
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetBool("ok", true);
    Answer(callback, reply);
  } else if (function == "runtimeSendMessage") {
    SendMessage(caller, args, callback);
  } else {
    callback(nullptr, "unknown runtime bridge function: " + function);
  }
}

void NotifyRuntimeSourceTabChanged() {
  // Normalising first means that a floating window in front leads to its opener's sidecar.
  CefRefPtr<CefBrowser> sidecar =
      SidecarBrowserForWindow(NormalizeSidecarWindow(WindowRegistry::Instance().ActiveWindowId()));
  if (!sidecar) return;
  CefRefPtr<CefDictionaryValue> message = CefDictionaryValue::Create();
  message->SetString("type", "UPDATE_SOURCE_TAB");
  // Passing the sidecar as the caller resolves the tab by the same route as the INIT message, but
  // the payload keeps the names tabId, url and title and not the sourceTab names of INIT.
  message->SetDictionary("payload", ActiveTabDictionary(sidecar));
  CefRefPtr<CefDictionaryValue> port_message = CefDictionaryValue::Create();
  port_message->SetString("extensionId", kMainExtensionId);
  port_message->SetString("portName", kMainPortName);
  port_message->SetDictionary("message", message);
  EmitTo(sidecar, "pavixDesktop.onRuntimeMessage", port_message);
}

}  // namespace pavix
