// The runtime bridge and the agent tools in the running browser: the sidecar's page script talks to
// the two extensions through "pavixDesktop", runs the tools on loopback pages and the imported
// history, hears about tab changes, and every other page is refused the tools.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "api/browser/assistant/agent_tool_policy.h"
#include "api/browser/assistant/runtime_bridge.h"
#include "api/browser/assistant/sidecar_panel.h"
#include "api/browser/profiles/importer_text.h"
#include "api/browser/storage/prefs.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/engine_page_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "main/browser_gui_testing.h"
#include "testing/http_server_testing_win.h"
#include "testing/pavix_testing.h"

namespace {

using browser_testing::Windows;
using engine::testing::RunUntil;

// Together with the port name "tarno_client_context" this id gets an initialMessage on connecting;
// the tab-change messages carry it too.
constexpr char kMain[] = "mhijaohijfhfamjfohnblglhldionfcj";
// CALL_TOOL messages go to this id, and its answers are wrapped as {"success", "response"}.
constexpr char kAgent[] = "foegmgkbhhpogjahgocpmamnmjgdbgni";
constexpr char kSidecarUrl[] = "https://tarno.example/sidecar/";
constexpr char kWorkspaceUrl[] = "https://workspace.pavix.example/workspace/";
constexpr char kInternalPage[] = "pavix://settings/about";
constexpr char kRefusal[] = "agent tools are only available to the sidecar";
// Text beyond ASCII in two-, three- and four-byte characters.
constexpr char kWords[] = "Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80";

// The callback arguments a page sees on failure, as JSON: a list with one dictionary. The text is
// not escaped, so it must hold no quotes or backslashes.
std::string Error(const std::string& text) { return "[{\"message\":\"" + text + "\"}]"; }

// Returns null for text that is no JSON, such as the "<no answer>" of Desktop(), and for a list
// that is empty or starts with something other than a dictionary.
CefRefPtr<CefDictionaryValue> FirstArgument(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_LIST || value->GetList()->GetType(0) != VTYPE_DICTIONARY) return nullptr;
  return value->GetList()->GetDictionary(0);
}

