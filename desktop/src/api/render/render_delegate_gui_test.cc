/*
 * Drives PavixRenderDelegate with real pages in a test engine and checks both halves of the page
 * API: what a page context is given, and how calls, answers and events travel between page and
 * browser. App hands the delegate to the engine, while Client plays the browser side, recording
 * call messages and optionally answering them. A typical test opens a page, runs script in a
 * frame, settles the message traffic, then compares what Client or a RecordingHandler has seen. V8
 * handles belong to the renderer thread, so tests copy out strings, counts and flags there and
 * drop the handles before teardown. Client's vectors are shared by the helpers and grow through a
 * test unless it clears them.
 */
#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/render/pavix_dock_script.h"
#include "api/render/pavix_schema.h"
#include "api/render/render_delegate.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_parser.h"
#include "include/engine_testing.h"
#include "include/engine_page_testing.h"

namespace {

using engine::testing::CallFunction;
using engine::testing::LookUp;
using engine::testing::NewFunction;
using engine::testing::RecordingHandler;
using engine::testing::RunInFrame;
using engine::testing::RunOnRenderer;
using engine::testing::RunUntil;
using engine::testing::V8FromJson;
using engine::testing::V8ToJson;

// The page addresses below are picked against these three values: one on the first origin, one on
// the second, one on a subdomain of the third, and two that match none. Changing a value here
// without its page moves that page into another class.
const pavix::render_rules::RenderPageConfig kConfig{"https://workspace.pavix.example", "https://tarno.example",
                                                    "pavix.example"};
const char kWorkspacePage[] = "https://workspace.pavix.example/workspace/today";
const char kSidecarPage[] = "https://tarno.example/sidecar";
const char kWebPage[] = "https://news.example.org/";
const char kOtherWebPage[] = "https://shop.example.net/";
const char kMakerPage[] = "https://www.pavix.example/";

// One "pavix.api.call" message, unpacked in the order of its argument list: frame id, request id,
// method, arguments.
struct SentCall {
  std::string frame_id;
  int request_id = 0;
  std::string method;
  // Kept as text so tests can compare whole argument lists exactly, including nulls and nesting.
  std::string arguments;  // JSON of the argument list
};

class App final : public CefApp {
 public:
  // Passing the configuration keeps the delegate from taking endpoints from the system settings,
  // so page classes do not depend on the machine running the tests.
  App() : delegate(new pavix::PavixRenderDelegate(kConfig)) {}
  // The engine and the tests use the same delegate instance, which is why pending_call_count() and
  // listener_count() read through app_ describe the live pages.
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return delegate; }
  CefRefPtr<pavix::PavixRenderDelegate> delegate;
  IMPLEMENT_REFCOUNTING(App);
};

// The browser side of the page API as far as these tests need it: records each call message and
// answers it when a responder is set.
class Client final : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // IsSame compares browser identity; the reference passed at close need not be the pointer
    // stored at creation. TearDown waits for this list to become empty.
    browsers.erase(std::remove_if(browsers.begin(), browsers.end(),
                                  [&](const CefRefPtr<CefBrowser>& b) { return b->IsSame(browser); }),
                   browsers.end());
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
    // Subframes are recorded as well as main frames, and repeated loads add repeated entries. Open
    // and Subframe rely on both when they count loads of one address.
    loads.push_back(frame->GetURL().ToString());
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    // Returning false leaves the message unhandled, so nothing but calls coming from the renderer
    // enters the records.
    if (source != PID_RENDERER || message->GetName().ToString() != "pavix.api.call") return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    SentCall call;
    call.frame_id = args->GetString(0).ToString();
    call.request_id = args->GetInt(1);
    call.method = args->GetString(2).ToString();
    call.arguments = CefWriteJSON(args->GetValue(3), JSON_WRITER_DEFAULT).ToString();
    sender_frames.push_back(frame->GetIdentifier().ToString());
    calls.push_back(call);
    // The call is recorded before the responder runs, and the reply goes to the frame that sent
    // it. Without a responder, or when it returns null, the call stays unanswered, which the tests
    // of pending calls and late answers depend on.
    if (responder) {
      CefRefPtr<CefProcessMessage> reply = responder(call);
      if (reply) frame->SendProcessMessage(PID_RENDERER, reply);
    }
    (void)browser;
    return true;
  }

  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<std::string> loads;
  std::vector<SentCall> calls;
  // The frame that actually delivered each message, to be compared with the frame id written
  // inside it. Entries line up with calls by index only until a test clears calls alone, as the
  // dock token test does.
  std::vector<std::string> sender_frames;
  // Builds the reply for a call. It may capture locals of a test by reference, so TearDown resets
  // it before closing browsers.
  std::function<CefRefPtr<CefProcessMessage>(const SentCall&)> responder;
  IMPLEMENT_REFCOUNTING(Client);
};

// A "pavix.api.result" as the browser writes it; |fields| 3 leaves out the has-result flag.
CefRefPtr<CefProcessMessage> Result(int request_id, const std::string& value_json, const std::string& error,
                                    bool has_value = true, int fields = 4) {
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("pavix.api.result");
  CefRefPtr<CefListValue> args = m->GetArgumentList();
  args->SetInt(0, request_id);
  // Empty text and text that does not parse both end up as a null in slot 1. A case that needs an
  // explicit null value therefore passes empty text with the flag set.
  CefRefPtr<CefValue> value = value_json.empty() ? nullptr : CefParseJSON(value_json, JSON_PARSER_RFC);
  if (value) {
    args->SetValue(1, value);
  } else {
    args->SetNull(1);
  }
  args->SetString(2, error);
  // With three fields the flag is absent from the message, so has_value is ignored: Result(id,
  // "7", "", false, 3) still delivers 7 to the callback.
  if (fields > 3) args->SetBool(3, has_value);
  return m;
}

