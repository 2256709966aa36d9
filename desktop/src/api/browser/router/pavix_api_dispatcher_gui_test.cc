// The page API end to end through the engine: page script in a renderer-side frame calls a page API
// function, the "pavix.api.call" message reaches the dispatcher through the client, and the
// "pavix.api.result" reply reaches the page's callback.
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/router/page_api_sweep_testing.h"
#include "api/browser/router/pavix_api_dispatcher.h"
#include "api/browser/system/update.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_parser.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "include/engine_page_testing.h"
#include "include/engine_testing.h"
#include "mcp/mcp_server_consent.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

using engine::testing::RunUntil;

constexpr char kWorkspaceUrl[] = "https://workspace.pavix.example/workspace/";
constexpr char kWebUrl[] = "https://news.example/story";

// Page values to CEF values the way a page's arguments travel (depth-capped like the value bridge).
CefRefPtr<CefValue> ToCef(const CefRefPtr<CefV8Value>& v, int depth = 0) {
  // Stays null for a missing, undefined or null value and for anything deeper than 250, which also
  // ends the recursion for an object that contains itself. An argument nested 190 levels passes
  // whole: its containers sit at depths 0 to 189 and the innermost number at 190.
  CefRefPtr<CefValue> out = CefValue::Create();
  if (!v || depth > 250 || v->IsUndefined() || v->IsNull()) return out;
  // Integers are tested before doubles, so 2147483647 travels as an int, while 2147483648 does not
  // fit one and travels as a double.
  if (v->IsBool()) {
    out->SetBool(v->GetBoolValue());
  } else if (v->IsInt()) {
    out->SetInt(v->GetIntValue());
  } else if (v->IsDouble()) {
    out->SetDouble(v->GetDoubleValue());
  } else if (v->IsString()) {
    out->SetString(v->GetStringValue());
  } else if (v->IsArray()) {
    // Arrays are objects too, so this branch has to come before the object one, or a list would
    // arrive as a dictionary keyed by index.
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (int i = 0; i < v->GetArrayLength(); ++i) list->SetValue(i, ToCef(v->GetValue(i), depth + 1));
    out->SetList(list);
  } else if (v->IsObject()) {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    std::vector<CefString> keys;
    v->GetKeys(keys);
    for (const CefString& key : keys) dict->SetValue(key, ToCef(v->GetValue(key), depth + 1));
    out->SetDictionary(dict);
  }
  return out;
}

// A stand-in for the renderer's page API: every function sends "pavix.api.call" from the calling
// frame and keeps the trailing callback until "pavix.api.result" comes. Renderer thread only, but
// the counts are locked for the UI thread.
class PageApiShim : public CefV8Handler {
 public:
  // The name is the one given to CreateFunction, which is the full method name, so this one
  // handler serves every function. The script gets undefined at once; the answer comes only
  // through the callback.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefV8ValueList args = arguments;
    CefRefPtr<CefV8Value> callback;
    // Only a function in the last place is the callback. It is taken off a copy of the arguments,
    // so it is not converted and sent with them.
    if (!args.empty() && args.back()->IsFunction()) {
      callback = args.back();
      args.pop_back();
    }
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (size_t i = 0; i < args.size(); ++i) list->SetValue(i, ToCef(args[i]));
    const int id = next_id_++;
    // Stored before the message is sent, so that the reply finds its entry however soon it comes.
    // The context is kept because the callback has to run in the page that made the call.
    pending_[id] = {context, callback};
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(ipc::kCallMsg);
    CefRefPtr<CefListValue> m = message->GetArgumentList();
    // The order of these four fields is the one HandleMessage reads: frame, request id, method,
    // arguments.
    m->SetString(0, context->GetFrame()->GetIdentifier());
    m->SetInt(1, id);
    m->SetString(2, name);
    m->SetList(3, list);
    context->GetFrame()->SendProcessMessage(PID_BROWSER, message);
    retval = CefV8Value::CreateUndefined();
    return true;
  }

  // Counts the reply first, then completes the call if it is still pending. A second reply to the
  // same id finds no entry and runs no callback, but it still raises the count to 2, which is how
  // the sweep notices it.
  void OnResult(CefRefPtr<CefListValue> result) {
    const int id = result->GetInt(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++results_[id];
    }
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Copied out and erased before the callback runs: erasing ends the iterator's life, and the
    // callback's script may call another API function, which adds to the same map.
    Pending call = it->second;
    pending_.erase(it);
    // A call made without a callback has nothing to run, and a context that was released can no
    // longer run script.
    if (!call.callback || !call.context->IsValid()) return;
    CefV8ValueList argument;
    const std::string error = result->GetString(2).ToString();
    // The callback gets one {"message": ...} object for an error, the value itself for a success
    // with a value, and no argument at all when neither was given.
    if (!error.empty()) {
      CefRefPtr<CefDictionaryValue> e = CefDictionaryValue::Create();
      e->SetString("message", error);
      CefRefPtr<CefValue> v = CefValue::Create();
      v->SetDictionary(e);
      argument.push_back(engine::testing::V8FromJson(call.context, CefWriteJSON(v, JSON_WRITER_DEFAULT)));
    } else if (result->GetBool(3)) {
      argument.push_back(engine::testing::V8FromJson(call.context,
                                                     CefWriteJSON(result->GetValue(1), JSON_WRITER_DEFAULT)));
    }
    call.callback->ExecuteFunctionWithContext(call.context, nullptr, argument);
  }

  // Returns a copy made under the lock, so the test can walk it while replies still come in.
  std::map<int, int> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }

 private:
  struct Pending {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> callback;
  };
  // One counter for all pages, since they share this handler; ids therefore never repeat between
  // frames, and results_ can be keyed by id alone.
  int next_id_ = 1;
  std::map<int, Pending> pending_;
  std::mutex mutex_;
  std::map<int, int> results_;
  IMPLEMENT_REFCOUNTING(PageApiShim);
};