std::string Json(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

// Falls back to an empty list, so a direct call to HandleRuntimeBridge gets a list even when the
// text does not parse.
CefRefPtr<CefListValue> ArgsFromJson(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  return value && value->GetType() == VTYPE_LIST ? value->GetList() : CefListValue::Create();
}

// ToolCall("CloseTabs", "{\"tab_ids\": [3]}") gives a list of the agent id and {"type":
// "CALL_TOOL", "method": "CloseTabs", "request": {"tab_ids": [3]}}. An empty request leaves the
// key out, which is a different case from passing "{}".
std::string ToolCall(const std::string& method, const std::string& request_json = "") {
  std::string message = "{\"type\": \"CALL_TOOL\", \"method\": \"" + method + "\"";
  if (!request_json.empty()) message += ", \"request\": " + request_json;
  return "[\"" + std::string(kAgent) + "\", " + message + "}]";
}

// Starts a real browser for each test, with one tab on /other and a sidecar that has finished
// loading. Tests reach the bridge as the sidecar's script would, through Sidecar() and Tool(), or
// as another page through Desktop().
class RuntimeBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds a route handler. It captures title and body by copy because requests arrive after
    // these arguments are gone. The header names UTF-8 because the bodies hold raw multi-byte
    // characters.
    auto page = [](const std::string& title, const std::string& body) {
      return [title, body](const pavix::testing::ServedRequest&, pavix::testing::ServerConnection& c) {
        c.Send(pavix::testing::HttpAnswer(200, "OK",
                                          "<html><head><title>" + title + "</title></head><body><p>" + body +
                                              "</p></body></html>",
                                          "Content-Type: text/html; charset=utf-8\r\n"));
      };
    };
    server_.Route("/words", page("Words Page", kWords));
    server_.Route("/other", page("Other Page", "other"));
    // One single-byte letter followed by 110000 two-byte ones makes 220001 bytes. The leading "a"
    // puts the start of each two-byte character at an odd offset, so a cut at an even offset would
    // split one.
    std::string big = "a";
    for (int i = 0; i < 110000; ++i) big += "\xc3\xa9";
    server_.Route("/big", page("Big", big));
    browser_testing::ServePage(browser_testing::kHomeUrl, "Home");
    browser_testing::ServePage("https://gone.example/", "Gone");
    // Routes and switches have to be in place before Start(), since the first tab loads /other at
    // once.
    run_.AddSwitch("url", server_.Url("/other"));
    run_.AddSwitch("pavix-no-session-restore");
    ASSERT_TRUE(run_.Start());
    ASSERT_TRUE(browser_testing::WaitForTabs(1));
    window_ = Windows()[0].id;
    first_tab_ = Windows()[0].main_browsers[0];
    ASSERT_TRUE(browser_testing::LoadedIn(first_tab_, server_.Url("/other")));
    // The sidecar is created and loaded on its own schedule, so it may still be null or on another
    // address here. Script calls into it need the finished page.
    ASSERT_TRUE(RunUntil([&] {
      CefRefPtr<CefBrowser> sidecar = pavix::SidecarBrowserForWindow(window_);
      return sidecar && sidecar->GetMainFrame()->GetURL().ToString() == kSidecarUrl && !sidecar->IsLoading();
    }));
    sidecar_ = pavix::SidecarBrowserForWindow(window_);
  }
  void TearDown() override {
    // Drops the test's browser reference before the browser is stopped, since CEF objects must not
    // outlive it. The check on Stop() is an EXPECT, so the server is stopped even when it fails.
    sidecar_ = nullptr;
    EXPECT_TRUE(run_.Stop());
    server_.Stop();
  }

  // Calls a chrome.pavixDesktop function in the page's main frame and returns the callback's
  // arguments as JSON. The three failures come back as text in angle brackets, which is no JSON
  // and so cannot pass for an answer.
  std::string Desktop(CefRefPtr<CefBrowser> browser, const std::string& function, const std::string& args) {
    auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavixDesktop." + function, args);
    if (!r.found) return "<not found>";
    if (r.threw) return "<threw " + r.exception + ">";
    return r.called_back ? r.callback_arguments : "<no answer>";
  }
  std::string Sidecar(const std::string& function, const std::string& args) {
    return Desktop(sidecar_, function, args);
  }
  // A tool's "response", or null when it failed (*error gets the page's answer then).
  CefRefPtr<CefDictionaryValue> Tool(const std::string& method, const std::string& request = "",
                                     std::string* answer = nullptr) {
    const std::string reply = Sidecar("runtimeSendMessage", ToolCall(method, request));
    if (answer) *answer = reply;
    CefRefPtr<CefDictionaryValue> envelope = FirstArgument(reply);
    // A refused tool answers {"message": ...} without "success", so GetBool gives false and the
    // caller gets null. The answer text was stored before this check, which lets a test compare
    // the exact refusal.
    if (!envelope || !envelope->GetBool("success")) return nullptr;
    return envelope->GetDictionary("response");
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The tests rely
  // on the new tab becoming the active one, which is the tab GetContent reads.
  int OpenTab(const std::string& url) {
    const int id = PavixClient::CreateMainTab(url);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(browser_testing::LoadedIn(id, url));
    return id;
  }

  pavix::testing::TestHttpServer server_;
  browser_testing::BrowserRun run_;
  uint64_t window_ = 0;
  int first_tab_ = 0;
  CefRefPtr<CefBrowser> sidecar_;
};