// An event message holds the key in slot 0 and the payload in slot 1.
CefRefPtr<CefProcessMessage> Event(const std::string& key, const std::string& payload_json) {
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("pavix.api.event");
  m->GetArgumentList()->SetString(0, key);
  // Empty text leaves slot 1 out altogether instead of writing a null; listeners are then expected
  // to receive null.
  if (!payload_json.empty()) m->GetArgumentList()->SetValue(1, CefParseJSON(payload_json, JSON_PARSER_RFC));
  return m;
}

engine::testing::CannedResponse Html(const std::string& title) {
  engine::testing::CannedResponse r;
  r.body = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
  return r;
}

// Lists the enumerable keys in the order the engine reports them. Tests compare the vectors
// directly, so order counts as well as content. A missing object gives an empty list, just like an
// object without keys.
std::vector<std::string> Keys(CefRefPtr<CefV8Value> object) {
  std::vector<std::string> out;
  std::vector<CefString> keys;
  if (object && object->GetKeys(keys)) {
    for (const auto& k : keys) out.push_back(k.ToString());
  }
  return out;
}

// The token of the most recent tail script run in the frame.
std::string TokenOf(const std::vector<std::string>& scripts) {
  // Matches exactly 32 lowercase hex digits between the quotes. If the tail script changes its
  // wording or token format, TokenOf returns an empty string and the size checks in the token test
  // fail.
  static const std::regex kToken("var TOKEN = '([0-9a-f]{32})';");
  std::string token;
  std::smatch m;
  for (const auto& s : scripts) {
    // Later matches overwrite earlier ones, so after a frame's context is recreated the newest
    // token is returned even if the list still holds older scripts.
    if (std::regex_search(s, m, kToken)) token = m[1];
  }
  return token;
}

// Starts and stops the whole engine around each test. googletest builds a new fixture object per
// test, so every test begins with its own delegate, handler and empty records.
class RenderDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING));
    for (const char* url : {kWorkspacePage, kSidecarPage, kWebPage, kOtherWebPage, kMakerPage}) {
      engine::testing::ServeResponse(url, Html(url));
    }
  }
  void TearDown() override {
    // The test body has already returned, so anything its responder captured by reference is gone;
    // a call arriving while the browsers close must not reach it.
    client_->responder = nullptr;
    // Iterates over a copy because OnBeforeClose erases from client_->browsers, which would
    // invalidate the iterators of a loop over the original.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
    // An empty task gives the renderer thread a turn between the last close and the shutdown.
    RunOnRenderer([] {});
    CefShutdown();
    // Fails a test that leaves a browser reference alive somewhere, for example in a recorded call
    // that was not cleared.
    EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
  }

  // Creates a browser and returns once its page has finished loading, so the page's context and
  // API can be inspected at once.
  CefRefPtr<CefBrowser> Open(const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(nullptr, CefRect(0, 0, 200, 100));
    // Waiting for the count to rise, not for the address to appear, lets a test open the same page
    // twice: with one earlier load of the sidecar page, the second Open waits until there are two.
    const size_t loads = std::count(client_->loads.begin(), client_->loads.end(), url);
    CefRefPtr<CefBrowser> browser =
        CefBrowserHost::CreateBrowserSync(info, client_, url, CefBrowserSettings(), nullptr, nullptr);
    EXPECT_TRUE(browser);
    EXPECT_TRUE(RunUntil([&] {
      return static_cast<size_t>(std::count(client_->loads.begin(), client_->loads.end(), url)) > loads;
    }, 5000));
    return browser;
  }
  // Uses the same counting as Open, which matters here because tests add a subframe with the very
  // address of its parent.
  CefRefPtr<CefFrame> Subframe(CefRefPtr<CefBrowser> browser, const std::string& url) {
    const size_t loads = std::count(client_->loads.begin(), client_->loads.end(), url);
    CefRefPtr<CefFrame> frame = engine::testing::AddSubframe(browser, url);
    EXPECT_TRUE(frame);
    EXPECT_TRUE(RunUntil([&] {
      return static_cast<size_t>(std::count(client_->loads.begin(), client_->loads.end(), url)) > loads;
    }, 5000));
    return frame;
  }
  // Everything sent has arrived on both sides.
  void Settle() { ASSERT_TRUE(engine::testing::RunUntilQuiescent()); }
  // The page calls |path| with |arguments| (JSON array) and, when given, |callback| last.
  engine::testing::ScriptResult PageCall(CefRefPtr<CefFrame> frame, const std::string& path,
                                         const std::string& arguments, CefRefPtr<RecordingHandler> callback = nullptr) {
    engine::testing::ScriptResult result;
    EXPECT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
      CefRefPtr<CefV8Value> function = LookUp(context, path);
      // An ASSERT inside the lambda leaves just the lambda. The test goes on with a default
      // result, but is already marked as failed.
      ASSERT_TRUE(function) << path;
      CefRefPtr<CefV8Value> array = V8FromJson(context, arguments);
      CefV8ValueList list;
      for (int i = 0; i < array->GetArrayLength(); ++i) list.push_back(array->GetValue(i));
      // The callback goes behind the listed arguments, since the API treats a function in last
      // place as the callback and one anywhere else as a value.
      if (callback) list.push_back(NewFunction(context, "callback", callback));
      result = CallFunction(context, function, list);
      // The result is returned to the test's thread, so the V8 handle is dropped here, while still
      // on the renderer; threw and exception remain usable.
      result.value = nullptr;
    }));
    return result;
  }
  // Settles first, so that a count of zero means no call was sent and not that one is still on its
  // way. The count covers everything since the vector was last cleared.
  size_t CallsAfterSettle() {
    Settle();
    return client_->calls.size();
  }

  CefRefPtr<App> app_ = new App();
  CefRefPtr<Client> client_ = new Client();
};

