/*
 * Drives browser-to-renderer messaging, script contexts and their lifetimes by running real
 * browsers on canned pages. A handler on the renderer thread and a client on the UI thread write
 * what they are told into one shared log. Tests open a page, send messages or run script, wait for
 * a log line and then compare selected lines with an exact expected order. Script values are
 * touched and released on the renderer thread, so tests hop there with RunOnRenderer or
 * RunInFrame. After each test the fixture closes the browsers, shuts the engine down and checks
 * that no script object or handler reference stayed behind.
 */
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "include/engine_testing.h"
#include "include/engine_page_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "testing/pavix_testing.h"

namespace {

// Sends |message| from |frame| and tells whether the frame took it: a message taken for sending is
// no longer valid on the sender's side.
bool Sent(CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  // Read before the send, because the send itself invalidates the message. Without it a message
  // that was already spent would look as if it had just been taken. A null message gives false
  // here, which also keeps the last line from dereferencing it.
  const bool was_valid = message && message->IsValid();
  frame->SendProcessMessage(target, message);
  return was_valid && !message->IsValid();
}

using engine::testing::RunOnRenderer;
using engine::testing::RunUntil;

// One log for both sides, so the order across threads shows.
class Log {
 public:
  // Called from the renderer thread and the UI thread, so every access to the lines takes the
  // lock.
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  // Returns a copy, so a caller can walk the lines while another thread goes on appending.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t Count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // The comparison yields 0 or 1, which is added to the count.
    for (const auto& l : lines_) n += l == line;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Turns a message's arguments into comparable text. A list holding "first" and a dictionary with a
// = 1 becomes "first,{a=1}", and an empty list becomes empty text. Of a dictionary it shows just
// the integer under "a".
std::string Describe(CefRefPtr<CefListValue> list) {
  std::string out;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    // Puts the comma in front of each item but the first, so none trails.
    if (i) out += ",";
    switch (list->GetType(i)) {
      case VTYPE_STRING:
        out += list->GetString(i).ToString();
        break;
      case VTYPE_INT:
        out += std::to_string(list->GetInt(i));
        break;
      // A slot that was skipped shows up here: setting indexes 0 and 2 leaves a null at 1.
      case VTYPE_NULL:
        out += "null";
        break;
      case VTYPE_DICTIONARY:
        out += "{a=" + std::to_string(list->GetDictionary(i)->GetInt("a")) + "}";
        break;
      default:
        out += "?";
    }
  }
  return out;
}

// The page side: installs chrome.pavix.test.echo in every context. Calling it sends "echo" with the
// call's first argument to the browser and keeps the trailing callback; the browser's "echo.reply"
// calls that callback in its own context.
class EchoHandler final : public CefV8Handler {
 public:
  // The log is borrowed, not owned, so it has to outlive the handler.
  explicit EchoHandler(Log* log) : log_(log) {}
  // Runs when page script calls echo. True means the call was handled, which includes a wrong
  // call: the filled exception is what then throws in the page.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    // The size is tested first, so arguments[1] is read only when it exists. A rejected call
    // returns before the log line and before an id is used up.
    if (arguments.size() != 2 || !arguments[1]->IsFunction()) {
      exception = "echo needs a text and a callback";
      return true;
    }
    log_->Add("execute " + name.ToString() + " on renderer=" + (CefCurrentlyOn(TID_RENDERER) ? "1" : "0"));
    // Ids start at 1, so the first reply of a test is logged as "echo.reply [1,...]".
    int id = ++next_id_;
    // The id is what ties the later reply to this entry. The context is kept with the callback
    // because the reply arrives when no page script is running, and the callback needs a context
    // to run in.
    pending_.push_back({id, context, arguments[1]});
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("echo");
    msg->GetArgumentList()->SetInt(0, id);
    msg->GetArgumentList()->SetString(1, arguments[0]->GetStringValue());
    // The frame of the current context is a renderer-side one, which sends to the browser and only
    // from the renderer thread.
    context->GetFrame()->SendProcessMessage(PID_BROWSER, msg);
    retval = CefV8Value::CreateUndefined();
    return true;
  }
  // Finds the call by id and runs its callback once. An id that is not pending does nothing.
  void Reply(int id, const std::string& text) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->id != id) continue;
      // Copied out and erased before the callback runs. The callback may call echo again, which
      // appends to the vector and could invalidate the iterator.
      Pending p = *it;
      pending_.erase(it);
      // The document may have gone while the reply travelled; its callback is then dropped without
      // a call.
      if (!p.context->IsValid()) return;
      p.callback->ExecuteFunctionWithContext(p.context, nullptr, {CefV8Value::CreateString(text)});
      return;
    }
  }

 private:
  struct Pending {
    int id;
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> callback;
  };
  Log* log_;
  int next_id_ = 0;
  std::vector<Pending> pending_;
  IMPLEMENT_REFCOUNTING(EchoHandler);
};

