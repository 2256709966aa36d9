// "pavix.mcp": the page's view of the MCP server registry. A page call that would run a command
// line (adding or changing a local server) runs nothing until the user has agreed to that exact
// name, command and environment.
#include <map>
#include <string>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "api/browser/extensions/extension_namespaces.h"
#include "include/cef_parser.h"
#include "mcp/mcp_server_consent.h"
#include "mcp/mcp_stdio_registry.h"

namespace pavix {

namespace {

McpStdioRegistry& Registry() { return McpStdioRegistry::Instance(); }

void AddStdioServer(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  StdioServerConfig config;
  config.name = ArgString(args, 0);
  config.command = ArgString(args, 1);
  if (config.name.empty() || config.command.empty()) {
    callback(nullptr, "addStdioServer requires serverName and command");
    return;
  }
  if (args->GetType(2) == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> env = args->GetDictionary(2);
    CefDictionaryValue::KeyList keys;
    env->GetKeys(keys);
    for (const CefString& key : keys) {
      config.env[key.ToString()] = env->GetType(key) == VTYPE_STRING ? env->GetString(key).ToString() : "";
    }
  }
  // An existing name would be refused anyway: asking first would only show a needless dialog.
  if (Registry().FindServer(config.name)) {
    Registry().AddServer(config, std::move(callback));
    return;
  }
  AskMcpServerConsent(browser, {config.name, config.command, config.env, std::string()},
                      [config, callback = std::move(callback)](const std::string& refusal) {
                        if (!refusal.empty()) {
                          callback(nullptr, refusal);
                          return;
                        }
                        Registry().AddServer(config, callback);
                      });
}

void UpdateStdioServer(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  std::string command = ArgString(args, 1);
  if (args->GetType(1) == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> dict = args->GetDictionary(1);
    command = dict->GetType("command") == VTYPE_STRING ? dict->GetString("command").ToString() : "";
  }
  const std::string name = ArgString(args, 0);
  const StdioServerConfig* stored = Registry().FindServer(name);
  if (!stored) {
    Registry().UpdateServer(name, command, std::move(callback));
    return;
  }
  // The update restarts the process, with the stored command when none is given: ask for what runs.
  const McpServerConsentRequest request{name, command.empty() ? stored->command : command, stored->env,
                                        std::string()};
  AskMcpServerConsent(browser, request, [request, callback = std::move(callback)](const std::string& refusal) {
    if (!refusal.empty()) {
      callback(nullptr, refusal);
      return;
    }
    const StdioServerConfig* now = Registry().FindServer(request.name);
    // The server may have been replaced while the user was asked: run only what was shown.
    if (now && now->env != request.env) {
      callback(nullptr, kMcpUserDeclined);
      return;
    }
    Registry().UpdateServer(request.name, request.command, callback);
  });
}

std::string ToolArguments(CefRefPtr<CefListValue> args) {
  std::string text = ArgString(args, 2);
  const CefValueType type = args->GetType(2);
  if (type == VTYPE_DICTIONARY || type == VTYPE_LIST) {
    text = CefWriteJSON(args->GetValue(2), JSON_WRITER_DEFAULT).ToString();
  }
  return text.empty() ? "{}" : text;
}

}  // namespace

void HandleMcp(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
               ApiResultCallback callback) {
  Registry().SetEventBrowser(browser);
  if (!args) args = CefListValue::Create();
  if (function == "getStdioServers") {
    callback(Registry().GetServers(), std::string());
  } else if (function == "addStdioServer") {
    AddStdioServer(browser, args, std::move(callback));
  } else if (function == "updateStdioServer") {
    UpdateStdioServer(browser, args, std::move(callback));
  } else if (function == "removeStdioServer") {
    std::string error;
    if (Registry().RemoveServer(ArgString(args, 0), error)) {
      CefRefPtr<CefValue> ok = CefValue::Create();
      ok->SetBool(true);
      callback(ok, std::string());
    } else {
      callback(nullptr, error);
    }
  } else if (function == "getTools") {
    Registry().GetTools(ArgString(args, 0), std::move(callback));
  } else if (function == "callTool") {
    Registry().CallTool(ArgString(args, 0), ArgString(args, 1), ToolArguments(args), std::move(callback));
  } else {
    callback(nullptr, "unknown pavix.mcp function: " + function);
  }
}

}  // namespace pavix