// What a page can observe of the API, copied into plain values so it can be compared outside the
// renderer.
struct PageShape {
  bool has_chrome = false;
  bool chrome_enumerable = false;
  std::vector<std::string> namespaces;
  std::vector<std::string> desktop;
  std::vector<std::string> scripts;
};

PageShape ShapeOf(CefRefPtr<CefFrame> frame) {
  PageShape shape;
  EXPECT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // HasValue also finds properties that are not enumerable, while Keys skips them. Together they
    // tell a hidden chrome object from an absent one.
    shape.has_chrome = global->HasValue("chrome");
    std::vector<std::string> keys = Keys(global);
    shape.chrome_enumerable = std::find(keys.begin(), keys.end(), "chrome") != keys.end();
    // In a page without the API the lookup finds no object, and Keys turns that into an empty
    // list, so one comparison serves all page classes.
    shape.namespaces = Keys(LookUp(context, "chrome.pavix"));
    shape.desktop = Keys(LookUp(context, "chrome.pavixDesktop"));
  }));
  shape.scripts = engine::testing::ExecutedScripts(frame);
  return shape;
}

// The expected keys of chrome.pavixDesktop on trusted pages, in the order they must appear: three
// fixed names, the shared table, the workspace extras, and the message event last. The sidecar
// gets the same list without the extras.
std::vector<std::string> TrustedDesktop(bool workspace) {
  std::vector<std::string> names = {"captureTab", "getOmniboxText", "submitOmnibox"};
  for (size_t i = 0; i < pavix::kDesktopFunctionNameCount; ++i) names.push_back(pavix::kDesktopFunctionNames[i]);
  if (workspace) {
    for (const char* n : {"openExternalBrowser", "fetchArticle", "beginWindowDrag", "beginWindowResize",
                          "rotateDockWorkspace"}) {
      names.push_back(n);
    }
  }
  names.push_back("onRuntimeMessage");
  return names;
}

std::vector<std::string> AllNamespaces() {
  std::vector<std::string> names;
  for (size_t i = 0; i < pavix::kApiNamespaceCount; ++i) names.push_back(pavix::kApiNamespaces[i].short_name);
  return names;
}