// Renderer-side recorder. The engine calls it on the renderer thread and its lists have no lock,
// so code on another thread has to reach them through RunOnRenderer.
class RenderHandler final : public CefRenderProcessHandler {
 public:
  // One EchoHandler serves every context, so call ids are unique across documents and a reply
  // needs nothing more than its id.
  explicit RenderHandler(Log* log) : log_(log), echo_(new EchoHandler(log)) {}

  void OnWebKitInitialized() override { Add("webkit"); }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra) override {
    // The suffix appears only when a dictionary was passed. Open passes none, so the expected
    // lines end with the identifier.
    Add("browser created " + std::to_string(browser->GetIdentifier()) + (extra ? " extra" : ""));
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
    Add("browser destroyed " + std::to_string(browser->GetIdentifier()));
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    // Numbers contexts from 1 and does not reuse a number, so "created 2" and "released 2" in the
    // log speak of the same context.
    int n = ++contexts_;
    names_.push_back({context, n});
    // Records whether the engine entered the context before this call. The objects made below need
    // a current context.
    bool current = CefV8Context::GetCurrentContext() && CefV8Context::GetCurrentContext()->IsSame(context);
    // Compares identifiers, not pointers, since two frame objects can stand for one frame.
    bool own_frame = context->GetFrame() && context->GetFrame()->GetIdentifier() == frame->GetIdentifier();
    Add("context created " + std::to_string(n) + " " + frame->GetURL().ToString() + (current ? " current" : "") +
        (own_frame ? " own-frame" : ""));
    // Gets one entry per created context, in creation order, so a test can tell whether a new
    // document came in a new frame.
    frame_ids_.push_back(frame->GetIdentifier().ToString());
    CefRefPtr<CefV8Value> chrome = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<CefV8Value> pavix = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<CefV8Value> test = CefV8Value::CreateObject(nullptr, nullptr);
    // The function's name is what Execute receives and logs, so the log says "pavix.test.echo"
    // although the page reaches it as chrome.pavix.test.echo.
    test->SetValue("echo", CefV8Value::CreateFunction("pavix.test.echo", echo_), V8_PROPERTY_ATTRIBUTE_NONE);
    pavix->SetValue("test", test, V8_PROPERTY_ATTRIBUTE_NONE);
    chrome->SetValue("pavix", pavix, V8_PROPERTY_ATTRIBUTE_NONE);
    // DONTENUM keeps chrome out of a loop over the global object's properties.
    context->GetGlobal()->SetValue("chrome", chrome, V8_PROPERTY_ATTRIBUTE_DONTENUM);
  }
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override {
    // Stays 0 when the context was not announced by OnContextCreated, which makes such a release
    // stand out in the log.
    int n = 0;
    for (auto it = names_.begin(); it != names_.end(); ++it) {
      // Uses IsSame because the engine may hand over another object for the same context.
      if (it->first->IsSame(context)) {
        n = it->second;
        names_.erase(it);
        break;
      }
    }
    // The " valid" suffix proves that the context can still be used during the release call.
    Add("context released " + std::to_string(n) + (context->IsValid() ? " valid" : ""));
  }
  // Logs the arrival, then acts on the message name: echo.reply runs a page callback, look reports
  // what this side sees, and ping is answered with pong. Other names are logged and returned as
  // not handled.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    std::string name = message->GetName().ToString();
    // Logged before the dispatch, so the arrival precedes any line that the handling itself adds.
    Add("renderer got " + name + " [" + Describe(message->GetArgumentList()) + "] from " +
        (source == PID_BROWSER ? "browser" : "?") + (CefCurrentlyOn(TID_RENDERER) ? " on renderer" : ""));
    if (name == "echo.reply") {
      echo_->Reply(message->GetArgumentList()->GetInt(0), message->GetArgumentList()->GetString(1).ToString());
      return true;
    }
    if (name == "look") {
      // What the renderer side sees of the message, the frame and the browser.
      CefRefPtr<CefFrame> main = browser->GetMainFrame();
      // Each word is appended only if its probe holds. A read-only message refuses SetInt, so "
      // writable-args" must be missing from the line that the test expects.
      Add(std::string("renderer look:") + (message->IsReadOnly() ? " read-only" : "") +
          (message->GetArgumentList()->SetInt(1, 2) ? " writable-args" : "") +
          (browser->GetHost() ? " host" : " no-host") +
          (frame->GetBrowser() && frame->GetBrowser()->IsSame(browser) ? " own-browser" : "") +
          (main && main->GetIdentifier() == frame->GetIdentifier() ? " main" : "") +
          (browser->GetFrameByIdentifier(frame->GetIdentifier()) ? " by-id" : ""));
      // Sending to the renderer from here, or with a browser-side frame, is refused.
      CefRefPtr<CefProcessMessage> wrong = CefProcessMessage::Create("wrong");
      // This line comes after the look line in the same call, so a test that waits for it can
      // count on both.
      Add(std::string("renderer to renderer ") + (Sent(frame, PID_RENDERER, wrong) ? "sent" : "refused"));
      return true;
    }
    if (name == "ping") {
      // Answers with the same arguments, changed afterwards on this side.
      CefRefPtr<CefProcessMessage> pong = CefProcessMessage::Create("pong");
      // The received list is read-only. A copy can be put into another message and changed later.
      CefRefPtr<CefListValue> args = message->GetArgumentList()->Copy();
      // The whole list goes in as the single argument at index 0, which is why Client unwraps a
      // pong before describing it.
      pong->GetArgumentList()->SetList(0, args);
      frame->SendProcessMessage(PID_BROWSER, pong);
      // Written after the send on purpose. If the receiver shared this list, the browser's log
      // would show this text instead of the original first argument.
      args->SetString(0, "changed by the renderer");
      return true;
    }
    return false;
  }

  // A renderer that ended took its contexts with it: nothing released them.
  void ForgetEndedContexts() {
    // Contexts of an ended renderer get no OnContextReleased call, so their entries would
    // otherwise hold references for as long as the handler lives. Call it on the renderer thread,
    // since the list has no lock.
    std::erase_if(names_, [](const auto& entry) { return !entry.first->IsValid(); });
  }
  // Copies the list on the renderer thread and waits for that, so it can be called from the test's
  // thread while the handler is in use.
  std::vector<std::string> frame_ids() {
    std::vector<std::string> ids;
    RunOnRenderer([&] { ids = frame_ids_; });
    return ids;
  }

 private:
  void Add(const std::string& line) { log_->Add(line); }

  Log* log_;
  CefRefPtr<EchoHandler> echo_;
  int contexts_ = 0;
  std::vector<std::pair<CefRefPtr<CefV8Context>, int>> names_;
  std::vector<std::string> frame_ids_;
  IMPLEMENT_REFCOUNTING(RenderHandler);
};