// Installs chrome.pavix and chrome.pavixDesktop in every page (trusted or not: the browser decides),
// and records every result a frame receives.
class RenderHandler : public CefRenderProcessHandler {
 public:
  // Builds the chrome object anew for each script context, with every function backed by the same
  // shim. A page finds a namespace by its short name, while the function carries the qualified
  // name that goes into the message.
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override {
    CefRefPtr<CefV8Value> chrome = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<CefV8Value> pavix = CefV8Value::CreateObject(nullptr, nullptr);
    for (size_t i = 0; i < kApiNamespaceCount; ++i) {
      const ApiNamespaceSchema& ns = kApiNamespaces[i];
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      for (size_t f = 0; f < ns.function_count; ++f) {
        object->SetValue(ns.functions[f],
                         CefV8Value::CreateFunction(std::string(ns.qualified_name) + "." + ns.functions[f], shim),
                         V8_PROPERTY_ATTRIBUTE_NONE);
      }
      pavix->SetValue(ns.short_name, object, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    CefRefPtr<CefV8Value> desktop = CefV8Value::CreateObject(nullptr, nullptr);
    for (const std::string& name : testing::DesktopFunctionNames()) {
      desktop->SetValue(name, CefV8Value::CreateFunction("pavixDesktop." + name, shim), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    chrome->SetValue("pavix", pavix, V8_PROPERTY_ATTRIBUTE_NONE);
    chrome->SetValue("pavixDesktop", desktop, V8_PROPERTY_ATTRIBUTE_NONE);
    context->GetGlobal()->SetValue("chrome", chrome, V8_PROPERTY_ATTRIBUTE_DONTENUM);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    if (source != PID_BROWSER || message->GetName().ToString() != ipc::kResultMsg) return false;
    CefRefPtr<CefListValue> a = message->GetArgumentList();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // One line per reply, "frame id, request id, error text", parted by spaces. A success has an
      // empty error, so its line ends in a space, as in "F 9 " for frame F and request 9.
      received_.push_back(frame->GetIdentifier().ToString() + " " + std::to_string(a->GetInt(0)) + " " +
                          a->GetString(2).ToString());
    }
    // Runs after the lock above is released, because the page's callback runs inside this call.
    shim->OnResult(a);
    return true;
  }
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  // Public so that the test body can read the reply counts after the sweep.
  CefRefPtr<PageApiShim> shim = new PageApiShim();

 private:
  std::mutex mutex_;
  std::vector<std::string> received_;
  IMPLEMENT_REFCOUNTING(RenderHandler);
};

// Gives the engine the render handler and keeps it reachable, so the tests can read what the
// frames received.
class App : public CefApp {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return handler; }
  CefRefPtr<RenderHandler> handler = new RenderHandler();
  IMPLEMENT_REFCOUNTING(App);
};

// Hands renderer messages to the dispatcher, as the browser's client does.
class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  // Holds a reference to each open browser; TearDown waits for this list to empty before it shuts
  // the engine down.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // Compared with IsSame, since two references to one browser need not be the same pointer.
    std::erase_if(browsers, [&](const CefRefPtr<CefBrowser>& b) { return b->IsSame(browser); });
  }
  // Records every frame that finishes loading, subframes included. Open waits for its URL to show
  // up here.
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
    loaded.push_back(frame->GetURL().ToString());
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    // Only messages from a renderer are API calls; anything else is left unhandled.
    if (source != PID_RENDERER) return false;
    return PavixApiDispatcher::HandleMessage(browser, frame, message);
  }

  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<std::string> loaded;
  IMPLEMENT_REFCOUNTING(Client);
};