// Opens one page of each class, plus a trusted and an untrusted subframe, and compares the
// complete shape of each. Because whole lists are compared, an object too many fails as surely as
// one missing.
TEST_F(RenderDelegateTest, EachPageClassSeesExactlyItsObjects) {
  // Pins the size of the shared table. The other expectations are built from that table and would
  // follow silently if a name were added or dropped.
  ASSERT_EQ(pavix::kDesktopFunctionNameCount, 58u);
  CefRefPtr<CefBrowser> workspace = Open(kWorkspacePage);
  CefRefPtr<CefBrowser> sidecar = Open(kSidecarPage);
  CefRefPtr<CefBrowser> web = Open(kWebPage);
  CefRefPtr<CefBrowser> maker = Open(kMakerPage);
  // Has the same address as its parent, so it shows that a trusted subframe receives the full API
  // while the glance script stays with the main frame.
  CefRefPtr<CefFrame> workspace_sub = Subframe(workspace, kWorkspacePage);
  // An ordinary page gets the dock in its main frame alone; a subframe must not even have a chrome
  // object.
  CefRefPtr<CefFrame> web_sub = Subframe(web, kOtherWebPage);
  const std::vector<std::string> dock = {"openDockModule", "dismissDockWorkspace", "getDockUiState", "setDockUiState"};

  struct Case {
    const char* name;
    CefRefPtr<CefFrame> frame;
    bool has_chrome;
    std::vector<std::string> namespaces;
    std::vector<std::string> desktop;
    // Kinds in the order of execution; for the ordinary page the dock script has to run before its
    // tail.
    std::vector<std::string> scripts;  // "dock", "glance"
  };
  const Case cases[] = {
      {"workspace page", workspace->GetMainFrame(), true, AllNamespaces(), TrustedDesktop(true), {"glance"}},
      {"workspace subframe", workspace_sub, true, AllNamespaces(), TrustedDesktop(true), {}},
      {"sidecar page", sidecar->GetMainFrame(), true, AllNamespaces(), TrustedDesktop(false), {}},
      {"web page", web->GetMainFrame(), true, {}, dock, {"dock", "tail"}},
      {"web subframe", web_sub, false, {}, {}, {}},
      {"maker's domain", maker->GetMainFrame(), false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageShape shape = ShapeOf(c.frame);
    EXPECT_EQ(shape.has_chrome, c.has_chrome);
    EXPECT_FALSE(shape.chrome_enumerable);
    EXPECT_EQ(shape.namespaces, c.namespaces);
    EXPECT_EQ(shape.desktop, c.desktop);
    std::vector<std::string> kinds;
    for (const auto& s : shape.scripts) {
      // The glance and dock scripts are compared by their full text. The tail carries a token that
      // differs per context, so it is recognised by a fragment. Anything else becomes "other",
      // which no case expects.
      kinds.push_back(s == pavix::kGlanceScript ? "glance" : s == pavix::kPavixDockScript ? "dock"
                      : s.find("var TOKEN = '") != std::string::npos ? "tail" : "other");
    }
    EXPECT_EQ(kinds, c.scripts);
  }
  // Three fixed names, 58 from the table and the event object make 62; the workspace page has five
  // more.
  EXPECT_EQ(TrustedDesktop(false).size(), 62u);
}

// Walks the schema tables and checks that each namespace object lists its functions first and its
// events after them, and that function names carry the full key. Those names matter beyond
// display: the call test sees the same strings arrive as the method.
TEST_F(RenderDelegateTest, NamespaceObjectsFollowTheSchemaWithNamedFunctionsAndEventObjects) {
  CefRefPtr<CefBrowser> browser = Open(kSidecarPage);
  ASSERT_TRUE(RunInFrame(browser->GetMainFrame(), [&](CefRefPtr<CefV8Context> context) {
    for (size_t i = 0; i < pavix::kApiNamespaceCount; ++i) {
      const pavix::ApiNamespaceSchema& ns = pavix::kApiNamespaces[i];
      SCOPED_TRACE(ns.short_name);
      CefRefPtr<CefV8Value> object = LookUp(context, std::string("chrome.pavix.") + ns.short_name);
      ASSERT_TRUE(object);
      std::vector<std::string> expected;
      for (size_t f = 0; f < ns.function_count; ++f) expected.push_back(ns.functions[f]);
      for (size_t e = 0; e < ns.event_count; ++e) expected.push_back(ns.events[e]);
      EXPECT_EQ(Keys(object), expected);
      for (size_t f = 0; f < ns.function_count; ++f) {
        EXPECT_EQ(object->GetValue(ns.functions[f])->GetFunctionName().ToString(),
                  std::string(ns.qualified_name) + "." + ns.functions[f]);
      }
      for (size_t e = 0; e < ns.event_count; ++e) {
        CefRefPtr<CefV8Value> event = object->GetValue(ns.events[e]);
        EXPECT_EQ(Keys(event), (std::vector<std::string>{"addListener", "removeListener"}));
        // For onHistoryImportEnded in the import namespace the key is
        // "pavix.import.onHistoryImportEnded", and the add function is named "__evt_add:" followed
        // by that key.
        const std::string key = std::string(ns.qualified_name) + "." + ns.events[e];
        EXPECT_EQ(event->GetValue("addListener")->GetFunctionName().ToString(), "__evt_add:" + key);
        EXPECT_EQ(event->GetValue("removeListener")->GetFunctionName().ToString(), "__evt_rem:" + key);
      }
    }
    // Spells out one complete namespace literally, so an error shared by the schema loop and the
    // tables would still show. This namespace has a single event and no functions.
    EXPECT_EQ(V8ToJson(LookUp(context, "chrome.pavix.import")),
              R"({"onHistoryImportEnded":{"addListener":{"$function":"__evt_add:pavix.import.onHistoryImportEnded"},)"
              R"("removeListener":{"$function":"__evt_rem:pavix.import.onHistoryImportEnded"}}})");
    EXPECT_EQ(LookUp(context, "chrome.pavixDesktop.getTabs")->GetFunctionName().ToString(), "pavixDesktop.getTabs");
    EXPECT_EQ(LookUp(context, "chrome.pavixDesktop.onRuntimeMessage.addListener")->GetFunctionName().ToString(),
              "__evt_add:pavixDesktop.onRuntimeMessage");
  }));
}

// Calls OnContextCreated by hand on standalone contexts whose global already holds a chrome value,
// a state that is awkward to arrange in a normally loaded page.
TEST_F(RenderDelegateTest, AnExistingChromeObjectIsKeptAndOneWithTheApiIsLeftAlone) {
  CefRefPtr<CefBrowser> browser = Open(kSidecarPage);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  std::vector<std::string> keys_number, keys_object, keys_present;
  std::vector<std::vector<std::string>> globals;
  ASSERT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> page) {
    // The standalone contexts borrow the sidecar page's frame, so the delegate treats them as that
    // trusted page.
    CefRefPtr<CefFrame> renderer_frame = page->GetFrame();
    auto fresh = [&](const std::function<void(CefRefPtr<CefV8Value>)>& prepare) {
      CefRefPtr<CefV8Context> context = engine::testing::CreateStandaloneContext();
      // Creating and setting V8 values needs an entered context. Each run is paired with Exit
      // before the context is released.
      context->Enter();
      prepare(context->GetGlobal());
      app_->delegate->OnContextCreated(nullptr, renderer_frame, context);
      std::vector<std::string> keys = Keys(LookUp(context, "chrome"));
      // If chrome has no keys, its JSON is returned in angle brackets, so that a failure shows
      // what was found there instead of an empty list.
      if (keys.empty()) keys = {"<" + V8ToJson(context->GetGlobal()->GetValue("chrome")) + ">"};
      globals.push_back(Keys(context->GetGlobal()));
      context->Exit();
      engine::testing::ReleaseContext(context);
      return keys;
    };
    keys_number = fresh([](CefRefPtr<CefV8Value> g) { g->SetValue("chrome", CefV8Value::CreateInt(5), V8_PROPERTY_ATTRIBUTE_NONE); });
    keys_object = fresh([&](CefRefPtr<CefV8Value> g) {
      g->SetValue("chrome", V8FromJson(CefV8Context::GetCurrentContext(), R"({"app":1})"), V8_PROPERTY_ATTRIBUTE_NONE);
    });
    keys_present = fresh([&](CefRefPtr<CefV8Value> g) {
      g->SetValue("chrome", V8FromJson(CefV8Context::GetCurrentContext(), R"({"pavix":1})"), V8_PROPERTY_ATTRIBUTE_NONE);
    });
  }));
  // A number is replaced by a new object that is not enumerable.
  EXPECT_EQ(keys_number, (std::vector<std::string>{"pavix", "pavixDesktop"}));
  EXPECT_EQ(keys_object, (std::vector<std::string>{"app", "pavix", "pavixDesktop"}));
  // A pavix member of any kind counts as the API being present: even the number 1 is left alone,
  // and pavixDesktop is not added beside it.
  EXPECT_EQ(keys_present, (std::vector<std::string>{"pavix"}));
  // One entry per run. The replaced number leaves no enumerable chrome, whereas an object the page
  // put there itself keeps its enumerability.
  EXPECT_EQ(globals, (std::vector<std::vector<std::string>>{{}, {"chrome"}, {"chrome"}}));
}