// Hands the engine the same RenderHandler on each request. The member is public so that tests can
// query the handler and check its reference count.
class App final : public CefApp {
 public:
  explicit App(Log* log) : handler(new RenderHandler(log)) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return handler; }
  CefRefPtr<RenderHandler> handler;
  IMPLEMENT_REFCOUNTING(App);
};

// Browser-side recorder: it tracks open browsers, logs loads and messages, and answers echo.
class Client final : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  explicit Client(Log* log) : log_(log) {}
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

  // This reference keeps the browser object until OnBeforeClose removes it, so an empty list means
  // that every browser has finished closing.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    log_->Add("before close");
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        browsers.erase(it);
        break;
      }
    }
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
    // Open and the navigation tests wait for this exact line, so its wording is part of the tests.
    log_->Add("load end " + frame->GetURL().ToString());
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    std::string name = message->GetName().ToString();
    bool main = browser->GetMainFrame()->GetIdentifier() == frame->GetIdentifier();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // A pong carries its arguments as a nested list at index 0. Describing the outer list would
    // give just "?".
    std::string described = name == "pong" ? Describe(args->GetList(0)) : Describe(args);
    log_->Add("browser got " + name + " [" + described + "] from " + (source == PID_RENDERER ? "renderer" : "?") +
              (main ? " main" : "") + (CefCurrentlyOn(TID_UI) ? " on ui" : ""));
    if (name == "echo") {
      // The write must fail on a read-only message. It is tried only when the message says it is
      // read-only, so the id at index 0 stays intact for the reply.
      if (message->IsReadOnly() && !args->SetInt(0, 0)) log_->Add("browser got it read-only");
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("echo.reply");
      // Returns the caller's id, by which EchoHandler finds the callback. A call with id 1 and
      // "hello" is answered with 1 and "echo: hello".
      reply->GetArgumentList()->SetInt(0, args->GetInt(0));
      reply->GetArgumentList()->SetString(1, "echo: " + args->GetString(1).ToString());
      frame->SendProcessMessage(PID_RENDERER, reply);
    }
    return true;
  }

  std::vector<CefRefPtr<CefBrowser>> browsers;

 private:
  Log* log_;
  IMPLEMENT_REFCOUNTING(Client);
};

