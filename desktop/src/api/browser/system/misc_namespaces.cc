// HandleMisc: "pavix.features", "pavix.analytics", "pavix.commands", "pavix.themes", "pavix.shortcuts",
// "pavix.sync" and "pavix.actions". UI thread; every call is answered before it returns.
#include "api/browser/system/misc_namespaces.h"

#include <map>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/api_policies.h"
#include "api/browser/core/page_services.h"
#include "api/browser/system/shortcuts.h"
#include "api/browser/system/system_namespaces.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"

namespace pavix {

namespace {

// In memory for the life of the process; UI thread only.
std::string g_theme = "default";
const std::string g_theme_setting = "system";
const std::string g_color_theme = "#1E1E2E";

CefRefPtr<CefValue> ListValue(CefRefPtr<CefListValue> list) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

// Answers through callback once per call: a value with an empty error text on success, nullptr
// with a message for an unknown function. The other handlers here keep to the same form.
void HandleFeatures(const std::string& function, CefRefPtr<CefListValue> args, const ApiResultCallback& callback) {
  // Built at the first call and kept. emplace keeps the first row of a repeated name, whereas
  // FeatureEnabled takes the last, so names in kFlagDefaults must stay unique for the two to
  // agree.
  static const std::map<std::string, std::string> kDefaults = [] {
    std::map<std::string, std::string> table;
    for (const misc::FlagDefault& row : misc::kFlagDefaults) table.emplace(row.name, row.value);
    return table;
  }();

  if (function == "getFlagValue") {
    const std::string name = ArgString(args, 0);
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetString("flagName", name);
    const auto row = kDefaults.find(name);
    if (row != kDefaults.end()) {
      reply->SetString("value", row->second);
    } else {
      reply->SetNull("value");
    }
    callback(AsValue(reply), std::string());
    return;
  }
  if (function == "getRegisteredBrowserFlags") {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (const auto& [name, value] : kDefaults) {
      CefRefPtr<CefDictionaryValue> flag = CefDictionaryValue::Create();
      flag->SetString("flagName", name);
      flag->SetString("defaultValue", value);
      list->SetDictionary(list->GetSize(), flag);
    }
    callback(ListValue(list), std::string());
    return;
  }
  if (function == "isFeatureEnabled") {
    const std::string name = ArgString(args, 0);
    // The switches are read at every call.
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
    // Without a global command line both texts are empty and the table's default decides.
    const std::string enable = command_line ? command_line->GetSwitchValue("enable-features").ToString() : "";
    const std::string disable = command_line ? command_line->GetSwitchValue("disable-features").ToString() : "";
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetString("flagName", name);
    reply->SetBool("enabled", misc::FeatureEnabled(name, enable, disable));
    callback(AsValue(reply), std::string());
    return;
  }
  callback(nullptr, "unknown pavix.features function: " + function);
}

// Takes the command as plain text or from the "command" key of a dictionary, checks it against the
// four known names, and only then looks at the browser. An unknown command is therefore an error
// even without a browser, while a known one that cannot run is a normal reply with executed false.
void HandleCommands(const std::string& function, CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args,
                    const ApiResultCallback& callback) {
  if (function != "execute") {
    callback(nullptr, "unknown pavix.commands function: " + function);
    return;
  }
  std::string command = ArgString(args, 0);
  if (args && args->GetSize() > 0 && args->GetType(0) == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> options = args->GetDictionary(0);
    // This replaces the text read above even when the key is missing or holds no string, so
    // {"cmd": "reload"} ends as "" and fails the check below.
    command = options->GetType("command") == VTYPE_STRING ? options->GetString("command").ToString() : "";
  }
  if (command != "reload" && command != "go_back" && command != "go_forward" && command != "stop") {
    callback(nullptr, "unknown command: " + command);
    return;
  }
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  // The null check comes first, so RunNavigationCommand is never handed a null browser. When it
  // returns false, "command" is left out of the reply.
  if (!browser || !misc::RunNavigationCommand(browser, command)) {
    reply->SetBool("executed", false);
  } else {
    reply->SetBool("executed", true);
    reply->SetString("command", command);
  }
  callback(AsValue(reply), std::string());
}

void HandleThemes(const std::string& function, CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args,
                  const ApiResultCallback& callback) {
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  if (function == "getCurrentTheme") {
    reply->SetString("theme", g_theme);
  } else if (function == "getCurrentThemeSetting") {
    reply->SetString("setting", g_theme_setting);
  } else if (function == "setCurrentTheme") {
    // The text is stored as given, "" included, before the event and the reply are built from it,
    // so both carry the new theme.
    g_theme = ArgString(args, 0);
    CefRefPtr<CefDictionaryValue> event = CefDictionaryValue::Create();
    event->SetString("theme", g_theme);
    SendApiEvent(browser, "pavix.themes.onCurrentThemeChanged", event);
    reply->SetString("theme", g_theme);
  } else if (function == "getCurrentColorTheme") {
    reply->SetString("color", g_color_theme);
  } else if (function == "getCurrentColorThemeName") {
    reply->SetString("name", "Demo Dark");
  } else {
    callback(nullptr, "unknown pavix.themes function: " + function);
    return;
  }
  callback(AsValue(reply), std::string());
}

void HandleAnalytics(const std::string& function, CefRefPtr<CefListValue> args, const ApiResultCallback& callback) {
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  if (function == "recordEvent") {
    // Decided by the policy; the event is kept nowhere either way.
    const std::string name = ArgString(args, 0);
    const std::string detail = ArgString(args, 1);
    const AnalyticsRecordDecision decision = EvaluateAnalyticsRecordPolicy(name, detail);
    reply->SetBool("recorded", decision.allowed);
    reply->SetString("reason", std::string(decision.reason));
  } else if (function == "useNativeAnalytics") {
    reply->SetBool("enabled", false);
  } else {
    callback(nullptr, "unknown pavix.analytics function: " + function);
    return;
  }
  callback(AsValue(reply), std::string());
}

void HandleActions(const std::string& function, CefRefPtr<CefListValue> args, const ApiResultCallback& callback) {
  if (function != "setQuickActions") {
    callback(nullptr, "unknown pavix.actions function: " + function);
    return;
  }
  // Acknowledged only; nothing is kept.
  int tab_id = 0;
  // The result is not looked at: an argument that is no exact integer, such as "5" or 1.5, leaves
  // the 0 set above.
  ArgExactInt(args, 0, &tab_id);
  // Size is tested before type and type before GetList, so a missing or non-list second argument
  // counts as 0. Elements of any type count: [{"id": 1}, "b", null] gives 3.
  const size_t count = args && args->GetSize() > 1 && args->GetType(1) == VTYPE_LIST ? args->GetList(1)->GetSize() : 0;
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetInt("tabId", tab_id);
  reply->SetInt("count", static_cast<int>(count));
  reply->SetBool("ok", true);
  callback(AsValue(reply), std::string());
}

}  // namespace

namespace misc {

bool FeatureEnabled(const std::string& name, const std::string& enable_switch, const std::string& disable_switch) {
  // An empty name would match at position 0 of both switch texts and end up off anyway, as disable
  // comes last; this says so outright and skips the search.
  if (name.empty()) return false;
  bool enabled = false;
  for (const FlagDefault& row : kFlagDefaults) {
    if (name == row.name) enabled = std::string(row.value) == "enabled";
  }
  // The order of these two lines gives disable the last word: pavix-dxt in both switches ends off.
  // Case matters, and a longer entry matches too: "x,pavix-inline-assistant-v2" turns on
  // pavix-inline-assistant.
  if (enable_switch.find(name) != std::string::npos) enabled = true;
  if (disable_switch.find(name) != std::string::npos) enabled = false;
  return enabled;
}

CefRefPtr<CefDictionaryValue> SyncStatus(const std::string* file_bytes) {
  CefRefPtr<CefDictionaryValue> status = CefDictionaryValue::Create();
  CefRefPtr<CefValue> parsed = file_bytes ? CefParseJSON(*file_bytes, JSON_PARSER_ALLOW_TRAILING_COMMAS) : nullptr;
  // An unreadable file, broken JSON and a top value other than an object all end here, with a full
  // reply in place of an error.
  if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) {
    status->SetString("state", "not_configured");
    status->SetList("excludedData", CefListValue::Create());
    status->SetInt("numDeviceInChain", 0);
    return status;
  }
  CefRefPtr<CefDictionaryValue> file = parsed->GetDictionary();
  // A missing key and a value of another type both read as "", so {"state": 1} gives the state "".
  const auto text = [&file](const char* key) {
    return file->GetType(key) == VTYPE_STRING ? file->GetString(key).ToString() : std::string();
  };
  status->SetString("state", text("state"));
  // Presence decides, not type: a null or numeric date is still reported, as "", while a missing
  // one leaves the key out.
  if (file->HasKey("doneLastTimeAt")) status->SetString("doneLastTimeAt", text("doneLastTimeAt"));
  status->SetList("excludedData",
                  file->GetType("excludedData") == VTYPE_LIST ? file->GetList("excludedData")->Copy()
                                                              : CefListValue::Create());
  // Only a whole number within 32 bits has the type VTYPE_INT, so 2.5 and 4294967296 both give 0.
  status->SetInt("numDeviceInChain", file->GetType("numDeviceInChain") == VTYPE_INT ? file->GetInt("numDeviceInChain") : 0);
  return status;
}

void ResetThemeForTest() { g_theme = "default"; }

}  // namespace misc

// Passes the call to the handler of its namespace by exact match; each branch returns, so one call
// reaches one handler and an unmatched name gets the error at the end.
void HandleMisc(const std::string& ns, CefRefPtr<CefBrowser> browser, const std::string& function,
                CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  if (ns == "pavix.features") return HandleFeatures(function, args, callback);
  if (ns == "pavix.analytics") return HandleAnalytics(function, args, callback);
  if (ns == "pavix.commands") return HandleCommands(function, browser, args, callback);
  if (ns == "pavix.themes") return HandleThemes(function, browser, args, callback);
  // The callback is moved here, and the return keeps it from being used afterwards.
  if (ns == "pavix.shortcuts") return HandleShortcuts(function, browser, args, std::move(callback));
  if (ns == "pavix.sync") {
    // Read afresh at every call, whatever the function's name.
    std::string bytes;
    // On failure SyncStatus gets null, and anything left in bytes is ignored.
    const bool read = misc::ReadSyncStateFile(&bytes);
    callback(AsValue(misc::SyncStatus(read ? &bytes : nullptr)), std::string());
    return;
  }
  if (ns == "pavix.actions") return HandleActions(function, args, callback);
  callback(nullptr, "unknown namespace: " + ns);
}

}  // namespace pavix
