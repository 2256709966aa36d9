#pragma once

// The bad-input sweep over the whole page API: every method a trusted page can call, the argument
// shapes a hostile or broken page can send, and the check that no state file holds garbage after.
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/desktop/desktop_api.h"
#include "api/browser/storage/storage.h"
#include "api/render/pavix_desktop_functions.h"
#include "api/render/pavix_schema.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "testing/pavix_testing.h"

namespace pavix::testing {

// The functions of chrome.pavixDesktop in a trusted page, the workspace page's five included.
inline const std::vector<std::string>& DesktopFunctionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(std::begin(kLeadingDesktopFunctions), std::end(kLeadingDesktopFunctions));
    all.insert(all.end(), kDesktopFunctionNames, kDesktopFunctionNames + kDesktopFunctionNameCount);
    all.insert(all.end(), std::begin(kWorkspaceDesktopFunctions), std::end(kWorkspaceDesktopFunctions));
    return all;
  }();
  return names;
}

// Every method of the schema's namespaces, then every "pavixDesktop." method.
inline std::vector<std::string> AllPageApiMethods() {
  std::vector<std::string> methods;
  for (size_t i = 0; i < kApiNamespaceCount; ++i) {
    const ApiNamespaceSchema& ns = kApiNamespaces[i];
    for (size_t f = 0; f < ns.function_count; ++f) methods.push_back(std::string(ns.qualified_name) + "." + ns.functions[f]);
  }
  for (const std::string& name : DesktopFunctionNames()) methods.push_back("pavixDesktop." + name);
  return methods;
}

inline CefRefPtr<CefListValue> ListFromJson(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  return value && value->GetType() == VTYPE_LIST ? value->GetList() : CefListValue::Create();
}

// One "pavixDesktop" call straight into its handler, without the dispatcher.
struct DesktopReply {
  int calls = 0;
  std::string value;  // JSON, "null" for none
  std::string error;
};

inline DesktopReply CallDesktopDirect(CefRefPtr<CefBrowser> browser, const std::string& function,
                                      const std::string& args_json) {
  DesktopReply reply;
  HandleDemo(browser, function, ListFromJson(args_json), [&reply](CefRefPtr<CefValue> value, const std::string& error) {
    ++reply.calls;
    reply.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "null";
    reply.error = error;
  });
  return reply;
}

inline std::string NestedJson(int depth) {
  std::string json;
  for (int i = 0; i < depth; ++i) json += i % 2 ? "{\"k\":" : "[";
  json += "1";
  for (int i = depth - 1; i >= 0; --i) json += i % 2 ? "}" : "]";
  return json;
}

// The argument lists of the sweep, as JSON a page can send (named for failure messages).
// huge_bytes: the length of the huge strings; wide: the entries of the wide list and dictionary;
// flood_bytes: when not 0, one more shape of strings that long (past what any store keeps).
inline std::vector<std::pair<std::string, std::string>> BadArgumentShapesJson(size_t huge_bytes, int wide,
                                                                              size_t flood_bytes = 0) {
  const std::string huge(huge_bytes, 'x');
  std::vector<std::pair<std::string, std::string>> shapes = {
      {"no arguments", "[]"},
      {"nulls", "[null, null, null, null]"},
      {"bools", "[true, false, true, false]"},
      {"int edges", "[2147483647, -2147483648, 0, -1]"},
      {"beyond int", "[2147483648, -2147483649, 1e308, -1e308, 4294967296]"},
      {"wrong types", R"([{}, [], "", 1.5, {"a": [1, "2", null]}])"},
      {"numeric texts", R"(["2147483648", "-99999999999999999999", " -1", "0x10", "1e9"])"},
      {"path texts", R"(["../../../x", "C:\\Windows\\system.ini", "\\\\host\\share", "a/b\\c", "CON"])"},
      // Names Windows rewrites: trailing dots and spaces go, so each can name its parent folder.
      {"dot and space names", R"(["...", ".. ", " ", ". ", "....", "... ", "a.", "a "])"},
      // Prefixes that reach the NT namespace, devices, pipes and network shares.
      {"NT path prefixes", R"(["\\\\?\\C:\\x", "\\??\\C:\\x", "\\\\.\\pipe\\x", "\\??\\UNC\\host\\share\\x",
                              "\\\\?\\UNC\\host\\share\\x", "//host/share/x", "\\\\host\\share\\x"])"},
      {"odd texts", R"(["\u0000", "\u0001\u001f\u007f", "\ud83d\ude00", "<script>", "\"'"])"},
      {"huge strings", "[\"" + huge + "\", {\"" + huge.substr(0, 65536) + "\": \"" + huge + "\"}]"},
      {"deep nesting", "[" + NestedJson(190) + ", " + NestedJson(190) + "]"},
      {"wide values", [wide] {
         std::string list = "[";
         for (int i = 0; i < wide; ++i) list += (i ? "," : "") + std::to_string(i);
         std::string dict = "{";
         for (int i = 0; i < wide; ++i) dict += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
         return "[" + list + "], " + dict + "}]";
       }()},
  };
  if (flood_bytes > 0) {
    const std::string flood(flood_bytes, 'y');
    shapes.emplace_back("flood strings", "[\"" + flood + "\", \"" + flood + "\", \"" + flood + "\"]");
  }
  return shapes;
}