TEST_F(RuntimeBridgeTest, RuntimeFunctionsAnswerAsTheWebAppExpects) {
  const std::string main = kMain;
  const std::string agent = kAgent;
  // Differs from the real id in the case of one letter; the table expects it to be turned down, so
  // ids are compared exactly.
  std::string upper = main;
  upper[0] = 'M';
  const struct {
    const char* function;
    std::string args;
    std::string answer;
  } cases[] = {
      {"runtimeConnect", "[\"" + agent + "\", \"tarno_client_context\"]", "[{\"connected\":true}]"},
      {"runtimeConnect", "[\"" + main + "\", \"another_port\"]", "[{\"connected\":true}]"},
      {"runtimeConnect", "[\"" + upper + "\", \"tarno_client_context\"]", "[{\"connected\":false}]"},
      {"runtimeConnect", "[5, null]", "[{\"connected\":false}]"},
      {"runtimeDisconnect", "[1, 2]", "[{\"ok\":true}]"},
      {"runtimePortPost", "[]", "[{\"ok\":true}]"},
      {"runtimeSendMessage", "[\"nobody\"]", Error("runtimeSendMessage requires a message object")},
      {"runtimeSendMessage", "[\"" + main + "\", \"INIT\"]", Error("runtimeSendMessage requires a message object")},
      {"runtimeSendMessage", "[\"nobody\", {}]", Error("unknown extension id")},
      {"runtimeSendMessage", "[\"" + main + "\", {\"type\": \"INIT\"}]", "[{\"isTestDebugMode\":false}]"},
      {"runtimeSendMessage", "[\"" + main + "\", {\"type\": \"NAV_SEARCH\"}]", "[{\"results\":[],\"type\":\"none\"}]"},
      {"runtimeSendMessage", "[\"" + main + "\", {\"type\": \"GET_QUICK_ACTIONS\"}]", "[{\"buttons\":[]}]"},
      {"runtimeSendMessage", "[\"" + main + "\", {}]", "[{}]"},
      {"runtimeSendMessage", "[\"" + main + "\", {\"type\": 3}]", "[{}]"},
      {"runtimeSendMessage", "[\"" + agent + "\", {\"type\": \"GET_INSTALLED_DXT\"}]",
       "[{\"response\":[],\"success\":true}]"},
      {"runtimeSendMessage", "[\"" + agent + "\", {\"type\": \"GET_STDIO_MCP_SERVERS\"}]",
       "[{\"response\":[],\"success\":true}]"},
      {"runtimeSendMessage", "[\"" + agent + "\", {\"type\": \"PING\"}]", "[{\"response\":{},\"success\":true}]"},
      {"runtimeSendMessage", ToolCall("NoSuchTool"), "[{\"response\":{},\"success\":true}]"},
  };
  // Each row goes through the sidecar's page. Rows with a wrong type, a missing argument or an
  // unknown message type matter as much as the good ones: each must be answered, with an error or
  // an empty result.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    const std::string got = Sidecar(c.function, c.args);
    // Compare as values: the page's key order is not the browser's.
    CefRefPtr<CefValue> a = CefParseJSON(got, JSON_PARSER_RFC);
    CefRefPtr<CefValue> b = CefParseJSON(c.answer, JSON_PARSER_RFC);
    // Stops with the raw text when the page gave no JSON, for example "<threw ...>", before
    // IsEqual would use a null value.
    ASSERT_TRUE(a && b) << got;
    EXPECT_TRUE(a->IsEqual(b)) << got;
  }

  // The client-context port starts with the tab the user looks at.
  CefRefPtr<CefDictionaryValue> connected =
      FirstArgument(Sidecar("runtimeConnect", "[\"" + main + "\", \"tarno_client_context\"]"));
  ASSERT_TRUE(connected);
  EXPECT_TRUE(connected->GetBool("connected"));
  // Only this pair of id and port name brings an initialMessage. The table above shows the same
  // port on the agent id, and another port on this id, answering with "connected" alone.
  CefRefPtr<CefDictionaryValue> init = connected->GetDictionary("initialMessage");
  ASSERT_TRUE(init) << Json(connected);
  EXPECT_EQ(init->GetString("type").ToString(), "INIT");
  CefRefPtr<CefDictionaryValue> payload = init->GetDictionary("payload");
  EXPECT_FALSE(payload->GetBool("isTestDebugMode"));
  EXPECT_EQ(payload->GetInt("sourceTabId"), first_tab_);
  EXPECT_EQ(payload->GetString("sourceTabUrl").ToString(), server_.Url("/other"));
  EXPECT_EQ(payload->GetString("sourceTabTitle").ToString(), "Other Page");
  // The key must be there with a null value; a missing key would read as VTYPE_INVALID.
  EXPECT_EQ(payload->GetType("sourceSecondaryTab"), VTYPE_NULL);
  EXPECT_EQ(Json(payload->GetDictionary("platform")), "{\"browser\":\"pavix-demo\",\"browserVersion\":\"154.0.8037.181\"}");

  std::string error;
  // Calls the C++ entry directly to pass a function name outside the bridge's set. The callback
  // writes to a local and is checked right after, so the answer has to come before the call
  // returns.
  pavix::HandleRuntimeBridge(sidecar_, "runtimeOpen", CefListValue::Create(),
                             [&](CefRefPtr<CefValue>, const std::string& e) { error = e; });
  EXPECT_EQ(error, "unknown runtime bridge function: runtimeOpen");
}