// Builds a canned page whose title and body both show the given text. The text goes in unescaped,
// so pass plain words.
engine::testing::CannedResponse Html(const std::string& title) {
  engine::testing::CannedResponse r;
  r.mime_type = "text/html";
  r.body = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
  return r;
}

// Starts and stops the engine around each test and owns the log, the app and the client.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the engine starts, so TearDown compares against what already existed and not
    // against zero.
    base_ = engine::testing::LiveV8Counts();
    ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING));
    // Registered before any test opens a browser, so the first load already finds its response.
    engine::testing::ServeResponse("https://a.example/", Html("A"));
    engine::testing::ServeResponse("https://b.example/", Html("B"));
  }
  void TearDown() override {
    // Loops over a copy because OnBeforeClose erases from the client's list when a browser closes.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000));
    // Once the renderer has seen the close, no script object of the browser is left.
    RunOnRenderer([] {});
    // Read after the empty task above has run, so the renderer-side cleanup queued before it is
    // already done.
    engine::testing::V8Counts left = engine::testing::LiveV8Counts();
    EXPECT_EQ(left.contexts, base_.contexts);
    EXPECT_EQ(left.objects, base_.objects);
    EXPECT_EQ(left.values, base_.values);
    // The reference checks below come after the shutdown, because the engine holds references to
    // the client and the app while it runs.
    CefShutdown();
    EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
    // The one reference left is the fixture's own; for the render handler further down it is the
    // app's. A higher count means that something kept the object.
    EXPECT_TRUE(client_->HasOneRef());
    EXPECT_TRUE(app_->HasOneRef());
    EXPECT_TRUE(app_->handler->HasOneRef());
  }

  // Creates a browser and returns once its page has loaded. With an empty address there is no load
  // line to wait for, so it returns right after creation.
  CefRefPtr<CefBrowser> Open(const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(nullptr, CefRect(0, 0, 200, 100));
    CefRefPtr<CefBrowser> browser =
        CefBrowserHost::CreateBrowserSync(info, client_, url, CefBrowserSettings(), nullptr, nullptr);
    // WaitFor also counts older lines. Opening the same address twice without clearing the log
    // would satisfy the second wait at once.
    if (browser && !url.empty()) WaitFor("load end " + url);
    return browser;
  }
  // Waits until the line has been logged count times since the last Clear. On a timeout it adds a
  // failure with the complete log and returns false, so the caller decides whether to go on.
  bool WaitFor(const std::string& line, size_t count = 1) {
    bool ok = RunUntil([&] { return log_.Count(line) >= count; }, 5000);
    if (!ok) {
      std::string all;
      for (const auto& l : log_.lines()) all += "\n  " + l;
      ADD_FAILURE() << "waited for \"" << line << "\"; log:" << all;
    }
    return ok;
  }
  // Everything sent so far has been delivered on both sides.
  void Settle() { ASSERT_TRUE(engine::testing::RunUntilQuiescent()); }
  // Picks the lines that begin with one of the prefixes and keeps their log order, whatever the
  // order of the prefixes.
  std::vector<std::string> LinesStartingWith(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const auto& l : log_.lines()) {
      for (const auto& p : prefixes) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a plain prefix test.
        if (l.rfind(p, 0) == 0) {
          out.push_back(l);
          // Stops at the first match, so a line that fits two prefixes is listed once.
          break;
        }
      }
    }
    return out;
  }

  engine::testing::V8Counts base_;
  // Declared before the app and the client, which hold plain pointers to it. Members are destroyed
  // in reverse order, so the log goes after them.
  Log log_;
  CefRefPtr<App> app_ = new App(&log_);
  CefRefPtr<Client> client_ = new Client(&log_);
};