// The shapes above as CEF values, plus what only values can hold: NaN and infinities.
inline std::vector<std::pair<std::string, CefRefPtr<CefListValue>>> BadArgumentShapes(size_t huge_bytes, int wide,
                                                                                       size_t flood_bytes = 0) {
  std::vector<std::pair<std::string, CefRefPtr<CefListValue>>> shapes;
  for (const auto& [name, json] : BadArgumentShapesJson(huge_bytes, wide, flood_bytes)) {
    shapes.emplace_back(name, ListFromJson(json));
  }
  CefRefPtr<CefListValue> special = CefListValue::Create();
  special->SetDouble(0, std::numeric_limits<double>::quiet_NaN());
  special->SetDouble(1, std::numeric_limits<double>::infinity());
  special->SetDouble(2, -std::numeric_limits<double>::infinity());
  special->SetDouble(3, -0.0);
  special->SetDouble(4, std::numeric_limits<double>::denorm_min());
  shapes.emplace_back("NaN and infinities", special);
  return shapes;
}

// The error text a less common "pavix.system" function answers the sweep's browser with whatever
// its arguments: none, except the capture, which needs a browser host the fake does not have.
inline std::string ExpectedLongTailError(const std::string& function) {
#if defined(_WIN32)
  return function == "captureTab" ? "no browser" : "";
#else
  (void)function;
  return "pavix.system is not available";
#endif
}

// Every file the program left under the data root is a state file it knows, holding sound content.
inline void ExpectStateFilesSound(const std::filesystem::path& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    const std::string data = ReadFileForTest(it->path());
    SCOPED_TRACE(it->path().string());
    if (name == "machine_id.txt") {
      EXPECT_EQ(data.size(), 64u);
      EXPECT_EQ(data.find_first_not_of("0123456789abcdef"), std::string::npos);
    } else if (name == "installation_id.txt") {
      EXPECT_TRUE(std::regex_match(data, std::regex("[0-9a-f]{32}-(0|[1-9][0-9]{0,4})\r\n"))) << data;
    } else if (name == "default_browser.txt") {
      EXPECT_EQ(data, "true\r\n");
    } else if (name == "prefs.json") {
      CefRefPtr<CefValue> value = CefParseJSON(data, JSON_PARSER_ALLOW_TRAILING_COMMAS);
      EXPECT_TRUE(value && value->GetType() == VTYPE_DICTIONARY);
      // Over its cap, the next run would set every preference aside.
      EXPECT_LE(data.size(), storage::kPrefsFileCap);
    } else if (name == "profiles.json") {
      // createProfile takes any text as a name: the registry stays well-formed and within its limit.
      CefRefPtr<CefValue> value = CefParseJSON(data, JSON_PARSER_RFC);
      ASSERT_TRUE(value && value->GetType() == VTYPE_DICTIONARY);
      CefRefPtr<CefDictionaryValue> registry = value->GetDictionary();
      EXPECT_EQ(registry->GetType("active"), VTYPE_STRING);
      ASSERT_EQ(registry->GetType("profiles"), VTYPE_LIST);
      CefRefPtr<CefListValue> profiles = registry->GetList("profiles");
      EXPECT_LE(profiles->GetSize(), 64u);
      for (size_t i = 0; i < profiles->GetSize(); ++i) {
        ASSERT_EQ(profiles->GetType(i), VTYPE_DICTIONARY);
        CefRefPtr<CefDictionaryValue> profile = profiles->GetDictionary(i);
        ASSERT_EQ(profile->GetType("id"), VTYPE_STRING);
        EXPECT_EQ(profile->GetString("id").ToString().rfind("profile_", 0), 0u);
        EXPECT_EQ(profile->GetType("name"), VTYPE_STRING);
      }
    } else {
      ADD_FAILURE() << "unexpected file after the sweep: " << name;
    }
  }
}

}  // namespace pavix::testing