TEST_F(RuntimeBridgeTest, AgentToolsFromTheSidecarActOnTheUsersTabsAndHistory) {
  // Open a tab on a loopback page: it becomes the tab the sidecar talks about.
  CefRefPtr<CefDictionaryValue> opened = Tool("OpenTab", "{\"url\": \"" + server_.Url("/words") + "\"}");
  // Later steps depend on this tab: it is the one read, searched for and closed at the end.
  ASSERT_TRUE(opened);
  const int tab = opened->GetDictionary("tab")->GetInt("tab_id");
  ASSERT_GT(tab, 0);
  EXPECT_EQ(opened->GetDictionary("tab")->GetString("url").ToString(), server_.Url("/words"));
  // The tool answers before the page has a title. The wait below is needed before its text and
  // title can be read.
  EXPECT_EQ(opened->GetDictionary("tab")->GetString("title").ToString(), "");
  ASSERT_TRUE(browser_testing::LoadedIn(tab, server_.Url("/words")));
  EXPECT_EQ(pavix::WindowRegistry::Instance().ActiveMainBrowser(window_), tab);

  // Its text, non-ASCII included.
  CefRefPtr<CefDictionaryValue> content = Tool("GetContent");
  ASSERT_TRUE(content);
  // The single "content" belongs to GetSidecarContext; GetContent answers with the list alone.
  EXPECT_FALSE(content->HasKey("content"));
  ASSERT_EQ(content->GetList("contents")->GetSize(), 1u);
  CefRefPtr<CefDictionaryValue> record = content->GetList("contents")->GetDictionary(0);
  EXPECT_EQ(record->GetInt("id"), tab);
  EXPECT_EQ(record->GetString("html").ToString(), "");
  // Looks for the words inside the text rather than comparing all of it, so surrounding whitespace
  // does not matter.
  EXPECT_NE(record->GetString("markdown").ToString().find(kWords), std::string::npos)
      << record->GetString("markdown").ToString();
  EXPECT_EQ(record->GetString("url").ToString(), server_.Url("/words"));
  EXPECT_EQ(record->GetString("title").ToString(), "Words Page");
  EXPECT_EQ(record->GetDictionary("og_meta")->GetSize(), 0u);

  CefRefPtr<CefDictionaryValue> context = Tool("GetSidecarContext");
  ASSERT_TRUE(context);
  // Both forms must match the record GetContent gave for the same unchanged page.
  EXPECT_TRUE(context->GetDictionary("content")->IsEqual(record));
  EXPECT_TRUE(context->GetList("contents")->GetDictionary(0)->IsEqual(record));

  // Search: the open tabs by title in another case, and the imported history, without the sites
  // the user hid.
  pavix::testing::WriteFileForTest(
      run_.DataDir() / pavix::kImportedHistoryFile,
      "{\"history\": ["
      "{\"url\": \"https://history.example/words\", \"title\": \"Old words\", \"lastVisitTime\": 1700000000000, "
      "\"visitCount\": 4},"
      "{\"url\": \"https://hidden.example/words\", \"title\": \"Hidden words\", \"lastVisitTime\": 1700000000000, "
      "\"visitCount\": 1},"
      "{\"url\": \"https://history.example/other\", \"title\": \"Unrelated\", \"lastVisitTime\": 1700000000000}"
      "]}");
  // The upper-case letters in the preference check that hosts are matched without regard to case:
  // the row on hidden.example must drop out.
  ASSERT_TRUE(pavix::Prefs::Instance().SetString("pavix.client_context_domains_blacklist", "Hidden.Example"));
  // "WORDS" matches the tab "Words Page" and the history row "Old words". "Hidden words" would
  // match too but its site is hidden, and neither "Other Page" nor "Unrelated" contains the word,
  // so one result per source remains.
  CefRefPtr<CefDictionaryValue> found = Tool("SearchBrowser", "{\"queries\": [\"WORDS\"]}");
  ASSERT_TRUE(found);
  CefRefPtr<CefListValue> tabs = found->GetList("open_tabs_results");
  ASSERT_EQ(tabs->GetSize(), 1u) << Json(found);
  EXPECT_EQ(tabs->GetDictionary(0)->GetInt("tab_id"), tab);
  EXPECT_EQ(tabs->GetDictionary(0)->GetString("title").ToString(), "Words Page");
  EXPECT_TRUE(tabs->GetDictionary(0)->GetBool("is_current_tab"));
  EXPECT_EQ(tabs->GetDictionary(0)->GetInt("visit_count"), 1);
  CefRefPtr<CefListValue> history = found->GetList("history_results");
  ASSERT_EQ(history->GetSize(), 1u) << Json(found);
  EXPECT_EQ(history->GetDictionary(0)->GetString("url").ToString(), "https://history.example/words");
  EXPECT_EQ(history->GetDictionary(0)->GetInt("visit_count"), 4);
  // The time in milliseconds is too large for a 32-bit integer, so it travels as a double, which
  // holds this number exactly.
  EXPECT_DOUBLE_EQ(history->GetDictionary(0)->GetDouble("last_accessed"), 1700000000000.0);
  EXPECT_FALSE(history->GetDictionary(0)->GetBool("is_current_tab"));
  EXPECT_EQ(found->GetList("closed_tabs_results")->GetSize(), 0u);

  // No request: everything, both sources; the sources name exactly what to search.
  CefRefPtr<CefDictionaryValue> all = Tool("SearchBrowser");
  ASSERT_TRUE(all);
  // The two tabs are the first one on /other and the one opened above. In the history, three rows
  // less the hidden one leave two.
  EXPECT_EQ(all->GetList("open_tabs_results")->GetSize(), 2u);
  EXPECT_EQ(all->GetList("history_results")->GetSize(), 2u);
  CefRefPtr<CefDictionaryValue> only_history = Tool("SearchBrowser", "{\"sources\": [\"HISTORY\"]}");
  ASSERT_TRUE(only_history);
  EXPECT_EQ(only_history->GetList("open_tabs_results")->GetSize(), 0u);
  EXPECT_EQ(only_history->GetList("history_results")->GetSize(), 2u);
  // Source names are matched exactly, unlike the search words: "open_tabs" in small letters names
  // no source, so nothing is searched.
  CefRefPtr<CefDictionaryValue> lower = Tool("SearchBrowser", "{\"sources\": [\"open_tabs\"]}");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->GetList("open_tabs_results")->GetSize(), 0u);
  EXPECT_EQ(lower->GetList("history_results")->GetSize(), 0u);
  // The fraction is cut off, so 1.9 allows one of the two tabs. A limit of 0 means no results, not
  // no limit.
  CefRefPtr<CefDictionaryValue> limited =
      Tool("SearchBrowser", "{\"open_tabs_max_results\": 1.9, \"history_max_results\": 0}");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->GetList("open_tabs_results")->GetSize(), 1u);
  EXPECT_EQ(limited->GetList("history_results")->GetSize(), 0u);

  // With personal search off only the search is refused.
  ASSERT_TRUE(pavix::Prefs::Instance().SetBool("pavix.history_search_enabled", false));
  std::string refused;
  // Tool() returns null for the refusal and hands over its text.
  EXPECT_FALSE(Tool("SearchBrowser", "", &refused));
  EXPECT_EQ(refused, Error("Personal search is disabled."));
  // Reading the page does not depend on the search preference.
  EXPECT_TRUE(Tool("GetContent"));

  // Close: the tab, the same id as text and an id of no tab close one tab.
  CefRefPtr<CefDictionaryValue> closed =
      Tool("CloseTabs", "{\"tab_ids\": [" + std::to_string(tab) + ", \"" + std::to_string(tab) + "\", 999999]}");
  ASSERT_TRUE(closed);
  // Three entries name one open tab: the number, the same number as text, and 999999, which
  // belongs to none. The answer lists the closed tab once and leaves out the unknown id.
  EXPECT_EQ(Json(closed), "{\"tabs\":[{\"tab_id\":" + std::to_string(tab) + "}]}");
  // The window gives up the tab some time after the tool has answered, so the count is waited for.
  EXPECT_TRUE(RunUntil([&] { return Windows()[0].main_browsers.size() == 1; }));
  EXPECT_EQ(Windows()[0].main_browsers[0], first_tab_);
}