// Sends three calls from two frames, then answers the first two in reverse order and one of them
// twice. The request id alone has to connect an answer to its callback.
TEST_F(RenderDelegateTest, ACallGoesOutOnceAndItsAnswerReachesItsOwnCallbackInOrder) {
  CefRefPtr<CefBrowser> browser = Open(kWorkspacePage);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefFrame> sub = Subframe(browser, kWorkspacePage);
  // first is the callback of the first call and also passed as a plain value in the second. Its
  // final count of 1 shows that the value was not invoked.
  CefRefPtr<RecordingHandler> first = new RecordingHandler(), second = new RecordingHandler();

  EXPECT_FALSE(PageCall(frame, "chrome.pavixDesktop.getTabs", R"([1, null, "x", {"a": [true]}])", first).threw);
  // undefined in the middle keeps its place as null; a function that is not last is a value.
  ASSERT_TRUE(RunInFrame(sub, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> f = LookUp(context, "chrome.pavix.system.isFeatureEnabled");
    CallFunction(context, f,
                 {CefV8Value::CreateString("a"), CefV8Value::CreateUndefined(), NewFunction(context, "v", first),
                  CefV8Value::CreateUInt(3000000000u), NewFunction(context, "cb", second)});
  }));
  // Has no callback and is never answered, yet the test ends with no pending call: a call without
  // a callback is not kept waiting.
  EXPECT_FALSE(PageCall(frame, "chrome.pavix.features.isFeatureEnabled", "[]").threw);
  ASSERT_EQ(CallsAfterSettle(), 3u);
  const std::vector<SentCall>& calls = client_->calls;
  EXPECT_EQ(calls[0].method, "pavixDesktop.getTabs");
  EXPECT_EQ(calls[0].arguments, R"([1,null,"x",{"a":[true]}])");
  EXPECT_EQ(calls[0].frame_id, frame->GetIdentifier().ToString());
  EXPECT_EQ(calls[1].method, "pavix.system.isFeatureEnabled");
  // The undefined becomes null, the function in the middle an empty object, and the last function
  // is taken off as the callback. 3000000000 exceeds the signed 32-bit maximum of 2147483647, so
  // it appears as the floating-point text 3e+09.
  EXPECT_EQ(calls[1].arguments, R"(["a",null,{},3e+09])");
  EXPECT_EQ(calls[1].frame_id, sub->GetIdentifier().ToString());
  EXPECT_EQ(client_->sender_frames[1], sub->GetIdentifier().ToString());
  EXPECT_EQ(calls[2].method, "pavix.features.isFeatureEnabled");
  // The numbering runs on across frames, because one handler serves them all.
  EXPECT_EQ(calls[1].request_id, calls[0].request_id + 1);
  EXPECT_EQ(calls[2].request_id, calls[1].request_id + 1);

  // Answers out of order each reach the callback of their own call, in the frame that called.
  sub->SendProcessMessage(PID_RENDERER, Result(calls[1].request_id, R"({"enabled":true})", ""));
  frame->SendProcessMessage(PID_RENDERER, Result(calls[0].request_id, R"({"tabs":[1,2.5]})", ""));
  // The first answer used up the pending entry, so this repeat finds nothing to call and first
  // stays at one.
  frame->SendProcessMessage(PID_RENDERER, Result(calls[0].request_id, R"("again")", ""));
  Settle();
  ASSERT_EQ(first->count(), 1u);
  ASSERT_EQ(second->count(), 1u);
  EXPECT_EQ(first->calls()[0].arguments_json, R"([{"tabs":[1,2.5]}])");
  EXPECT_EQ(second->calls()[0].arguments_json, R"([{"enabled":true}])");
  bool own_context = false;
  // The recorded context may be touched on the renderer thread only. The comparison leaves as a
  // bool, and the recordings are cleared there too, as they hold V8 contexts.
  RunOnRenderer([&] {
    own_context = second->calls()[0].current->GetFrame()->GetIdentifier() == sub->GetIdentifier();
    first->clear();
    second->clear();
  });
  EXPECT_TRUE(own_context);
  EXPECT_EQ(app_->delegate->handler()->pending_call_count(), 0u);
}