// Sends three pings, two from the test's thread and one from the IO thread, and checks both the
// order on each side and that the sender can no longer touch what it sent.
TEST_F(RendererTest, MessagesMakeARoundTripInOrderAndSendingHandsTheContentsOver) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  log_.Clear();

  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
  CefRefPtr<CefListValue> args = ping->GetArgumentList();
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("a", 1);
  args->SetString(0, "first");
  args->SetDictionary(1, dict);
  // Taken before the send, to show that a reference into the list dies together with the message.
  CefRefPtr<CefDictionaryValue> inside = args->GetDictionary(1);
  ASSERT_TRUE(Sent(frame, PID_RENDERER, ping));
  // The sent message, its list and what only the list held are invalid now.
  EXPECT_FALSE(ping->IsValid());
  EXPECT_FALSE(ping->GetArgumentList());
  EXPECT_FALSE(args->IsValid());
  EXPECT_FALSE(args->SetString(0, "changed"));
  EXPECT_FALSE(inside->IsValid());
  EXPECT_FALSE(inside->SetInt("a", 2));
  EXPECT_FALSE(Sent(frame, PID_RENDERER, ping));  // nothing left to send

  CefRefPtr<CefProcessMessage> second = CefProcessMessage::Create("ping");
  second->GetArgumentList()->SetString(0, "second");
  // Index 1 is left unset, so the list arrives as "second,null,3".
  second->GetArgumentList()->SetInt(2, 3);
  ASSERT_TRUE(Sent(frame, PID_RENDERER, second));
  // The IO thread may send too; it queues behind what the UI thread sent before.
  CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<CefFrame> f) {
                CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("ping");
                m->GetArgumentList()->SetString(0, "from io");
                f->SendProcessMessage(PID_RENDERER, m);
              }, frame));
  // Checks that the frame tolerates a null message. Nothing was valid before the call, so Sent
  // reports false.
  EXPECT_FALSE(Sent(frame, PID_RENDERER, nullptr));

  // The ping from the IO thread was sent last and order is kept, so its answer means that the two
  // earlier ones have arrived as well.
  ASSERT_TRUE(WaitFor("browser got pong [from io] from renderer main on ui"));
  // Each direction keeps its order; the two sides run on their own threads.
  EXPECT_EQ(LinesStartingWith({"renderer got"}),
            (std::vector<std::string>{
                "renderer got ping [first,{a=1}] from browser on renderer",
                "renderer got ping [second,null,3] from browser on renderer",
                "renderer got ping [from io] from browser on renderer",
            }));
  // The first pong still reads "first" and not "changed by the renderer", so the renderer's late
  // write did not reach the browser's copy.
  EXPECT_EQ(LinesStartingWith({"browser got"}),
            (std::vector<std::string>{
                "browser got pong [first,{a=1}] from renderer main on ui",
                "browser got pong [second,null,3] from renderer main on ui",
                "browser got pong [from io] from renderer main on ui",
            }));
}

// The renderer side gets read-only messages and frame and browser objects of its own, without a
// host; each side sends in its own direction only.
TEST_F(RendererTest, EachSideHasItsOwnObjectsAndDirection) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  log_.Clear();
  // Starts capturing after the page has loaded, so the count at the end covers just the sends made
  // by this test.
  engine::testing::LogCapture errors(cef::logging::LOGGING_ERROR);

  CefRefPtr<CefProcessMessage> look = CefProcessMessage::Create("look");
  look->GetArgumentList()->SetInt(0, 1);
  ASSERT_TRUE(Sent(frame, PID_RENDERER, look));
  // The renderer logs this line after the look line, so the count below cannot be read too early.
  ASSERT_TRUE(WaitFor("renderer to renderer refused"));
  EXPECT_EQ(log_.Count("renderer look: read-only no-host own-browser main by-id"), 1u);

  CefRefPtr<CefFrame> renderer_frame;
  ASSERT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    // Carried out of the renderer thread so that the checks below can compare it with the
    // browser-side frame and misuse it on the wrong thread.
    renderer_frame = context->GetFrame();
    // A browser-side frame is not for renderer code.
    EXPECT_FALSE(Sent(frame, PID_RENDERER, CefProcessMessage::Create("x")));
  }));
  ASSERT_TRUE(renderer_frame);
  // There are two objects for one frame: the pointers differ while the identifiers agree.
  EXPECT_NE(renderer_frame.get(), frame.get());
  EXPECT_EQ(renderer_frame->GetIdentifier(), frame->GetIdentifier());
  EXPECT_FALSE(renderer_frame->GetBrowser()->GetHost());
  // The browser side sends to the renderer only, and a renderer-side frame only on its thread.
  EXPECT_FALSE(Sent(frame, PID_BROWSER, CefProcessMessage::Create("x")));
  // The target is right here but the thread is wrong, which is refused as well.
  EXPECT_FALSE(Sent(renderer_frame, PID_BROWSER, CefProcessMessage::Create("x")));

  // A message from the page arrives read-only in the browser.
  ASSERT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> echo = engine::testing::LookUp(context, "chrome.pavix.test.echo");
    engine::testing::CallFunction(
        context, echo,
        {CefV8Value::CreateString("hi"), engine::testing::NewFunction(context, "cb", new engine::testing::RecordingHandler)});
  }));
  ASSERT_TRUE(WaitFor("browser got it read-only"));
  renderer_frame = nullptr;
  // One error for each refused send: renderer to renderer from the look handler, the browser-side
  // frame on the renderer thread, the browser side to PID_BROWSER, and the renderer-side frame off
  // its thread.
  EXPECT_EQ(errors.records().size(), 4u);
  EXPECT_TRUE(errors.Contains(cef::logging::LOGGING_ERROR, "the renderer side sends to PID_BROWSER only"));
  EXPECT_TRUE(errors.Contains(cef::logging::LOGGING_ERROR, "the browser side sends to PID_RENDERER only"));
}