TEST_F(RuntimeBridgeTest, PageTextOverTheCapIsCutOnACharacterBoundary) {
  const int tab = OpenTab(server_.Url("/big"));
  const std::string full = browser_testing::FrameText(tab);
  // Without a page longer than the cap nothing would be cut and the checks below would prove
  // nothing.
  ASSERT_GT(full.size(), pavix::kPageTextCapBytes);
  CefRefPtr<CefDictionaryValue> content = Tool("GetContent");
  ASSERT_TRUE(content);
  const std::string markdown = content->GetList("contents")->GetDictionary(0)->GetString("markdown").ToString();
  EXPECT_LE(markdown.size(), pavix::kPageTextCapBytes);
  // A UTF-8 character has at most four bytes, so stepping back to its start loses at most three.
  EXPECT_GE(markdown.size(), pavix::kPageTextCapBytes - 3);
  // The kept text must be the exact beginning of the page. The check after it looks at the first
  // byte left out: the two-byte letter here is C3 A9, and A9 & C0 is 80, the mark of a byte inside
  // a character, while C3 & C0 is C0.
  EXPECT_EQ(full.compare(0, markdown.size(), markdown), 0);
  // Whole characters only: the next byte of the page starts a character.
  EXPECT_NE(static_cast<unsigned char>(full[markdown.size()]) & 0xC0, 0x80);
  // CefString converts to UTF-16 and back; a character cut in half would not survive that
  // unchanged.
  EXPECT_EQ(CefString(markdown).ToString(), markdown);
}