// Covers how the error, the value and the has-result flag combine into callback arguments. Order
// matters: the successful replies come after both errors, so the last check can prove that the
// error global survives them.
TEST_F(RenderDelegateTest, ResultShapesAndTheLastErrorGlobal) {
  CefRefPtr<CefBrowser> browser = Open(kSidecarPage);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  struct Case {
    const char* name;
    std::function<CefRefPtr<CefProcessMessage>(int id)> reply;
    std::string callback_arguments;
  };
  const Case cases[] = {
      {"error", [](int id) { return Result(id, "", "unknown main tab", false); }, R"([{"message":"unknown main tab"}])"},
      // An error wins over a value sent with it.
      {"error with flag", [](int id) { return Result(id, R"({"x":1})", "bad", true); }, R"([{"message":"bad"}])"},
      {"no value", [](int id) { return Result(id, "", "", false); }, "[]"},
      {"null value", [](int id) { return Result(id, "", "", true); }, "[null]"},
      {"three fields", [](int id) { return Result(id, "7", "", false, 3); }, "[7]"},
      {"value", [](int id) { return Result(id, R"({"k":[true,2.5]})", ""); }, R"([{"k":[true,2.5]}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request id is known only when the call arrives, so the reply is built from inside the
    // responder.
    client_->responder = [&](const SentCall& call) { return c.reply(call.request_id); };
    engine::testing::PageCallResult r = engine::testing::CallPageApi(frame, "chrome.pavix.sidecar.isClosed", "[]");
    EXPECT_TRUE(r.called_back);
    // The call itself returns undefined in every case, errors included; the outcome reaches the
    // page through the callback.
    EXPECT_EQ(r.returned, R"({"$undefined":true})");
    EXPECT_EQ(r.callback_arguments, c.callback_arguments);
  }
  // The global keeps the most recent error after later successful calls, and is not enumerable.
  std::string last_error;
  // Starts as the failing value, so the check cannot pass unless the renderer code really ran.
  bool enumerable = true;
  ASSERT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    last_error = V8ToJson(context->GetGlobal()->GetValue("chrome_runtime_lastError_provisional"));
    std::vector<std::string> keys = Keys(context->GetGlobal());
    enumerable = std::find(keys.begin(), keys.end(), "chrome_runtime_lastError_provisional") != keys.end();
  }));
  EXPECT_EQ(last_error, R"({"message":"bad"})");
  EXPECT_FALSE(enumerable);
}

// Registers listeners in two frames of one browser and in a second browser, then sends events and
// counts the deliveries. This fixes the scope of an event as key plus browser, not frame.
TEST_F(RenderDelegateTest, EventsReachEveryListenerOfTheirKeyInTheirBrowserUntilRemoved) {
  CefRefPtr<CefBrowser> browser = Open(kSidecarPage);
  // Another browser of the same renderer listening under the same key.
  CefRefPtr<CefBrowser> elsewhere = Open(kSidecarPage);
  CefRefPtr<RecordingHandler> foreign = new RecordingHandler();
  ASSERT_TRUE(RunInFrame(elsewhere->GetMainFrame(), [&](CefRefPtr<CefV8Context> context) {
    CallFunction(context, LookUp(context, "chrome.pavix.sidecar.onOpened.addListener"),
                 {NewFunction(context, "foreign", foreign)});
  }));
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefFrame> sub = Subframe(browser, kSidecarPage);
  CefRefPtr<RecordingHandler> a = new RecordingHandler(), b = new RecordingHandler(), other = new RecordingHandler();
  CefRefPtr<RecordingHandler> self_removing = new RecordingHandler();
  // Kept across two renderer runs because removeListener needs the very function object that was
  // registered; an equal-looking new function would not match.
  CefRefPtr<CefV8Value> a_function;
  ASSERT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> add = LookUp(context, "chrome.pavix.sidecar.onOpened.addListener");
    a_function = NewFunction(context, "a", a);
    CallFunction(context, add, {a_function});
    // Registering the same function twice is deliberate: it counts as two registrations, so the
    // first event calls it twice.
    CallFunction(context, add, {a_function});
    // A listener that removes itself while the event is delivered.
    CefRefPtr<CefV8Value> remove = LookUp(context, "chrome.pavix.sidecar.onOpened.removeListener");
    CefRefPtr<CefV8Value> me = NewFunction(context, "self", self_removing);
    // Removing a listener in the middle of delivery must not disturb the others. The lambda holds
    // the function and the function holds this handler, a cycle that has to be broken at the end
    // of the test.
    self_removing->set_on_call([remove, me](const RecordingHandler::Call&) {
      CallFunction(CefV8Context::GetCurrentContext(), remove, {me});
    });
    CallFunction(context, add, {me});
    CallFunction(context, LookUp(context, "chrome.pavix.inlineAssistant.onOpened.addListener"),
                 {NewFunction(context, "other", other)});
    engine::testing::ScriptResult r = CallFunction(context, add, {CefV8Value::CreateInt(1)});
    EXPECT_EQ(r.exception, "Uncaught Error: addListener requires a function argument");
    r = CallFunction(context, remove, {});
    EXPECT_EQ(r.exception, "Uncaught Error: removeListener requires a function argument");
  }));
  ASSERT_TRUE(RunInFrame(sub, [&](CefRefPtr<CefV8Context> context) {
    CallFunction(context, LookUp(context, "chrome.pavix.sidecar.onOpened.addListener"), {NewFunction(context, "b", b)});
  }));
  // Adding listeners stays within the renderer; the browser is sent no message about them.
  EXPECT_EQ(CallsAfterSettle(), 0u);

  // An event sent to one frame reaches the listeners of every frame of that browser, and only those.
  frame->SendProcessMessage(PID_RENDERER, Event("pavix.sidecar.onOpened", R"({"windowId":3})"));
  Settle();
  EXPECT_EQ(a->count(), 2u);
  EXPECT_EQ(b->count(), 1u);
  EXPECT_EQ(self_removing->count(), 1u);
  EXPECT_EQ(other->count(), 0u);
  EXPECT_EQ(foreign->count(), 0u);
  EXPECT_EQ(b->calls()[0].arguments_json, R"([{"windowId":3}])");
  elsewhere->GetMainFrame()->SendProcessMessage(PID_RENDERER, Event("pavix.sidecar.onOpened", R"({"windowId":4})"));
  Settle();
  EXPECT_EQ(foreign->count(), 1u);
  EXPECT_EQ(a->count(), 2u);
  EXPECT_EQ(b->count(), 1u);

  // One removeListener drops one registration; an event without payload gives null.
  ASSERT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CallFunction(context, LookUp(context, "chrome.pavix.sidecar.onOpened.removeListener"), {a_function});
  }));
  frame->SendProcessMessage(PID_RENDERER, Event("pavix.sidecar.onOpened", ""));
  Settle();
  // Two calls came from the first event. With one of the two registrations removed, the second
  // event adds a single call, giving three.
  EXPECT_EQ(a->count(), 3u);
  EXPECT_EQ(b->count(), 2u);
  EXPECT_EQ(self_removing->count(), 1u);
  EXPECT_EQ(a->calls()[2].arguments_json, "[null]");
  RunOnRenderer([&] {
    for (auto h : {a, b, other, self_removing, foreign}) h->clear();
    // Breaks the cycle between the handler and the function captured in its own lambda; otherwise
    // neither would be released before the engine shuts down.
    self_removing->set_on_call(nullptr);
    a_function = nullptr;
  });
}