// A renderer that ends loses its contexts and messages without handler calls; the next document
// starts a new renderer side.
TEST_F(RendererTest, AnEndedRendererDropsItsStateUntilTheNextDocument) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefV8Context> old_context;
  CefRefPtr<CefFrame> old_frame;
  // Keeps the context and the renderer-side frame beyond the end of the renderer, to check that
  // both turn invalid.
  ASSERT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    old_context = context;
    old_frame = context->GetFrame();
  }));
  log_.Clear();
  ASSERT_TRUE(engine::testing::SimulateRendererCrash(browser));
  RunOnRenderer([&] {
    app_->handler->ForgetEndedContexts();
    EXPECT_FALSE(old_context->IsValid());
    EXPECT_FALSE(old_frame->IsValid());
    // Dropped: nothing reaches the browser (the log stays empty below).
    old_frame->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("late"));
    // Dropped here because script objects are released on the renderer thread.
    old_context = nullptr;
  });
  // The frame has no renderer state now, so the body is not run and the call returns false.
  EXPECT_FALSE(engine::testing::RunInFrame(frame, [](CefRefPtr<CefV8Context>) {}));
  // The browser side still takes the message, as it cannot see that the renderer is gone. The
  // message is dropped at delivery, so no pong follows.
  ASSERT_TRUE(Sent(frame, PID_RENDERER, CefProcessMessage::Create("ping")));
  Settle();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // log.
  EXPECT_TRUE(log_.lines().empty()) << log_.lines().front();

  browser->Reload();
  ASSERT_TRUE(WaitFor("load end https://a.example/"));
  // The new context is number 2 with no release of number 1 before it, because an ended renderer
  // makes no handler calls. The browser is announced again to the same handler.
  EXPECT_EQ(LinesStartingWith({"browser", "context"}),
            (std::vector<std::string>{
                "browser created " + std::to_string(browser->GetIdentifier()),
                "context created 2 https://a.example/ current own-frame",
            }));
  // The old browser-side frame still works after the reload. Delivery goes by identifier, which
  // now leads to the new renderer state.
  ASSERT_TRUE(Sent(frame, PID_RENDERER, CefProcessMessage::Create("ping")));
  ASSERT_TRUE(WaitFor("browser got pong [] from renderer main on ui"));
  RunOnRenderer([&] { old_frame = nullptr; });
}

TEST_F(RendererTest, MessagesToAVanishedFrameAreDropped) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefFrame> renderer_frame;
  ASSERT_TRUE(engine::testing::RunInFrame(
      frame, [&](CefRefPtr<CefV8Context> context) { renderer_frame = context->GetFrame(); }));
  // Read before closing, because the wait below needs the identifier afterwards.
  int id = browser->GetIdentifier();
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(WaitFor("before close"));
  // Waiting for "before close" alone is not enough: the renderer handles the close on its own
  // thread and later. This line shows that it got there.
  ASSERT_TRUE(WaitFor("browser destroyed " + std::to_string(id)));
  log_.Clear();

  frame->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("ping"));
  // The renderer side cannot reach a closed browser either.
  RunOnRenderer([&] {
    EXPECT_FALSE(renderer_frame->IsValid());
    // Dropped: nothing reaches the browser (the log stays empty below).
    renderer_frame->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("late"));
    renderer_frame = nullptr;
  });
  // Gives a wrongly delivered message time to reach the log, as otherwise the log could be empty
  // just because it was read too soon.
  Settle();
  EXPECT_TRUE(log_.lines().empty()) << log_.lines().front();
}