TEST_F(RuntimeBridgeTest, AgentToolsAreRefusedToEveryOtherPage) {
  browser_testing::ServePage(kWorkspaceUrl, "Workspace");
  // The first entry is the sidecar's own address opened in an ordinary tab: having that address is
  // not enough to be given the tools.
  const std::vector<std::string> callers = {kSidecarUrl, kWorkspaceUrl, kInternalPage};
  // The expected count at the end is this one plus the tabs the test opens itself: 1 + 3 = 4. An
  // OpenTab call that got through would add more.
  const size_t tabs_before = Windows()[0].main_browsers.size();
  for (const std::string& url : callers) {
    SCOPED_TRACE(url);
    const int tab = OpenTab(url);
    CefRefPtr<CefBrowser> browser = PavixClient::FindBrowserById(tab);
    for (const char* method : {"OpenTab", "CloseTabs", "GetContent", "GetSidecarContext", "SearchBrowser"}) {
      SCOPED_TRACE(method);
      // CloseTabs is given a tab that really exists, so a call that wrongly ran would close it and
      // fail the last check.
      const std::string request =
          std::string(method) == "CloseTabs" ? "{\"tab_ids\": [" + std::to_string(first_tab_) + "]}" : "{}";
      EXPECT_EQ(Desktop(browser, "runtimeSendMessage", ToolCall(method, request)), Error(kRefusal));
    }
    // The rest of the bridge answers them as it answers the sidecar.
    EXPECT_EQ(Desktop(browser, "runtimeConnect", "[\"" + std::string(kAgent) + "\", \"x\"]"), "[{\"connected\":true}]");
  }
  std::string error;
  // A call without a browser must get the same refusal, not a crash.
  pavix::HandleRuntimeBridge(nullptr, "runtimeSendMessage",
                             ArgsFromJson(ToolCall("GetContent")),
                             [&](CefRefPtr<CefValue>, const std::string& e) { error = e; });
  EXPECT_EQ(error, kRefusal);
  // Nothing was opened or closed for them.
  EXPECT_EQ(Windows()[0].main_browsers.size(), tabs_before + callers.size());
  EXPECT_TRUE(PavixClient::FindBrowserById(first_tab_));
}