engine::testing::CannedResponse Html(const std::string& title) {
  engine::testing::CannedResponse r;
  r.mime_type = "text/html";
  r.body = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
  return r;
}

// Runs the engine for each test with its own data root. The order matters: the data root is set
// before the engine starts, the canned pages are served before a browser opens them, and all
// browsers are closed before CefShutdown.
class PageApiEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("e2e");
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
    ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING));
    engine::testing::ServeResponse(kWorkspaceUrl, Html("Workspace"));
    engine::testing::ServeResponse("https://workspace.pavix.example/frame", Html("Frame"));
    engine::testing::ServeResponse(kWebUrl, Html("News"));
  }
  void TearDown() override {
    // Walks a copy of the list, because closing a browser leads to OnBeforeClose, which erases
    // from the original.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
    CefShutdown();
    // Points the program back to the shared test data root, so later tests in this process do not
    // use this test's folder.
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
  }
  CefRefPtr<CefBrowser> Open(const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(nullptr, CefRect(0, 0, 200, 100));
    CefRefPtr<CefBrowser> browser =
        CefBrowserHost::CreateBrowserSync(info, client_, url, CefBrowserSettings(), nullptr, nullptr);
    EXPECT_TRUE(browser);
    // The browser exists before its page has loaded; without this wait a test could run script in
    // a frame that does not show the page yet. The text must match exactly, trailing slash
    // included.
    EXPECT_TRUE(RunUntil([&] { return std::count(client_->loaded.begin(), client_->loaded.end(), url) > 0; }, 5000));
    return browser;
  }
  // A call message that page script forges itself: it names |named| and is sent by |from|.
  void Forge(const CefRefPtr<CefFrame>& from, const std::string& named, int id, const std::string& method) {
    // Bypasses the shim, so the test picks the request id and may name any frame. No callback is
    // pending for such a call; its reply is seen only through Received.
    ASSERT_TRUE(engine::testing::RunInFrame(from, [&](CefRefPtr<CefV8Context> context) {
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(ipc::kCallMsg);
      CefRefPtr<CefListValue> a = message->GetArgumentList();
      a->SetString(0, named);
      a->SetInt(1, id);
      a->SetString(2, method);
      a->SetList(3, CefListValue::Create());
      context->GetFrame()->SendProcessMessage(PID_BROWSER, message);
    }));
  }
  // Waits for a whole line to match, so a success is looked for with its trailing space and an
  // unexpected error text makes the wait fail.
  bool Received(const std::string& line) {
    return RunUntil([&] {
      auto r = app_->handler->received();
      return std::find(r.begin(), r.end(), line) != r.end();
    }, 5000);
  }

  std::filesystem::path root_;
  CefRefPtr<App> app_ = new App();
  CefRefPtr<Client> client_ = new Client();
};