// Leaves one call unanswered and one listener registered, replaces the frame's context, then
// delivers the late answer and an event. Both must be dropped, since the functions belong to a
// document that is gone.
TEST_F(RenderDelegateTest, AReleasedContextLosesItsPendingCallsAndListenersWithoutBeingCalled) {
  CefRefPtr<CefBrowser> browser = Open(kSidecarPage);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<RecordingHandler> callback = new RecordingHandler(), listener = new RecordingHandler();
  PageCall(frame, "chrome.pavix.sidecar.isClosed", "[]", callback);
  ASSERT_TRUE(RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CallFunction(context, LookUp(context, "chrome.pavix.sidecar.onClosed.addListener"),
                 {NewFunction(context, "l", listener)});
  }));
  ASSERT_EQ(CallsAfterSettle(), 1u);
  // Confirms that something is really pending first; otherwise the zero after the release would
  // prove nothing.
  EXPECT_EQ(app_->delegate->handler()->pending_call_count(), 1u);
  ASSERT_TRUE(engine::testing::RecreateFrameContext(frame));
  Settle();
  EXPECT_EQ(app_->delegate->handler()->pending_call_count(), 0u);
  EXPECT_EQ(app_->delegate->handler()->listener_count(), 0u);
  // Uses the id of the original call, so this is exactly the answer the old document was waiting
  // for.
  frame->SendProcessMessage(PID_RENDERER, Result(client_->calls[0].request_id, "1", ""));
  frame->SendProcessMessage(PID_RENDERER, Event("pavix.sidecar.onClosed", "{}"));
  Settle();
  EXPECT_EQ(callback->count(), 0u);
  EXPECT_EQ(listener->count(), 0u);
  // The new document has the API again.
  EXPECT_EQ(ShapeOf(frame).namespaces.size(), pavix::kApiNamespaceCount);
}

