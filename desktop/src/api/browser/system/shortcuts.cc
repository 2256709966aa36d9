/*
 * Keeps two process-wide tables, the shortcuts set by pages and the on/off flags of the built-in
 * ones, and serves them by function name. HandleShortcuts reads its arguments with ArgString and
 * ArgStrings, joins code and modifiers through ShortcutKey and uses the result as the key in
 * either table, so setting, clearing and switching all match in the same way. A change is stored
 * first, then announced to the calling browser, then answered.
 */
#include "api/browser/system/shortcuts.h"

#include <algorithm>
#include <map>
#include <utility>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/page_services.h"

namespace pavix {

namespace {

// The code and modifiers are kept beside the key because the key has the modifiers sorted, and the
// listing gives them back in the page's order.
struct ShortcutEntry {
  std::string code;
  std::vector<std::string> modifiers;  // as the page gave them
  std::string command_id;
};

// UI thread only.
std::map<std::string, ShortcutEntry> g_shortcuts;
// A missing key means enabled. Keys that match no built-in are stored too and have no effect on
// the listing.
std::map<std::string, bool> g_builtin_disabled;

struct BuiltIn {
  const char* code;
  const char* modifier;
  const char* command_id;
};

constexpr char kUpdatedEvent[] = "pavix.shortcuts.onShortcutsUpdated";

CefRefPtr<CefDictionaryValue> Ok() {
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("ok", true);
  return reply;
}

CefRefPtr<CefValue> ListValue(CefRefPtr<CefListValue> list) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

}  // namespace

std::string ShortcutKey(const std::string& code, const std::vector<std::string>& modifiers) {
  // Sorts a copy, so {"shift", "control"} and {"control", "shift"} both give "KeyA|control|shift"
  // while the caller's order stays intact.
  std::vector<std::string> sorted = modifiers;
  std::sort(sorted.begin(), sorted.end());
  std::string key = code;
  for (const std::string& modifier : sorted) key += "|" + modifier;
  return key;
}

CefRefPtr<CefListValue> ShortcutModifiers(const std::vector<std::string>& modifiers) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Setting an index at the end of the list extends it.
  for (size_t i = 0; i < modifiers.size(); ++i) list->SetString(i, modifiers[i]);
  return list;
}

std::vector<std::string> ArgStrings(CefRefPtr<CefListValue> args, size_t index) {
  std::vector<std::string> strings;
  // A null or short argument list and an argument of another type all count as no modifiers, so
  // the caller needs no checks.
  if (!args || index >= args->GetSize() || args->GetType(index) != VTYPE_LIST) return strings;
  CefRefPtr<CefListValue> list = args->GetList(index);
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) == VTYPE_STRING) strings.push_back(list->GetString(i).ToString());
  }
  return strings;
}

void HandleShortcuts(const std::string& function, CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args,
                     ApiResultCallback callback) {
  // One modifier each, so the lookup key of the first row is "KeyR|control".
  static const BuiltIn kBuiltIns[] = {
      {"KeyR", "control", "reload"},
      {"BracketLeft", "alt", "go_back"},
      {"BracketRight", "alt", "go_forward"},
      {"KeyI", "control", "open_sidecar"},
  };

  if (function == "getCurrentShortcuts") {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    // The map iterates by key, which makes the listing order independent of the order in which
    // shortcuts were set.
    for (const auto& [key, entry] : g_shortcuts) {
      CefRefPtr<CefDictionaryValue> item = CefDictionaryValue::Create();
      item->SetString("keyCode", entry.code);
      // The code and the command id are each given under two names with equal values; keep the
      // pairs in step.
      item->SetString("code", entry.code);
      item->SetList("modifiers", ShortcutModifiers(entry.modifiers));
      item->SetString("commandId", entry.command_id);
      item->SetString("command_id", entry.command_id);
      item->SetString("source", "user_defined");
      list->SetDictionary(list->GetSize(), item);
    }
    callback(ListValue(list), std::string());
    return;
  }
  if (function == "setShortcut") {
    const std::string code = ArgString(args, 0);
    std::vector<std::string> modifiers = ArgStrings(args, 1);
    const std::string command_id = ArgString(args, 2);
    // Checked before the table is touched, so a refused call changes nothing and sends no event.
    if (code.empty() || command_id.empty()) {
      callback(nullptr, "setShortcut requires code and command_id");
      return;
    }
    // Must be built before the next line moves modifiers away.
    const std::string key = ShortcutKey(code, modifiers);
    g_shortcuts[key] = ShortcutEntry{code, std::move(modifiers), command_id};
    SendApiEvent(browser, kUpdatedEvent, nullptr);
    callback(AsValue(Ok()), std::string());
    return;
  }
  if (function == "clearShortcut") {
    // Erasing an absent key does nothing, yet the event and the "ok" answer follow all the same.
    g_shortcuts.erase(ShortcutKey(ArgString(args, 0), ArgStrings(args, 1)));
    SendApiEvent(browser, kUpdatedEvent, nullptr);
    callback(AsValue(Ok()), std::string());
    return;
  }
  if (function == "getBuiltInShortcuts") {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (const BuiltIn& row : kBuiltIns) {
      const auto flag = g_builtin_disabled.find(ShortcutKey(row.code, {row.modifier}));
      const bool disabled = flag != g_builtin_disabled.end() && flag->second;
      CefRefPtr<CefDictionaryValue> item = CefDictionaryValue::Create();
      item->SetString("commandId", row.command_id);
      item->SetString("code", row.code);
      item->SetList("modifiers", ShortcutModifiers({row.modifier}));
      item->SetBool("enabled", !disabled);
      item->SetString("status", disabled ? "disabled" : "enabled");
      list->SetDictionary(list->GetSize(), item);
    }
    callback(ListValue(list), std::string());
    return;
  }
  if (function == "disableBuiltInShortcut" || function == "enableBuiltInShortcut") {
    // Enabling stores false rather than erasing the entry; getBuiltInShortcuts treats both alike.
    g_builtin_disabled[ShortcutKey(ArgString(args, 0), ArgStrings(args, 1))] = function == "disableBuiltInShortcut";
    SendApiEvent(browser, kUpdatedEvent, nullptr);
    callback(AsValue(Ok()), std::string());
    return;
  }
  callback(nullptr, "unknown pavix.shortcuts function: " + function);
}

// The tables outlive a test, so without this one test's shortcuts would show up in the next.
void ResetShortcutsForTest() {
  g_shortcuts.clear();
  g_builtin_disabled.clear();
}

}  // namespace pavix