TEST_F(PageApiEndToEndTest, TrustedPageScriptGetsTheAnswerInItsCallback) {
  CefRefPtr<CefBrowser> browser = Open(kWorkspaceUrl);
  ASSERT_TRUE(browser);
  auto r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavix.system.getProductVersion", "[]");
  ASSERT_TRUE(r.found);
  EXPECT_FALSE(r.threw);
  ASSERT_TRUE(r.called_back);
  // The reply value crosses the process message and becomes the callback's single argument, hence
  // the list of one object.
  EXPECT_EQ(r.callback_arguments, R"([{"productVersion":"154.0.8037.181-demo"}])");

  r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavix.system.getMachineId", "[]");
  ASSERT_TRUE(r.called_back);
  CefRefPtr<CefValue> answer = CefParseJSON(r.callback_arguments, JSON_PARSER_RFC);
  ASSERT_TRUE(answer && answer->GetType() == VTYPE_LIST);
  const std::string id = answer->GetList()->GetDictionary(0)->GetString("machineId").ToString();
  EXPECT_EQ(id.size(), 64u);
  // The file holds exactly the id the page was given, with no line end after it.
  EXPECT_EQ(pavix::testing::ReadFileForTest(root_ / "Pavix" / "machine_id.txt"), id);

  // An error reaches the page as an object with a message, through the same callback a success
  // would use.
  r = engine::testing::CallPageApi(browser->GetMainFrame(), "chrome.pavix.signature.signPayload", R"(["x"])");
  EXPECT_EQ(r.callback_arguments, R"([{"message":"signature_service_not_configured"}])");
}

TEST_F(PageApiEndToEndTest, AnUntrustedPageIsRefusedExceptForTheDockMethods) {
  CefRefPtr<CefBrowser> browser = Open(kWebUrl);
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  const std::string id = frame->GetIdentifier().ToString();
  // Forged with fixed ids so the expected lines are known in advance: the frame's identifier, the
  // id and the refusal text.
  Forge(frame, id, 7, "pavix.system.getProductVersion");
  EXPECT_TRUE(Received(id + " 7 page api is not available to this page"));
  Forge(frame, id, 8, "pavix.mcp.addStdioServer");
  EXPECT_TRUE(Received(id + " 8 page api is not available to this page"));
  // The page is the same untrusted one, so only the method's place among the dock methods lets
  // this call through.
  Forge(frame, id, 9, "pavixDesktop.getDockUiState");
  EXPECT_TRUE(Received(id + " 9 "));  // answered without an error
}

TEST_F(PageApiEndToEndTest, AMessageNamingAnotherFrameIsRefused) {
  CefRefPtr<CefBrowser> workspace = Open(kWorkspaceUrl);
  CefRefPtr<CefBrowser> web = Open(kWebUrl);
  ASSERT_TRUE(workspace && web);
  const std::string trusted_id = workspace->GetMainFrame()->GetIdentifier().ToString();
  CefRefPtr<CefFrame> sub = engine::testing::AddSubframe(workspace, "https://workspace.pavix.example/frame");
  ASSERT_TRUE(sub);
  ASSERT_TRUE(RunUntil([&] { return sub->GetURL().ToString() == "https://workspace.pavix.example/frame"; }, 5000));
  // Lets the engine settle after the subframe's load, before its identifier is read and used in
  // the calls below.
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  const std::string sub_id = sub->GetIdentifier().ToString();
  const std::string web_id = web->GetMainFrame()->GetIdentifier().ToString();

  // A subframe naming its main frame, and another browser's page naming the trusted frame.
  Forge(sub, trusted_id, 3, "pavix.system.getProductVersion");
  Forge(web->GetMainFrame(), trusted_id, 4, "pavix.system.getMachineId");
  EXPECT_TRUE(Received(sub_id + " 3 unknown calling frame"));
  EXPECT_TRUE(Received(web_id + " 4 unknown calling frame"));
  // Gives a reply sent to the wrong frame time to arrive, so that the check below does not pass
  // merely because it looked too early.
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  // rfind with position 0 returns 0 only when the line starts with the trusted frame's identifier,
  // so this proves that no reply went to the frame that was named.
  for (const std::string& line : app_->handler->received()) EXPECT_NE(line.rfind(trusted_id + " ", 0), 0u) << line;
  // An answered getMachineId leaves this file behind, as the first test shows. Its absence means
  // the refused call was stopped before its handler ran, not just denied an answer.
  EXPECT_FALSE(std::filesystem::exists(root_ / "Pavix" / "machine_id.txt"));

  // The subframe calling for itself is answered (it is a page of the workspace origin).
  Forge(sub, sub_id, 5, "pavix.system.getProductVersion");
  EXPECT_TRUE(Received(sub_id + " 5 "));
}

