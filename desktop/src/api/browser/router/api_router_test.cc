/*
 * Sends methods through HandleApiCall without a browser and compares what the callback received
 * with the expected error or with the stub-tier reply. Route turns an answer into plain text and
 * Stub renders the stub reply with the same JSON writer, so the two can be compared as strings.
 * One test walks the page schema, one a table of method spellings, and one checks which
 * "pavix.system" names IsSystemLongTail accepts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/router/api_router.h"
#include "api/browser/system/system_namespaces.h"
#include "api/browser/system/update.h"
#include "api/render/pavix_schema.h"
#include "include/cef_parser.h"

namespace pavix {
namespace {

struct Answer {
  int calls = 0;
  std::string value;  // JSON, "none" for a null pointer
  std::string error;
};

// The callback writes to a local and the result is read as soon as HandleApiCall returns. An
// expected count of 1 thus also demands that the handler answers before returning.
Answer Route(const std::string& method) {
  Answer answer;
  HandleApiCall(nullptr, method, CefListValue::Create(), [&](CefRefPtr<CefValue> value, const std::string& error) {
    ++answer.calls;
    answer.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "none";
    answer.error = error;
  });
  return answer;
}

std::string Stub(const std::string& method) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(StubTierReply(method));
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

// Every namespace of the page schema has its own handler: none gets the stub-tier reply.
TEST(ApiRouterTest, EverySchemaNamespaceHasAHandler) {
  // The router names 22 namespaces besides "pavixDesktop", which is checked separately after the
  // loop. A namespace added to the schema stops the test here until the number is changed.
  ASSERT_EQ(kApiNamespaceCount, 22u);
  // A relaunch would start this test executable again: it is refused.
  update::SetRelaunchHookForTest([](const std::vector<std::string>&) { return false; });
  // A guard object clears the hook on leaving the test, so later tests do not inherit the refusal.
  struct ClearRelaunchHook {
    ~ClearRelaunchHook() { update::SetRelaunchHookForTest(nullptr); }
  } clear_relaunch_hook;
  for (size_t i = 0; i < kApiNamespaceCount; ++i) {
    const ApiNamespaceSchema& ns = kApiNamespaces[i];
    // The empty and the unknown name belong to the check: a handler has to refuse them itself, and
    // they must not fall through to the stub reply.
    std::vector<std::string> functions = {"", "noSuchFunction"};
    for (size_t f = 0; f < ns.function_count; ++f) functions.push_back(ns.functions[f]);
    for (const std::string& function : functions) {
      const std::string method = std::string(ns.qualified_name) + "." + function;
      SCOPED_TRACE(method);
      Answer answer = Route(method);
      EXPECT_EQ(answer.calls, 1);
      // An error passes as well, since its value is "none". Only the routing is tested here, not
      // whether the function succeeds without arguments.
      EXPECT_NE(answer.value, Stub(method));
    }
  }
  EXPECT_EQ(Route("pavixDesktop.getTabs").calls, 1);
  EXPECT_NE(Route("pavixDesktop.getTabs").value, Stub("pavixDesktop.getTabs"));
}

TEST(ApiRouterTest, RoutesByTheLastDot) {
#if defined(_WIN32)
  // The expected texts differ by platform because these handlers report themselves as not
  // available outside Windows.
  const char* const mcp_empty_function = "unknown pavix.mcp function: ";
  // The tab capture needs the calling browser, which a call without a page does not have.
  const char* const capture_without_browser = "no browser";
#else
  const char* const mcp_empty_function = "pavix.mcp is not available";
  const char* const capture_without_browser = "pavix.system is not available";
#endif
  struct Case {
    const char* method;
    const char* error;  // nullptr: the stub-tier reply
  };
  // The stub cases cover an empty namespace, an extra part before the last dot and a different
  // letter case. "pavix.mcp.extra" has 15 characters, as many as "pavix.agentTabs", so it also
  // shows that an equal length is not enough for a match.
  const Case cases[] = {
      {"getTabs", "malformed method: getTabs"},
      {"", "malformed method: "},
      {".getTabs", nullptr},
      {"pavix.mcp.extra.getTools", nullptr},
      {"Pavix.mcp.getTools", nullptr},
      {"pavix.MCP.getTools", nullptr},
      {"pavix.unknown.x", nullptr},
      {"chrome.tabs.query", nullptr},
      {"pavix.mcp.", mcp_empty_function},
      {"pavixDesktop.getTab", "unknown pavixDesktop function: getTab"},
      {"pavix.system.getMachineIdX", "system function not implemented in M2/M3: getMachineIdX"},
      {"pavix.system.isFeatureEnabled", "system function not implemented in M2/M3: isFeatureEnabled"},
      {"pavix.system.", "system function not implemented in M2/M3: "},
      {"pavix.system.captureTab", capture_without_browser},
      {"pavix.signature.signPayload", "signature_service_not_configured"},
      {"pavix.signature.verify", "unknown pavix.signature function: verify"},
      {"pavix.signature.", "unknown pavix.signature function: "},
      {"pavix.import.anything", "pavix.import is event-only (onHistoryImportEnded); no function: anything"},
      // The seven small namespaces reach their handler with the namespace.
      {"pavix.features.getFlag", "unknown pavix.features function: getFlag"},
      {"pavix.analytics.track", "unknown pavix.analytics function: track"},
      {"pavix.commands.run", "unknown pavix.commands function: run"},
      {"pavix.themes.", "unknown pavix.themes function: "},
      {"pavix.shortcuts.x.getCurrentShortcuts", nullptr},
      {"pavix.shortcuts.list", "unknown pavix.shortcuts function: list"},
      {"pavix.actions.run", "unknown pavix.actions function: run"},
      {"pavix.commands.execute", "unknown command: "},
      {"pavix.blacklist.addDomain", "unknown pavix.blacklist function: addDomain"},
      {"pavix.adblockStatistics.reset", "unknown pavix.adblockStatistics function: reset"},
      {"pavix.devtoolsRemote.restart", "unknown pavix.devtoolsRemote function: restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Answer answer = Route(c.method);
    EXPECT_EQ(answer.calls, 1);
    if (c.error) {
      EXPECT_EQ(answer.error, c.error);
      EXPECT_EQ(answer.value, "none");
    } else {
      EXPECT_EQ(answer.error, "");
      EXPECT_EQ(answer.value, Stub(c.method));
    }
  }
  // The other comparisons take their expected text from StubTierReply and would follow a change to
  // it; this literal pins the keys and values themselves.
  EXPECT_EQ(Stub(".getTabs"), R"({"__pavixStub":true,"method":".getTabs","tier":"M3-surface"})");
}

TEST(ApiRouterTest, SystemLongTailIsExactlyItsTwentyNames) {
  const char* const kLongTail[] = {
      "getInstallationId", "bringWindowToTop", "startVoiceInput", "getCPUArchitecture", "getUserCountry",
      "getBrowserPath", "isPavixDefaultBrowser", "setPavixAsDefaultBrowser", "isInDock", "isInStartupApps",
      "updateExtensions", "installExtension", "getChannel", "getStartupMetrics", "pong", "getHistogram",
      "getHistograms", "getVisualViewportSizeIncludingScrollbars", "getMemoryInfo", "captureTab"};
  // These names decide whether HandleApiCall passes a "pavix.system" call to HandleSystemLongTail
  // or to HandleSystem.
  for (const char* name : kLongTail) EXPECT_TRUE(IsSystemLongTail(name)) << name;
  // Names for the other handler and near misses: the match is exact, so neither a capital letter
  // nor a trailing space is forgiven.
  for (const char* name : {"getMachineId", "getProductVersion", "isBrowserCrashedLastTime", "isFeatureEnabled",
                           "", "Pong", "pong "}) {
    EXPECT_FALSE(IsSystemLongTail(name)) << name;
  }
}

}  // namespace
}  // namespace pavix
