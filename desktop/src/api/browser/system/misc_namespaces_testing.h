#pragma once

// Calls into HandleMisc as the router makes them, for the tests of the misc namespaces and shortcuts.
#include <string>
#include <vector>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/system/system_namespaces.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace pavix::misc::testing {

struct Reply {
  int calls = 0;
  std::string value;  // JSON, "null" for none
  std::string error;
};

inline CefRefPtr<CefValue> DictValue(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return value;
}

// ns.function with the arguments given as a JSON list, from browser (may be null).
inline Reply Call(const std::string& ns, const std::string& function, const std::string& args_json,
                  CefRefPtr<CefBrowser> browser = nullptr) {
  CefRefPtr<CefValue> parsed = CefParseJSON(args_json, JSON_PARSER_RFC);
  EXPECT_TRUE(parsed && parsed->GetType() == VTYPE_LIST) << args_json;
  CefRefPtr<CefListValue> args = parsed && parsed->GetType() == VTYPE_LIST ? parsed->GetList() : CefListValue::Create();
  Reply reply;
  HandleMisc(ns, browser, function, args, [&reply](CefRefPtr<CefValue> value, const std::string& error) {
    ++reply.calls;
    reply.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "null";
    reply.error = error;
  });
  EXPECT_EQ(reply.calls, 1) << ns << "." << function;
  return reply;
}

// The page events the frame received, each as "<key> <payload JSON>".
inline std::vector<std::string> Events(const CefRefPtr<pavix::testing::FakeFrame>& frame) {
  std::vector<std::string> events;
  for (const auto& message : frame->sent) {
    if (message->GetName().ToString() != "pavix.api.event") continue;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    events.push_back(args->GetString(0).ToString() + " " +
                     CefWriteJSON(DictValue(args->GetDictionary(1)), JSON_WRITER_DEFAULT).ToString());
  }
  return events;
}

}  // namespace pavix::misc::testing