// The sweep from page script: every function with each bad argument shape a page can write.
TEST_F(PageApiEndToEndTest, EveryFunctionCalledFromPageScriptWithBadInputIsAnsweredOnce) {
  // Nobody is there to answer the consent dialog that a well-formed server entry brings up.
  int consent_asked = 0;
  SetMcpConsentPromptForTest([&](const McpServerConsentRequest&) {
    ++consent_asked;
    return false;
  });
  // Removes the prompt on every way out, a failed ASSERT included. It is declared after the
  // counter and so destroyed before it, which keeps the prompt from outliving the variable it
  // captures.
  struct RestoreConsent {
    ~RestoreConsent() { SetMcpConsentPromptForTest(nullptr); }
  } restore_consent;
  // A relaunch would start this test executable again and end this browser: it is refused.
  update::SetRelaunchHookForTest([](const std::vector<std::string>&) { return false; });
  struct ClearRelaunchHook {
    ~ClearRelaunchHook() { update::SetRelaunchHookForTest(nullptr); }
  } clear_relaunch_hook;
  CefRefPtr<CefBrowser> browser = Open(kWorkspaceUrl);
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  const std::vector<std::string> methods = testing::AllPageApiMethods();
  // One recorder serves as the callback of every call, and its count runs on through all shapes.
  CefRefPtr<engine::testing::RecordingHandler> answered = new engine::testing::RecordingHandler();
  size_t calls = 0;
  // The engine's script values are slow to build and convert when large: huge strings and wide
  // objects stay smaller here than in the sweep through the dispatcher alone.
  for (const auto& [shape, json] : testing::BadArgumentShapesJson(1 << 18, 200)) {
    SCOPED_TRACE(shape);
    // One batch per shape: page script calls every function, then the callbacks are awaited.
    ASSERT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
      CefRefPtr<CefV8Value> array = engine::testing::V8FromJson(context, json);
      ASSERT_TRUE(array && array->IsArray());
      CefV8ValueList arguments;
      // Each element of the shape becomes one argument, so "[]" calls the function with the
      // callback alone.
      for (int i = 0; i < array->GetArrayLength(); ++i) arguments.push_back(array->GetValue(i));
      arguments.push_back(engine::testing::NewFunction(context, "callback", answered));
      for (const std::string& method : methods) {
        CefRefPtr<CefV8Value> function = engine::testing::LookUp(context, "chrome." + method);
        // Ends only the lambda on failure; the wait after the batch then falls short as well,
        // since the count it expects covers all methods.
        ASSERT_TRUE(function && function->IsFunction()) << method;
        engine::testing::ScriptResult r = engine::testing::CallFunction(context, function, arguments);
        EXPECT_FALSE(r.threw) << method << ": " << r.exception;
      }
    }));
    // The target grows by one batch per shape because the recorder is never reset. The list has 14
    // shapes, with no flood strings as that size is left at 0, so M methods end at 14 * M calls.
    calls += methods.size();
    EXPECT_TRUE(engine::testing::WaitForCalls(answered, calls, 60000)) << answered->count() << " of " << calls;
  }
  // A second reply to a call could still be on its way after the last wait; it has to arrive
  // before the counts are read.
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  std::map<int, int> results = app_->handler->shim->results();
  // These checks cover different failures: a call without any reply lowers the number of ids, a
  // lost callback lowers the recorder's count, and a doubled reply shows only in the count for its
  // id.
  EXPECT_EQ(results.size(), calls);
  EXPECT_EQ(answered->count(), calls);
  for (const auto& [id, count] : results) EXPECT_EQ(count, 1) << "request " << id;
  // Some shapes are well-formed enough to reach the user's consent, which refused them.
  EXPECT_GT(consent_asked, 0);
  // Run last, when all calls are answered, and over the whole data root: a file with a name the
  // check does not know fails the test too.
  testing::ExpectStateFilesSound(root_);
}

}  // namespace
}  // namespace pavix