TEST_F(RendererTest, EachDocumentGetsAContextTheOldOneGoesAfterTheNewOne) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  // Saved before the navigation, since the move to another site replaces the main frame and its
  // identifier.
  std::string frame_id = browser->GetMainFrame()->GetIdentifier().ToString();
  browser->GetMainFrame()->LoadURL("https://b.example/");
  ASSERT_TRUE(WaitFor("load end https://b.example/"));
  int id = browser->GetIdentifier();
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(WaitFor("browser destroyed " + std::to_string(id)));

  // The full order matters: the second context is created before the first is released, and the
  // last context is released before the browser is reported destroyed.
  EXPECT_EQ(LinesStartingWith({"webkit", "browser", "context", "load end"}),
            (std::vector<std::string>{
                "webkit",
                "browser created " + std::to_string(id),
                "context created 1 https://a.example/ current own-frame",
                "load end https://a.example/",
                "context created 2 https://b.example/ current own-frame",
                "context released 1 valid",
                "load end https://b.example/",
                "context released 2 valid",
                "browser destroyed " + std::to_string(id),
            }));
  // b.example is another site: its document came in a new frame, and the old one's context went.
  ASSERT_EQ(app_->handler->frame_ids().size(), 2u);
  // Entry 0 belongs to the first document and entry 1 to the second, as the handler appends one
  // for each context it is told about.
  EXPECT_EQ(app_->handler->frame_ids()[0], frame_id);
  EXPECT_NE(app_->handler->frame_ids()[1], frame_id);
}

TEST_F(RendererTest, PageScriptCallsAFunctionAndItsCallbackRunsInItsOwnContext) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<engine::testing::RecordingHandler> callback = new engine::testing::RecordingHandler();
  CefRefPtr<CefV8Context> page;
  ASSERT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    // Kept so that the callback's context can be compared with the page's once the reply has come.
    page = context;
    EXPECT_TRUE(context->GetFrame()->GetIdentifier() == frame->GetIdentifier());
    CefRefPtr<CefV8Value> echo = engine::testing::LookUp(context, "chrome.pavix.test.echo");
    ASSERT_TRUE(echo);
    CefRefPtr<CefV8Value> cb = engine::testing::NewFunction(context, "callback", callback);
    engine::testing::ScriptResult r =
        engine::testing::CallFunction(context, echo, {CefV8Value::CreateString("hello"), cb});
    EXPECT_FALSE(r.threw);
    // A wrong call throws back into the page.
    r = engine::testing::CallFunction(context, echo, {CefV8Value::CreateString("no callback")});
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.exception, "Uncaught Error: echo needs a text and a callback");
  }));
  // The handler logs this before it runs the callback, but in the same task. The RunOnRenderer
  // below queues behind that task, so the callback has run by then.
  ASSERT_TRUE(WaitFor("renderer got echo.reply [1,echo: hello] from browser on renderer"));
  std::string got;
  bool own_context = false;
  RunOnRenderer([&] {
    // A failed ASSERT leaves only this lambda. The outer variables then keep their defaults and
    // the checks after it fail too.
    ASSERT_EQ(callback->calls().size(), 1u);
    got = callback->calls()[0].arguments[0]->GetStringValue().ToString();
    own_context = callback->calls()[0].current->IsSame(page);
    // The recorded arguments are script values, so they are released here and not when the test's
    // locals go.
    callback->clear();
    page = nullptr;
  });
  EXPECT_EQ(got, "echo: hello");
  EXPECT_TRUE(own_context);
  // The count is 1 although echo was called twice, because the call without a callback is rejected
  // before the log line.
  EXPECT_EQ(log_.Count("execute pavix.test.echo on renderer=1"), 1u);
}