TEST_F(RuntimeBridgeTest, TabChangesReachTheSidecarAsPortMessages) {
  // Keeps the arguments of each call to the listener as JSON, in order.
  CefRefPtr<engine::testing::RecordingHandler> heard = new engine::testing::RecordingHandler();
  // The listener has to be registered in the sidecar's own script context, and before the first
  // tab change, or that message would be missed.
  ASSERT_TRUE(engine::testing::RunInFrame(sidecar_->GetMainFrame(), [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> add = engine::testing::LookUp(context, "chrome.pavixDesktop.onRuntimeMessage.addListener");
    ASSERT_TRUE(add);
    engine::testing::CallFunction(context, add, {engine::testing::NewFunction(context, "listener", heard)});
  }));
  // The return type is spelled out because one path returns nullptr and the other a CefRefPtr,
  // from which a lambda cannot deduce one type. It is null until the first message arrives.
  const auto last_payload = [&]() -> CefRefPtr<CefDictionaryValue> {
    if (heard->count() == 0) return nullptr;
    return FirstArgument(heard->calls().back().arguments_json);
  };

  const int words = OpenTab(server_.Url("/words"));
  // A tab can be announced before its title is known, so the test waits until the latest message
  // carries the title, not merely until some message has come.
  ASSERT_TRUE(RunUntil([&] {
    CefRefPtr<CefDictionaryValue> p = last_payload();
    return p && p->GetDictionary("message")->GetDictionary("payload")->GetString("title").ToString() == "Words Page";
  }));
  CefRefPtr<CefDictionaryValue> port = last_payload();
  EXPECT_EQ(port->GetString("extensionId").ToString(), kMain);
  EXPECT_EQ(port->GetString("portName").ToString(), "tarno_client_context");
  EXPECT_EQ(port->GetDictionary("message")->GetString("type").ToString(), "UPDATE_SOURCE_TAB");
  CefRefPtr<CefDictionaryValue> tab = port->GetDictionary("message")->GetDictionary("payload");
  EXPECT_EQ(tab->GetInt("tabId"), words);
  EXPECT_EQ(tab->GetString("url").ToString(), server_.Url("/words"));
  // As in the INIT payload, the missing second tab is sent as an explicit null.
  EXPECT_EQ(tab->GetType("secondaryTab"), VTYPE_NULL);

  // Activating the first tab again tells the sidecar at once.
  const size_t before = heard->count();
  ASSERT_TRUE(PavixClient::ActivateMainTab(first_tab_));
  // The count is taken just before the activation, so one more call means a message sent because
  // of it.
  ASSERT_TRUE(engine::testing::WaitForCalls(heard, before + 1));
  EXPECT_EQ(last_payload()->GetDictionary("message")->GetDictionary("payload")->GetInt("tabId"), first_tab_);

  // A tab in the background changes nothing the sidecar is told about.
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  // Counted only after everything pending has run; a late message from the activation would
  // otherwise look like one from the background tab.
  const size_t settled = heard->count();
  // This tab is in the background now, since the first one was activated above.
  PavixClient::FindBrowserById(words)->GetMainFrame()->LoadURL(server_.Url("/other"));
  ASSERT_TRUE(browser_testing::LoadedIn(words, server_.Url("/other")));
  // Gives an unwanted message time to arrive. Comparing at once would pass even if one were on its
  // way.
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  EXPECT_EQ(heard->count(), settled);
}