// Runs the four dock functions with good and bad argument lists. An accepted call reaches the
// browser without its token; a refused one throws and sends nothing.
TEST_F(RenderDelegateTest, DockFunctionsPassOnlyWithTheTokenOfTheCallingContext) {
  CefRefPtr<CefBrowser> web = Open(kWebPage);
  CefRefPtr<CefBrowser> other = Open(kOtherWebPage);
  CefRefPtr<CefFrame> frame = web->GetMainFrame();
  const std::string token = TokenOf(engine::testing::ExecutedScripts(frame));
  const std::string other_token = TokenOf(engine::testing::ExecutedScripts(other->GetMainFrame()));
  ASSERT_EQ(token.size(), 32u);
  ASSERT_EQ(other_token.size(), 32u);
  EXPECT_NE(token, other_token);
  std::string near_token = token;
  // Changes just the last digit and always to a different one: a final 0 becomes 1, anything else
  // becomes 0. The length stays at 32, so only a full comparison can reject it.
  near_token.back() = near_token.back() == '0' ? '1' : '0';
  auto q = [](const std::string& s) { return "\"" + s + "\""; };

  struct Case {
    const char* name;
    std::string function;
    // The arguments before the callback, which PageCall appends. The token is thus the last listed
    // argument, and a further value behind it is refused.
    std::string arguments;
    const char* sent;  // null when the call is refused
  };
  const Case cases[] = {
      {"get with the token", "getDockUiState", "[" + q(token) + "]", "[]"},
      {"open with the token", "openDockModule", "[\"today\"," + q(token) + "]", R"(["today"])"},
      {"set with the token", "setDockUiState", R"([{"positioned":true},)" + q(token) + "]", R"([{"positioned":true}])"},
      {"dismiss with the token", "dismissDockWorkspace", "[" + q(token) + "]", "[]"},
      {"no token", "getDockUiState", "[]", nullptr},
      {"extra argument", "getDockUiState", "[" + q(token) + ",1]", nullptr},
      {"last byte differs", "getDockUiState", "[" + q(near_token) + "]", nullptr},
      {"shorter token", "getDockUiState", "[" + q(token.substr(1)) + "]", nullptr},
      {"another page's token", "getDockUiState", "[" + q(other_token) + "]", nullptr},
      {"module id a number", "openDockModule", "[7," + q(token) + "]", nullptr},
      {"state not an object", "setDockUiState", "[\"s\"," + q(token) + "]", nullptr},
      {"token not a string", "dismissDockWorkspace", "[1]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes calls[0] the call of the present case and lets the count be either one or zero.
    client_->calls.clear();
    CefRefPtr<RecordingHandler> callback = new RecordingHandler();
    engine::testing::ScriptResult r = PageCall(frame, "chrome.pavixDesktop." + c.function, c.arguments, callback);
    ASSERT_EQ(CallsAfterSettle(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_FALSE(r.threw);
      EXPECT_EQ(client_->calls[0].method, "pavixDesktop." + c.function);
      // For openDockModule the page passes "today" and the token, but the browser receives
      // ["today"].
      EXPECT_EQ(client_->calls[0].arguments, c.sent);
    } else {
      // Wrong tokens, wrong counts and wrong types share one message, so the page cannot tell
      // which check failed.
      EXPECT_EQ(r.exception, "Uncaught Error: pavix dock: unverified caller");
    }
  }
  // The other page's own token passes there.
  client_->calls.clear();
  EXPECT_FALSE(PageCall(other->GetMainFrame(), "chrome.pavixDesktop.getDockUiState", "[" + q(other_token) + "]").threw);
  EXPECT_EQ(CallsAfterSettle(), 1u);

  // A new document of the frame has a new token; the old one is refused and releasing the old
  // context afterwards keeps the new one.
  ASSERT_TRUE(engine::testing::RecreateFrameContext(frame));
  Settle();
  const std::string renewed = TokenOf(engine::testing::ExecutedScripts(frame));
  ASSERT_EQ(renewed.size(), 32u);
  EXPECT_NE(renewed, token);
  // Both calls run in the same new context, so the token is the sole difference between the
  // refused and the accepted one.
  EXPECT_TRUE(PageCall(frame, "chrome.pavixDesktop.getDockUiState", "[" + q(token) + "]").threw);
  EXPECT_FALSE(PageCall(frame, "chrome.pavixDesktop.getDockUiState", "[" + q(renewed) + "]").threw);
}

// Calls the delegate directly with neither browser nor frame, so that only the source process and
// the message name decide the return value.
TEST_F(RenderDelegateTest, OnlyTheBrowsersResultAndEventMessagesAreTaken) {
  CefRefPtr<pavix::PavixRenderDelegate> delegate = app_->delegate;
  // Each flag starts opposite to its expected outcome, so a task that did not run would fail all
  // four checks.
  bool from_renderer = true, other_name = true, result = false, event = false;
  RunOnRenderer([&] {
    from_renderer = delegate->OnProcessMessageReceived(nullptr, nullptr, PID_RENDERER, Result(99, "", ""));
    other_name = delegate->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER,
                                                    CefProcessMessage::Create("pavix.api.call"));
    // Id 99 belongs to no call, and the event key below has no listener. Both messages still count
    // as handled: true means the kind was recognised, not that somebody received it.
    result = delegate->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER, Result(99, "", ""));
    event = delegate->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER, Event("x.y", ""));
  });
  EXPECT_FALSE(from_renderer);
  EXPECT_FALSE(other_name);
  EXPECT_TRUE(result);
  EXPECT_TRUE(event);
}

// A call needs a frame to be sent through. In a standalone context there is none, so the handler
// must throw to the page instead of failing further on.
TEST_F(RenderDelegateTest, AContextWithoutAFrameCannotCall) {
  std::string exception;
  RunOnRenderer([&] {
    CefRefPtr<CefV8Context> context = engine::testing::CreateStandaloneContext();
    // OnContextCreated has not run for this context, so the test binds the handler to a function
    // by hand, using the qualified name that a page's own function would carry.
    CefRefPtr<CefV8Value> f = engine::testing::NewFunction(context, "pavix.sync.getStatus", app_->delegate->handler());
    exception = CallFunction(context, f, {}).exception;
    engine::testing::ReleaseContext(context);
  });
  EXPECT_EQ(exception, "Uncaught Error: pavix: no frame for this context");
}

}  // namespace