TEST_F(RendererTest, TestsCanReleaseAndRecreateAFramesContext) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  log_.Clear();
  // The first release succeeds. The second one below returns false, as the frame then has no
  // context left to release.
  ASSERT_TRUE(engine::testing::ReleaseFrameContext(frame));
  EXPECT_FALSE(engine::testing::RunInFrame(frame, [](CefRefPtr<CefV8Context>) {}));
  EXPECT_FALSE(engine::testing::ReleaseFrameContext(frame));
  ASSERT_TRUE(engine::testing::RecreateFrameContext(frame));
  // The first recreation finds no context to replace. This one replaces context 2, which is
  // released after context 3 has been created.
  ASSERT_TRUE(engine::testing::RecreateFrameContext(frame));
  bool found = false;
  // Shows that the handler set up the page functions again in the recreated context.
  EXPECT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    found = engine::testing::LookUp(context, "chrome.pavix.test.echo") != nullptr;
  }));
  EXPECT_TRUE(found);
  EXPECT_EQ(LinesStartingWith({"context"}),
            (std::vector<std::string>{
                "context released 1 valid",
                "context created 2 https://a.example/ current own-frame",
                "context created 3 https://a.example/ current own-frame",
                "context released 2 valid",
            }));
}

// Page script with JSON in and out: the call, its callback's arguments, and waiting without hops.
TEST_F(RendererTest, PageApiCallsTakeAndGiveJson) {
  CefRefPtr<CefBrowser> browser = Open("https://a.example/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();

  // The JSON array holds the arguments without the callback. Echo insists on two arguments and
  // this call succeeds, so the helper adds the callback itself.
  engine::testing::PageCallResult r = engine::testing::CallPageApi(frame, "chrome.pavix.test.echo", R"(["hello"])");
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.threw);
  // Echo returns undefined, for which JSON has no value; the helper writes this object in its
  // place.
  EXPECT_EQ(r.returned, R"({"$undefined":true})");
  EXPECT_TRUE(r.called_back);
  EXPECT_EQ(r.callback_arguments, R"(["echo: hello"])");

  // With no arguments given, echo sees fewer than the two it needs and throws.
  r = engine::testing::CallPageApi(frame, "chrome.pavix.test.echo", "[]");
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.threw);
  EXPECT_EQ(r.exception, "Uncaught Error: echo needs a text and a callback");
  EXPECT_FALSE(r.called_back);
  // The found flag is false both for a function that does not exist and for arguments that are not
  // valid JSON.
  EXPECT_FALSE(engine::testing::CallPageApi(frame, "chrome.pavix.test.nothing", "[]").found);
  EXPECT_FALSE(engine::testing::CallPageApi(frame, "chrome.pavix.test.echo", "not json").found);

  // A recorder read from the UI thread while the renderer side calls it.
  CefRefPtr<engine::testing::RecordingHandler> listener = new engine::testing::RecordingHandler();
  ASSERT_TRUE(engine::testing::RunInFrame(frame, [&](CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefV8Value> echo = engine::testing::LookUp(context, "chrome.pavix.test.echo");
    // Both calls share one recorder, so the order of its records is the order of the replies.
    for (const char* text : {"one", "two"}) {
      engine::testing::CallFunction(context, echo,
                                    {CefV8Value::CreateString(text), engine::testing::NewFunction(context, "l", listener)});
    }
  }));
  ASSERT_TRUE(engine::testing::WaitForCalls(listener, 2));
  // This is a copy, and its records hold script values of their own. That is why the copy and the
  // recorder are both cleared on the renderer thread below.
  std::vector<engine::testing::RecordingHandler::Call> calls = listener->calls();
  EXPECT_EQ(calls[0].arguments_json, R"(["echo: one"])");
  EXPECT_EQ(calls[1].arguments_json, R"(["echo: two"])");
  RunOnRenderer([&] {
    calls.clear();
    listener->clear();
  });

  // A load and a message round trip are finished once everything is quiet. The load stays on the
  // site, so the frame the message goes to is not replaced while it travels.
  log_.Clear();
  engine::testing::ServeResponse("https://a.example/next", Html("A2"));
  frame->LoadURL("https://a.example/next");
  // Sent without waiting for the load, so the quiet wait below has a load and a message under way
  // at once.
  ASSERT_TRUE(Sent(frame, PID_RENDERER, CefProcessMessage::Create("ping")));
  ASSERT_TRUE(engine::testing::RunUntilQuiescent());
  EXPECT_EQ(log_.Count("load end https://a.example/next"), 1u);
  EXPECT_EQ(log_.Count("browser got pong [] from renderer main on ui"), 1u);
}

}  // namespace