// The tab's document is replaced between the text request and its delivery: the call is answered
// with an error instead of never. The virtual clock puts the replacing load right between them.
TEST_F(RuntimeBridgeTest, ATextReadWhoseFrameGoesAwayIsAnsweredWithAnError) {
  // Loaded before the virtual clock exists, so this page does not wait for the clock to be
  // advanced.
  const int tab = OpenTab(server_.Url("/words"));
  engine::testing::VirtualClock clock;
  engine::testing::CannedResponse late;
  late.body = "<html><head><title>Gone</title></head><body>replaced</body></html>";
  // The same delay as the task posted below, so both fall due in one step of the clock.
  late.delay_ms = 500;
  engine::testing::ServeResponse("https://gone.example/", late);

  int answers = 0;
  std::string error;
  // Runs when the late document is due, just before it commits.
  CefPostDelayedTask(TID_UI, engine::testing::MakeTask([&] {
                       pavix::HandleRuntimeBridge(sidecar_, "runtimeSendMessage",
                                                  ArgsFromJson(ToolCall("GetContent")),
                                                  [&](CefRefPtr<CefValue> value, const std::string& e) {
                                                    // Counts the answers as well as keeping the text,
                                                    // because a second answer would also be wrong.
                                                    // "<value>" stands for an unexpected success and
                                                    // fails the comparison below.
                                                    ++answers;
                                                    error = value ? "<value>" : e;
                                                  });
                     }),
                     500);
  // Started after the read was posted: with equal due times the task posted first runs first. The
  // other way round, the new page could be in place before its text is asked for, and the read
  // would succeed.
  PavixClient::FindBrowserById(tab)->GetMainFrame()->LoadURL("https://gone.example/");
  // The load's answer is queued once the IO thread has handled the request.
  std::atomic<bool> io_done{false};
  // Tasks on the IO thread run in order, so this one runs after the work already queued there. The
  // flag is atomic because it is set there and read on this thread.
  CefPostTask(TID_IO, engine::testing::MakeTask([&] { io_done = true; }));
  ASSERT_TRUE(RunUntil([&] { return io_done.load(); }));
  // Makes both the read and the delayed document due; had the document not been queued yet, this
  // step would not cover it.
  clock.Advance(500);
  ASSERT_TRUE(RunUntil([&] { return answers > 0; }));
  EXPECT_EQ(error, "the tab's page went away before its text was read");
  // Confirms that the replacing page really arrived, so the error came from the situation the test
  // sets up.
  ASSERT_TRUE(browser_testing::LoadedIn(tab, "https://gone.example/"));
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  // Checked again once all is quiet, so a late text delivery that answered a second time would be
  // seen.
  EXPECT_EQ(answers, 1);
}

}  // namespace
