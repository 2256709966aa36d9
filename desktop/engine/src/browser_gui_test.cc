/*
 * Drives the engine through its public API with real windows and checks which handler calls come
 * back, in what order and with what values. BrowserTest starts and stops the engine around each
 * test, Recorder turns the callbacks into lines of text, and the tests start an action, wait for a
 * line and then compare whole event lists. Canned responses, registered before the load that needs
 * them, take the place of web servers. On the way out TearDown closes the remaining browsers and
 * checks that the engine has let go of the client, the app and its browser objects.
 */
#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_parser.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_request_context.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_scheme.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/views/cef_browser_view.h"
#include "include/views/cef_window.h"
#include "src/png_writer.h"
#include "testing/pavix_testing.h"

namespace {

using engine::testing::RunUntil;

// One client that records every handler call as a line.
class Recorder final : public CefClient,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefDisplayHandler,
                       public CefKeyboardHandler,
                       public CefDownloadHandler,
                       public CefRequestHandler {
 public:
  // The getters all hand out this same object, so calls from different handler interfaces land in
  // one list in the order they happened. The exact list comparisons in the tests depend on that.
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // A call without a browser is filed under id 0. A line for an id that OnBeforeClose has already
  // noted goes into after_close as well, and TearDown requires that list to be empty, so every
  // test also checks that nothing follows before_close.
  void Add(CefRefPtr<CefBrowser> browser, const std::string& line) {
    int id = browser ? browser->GetIdentifier() : 0;
    if (closed_ids.count(id)) after_close.push_back(line);
    events.push_back(line);
    by_browser[id].push_back(line);
  }

  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, int popup_id, const CefString& url,
                     const CefString&, cef_window_open_disposition_t disposition, bool, const CefPopupFeatures&,
                     CefWindowInfo& info, CefRefPtr<CefClient>& client, CefBrowserSettings&,
                     CefRefPtr<CefDictionaryValue>&, bool*) override {
    Add(browser, "popup " + std::to_string(popup_id) + " " + url.ToString() + " " + std::to_string(disposition));
    // Changing info here moves the popup into an existing window as a child. With popup_parent
    // null, what the engine put into info stands.
    if (popup_parent) info.SetAsChild(popup_parent, CefRect(0, 0, 200, 100));
    (void)client;
    // True refuses the popup, and then neither "created" nor "popup aborted" follows for its id.
    return cancel_popups;
  }
  void OnBeforePopupAborted(CefRefPtr<CefBrowser> browser, int popup_id) override {
    Add(browser, "popup aborted " + std::to_string(popup_id));
  }
  // The stored reference keeps the browser object alive, so it must be dropped again in
  // OnBeforeClose; TearDown waits for the list to run empty.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    Add(browser, "created");
    browsers.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    Add(browser, "do_close");
    // As a tab strip does: the browser's own window goes, its parent stays.
    if (destroy_in_do_close) {
      DestroyWindow(browser->GetHost()->GetWindowHandle());
      return true;
    }
    // False leaves the close to the engine, which then asks the top-level window to close. True
    // means that the client will destroy the window itself.
    return do_close_result;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // Add has to run before the id enters closed_ids, or the "before_close" line itself would
    // count as a call after the close.
    Add(browser, "before_close");
    closed_ids.insert(browser->GetIdentifier());
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      // Compares by browser identity through IsSame, not by pointer. The loop stops right after
      // erase because the iterator is no longer valid.
      if ((*it)->IsSame(browser)) {
        browsers.erase(it);
        break;
      }
    }
  }
  // The history flags are appended only when set, so "loading 0" means a finished load with
  // nowhere to go, and "loading 0 back" one with an older entry.
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool loading, bool back, bool fwd) override {
    Add(browser, std::string("loading ") + (loading ? "1" : "0") + (back ? " back" : "") + (fwd ? " fwd" : ""));
  }
  // The line is recorded before the hook runs, and the hook runs while the engine is still inside
  // its callback. That is how a test can ask for a close from within a handler.
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
    Add(browser, std::string("load_end ") + (frame->IsMain() ? "main " : "") + std::to_string(status));
    if (on_load_end) on_load_end(browser);
  }
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t code, const CefString& text,
                   const CefString& url) override {
    // Here the subframe is the marked case ("error sub -105 ..."), while OnLoadEnd marks the main
    // frame ("load_end main 200").
    Add(browser, std::string("error ") + (frame->IsMain() ? "" : "sub ") + std::to_string(code) + " " + text.ToString() +
                     " " + url.ToString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override {
    Add(browser, std::string("address ") + (frame->IsMain() ? "" : "sub ") + url.ToString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override {
    Add(browser, "title " + title.ToString());
  }
  void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& urls) override {
    std::string line = "favicon";
    for (const auto& u : urls) line += " " + u.ToString();
    Add(browser, line);
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                        const CefString& source, int line) override {
    Add(browser, "console " + std::to_string(level) + " " + message.ToString() + " " + source.ToString() + ":" +
                     std::to_string(line));
    return true;
  }
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle,
                     bool*) override {
    Add(browser, "key " + std::to_string(event.type) + " " + std::to_string(event.windows_key_code) +
                     " mods " + std::to_string(event.modifiers));
    // True takes the key away before the page sees it, and OnKeyEvent is then not called. A test
    // sets pre_key_result to false to see both calls.
    return pre_key_result;
  }
  bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle) override {
    Add(browser, "key_event " + std::to_string(event.type) + " " + std::to_string(event.windows_key_code));
    return true;
  }
  bool CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& method) override {
    Add(browser, "can_download " + url.ToString() + " " + method.ToString());
    return true;
  }
  bool OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item, const CefString& name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    Add(browser, "before_download " + name.ToString() + " total=" + std::to_string(item->GetTotalBytes()));
    // Answers inside the handler, with the path the test has set and without a save dialog. The
    // path must therefore be in place before the download starts.
    callback->Continue(download_path, false);
    return true;
  }
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback> callback) override {
    // The final states are asked for first, and whatever is none of them counts as "progress", so
    // each update yields exactly one state word.
    std::string state = item->IsComplete() ? "complete" : item->IsCanceled() ? "canceled"
                        : item->IsInterrupted()                             ? "interrupted"
                                                                            : "progress";
    Add(browser, "download " + state);
    download_updates.push_back({item->GetReceivedBytes(), item->GetTotalBytes()});
    download_full_path = item->GetFullPath().ToString();
    // Waits for the first bytes, so that the cancel hits a transfer that is really under way. The
    // result shows up in a later update as "download canceled".
    if (cancel_download_at_progress && state == "progress" && item->GetReceivedBytes() > 0) callback->Cancel();
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status, int,
                                 const CefString&) override {
    Add(browser, "terminated " + std::to_string(status));
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    // The frame identifier in the line lets a test tell a message sent by a subframe from one sent
    // by the main frame.
    Add(browser, "message " + message->GetName().ToString() + " from " + frame->GetIdentifier().ToString());
    return true;
  }

  // Compares whole lines, not prefixes: "loading 0" does not count "loading 0 back". Tests that
  // cannot know the suffix look at the start of the last event instead.
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const auto& e : events) n += e == line;
    return n;
  }

  // Tests clear events between steps to compare a short list. by_browser, closed_ids and
  // after_close run on for the whole test, so a late call is still caught after such a clear.
  std::vector<std::string> events;
  std::map<int, std::vector<std::string>> by_browser;
  std::set<int> closed_ids;
  std::vector<std::string> after_close;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  // Takes precedence over do_close_result: while it is true, DoClose destroys the browser window
  // and returns true whatever the other field says. Tests of the close protocol switch it off
  // first.
  bool destroy_in_do_close = true;
  bool pre_key_result = true;
  bool do_close_result = false;
  bool cancel_popups = false;
  HWND popup_parent = nullptr;
  // TearDown empties it, so that anything a test captured in it is released before the reference
  // checks.
  std::function<void(CefRefPtr<CefBrowser>)> on_load_end;
  std::string download_path;
  bool cancel_download_at_progress = false;
  // Pairs of received and total bytes, one for each update; the total is -1 while the length is
  // unknown.
  std::vector<std::pair<int64_t, int64_t>> download_updates;
  std::string download_full_path;

  IMPLEMENT_REFCOUNTING(Recorder);
};

// Counts the calls, so that a test can tell one initialisation of the global context from none or
// several.
class ContextHandler final : public CefBrowserProcessHandler {
 public:
  void OnContextInitialized() override { ++calls; }
  int calls = 0;
  IMPLEMENT_REFCOUNTING(ContextHandler);
};

// Offers the scheme registrar one name it should take and three it should refuse, and keeps the
// answers for the start-up test. The hooks run again each time the engine starts with this object,
// so results grows by four per start.
class App final : public CefApp {
 public:
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> command_line) override {
    // The process type is empty for the browser process, so the flag is set only if the hook ran
    // for that process and was given a command line.
    command_line_seen = type.empty() && command_line;
  }
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override {
    // Only the first call succeeds. The second repeats a registered name, "http" is built in, and
    // the empty name fails the check on its first character, so results reads true, false, false,
    // false.
    results.push_back(registrar->AddCustomScheme("pavix", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED));
    results.push_back(registrar->AddCustomScheme("pavix", CEF_SCHEME_OPTION_STANDARD));
    results.push_back(registrar->AddCustomScheme("http", CEF_SCHEME_OPTION_STANDARD));
    results.push_back(registrar->AddCustomScheme("", CEF_SCHEME_OPTION_STANDARD));
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return handler; }
  CefRefPtr<ContextHandler> handler = new ContextHandler;
  std::vector<bool> results;
  bool command_line_seen = false;
  IMPLEMENT_REFCOUNTING(App);
};

// Builds a canned response from its two usual parts. The more callback runs last and can set rarer
// fields, such as error, delay_ms or cert_status, or override the first two.
engine::testing::CannedResponse Page(const std::string& mime, const std::string& body,
                                     const std::function<void(engine::testing::CannedResponse&)>& more = {}) {
  engine::testing::CannedResponse r;
  r.mime_type = mime;
  r.body = body;
  if (more) more(r);
  return r;
}

// Default handling destroys the window on WM_CLOSE. The CloseTest case where DoClose returns false
// relies on this: the engine's request to the parent really ends it.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND MakeParent() {
  // The static initialiser registers the window class once per process, because registering the
  // same class name again would fail. Later calls only create another window of the class.
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PavixEngineTestParent";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"PavixEngineTestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Gives each test a newly started engine, a parent window and one recording client, and turns
// leftovers into failures at the end. gtest builds a new fixture object for each test, so the
// fields start fresh every time.
class BrowserTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp early. gtest then skips the test body but still calls TearDown,
  // so parent_ can be null there.
  void SetUp() override {
    ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING, cache_dir_));
    parent_ = MakeParent();
    ASSERT_TRUE(parent_);
  }
  void TearDown() override {
    // Close what is left the ordinary way, then check nothing stays alive.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(RunUntil([&] { return client_->browsers.empty(); }, 5000)) << client_->browsers.size();
    // The parent goes only after the browsers have closed, since destroying it takes its child
    // windows along. Tests that destroy it themselves set parent_ to null.
    if (parent_ && IsWindow(parent_)) DestroyWindow(parent_);
    {
      // The capture has to exist before CefShutdown, which logs an error naming the browsers it
      // still finds open.
      engine::testing::LogCapture errors(cef::logging::LOG_ERROR);
      CefShutdown();
      EXPECT_EQ(errors.Count("still open"), 0u) << "a test left a browser open";
    }
    // front() is evaluated only when the expectation fails, which is exactly when the list has an
    // element.
    EXPECT_TRUE(client_->after_close.empty()) << client_->after_close.front();
    // The test's own references have to go first. After that the count of live browser objects
    // must be 0, and client_ and app_ must be down to the fixture's single reference, which shows
    // that the stopped engine holds on to neither.
    client_->browsers.clear();
    client_->on_load_end = nullptr;
    EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
    EXPECT_TRUE(client_->HasOneRef());
    EXPECT_TRUE(app_->HasOneRef());
  }

  // The bounds are a fixed 320 x 240. The creation test and the screenshot test check against
  // exactly these numbers, so a change here has to be made there too.
  CefWindowInfo ChildInfo() {
    CefWindowInfo info;
    info.SetAsChild(parent_, CefRect(0, 0, 320, 240));
    info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
    return info;
  }
  // OnAfterCreated has run by the time this returns, so "created" is already recorded. An empty
  // url starts no load and leaves the events at that one line. The result is null when creation is
  // refused.
  CefRefPtr<CefBrowser> CreateSync(const std::string& url) {
    return CefBrowserHost::CreateBrowserSync(ChildInfo(), client_, url, CefBrowserSettings(), nullptr, nullptr);
  }
  // count is the total since events was last cleared, not the number of further occurrences, so a
  // line that is already there satisfies the wait at once. On a timeout the whole event list goes
  // into the failure message; callers wrap the call in ASSERT_TRUE to stop there.
  bool WaitFor(const std::string& line, size_t count = 1) {
    bool ok = RunUntil([&] { return client_->Count(line) >= count; }, 5000);
    if (!ok) {
      std::string all;
      for (const auto& e : client_->events) all += "\n  " + e;
      ADD_FAILURE() << "waited for \"" << line << "\" x" << count << "; events:" << all;
    }
    return ok;
  }

  // Kept for the life of the fixture, so that a test can start the engine a second time on the
  // same directory.
  std::string cache_dir_ = pavix::testing::MakeTempDir("cache").string();
  CefRefPtr<App> app_ = new App;
  CefRefPtr<Recorder> client_ = new Recorder;
  HWND parent_ = nullptr;
};

TEST_F(BrowserTest, StartUpRegistersSchemesAndInitializesTheContext) {
  // The answer -1 tells the caller to carry on as the browser process; a command line with a
  // "type" switch would give 0.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), app_, nullptr), -1);
  EXPECT_EQ(app_->results, (std::vector<bool>{true, false, false, false}));
  // The options of the first registration hold; nothing else is registered.
  EXPECT_EQ(engine::testing::RegisteredSchemeOptions("pavix"), CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
  // The app does not offer this scheme to the registrar, and -1 is the answer for a name that is
  // not registered. The refused "http" below gives the same answer.
  EXPECT_EQ(engine::testing::RegisteredSchemeOptions("pavix-extension"), -1);
  EXPECT_EQ(engine::testing::RegisteredSchemeOptions("http"), -1);
  CefURLParts parts;
  // The standard option makes the scheme parse like a web address, so the host is lower-cased and
  // the empty path becomes "/". Without the option the text after the scheme stays as typed and
  // there is no origin.
  ASSERT_TRUE(CefParseURL("pavix://Settings", parts));
  EXPECT_EQ(CefString(&parts.spec).ToString(), "pavix://settings/");
  ASSERT_TRUE(CefParseURL("pavix-extension://Workspace", parts));
  EXPECT_EQ(CefString(&parts.spec).ToString(), "pavix-extension://Workspace");  // not standard: opaque
  EXPECT_EQ(CefString(&parts.origin).ToString(), "");
  EXPECT_EQ(app_->handler->calls, 1);
  EXPECT_TRUE(app_->command_line_seen);
  ASSERT_TRUE(CefRequestContext::GetGlobalContext());
  EXPECT_EQ(CefRequestContext::GetGlobalContext()->GetCachePath().ToString(), cache_dir_);
  EXPECT_EQ(CefGetExitCode(), 0);
  // A second initialisation is refused.
  EXPECT_FALSE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
}

TEST_F(BrowserTest, SyncCreationCallsOnAfterCreatedBeforeReturningAsyncLater) {
  CefRefPtr<CefBrowser> sync = CreateSync("");
  ASSERT_TRUE(sync);
  // Comparing the complete list also shows that the empty URL has started no load by now.
  EXPECT_EQ(client_->events, std::vector<std::string>{"created"});
  EXPECT_GT(sync->GetIdentifier(), 0);
  HWND hwnd = sync->GetHost()->GetWindowHandle();
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetParent(hwnd), parent_);
  RECT rc;
  GetClientRect(hwnd, &rc);
  // A client rectangle starts at 0,0, so right and bottom are its width and height. The child
  // styles add no frame, and the client area therefore equals the bounds from ChildInfo.
  EXPECT_EQ(rc.right, 320);
  EXPECT_EQ(rc.bottom, 240);
  EXPECT_TRUE(sync->GetMainFrame()->IsMain());
  EXPECT_EQ(sync->GetFrameByIdentifier(sync->GetMainFrame()->GetIdentifier())->GetIdentifier(),
            sync->GetMainFrame()->GetIdentifier());
  EXPECT_FALSE(sync->GetFrameByIdentifier("nope"));

  ASSERT_TRUE(CefBrowserHost::CreateBrowser(ChildInfo(), client_, "", CefBrowserSettings(), nullptr, nullptr));
  // The count is still the one from the synchronous browser. The asynchronous call has only been
  // accepted, and its "created" arrives during the wait below.
  EXPECT_EQ(client_->events.size(), 1u);  // not yet
  ASSERT_TRUE(WaitFor("created", 2));
  ASSERT_EQ(client_->browsers.size(), 2u);
  EXPECT_NE(client_->browsers[1]->GetIdentifier(), sync->GetIdentifier());

  // Injected failures.
  engine::testing::FailBrowserCreation(2);
  EXPECT_FALSE(CreateSync(""));
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(ChildInfo(), client_, "", CefBrowserSettings(), nullptr, nullptr));
  EXPECT_TRUE(CreateSync(""));

  // A top-level browser window when there is no parent.
  CefWindowInfo top;
  CefRefPtr<CefBrowser> top_browser =
      CefBrowserHost::CreateBrowserSync(top, client_, "", CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(top_browser);
  // GA_PARENT looks at the real parent and ignores an owner, so getting the desktop window proves
  // that this browser is top-level.
  EXPECT_EQ(GetAncestor(top_browser->GetHost()->GetWindowHandle(), GA_PARENT), GetDesktopWindow());
}

TEST_F(BrowserTest, LoadEventsComeInOrderWithTitleAndIcons) {
  engine::testing::ServeResponse(
      "https://example.test/dir/page.html",
      Page("text/html",
       "<html><head><title> Hello &amp; welcome </title><link rel=\"shortcut icon\" href=\"/fav.ico\">"
       "<link rel=stylesheet href=x.css><link rel='icon' href='img/i.png'></head><body>Body <b>text</b>"
       "<script>var x=1;</script></body></html>"));
  CefRefPtr<CefBrowser> b = CreateSync("https://example.test/dir/page.html");
  ASSERT_TRUE(WaitFor("loading 0"));
  // The title is trimmed and its entity decoded. The two icon links are resolved against the page:
  // "/fav.ico" from the host's root, "img/i.png" from /dir/. The stylesheet link is not reported
  // as an icon.
  EXPECT_EQ(client_->events,
            (std::vector<std::string>{"created", "loading 1", "address https://example.test/dir/page.html",
                                      "title Hello & welcome",
                                      "favicon https://example.test/fav.ico https://example.test/dir/img/i.png",
                                      "load_end main 200", "loading 0"}));
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "https://example.test/dir/page.html");

  class Text final : public CefStringVisitor {
   public:
    void Visit(const CefString& s) override { text = s.ToString(), ++visits; }
    std::string text;
    int visits = 0;
    IMPLEMENT_REFCOUNTING(Text);
  };
  CefRefPtr<Text> text = new Text;
  b->GetMainFrame()->GetText(text);
  EXPECT_EQ(text->visits, 0);  // later, never inside the call
  ASSERT_TRUE(RunUntil([&] { return text->visits == 1; }));
  // Only what the body shows counts: the tags are dropped, and neither the title nor the script's
  // source appears.
  EXPECT_EQ(text->text, "Body text");

  b->GetMainFrame()->ExecuteJavaScript("a()", "", 0);
  b->GetMainFrame()->ExecuteJavaScript("b()", "", 0);
  EXPECT_EQ(engine::testing::ExecutedScripts(b->GetMainFrame()), (std::vector<std::string>{"a()", "b()"}));
  // A new document starts with no scripts run.
  b->GetMainFrame()->LoadURL("data:text/html,<title>D</title>");
  // The "back" suffix tells this load from the first one, which ended in a plain "loading 0" that
  // is still in the list.
  ASSERT_TRUE(WaitFor("loading 0 back"));
  EXPECT_TRUE(engine::testing::ExecutedScripts(b->GetMainFrame()).empty());
  EXPECT_EQ(client_->events.back(), "loading 0 back");
}

// Counts the visits besides keeping the text, so that a test can tell an empty answer from no
// answer.
class TextVisitor final : public CefStringVisitor {
 public:
  void Visit(const CefString& s) override { text = s.ToString(), ++visits; }
  std::string text;
  int visits = 0;
  IMPLEMENT_REFCOUNTING(TextVisitor);
};

TEST_F(BrowserTest, FrameIdentifiersAreOpaqueAndAnotherSiteGetsANewFrame) {
  engine::testing::ServeResponse("https://a.test/", Page("text/html", "<title>A</title>"));
  engine::testing::ServeResponse("https://a.test/2", Page("text/html", "<title>A2</title>"));
  engine::testing::ServeResponse("https://b.test/", Page("text/html", "<title>B</title>"));
  CefRefPtr<CefBrowser> b = CreateSync("https://a.test/");
  // A browser that has loaded nothing still has a main frame with an identifier, so the checks
  // below cover both states.
  CefRefPtr<CefBrowser> other = CreateSync("");
  ASSERT_TRUE(WaitFor("load_end main 200"));
  const std::string first = b->GetMainFrame()->GetIdentifier().ToString();
  for (CefRefPtr<CefBrowser> browser : {b, other}) {
    std::string id = browser->GetMainFrame()->GetIdentifier().ToString();
    EXPECT_NE(id, std::to_string(browser->GetIdentifier()));
    EXPECT_FALSE(id.empty());
    // At least one character is not a digit, so an identifier cannot be mistaken for a browser's
    // number.
    EXPECT_NE(id.find_first_not_of("0123456789"), std::string::npos) << id;
  }
  EXPECT_NE(other->GetMainFrame()->GetIdentifier().ToString(), first);
  EXPECT_FALSE(b->GetFrameByIdentifier(std::to_string(b->GetIdentifier())));

  // The same site keeps the frame.
  b->GetMainFrame()->LoadURL("https://a.test/2");
  ASSERT_TRUE(WaitFor("title A2"));
  // The identifier belongs to the frame and not to the document, so a second page of a.test leaves
  // it unchanged.
  EXPECT_EQ(b->GetMainFrame()->GetIdentifier().ToString(), first);

  // Another site replaces it: the old frame is invalid, unknown to the browser, and a text read
  // through it is never answered.
  CefRefPtr<CefFrame> old = b->GetMainFrame();
  b->GetMainFrame()->LoadURL("https://b.test/");
  ASSERT_TRUE(WaitFor("title B"));
  CefRefPtr<CefFrame> now = b->GetMainFrame();
  EXPECT_NE(now->GetIdentifier().ToString(), first);
  EXPECT_TRUE(now->IsValid());
  EXPECT_TRUE(now->IsMain());
  EXPECT_EQ(now->GetURL().ToString(), "https://b.test/");
  EXPECT_FALSE(old->IsValid());
  EXPECT_FALSE(old->GetBrowser());
  EXPECT_FALSE(b->GetFrameByIdentifier(first));
  EXPECT_TRUE(b->GetFrameByIdentifier(now->GetIdentifier()));
  CefRefPtr<TextVisitor> text = new TextVisitor;
  old->GetText(text);
  // Gives a wrongly queued answer time to arrive, because the absence of a call cannot be waited
  // for directly.
  engine::testing::RunFor(50);
  EXPECT_EQ(text->visits, 0);
  // The visitor must have been let go and not parked: the test's own pointer is the only reference
  // left.
  EXPECT_TRUE(text->HasOneRef());
  old->LoadURL("https://a.test/");  // does nothing
  engine::testing::RunFor(50);
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "https://b.test/");
  // Going back to the first site is another replacement.
  b->GoBack();
  // The list already holds one "title A2" from the earlier load, so the wait is for the second.
  ASSERT_TRUE(WaitFor("title A2", 2));
  EXPECT_NE(b->GetMainFrame()->GetIdentifier().ToString(), now->GetIdentifier().ToString());
  // Returning to the first site does not bring its old frame back. The frame is a third one,
  // unlike both earlier ones.
  EXPECT_NE(b->GetMainFrame()->GetIdentifier().ToString(), first);
}

TEST_F(BrowserTest, SubframesHaveTheirOwnIdentityDocumentContextAndMessages) {
  engine::testing::ServeResponse("https://a.test/", Page("text/html", "<title>A</title>"));
  engine::testing::ServeResponse("https://a.test/inner", Page("text/html", "<p>inner text</p>"));
  engine::testing::ServeResponse("https://ads.test/x", Page("text/html", "<p>ad</p>"));
  engine::testing::ServeResponse("https://gone.test/", Page("", "", [](auto& r) { r.error = ERR_NAME_NOT_RESOLVED; }));
  CefRefPtr<CefBrowser> b = CreateSync("");
  // The hook refuses while the browser has no document, because there is nothing to put the
  // subframe into.
  EXPECT_FALSE(engine::testing::AddSubframe(b, "https://a.test/inner"));  // no page yet
  b->GetMainFrame()->LoadURL("https://a.test/");
  ASSERT_TRUE(WaitFor("load_end main 200"));
  CefRefPtr<CefFrame> main = b->GetMainFrame();

  // Clearing here makes the exact comparison below show that the subframe's load brings no
  // "loading" lines.
  client_->events.clear();
  // The mixed-case address checks that subframe URLs are canonicalised as well; the events show it
  // in lower case.
  CefRefPtr<CefFrame> sub = engine::testing::AddSubframe(b, "HTTPS://A.test/inner");
  ASSERT_TRUE(sub);
  ASSERT_TRUE(WaitFor("load_end 200"));
  // Load events name the subframe; the loading state and the list stay the main frame's.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"address sub https://a.test/inner", "load_end 200"}));
  EXPECT_FALSE(sub->IsMain());
  EXPECT_TRUE(sub->IsValid());
  EXPECT_NE(sub->GetIdentifier().ToString(), main->GetIdentifier().ToString());
  EXPECT_EQ(sub->GetURL().ToString(), "https://a.test/inner");
  EXPECT_EQ(b->GetFrameCount(), 2u);
  EXPECT_EQ(b->GetFrameByIdentifier(sub->GetIdentifier()), sub);
  EXPECT_EQ(b->GetFrameByIdentifier(main->GetIdentifier()), main);
  // A subframe's load adds no entry to the browser's history.
  EXPECT_FALSE(b->CanGoBack());
  EXPECT_EQ(main->GetURL().ToString(), "https://a.test/");
  CefRefPtr<TextVisitor> text = new TextVisitor;
  sub->GetText(text);
  ASSERT_TRUE(RunUntil([&] { return text->visits == 1; }));
  EXPECT_EQ(text->text, "inner text");
  sub->ExecuteJavaScript("sub()", "", 0);
  EXPECT_EQ(engine::testing::ExecutedScripts(sub), std::vector<std::string>{"sub()"});
  EXPECT_TRUE(engine::testing::ExecutedScripts(main).empty());

  // Its own script context; a message it sends arrives naming it.
  CefRefPtr<CefV8Context> main_context, sub_context;
  ASSERT_TRUE(engine::testing::RunInFrame(main, [&](CefRefPtr<CefV8Context> c) { main_context = c; }));
  ASSERT_TRUE(engine::testing::RunInFrame(sub, [&](CefRefPtr<CefV8Context> c) {
    sub_context = c;
    // Runs inside the frame's script context, where the context must lead back to the frame it was
    // entered for.
    EXPECT_EQ(c->GetFrame()->GetIdentifier().ToString(), sub->GetIdentifier().ToString());
    c->GetFrame()->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("hello"));
  }));
  ASSERT_TRUE(WaitFor("message hello from " + sub->GetIdentifier().ToString()));
  // Starts as true, so that the check below fails if the posted code never sets it.
  bool same = true;
  // V8 contexts may be used only on the thread that owns them, so both the comparison and the
  // release of the two references happen there and not on the test's own thread.
  engine::testing::RunOnRenderer([&] {
    same = main_context->IsSame(sub_context);
    main_context = sub_context = nullptr;
  });
  EXPECT_FALSE(same);

  // A subframe navigates alone; a failure names it too.
  sub->LoadURL("https://ads.test/x");
  ASSERT_TRUE(WaitFor("address sub https://ads.test/x"));
  CefRefPtr<CefFrame> failing = engine::testing::AddSubframe(b, "https://gone.test/");
  ASSERT_TRUE(WaitFor("error sub -105 net::ERR_NAME_NOT_RESOLVED https://gone.test/"));
  // The main frame, the first subframe and the failed one: a subframe whose load failed still
  // exists until it is removed.
  EXPECT_EQ(b->GetFrameCount(), 3u);
  ASSERT_TRUE(engine::testing::RemoveSubframe(failing));
  // Removing works once. The second attempt on the same frame is refused, and so is removing the
  // main frame, which leaves two frames.
  EXPECT_FALSE(failing->IsValid());
  EXPECT_FALSE(engine::testing::RemoveSubframe(failing));
  EXPECT_FALSE(engine::testing::RemoveSubframe(main));
  EXPECT_EQ(b->GetFrameCount(), 2u);
  // Events were last cleared before the first subframe was added, so none of the subframe loads
  // has touched the loading state.
  EXPECT_EQ(client_->Count("loading 1"), 0u);

  // The main frame's next document takes the subframes with it.
  b->GetMainFrame()->LoadURL("https://a.test/");
  // The load_end of the first visit was cleared above, so this line can only come from the new
  // document.
  ASSERT_TRUE(WaitFor("load_end main 200"));
  EXPECT_FALSE(sub->IsValid());
  EXPECT_FALSE(b->GetFrameByIdentifier(sub->GetIdentifier()));
  EXPECT_EQ(b->GetFrameCount(), 1u);
  EXPECT_FALSE(engine::testing::RunInFrame(sub, [](CefRefPtr<CefV8Context>) {}));
}

TEST_F(BrowserTest, ThreadRulesAreCheckedAndTheBrowserServesOtherThreads) {
  engine::testing::ServeResponse("https://a.test/", Page("text/html", "<title>A</title>"));
  CefRefPtr<CefBrowser> b = CreateSync("https://a.test/");
  ASSERT_TRUE(WaitFor("load_end main 200"));
  const std::string main_id = b->GetMainFrame()->GetIdentifier().ToString();

  // Each field starts with a value the checks below reject, so a call in the posted task that does
  // not run shows up as a failure.
  struct Seen {
    bool try_close = true, ready = true, entry = true, created = true;
    int devtools = -1;
    std::string frame_id, found_id;
    size_t frames = 0;
    bool loading = true, back = true, client = false, context = false;
    bool done = false;
  } seen;
  engine::testing::LogCapture errors(cef::logging::LOG_ERROR);
  CefRefPtr<CefBrowser> on_io = b;
  CefRefPtr<Recorder> client = client_;
  // The lambda captures nothing; what it needs is bound as arguments, the browser and client as
  // references and seen as a plain pointer. seen lives on this function's stack, and the wait for
  // before_close returns only after the task has finished writing to it.
  ASSERT_TRUE(CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<CefBrowser> br, CefRefPtr<Recorder> c, Seen* out) {
    // UI-thread-only calls fail.
    out->try_close = br->GetHost()->TryCloseBrowser();
    out->ready = br->GetHost()->IsReadyToBeClosed();
    out->entry = br->GetHost()->GetVisibleNavigationEntry() != nullptr;
    // 0 means that the request was not accepted. An accepted one returns a message id above 0.
    out->devtools = br->GetHost()->ExecuteDevToolsMethod(0, "Page.enable", nullptr);
    out->created = CefBrowserHost::CreateBrowserSync(CefWindowInfo(), c, "", CefBrowserSettings(), nullptr, nullptr) != nullptr;
    // Calls the framework allows on any thread work.
    out->frame_id = br->GetMainFrame()->GetIdentifier().ToString();
    CefRefPtr<CefFrame> found = br->GetFrameByIdentifier(out->frame_id);
    out->found_id = found ? found->GetIdentifier().ToString() : "";
    out->frames = br->GetFrameCount();
    out->loading = br->IsLoading();
    out->back = br->CanGoBack();
    out->client = br->GetHost()->GetClient() != nullptr;
    out->context = br->GetHost()->GetRequestContext() != nullptr;
    // Before the close: its before_close may run on UI while this thread is still returning.
    out->done = true;
    br->GetHost()->CloseBrowser(false);
  }, on_io, client, &seen)));
  on_io = nullptr;
  client = nullptr;
  ASSERT_TRUE(WaitFor("before_close"));
  ASSERT_TRUE(seen.done);
  EXPECT_FALSE(seen.try_close);
  EXPECT_FALSE(seen.ready);
  EXPECT_FALSE(seen.entry);
  EXPECT_EQ(seen.devtools, 0);
  EXPECT_FALSE(seen.created);
  // A refused call must also say so in the log, naming the method. Failing quietly is not enough.
  for (const char* method : {"TryCloseBrowser", "IsReadyToBeClosed", "GetVisibleNavigationEntry",
                             "ExecuteDevToolsMethod", "CreateBrowserSync"}) {
    EXPECT_TRUE(errors.Contains(cef::logging::LOG_ERROR,
                                std::string("CefBrowserHost::") + method + " called on the wrong thread"))
        << method;
  }
  EXPECT_EQ(seen.frame_id, main_id);
  EXPECT_EQ(seen.found_id, main_id);
  EXPECT_EQ(seen.frames, 1u);
  EXPECT_FALSE(seen.loading);
  EXPECT_FALSE(seen.back);
  EXPECT_TRUE(seen.client);
  EXPECT_TRUE(seen.context);
  // Only the browser made at the start has been created: the attempt from the IO thread left
  // nothing behind.
  EXPECT_EQ(client_->Count("created"), 1u);
}

TEST_F(BrowserTest, FailedLoadsCommitAnErrorPageUnlessAbortedOrHandedOut) {
  // The directory is real but the file is not, which gives a genuine "not found" from the disk
  // without a canned response.
  std::string missing = "file:///" + (pavix::testing::MakeTempDir("f") / "none.html").generic_string();
  engine::testing::ServeResponse("https://ok.test/", Page("text/html", "<title>OK</title>"));
  engine::testing::ServeResponse("https://unknown.test/", Page("", "", [](auto& r) { r.error = ERR_NAME_NOT_RESOLVED; }));
  engine::testing::ServeResponse("https://refused.test/", Page("", "", [](auto& r) { r.error = ERR_CONNECTION_REFUSED; }));
  // commits tells whether the failure ends in an error page that becomes a history entry, or
  // leaves the browser where it was.
  struct Case {
    std::string url;
    std::string error;
    bool commits;
  } cases[] = {
      {"https://unknown.test/", "error -105 net::ERR_NAME_NOT_RESOLVED https://unknown.test/", true},
      {"https://refused.test/", "error -102 net::ERR_CONNECTION_REFUSED https://refused.test/", true},
      {missing, "error -6 net::ERR_FILE_NOT_FOUND " + missing, true},
      {"gopher://x/", "error -302 net::ERR_UNKNOWN_URL_SCHEME gopher://x/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    client_->events.clear();
    CefRefPtr<CefBrowser> b = CreateSync("https://ok.test/");
    ASSERT_TRUE(WaitFor("loading 0"));
    client_->events.clear();
    b->GetMainFrame()->LoadURL(c.url);
    // Compares only the start of the last line, since it reads "loading 0 back" when the error
    // page commits and "loading 0" when it does not.
    ASSERT_TRUE(RunUntil([&] { return !client_->events.empty() && client_->events.back().rfind("loading 0", 0) == 0; }));
    if (c.commits) {
      // An error page is committed like a document: the error comes first, then the address, with
      // the URL serving as title. Its load_end carries status 0, because no HTTP answer exists.
      EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1", c.error, "address " + c.url, "title " + c.url,
                                                           "load_end main 0", "loading 0 back"}));
      EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), c.url);
      EXPECT_EQ(b->GetHost()->GetVisibleNavigationEntry()->GetURL().ToString(), c.url);
      EXPECT_EQ(b->GetHost()->GetVisibleNavigationEntry()->GetHttpStatusCode(), 0);
      EXPECT_TRUE(b->CanGoBack());
      // Going back returns to the page before the failure.
      b->GoBack();
      ASSERT_TRUE(WaitFor("title OK"));
      EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "https://ok.test/");
    } else {
      // Without a commit there is no address, title or load_end. The loading state still ends, and
      // the missing "back" shows that the history holds just the first page.
      EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1", c.error, "loading 0"}));
      EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "https://ok.test/");
      EXPECT_FALSE(b->CanGoBack());
    }
    b->GetHost()->CloseBrowser(true);
    // Waits for the end of this browser, so that its last lines cannot slip into the list of the
    // next case.
    ASSERT_TRUE(WaitFor("before_close"));
  }
}

TEST_F(BrowserTest, KeysReachOnPreKeyEventThenOnKeyEventThroughTheHook) {
  CefRefPtr<CefBrowser> b = CreateSync("");
  CefKeyEvent key;
  key.type = KEYEVENT_RAWKEYDOWN;
  key.windows_key_code = 'L';
  key.modifiers = EVENTFLAG_CONTROL_DOWN;
  ASSERT_TRUE(engine::testing::SimulateKey(b, key));
  // Type 0 is the raw key down, 76 is 'L' and 4 is the Control flag. No "key_event" follows,
  // because pre_key_result is true and takes the key.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"created", "key 0 76 mods 4"}));
  // Not taken before the page: OnKeyEvent follows.
  client_->pre_key_result = false;
  key.type = KEYEVENT_CHAR;
  key.windows_key_code = 'a';
  key.modifiers = 0;
  ASSERT_TRUE(engine::testing::SimulateKey(b, key));
  // Type 3 is the character event and 97 is 'a'. With the first handler declining, the same key is
  // reported a second time by OnKeyEvent.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"created", "key 0 76 mods 4", "key 3 97 mods 0",
                                                       "key_event 3 97"}));
}

TEST_F(BrowserTest, BackForwardReloadAndStop) {
  std::string dir = pavix::testing::MakeTempDir("pages").string();
  pavix::testing::WriteFileForTest(std::filesystem::path(dir) / "a.html", "<title>A</title>");
  std::string a = "file:///" + (std::filesystem::path(dir) / "a.html").generic_string();
  std::string b_url = "data:text/html,<title>B</title>";
  CefRefPtr<CefBrowser> b = CreateSync(a);
  ASSERT_TRUE(WaitFor("loading 0"));
  b->GetMainFrame()->LoadURL(b_url);
  ASSERT_TRUE(WaitFor("loading 0 back"));
  EXPECT_TRUE(b->CanGoBack());
  EXPECT_FALSE(b->CanGoForward());

  client_->events.clear();
  b->GoBack();
  ASSERT_TRUE(WaitFor("loading 0 fwd"));
  // The flags in "loading 1" describe the entry being left and those in "loading 0" the entry
  // arrived at: B could go back, and A can only go forward.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1 back", "address " + a, "title A",
                                                       "load_end main 200", "loading 0 fwd"}));
  client_->events.clear();
  b->GoForward();
  ASSERT_TRUE(WaitFor("loading 0 back"));
  EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1 fwd", "address " + b_url, "title B",
                                                       "load_end main 200", "loading 0 back"}));
  client_->events.clear();
  b->Reload();
  ASSERT_TRUE(WaitFor("loading 0 back"));
  // Reloading commits the same entry again, so the flags are the same before and after.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1 back", "address " + b_url, "title B",
                                                       "load_end main 200", "loading 0 back"}));

  // A slow page stopped before it answers; the list keeps B.
  engine::testing::ServeResponse("https://slow.test/", Page("text/html", "<title>S</title>", [](auto& r) { r.delay_ms = 60000; }));
  client_->events.clear();
  b->GetMainFrame()->LoadURL("https://slow.test/");
  ASSERT_TRUE(WaitFor("loading 1 back"));
  EXPECT_TRUE(b->IsLoading());
  b->StopLoad();
  ASSERT_TRUE(WaitFor("loading 0 back"));
  EXPECT_EQ(client_->events, (std::vector<std::string>{"loading 1 back", "error -3 net::ERR_ABORTED https://slow.test/",
                                                       "loading 0 back"}));
  // The stopped page never committed, so the frame still reports the URL it had before.
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), b_url);

  // A new navigation replaces a running one: the old one ends aborted, loading goes on.
  client_->events.clear();
  b->GetMainFrame()->LoadURL("https://slow.test/");
  b->GetMainFrame()->LoadURL(a);
  ASSERT_TRUE(WaitFor("loading 0 back"));
  // Two navigations give one "loading 1" and one "loading 0": the replaced load reports its abort,
  // but the loading state does not drop in between.
  EXPECT_EQ(client_->events,
            (std::vector<std::string>{"loading 1 back", "error -3 net::ERR_ABORTED https://slow.test/", "address " + a,
                                      "title A", "load_end main 200", "loading 0 back"}));
}

// do_close is what DoClose will answer, and name becomes the suffix of the test's name.
struct CloseCase {
  const char* name;
  bool do_close;
};

class CloseTest : public BrowserTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, CloseProtocol) {
  client_->destroy_in_do_close = false;
  client_->do_close_result = GetParam().do_close;
  CefRefPtr<CefBrowser> b = CreateSync("");
  HWND hwnd = b->GetHost()->GetWindowHandle();
  b->GetHost()->CloseBrowser(false);
  EXPECT_EQ(client_->Count("do_close"), 0u);  // always later
  ASSERT_TRUE(WaitFor("do_close"));
  // Once DoClose has been answered the host counts as ready, and TryCloseBrowser says true without
  // asking again. The event list at the end holds a single do_close.
  EXPECT_TRUE(b->GetHost()->IsReadyToBeClosed());
  EXPECT_TRUE(b->GetHost()->TryCloseBrowser());
  if (GetParam().do_close) {
    // The client owns the window's end: nothing happens until it destroys it.
    engine::testing::RunFor(100);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(client_->Count("before_close"), 0u);
    // Destroying the parent takes the browser's child window along, and the end of that window
    // finishes the close.
    DestroyWindow(parent_);
  }
  // Otherwise the engine asked the top-level window (the parent) to close, and it went.
  ASSERT_TRUE(WaitFor("before_close"));
  // The parent is gone in both cases: destroyed above, or by the default handling of the WM_CLOSE
  // it received.
  EXPECT_FALSE(IsWindow(parent_));
  // Keeps TearDown away from a handle that no longer names this window.
  parent_ = nullptr;
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(b->IsValid());
  EXPECT_FALSE(b->GetMainFrame());
  EXPECT_EQ(client_->events, (std::vector<std::string>{"created", "do_close", "before_close"}));
  // Requests on a closed browser do nothing.
  b->GetHost()->CloseBrowser(true);
  b->Reload();
  engine::testing::RunFor(50);
  EXPECT_EQ(client_->events.size(), 3u);
}

// gtest builds the test names from the returned strings, so these must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DoClose, CloseTest,
                         ::testing::Values(CloseCase{"EngineAsksTheTopLevelWindow", false},
                                           CloseCase{"ClientDestroys", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A top-level window that records WM_CLOSE and stays.
std::vector<HWND> g_close_requests;
// Returning 0 without the default handling is what keeps the window alive, since DefWindowProcW
// would answer WM_CLOSE by destroying it.
LRESULT CALLBACK StubbornProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLOSE) {
    g_close_requests.push_back(h);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(BrowserTest, DoCloseFalseSendsTheCloseToTheTopLevelWindowAndTheBrowserWaitsForIt) {
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = StubbornProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PavixEngineStubbornTop";
    return RegisterClassW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  // The list is a global, so it is emptied before it is used.
  g_close_requests.clear();
  HWND top = CreateWindowExW(0, L"PavixEngineStubbornTop", L"top", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(top);
  client_->destroy_in_do_close = false;
  // The browser sits two levels below the top-level window.
  HWND middle = CreateWindowExW(0, L"PavixEngineTestParent", L"middle", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(middle);
  CefWindowInfo info;
  info.SetAsChild(middle, CefRect(0, 0, 100, 100));
  CefRefPtr<CefBrowser> b = CefBrowserHost::CreateBrowserSync(info, client_, "", CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(b);
  HWND hwnd = b->GetHost()->GetWindowHandle();
  b->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(WaitFor("do_close"));
  ASSERT_TRUE(RunUntil([&] { return !g_close_requests.empty(); }));
  // Exactly one request, addressed to the outermost window: the engine climbs past the middle
  // window, which is itself a child.
  EXPECT_EQ(g_close_requests, std::vector<HWND>{top});
  // The window stays, and so does the browser.
  engine::testing::RunFor(100);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(b->IsValid());
  EXPECT_EQ(client_->Count("before_close"), 0u);
  // Takes the middle window and the browser's window along, which is how the close that was left
  // waiting gets finished.
  DestroyWindow(top);
  ASSERT_TRUE(WaitFor("before_close"));
  EXPECT_FALSE(b->IsValid());

  // The engine's own top-level browser window closes itself once DoClose has answered.
  CefRefPtr<CefBrowser> own = CefBrowserHost::CreateBrowserSync(CefWindowInfo(), client_, "", CefBrowserSettings(),
                                                                nullptr, nullptr);
  ASSERT_TRUE(own);
  HWND own_hwnd = own->GetHost()->GetWindowHandle();
  PostMessageW(own_hwnd, WM_CLOSE, 0, 0);  // the user's close button
  // The first before_close belongs to the browser above, so the second one is awaited.
  ASSERT_TRUE(WaitFor("before_close", 2));
  EXPECT_FALSE(IsWindow(own_hwnd));
  EXPECT_EQ(client_->Count("do_close"), 2u);
}

TEST_F(BrowserTest, ShutdownWithABrowserStillOpenIsAnError) {
  CefRefPtr<CefBrowser> b = CreateSync("");
  {
    engine::testing::LogCapture errors(cef::logging::LOG_ERROR);
    CefShutdown();
    // The message carries both the number of browsers and their identifiers, which points straight
    // at what was left open.
    EXPECT_TRUE(errors.Contains(cef::logging::LOG_ERROR,
                                "CefShutdown: 1 browser(s) still open: " + std::to_string(b->GetIdentifier())));
  }
  // Destroyed without handler calls.
  EXPECT_FALSE(b->IsValid());
  EXPECT_EQ(client_->events, std::vector<std::string>{"created"});
  // Without OnBeforeClose nothing has removed the browser from this list, so both references are
  // dropped by hand. TearDown would otherwise try to close it and find a live object.
  client_->browsers.clear();
  b = nullptr;
  // TearDown expects a running engine and a parent window, so both are made again.
  ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING, cache_dir_));
  parent_ = MakeParent();
}

TEST_F(BrowserTest, TryCloseStartsTheCloseAndCloseInsideAHandlerIsDeferred) {
  CefRefPtr<CefBrowser> b = CreateSync("about:blank");
  // Asks for the close from inside OnLoadEnd, while the engine is still reporting the load.
  client_->on_load_end = [](CefRefPtr<CefBrowser> browser) { browser->GetHost()->CloseBrowser(true); };
  ASSERT_TRUE(WaitFor("before_close"));
  // The load finishes its reports first: "loading 0" comes before "do_close", although the close
  // was asked for during "load_end". The blank page has status 0 and its own URL as title.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"created", "loading 1", "address about:blank",
                                                       "title about:blank", "load_end main 0", "loading 0",
                                                       "do_close", "before_close"}));
  client_->on_load_end = nullptr;
  client_->events.clear();
  CefRefPtr<CefBrowser> c = CreateSync("");
  // False means not yet. The call has only started the close, which the wait below sees through to
  // its end.
  EXPECT_FALSE(c->GetHost()->TryCloseBrowser());
  ASSERT_TRUE(WaitFor("before_close"));
}

TEST_F(BrowserTest, PopupsAllowedRedirectedCanceledAndAborted) {
  engine::testing::ServeResponse("https://pop.test/", Page("text/html", "<title>P</title>"));
  CefRefPtr<CefBrowser> opener = CreateSync("");

  // Allowed: a top-level popup browser that loads the URL.
  ASSERT_TRUE(engine::testing::SimulatePopup(opener, "https://pop.test/"));
  ASSERT_TRUE(WaitFor("title P"));
  ASSERT_EQ(client_->browsers.size(), 2u);
  CefRefPtr<CefBrowser> popup = client_->browsers[1];
  EXPECT_TRUE(popup->IsPopup());
  // The popup question is filed under the opener, while the new browser's own "created" goes under
  // its own id.
  EXPECT_EQ(client_->by_browser[opener->GetIdentifier()],
            (std::vector<std::string>{"created", "popup 1 https://pop.test/ 5"}));
  EXPECT_EQ(GetAncestor(popup->GetHost()->GetWindowHandle(), GA_PARENT), GetDesktopWindow());

  // Redirected into a given parent.
  HWND holder = MakeParent();
  client_->popup_parent = holder;
  ASSERT_TRUE(engine::testing::SimulatePopup(opener, "about:blank", CEF_WOD_NEW_FOREGROUND_TAB));
  // The opener and the first popup account for two "created" lines, so the third is this popup's.
  ASSERT_TRUE(WaitFor("created", 3));
  EXPECT_EQ(GetParent(client_->browsers[2]->GetHost()->GetWindowHandle()), holder);

  // A popup the page fills itself stays on its initial empty document.
  ASSERT_TRUE(engine::testing::SimulatePopup(opener, "https://pop.test/", CEF_WOD_NEW_POPUP, false));
  ASSERT_TRUE(WaitFor("created", 4));
  CefRefPtr<CefBrowser> blank = client_->browsers[3];
  engine::testing::RunFor(50);
  EXPECT_EQ(client_->by_browser[blank->GetIdentifier()], std::vector<std::string>{"created"});
  EXPECT_FALSE(blank->HasDocument());
  EXPECT_EQ(blank->GetMainFrame()->GetURL().ToString(), "");

  // Canceled by the handler.
  client_->popup_parent = nullptr;
  client_->cancel_popups = true;
  // The hook passes on the handler's verdict: false, because the popup was refused.
  EXPECT_FALSE(engine::testing::SimulatePopup(opener, "about:blank"));
  engine::testing::RunFor(50);
  EXPECT_EQ(client_->Count("created"), 4u);

  // Allowed, but its parent is gone before creation: aborted.
  client_->cancel_popups = false;
  HWND gone = MakeParent();
  // Leaves a handle that names no window, so the handler directs the popup into a parent that
  // cannot take it.
  DestroyWindow(gone);
  client_->popup_parent = gone;
  ASSERT_TRUE(engine::testing::SimulatePopup(opener, "about:blank"));
  // Every request uses up a popup id, including the canceled one: 1 allowed, 2 redirected, 3 left
  // empty, 4 canceled, so this is 5 and the next is 6.
  ASSERT_TRUE(WaitFor("popup aborted 5"));
  EXPECT_EQ(client_->Count("created"), 4u);

  // Allowed, and the opener's window goes before the popup is made: aborted before the opener's
  // OnBeforeClose.
  client_->popup_parent = nullptr;
  // The hook returns before the popup's browser exists, which leaves room for the opener's window
  // to go first.
  ASSERT_TRUE(engine::testing::SimulatePopup(opener, "about:blank"));
  DestroyWindow(parent_);
  parent_ = nullptr;
  // Looks for the opener's id instead of a line of text, because a "before_close" line does not
  // say whose it is.
  ASSERT_TRUE(RunUntil([&] { return client_->closed_ids.count(opener->GetIdentifier()) > 0; }));
  const auto& opener_events = client_->by_browser[opener->GetIdentifier()];
  ASSERT_GE(opener_events.size(), 2u);
  // The abort must be the last thing before the opener's own end, so the two final lines are
  // checked by position.
  EXPECT_EQ(opener_events[opener_events.size() - 2], "popup aborted 6");
  EXPECT_EQ(opener_events.back(), "before_close");
  EXPECT_EQ(client_->Count("created"), 4u);
  // Also destroys the window of the popup that was redirected into this holder.
  DestroyWindow(holder);
}

TEST_F(BrowserTest, DownloadsCompleteCancelAndInterrupt) {
  std::string body(100000, 'x');
  // A repeating alphabet instead of one letter, so that a lost or swapped chunk shows up when the
  // file is compared.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  engine::testing::ServeResponse("https://dl.test/files/report.bin", Page("application/octet-stream", body));
  engine::testing::ServeResponse("https://dl.test/named", Page("application/pdf", body, [](auto& r) {
                                   r.content_disposition = "attachment; filename=\"n.pdf\"";
                                   r.unknown_length = true;
                                 }));
  engine::testing::ServeResponse("https://dl.test/broken", Page("application/zip", body, [](auto& r) { r.interrupt_after = 40000; }));
  std::filesystem::path dir = pavix::testing::MakeTempDir("dl");
  CefRefPtr<CefBrowser> b = CreateSync("");

  client_->download_path = (dir / "report.bin").string();
  b->GetHost()->StartDownload("https://dl.test/files/report.bin");
  ASSERT_TRUE(WaitFor("download complete"));
  EXPECT_EQ(client_->Count("can_download https://dl.test/files/report.bin GET"), 1u);
  // With no header to name the file, the suggestion comes from the last part of the URL. The
  // download below gets "n.pdf" from its Content-Disposition header instead.
  EXPECT_EQ(client_->Count("before_download report.bin total=100000"), 1u);
  EXPECT_EQ(pavix::testing::ReadFileForTest(dir / "report.bin"), body);
  // At least four reports are expected. The received count may repeat but must not fall from one
  // to the next.
  ASSERT_GE(client_->download_updates.size(), 4u);  // in progress, chunks, complete
  for (size_t i = 1; i < client_->download_updates.size(); ++i)
    EXPECT_GE(client_->download_updates[i].first, client_->download_updates[i - 1].first);
  EXPECT_EQ(client_->download_updates.back(), (std::pair<int64_t, int64_t>{100000, 100000}));
  EXPECT_EQ(client_->download_full_path, (dir / "report.bin").string());

  // A page-started download with an unknown length, canceled in progress: no file is left.
  client_->download_updates.clear();
  client_->download_path = (dir / "n.pdf").string();
  client_->cancel_download_at_progress = true;
  ASSERT_TRUE(engine::testing::SimulateDownload(b, "https://dl.test/named"));
  ASSERT_TRUE(WaitFor("download canceled"));
  EXPECT_EQ(client_->Count("before_download n.pdf total=-1"), 1u);
  // The first update already shows -1 as the total, the same value OnBeforeDownload was given.
  EXPECT_EQ(client_->download_updates.front().second, -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "n.pdf"));

  // Interrupted by the connection.
  client_->cancel_download_at_progress = false;
  client_->download_path = (dir / "broken.zip").string();
  b->GetHost()->StartDownload("https://dl.test/broken");
  ASSERT_TRUE(WaitFor("download interrupted"));
  // The last update stops at the 40000 bytes that arrived out of 100000, and the partial file must
  // not stay on disk.
  EXPECT_EQ(client_->download_updates.back().first, 40000);
  EXPECT_FALSE(std::filesystem::exists(dir / "broken.zip"));
}

TEST_F(BrowserTest, PageEventsFromTestHooks) {
  CefRefPtr<CefBrowser> b = CreateSync("");
  ASSERT_TRUE(engine::testing::SimulateConsoleMessage(b, LOGSEVERITY_ERROR, "boom", "https://x.test/a.js", 7));
  ASSERT_TRUE(engine::testing::SimulateRendererCrash(b));
  // The numbers are the enum values: 4 for an error message on the console and 2 for the
  // termination status the crash hook reports.
  EXPECT_EQ(client_->events, (std::vector<std::string>{"created", "console 4 boom https://x.test/a.js:7",
                                                       "terminated 2"}));
  // A key typed into the browser window reaches OnPreKeyEvent.
  HWND hwnd = b->GetHost()->GetWindowHandle();
  // Goes through the window's message queue and not the key hook, which covers the translation
  // from a Windows message: 'A' is 65, a key down gives type 0, and no modifier is held.
  PostMessageW(hwnd, WM_KEYDOWN, 'A', 1);
  ASSERT_TRUE(WaitFor("key 0 65 mods 0"));
}

// Keeps the contexts in the order in which they were reported ready, so that a test can compare it
// with the order of creation.
class ContextReady final : public CefRequestContextHandler {
 public:
  void OnRequestContextInitialized(CefRefPtr<CefRequestContext> context) override { contexts.push_back(context); }
  std::vector<CefRefPtr<CefRequestContext>> contexts;
  IMPLEMENT_REFCOUNTING(ContextReady);
};

TEST_F(BrowserTest, CreatedContextsAreReadyLaterWithTheirCachePaths) {
  CefRefPtr<ContextReady> ready = new ContextReady;
  std::string below = (std::filesystem::path(cache_dir_) / "profile 2").string();
  struct Case {
    std::string cache_path;
    std::string expected;
  } cases[] = {{"", ""}, {below, below}, {pavix::testing::MakeTempDir("elsewhere").string(), ""}};
  std::vector<CefRefPtr<CefRequestContext>> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache_path);
    CefRequestContextSettings settings;
    CefString(&settings.cache_path) = c.cache_path;
    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(settings, ready);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetCachePath().ToString(), c.expected);
    EXPECT_FALSE(context->IsGlobal());
    EXPECT_FALSE(context->IsSame(CefRequestContext::GetGlobalContext()));
    made.push_back(context);
  }
  EXPECT_TRUE(ready->contexts.empty());  // never inside CreateContext
  ASSERT_TRUE(RunUntil([&] { return ready->contexts.size() == 3; }));
  // Readiness is reported in the order of creation, so the two lists match index by index.
  for (size_t i = 0; i < made.size(); ++i) EXPECT_TRUE(ready->contexts[i]->IsSame(made[i]));

  CefRefPtr<CefBrowser> in_context =
      CefBrowserHost::CreateBrowserSync(ChildInfo(), client_, "", CefBrowserSettings(), nullptr, made[1]);
  EXPECT_TRUE(in_context->GetHost()->GetRequestContext()->IsSame(made[1]));
  CefRefPtr<CefBrowser> global = CreateSync("");
  EXPECT_TRUE(global->GetHost()->GetRequestContext()->IsGlobal());
  // Gives the contexts back before the engine stops, whoever else may still hold ready.
  ready->contexts.clear();
}

class DevToolsRecorder final : public CefDevToolsMessageObserver {
 public:
  void OnDevToolsMethodResult(CefRefPtr<CefBrowser>, int id, bool success, const void* result, size_t size) override {
    // The result arrives as bytes with a length, so the string is built from both and does not
    // depend on a terminating zero.
    results.push_back({id, success, std::string(static_cast<const char*>(result), size)});
  }
  struct Result {
    int id;
    bool success;
    std::string json;
  };
  std::vector<Result> results;
  IMPLEMENT_REFCOUNTING(DevToolsRecorder);
};

// Each character adds six bits to val, and bits counts how many lie beyond a full byte, starting
// at -8. For "TWFu" the values are 19, 22, 5 and 46: after W bits is 4 and 1238 >> 4 gives 77,
// 'M'; F then yields 'a' and u yields 'n'. Padding or a foreign character ends the decoding.
std::string Base64Decode(const std::string& in) {
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = strchr(alphabet, c);
    if (c == '=' || !p) break;
    val = (val << 6) + static_cast<int>(p - alphabet);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// PNG stores its numbers with the high byte first: 00 00 01 40 is 320. The casts stop a char of
// 0x80 or more from being sign-extended.
uint32_t Read32(const std::string& s, size_t at) {
  return (static_cast<uint8_t>(s[at]) << 24) | (static_cast<uint8_t>(s[at + 1]) << 16) |
         (static_cast<uint8_t>(s[at + 2]) << 8) | static_cast<uint8_t>(s[at + 3]);
}

TEST_F(BrowserTest, DevToolsResultsArriveLaterToEveryObserverAndAScreenshotDecodes) {
  CefRefPtr<CefBrowser> b = CreateSync("data:text/html,<title>Shot</title><body>Some dark text</body>");
  ASSERT_TRUE(WaitFor("load_end main 200"));
  CefRefPtr<DevToolsRecorder> first = new DevToolsRecorder, second = new DevToolsRecorder;
  CefRefPtr<CefRegistration> reg1 = b->GetHost()->AddDevToolsMessageObserver(first);
  CefRefPtr<CefRegistration> reg2 = b->GetHost()->AddDevToolsMessageObserver(second);

  // An id of 0 asks the engine to choose one, and the chosen id is returned.
  int enable = b->GetHost()->ExecuteDevToolsMethod(0, "Page.enable", nullptr);
  EXPECT_GT(enable, 0);
  CefRefPtr<CefDictionaryValue> params = CefDictionaryValue::Create();
  params->SetString("format", "png");
  int shot = b->GetHost()->ExecuteDevToolsMethod(0, "Page.captureScreenshot", params);
  // Alters the dictionary already passed to the first call. The PNG checked below shows that this
  // call had taken its format by then.
  params->SetString("format", "jpeg");
  params->SetInt("quality", 80);
  int jpeg = b->GetHost()->ExecuteDevToolsMethod(0, "Page.captureScreenshot", params);
  int unknown = b->GetHost()->ExecuteDevToolsMethod(0, "Page.nothing", nullptr);
  // A missing method name is refused with 0 and produces no result, so four results are expected
  // and not five.
  EXPECT_EQ(b->GetHost()->ExecuteDevToolsMethod(0, "", nullptr), 0);
  EXPECT_EQ(std::set<int>({enable, shot, jpeg, unknown}).size(), 4u);
  EXPECT_TRUE(first->results.empty());  // never inside the call
  ASSERT_TRUE(RunUntil([&] { return first->results.size() == 4 && second->results.size() == 4; }));

  // Results arrive in the order of the calls, which is why fixed indexes are used: enable, PNG,
  // JPEG, unknown method.
  EXPECT_EQ(first->results[0].id, enable);
  EXPECT_TRUE(first->results[0].success);
  EXPECT_EQ(first->results[0].json, "{}");
  EXPECT_EQ(first->results[2].id, jpeg);
  EXPECT_TRUE(first->results[2].success);
  EXPECT_FALSE(first->results[3].success);
  EXPECT_EQ(second->results[1].json, first->results[1].json);

  // The screenshot: a PNG of the browser window's size with the page drawn in it.
  ASSERT_TRUE(first->results[1].success);
  CefRefPtr<CefValue> parsed = CefParseJSON(first->results[1].json, JSON_PARSER_RFC);
  ASSERT_TRUE(parsed && parsed->GetType() == VTYPE_DICTIONARY);
  std::string png = Base64Decode(parsed->GetDictionary()->GetString("data").ToString());
  // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 for the length, 4 for the type,
  // 13 of data and 4 for the checksum.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // The IHDR data starts after the signature, the length and the type, 8 + 4 + 4 = 16, with the
  // width first and the height four bytes later.
  uint32_t width = Read32(png, 16), height = Read32(png, 20);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
  size_t at = 8;
  std::string idat;
  // A chunk is length, type, data and checksum, so it takes 12 bytes plus its data. The checksum
  // covers type and data but not the length, hence len + 4 bytes from at + 4.
  while (at + 12 <= png.size()) {
    uint32_t len = Read32(png, at);
    std::string type = png.substr(at + 4, 4);
    // The compressed image may be split over several IDAT chunks that form a single zlib stream,
    // so they are joined before unpacking.
    if (type == "IDAT") idat += png.substr(at + 8, len);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4));
    EXPECT_EQ(crc, Read32(png, at + 8 + len)) << type;
    at += 12 + len;
  }
  // Landing exactly on the end shows that the lengths add up and that nothing trails the last
  // chunk.
  EXPECT_EQ(at, png.size());
  // Each row is one filter byte followed by three bytes per pixel: 240 * (320 * 3 + 1) = 230640
  // bytes.
  std::vector<Bytef> raw(height * (width * 3 + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())),
            Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  size_t dark = 0, white = 0;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      // Skips the whole rows above and the filter byte of this one. The bytes are read as colours
      // directly, which holds only for rows stored with filter type 0.
      const Bytef* px = &raw[y * (width * 3 + 1) + 1 + x * 3];
      if (px[0] < 128 && px[1] < 128 && px[2] < 128) ++dark;
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) ++white;
    }
  }
  EXPECT_GT(dark, 20u);  // the title and text
  // More than half of the 76800 pixels must be pure white, so a black or unpainted capture fails
  // even if it has enough dark pixels.
  EXPECT_GT(white, width * height / 2);

  engine::testing::RefuseDevToolsMethods(true);
  EXPECT_EQ(b->GetHost()->ExecuteDevToolsMethod(0, "Page.enable", nullptr), 0);
  // Must be undone here, or the call with id 77 below would be refused too.
  engine::testing::RefuseDevToolsMethods(false);

  // A released registration observes nothing more.
  reg1 = nullptr;
  // An id given by the caller is kept and comes back with the result.
  b->GetHost()->ExecuteDevToolsMethod(77, "Page.enable", nullptr);
  // Waiting for the second observer shows that the result went out, so the unchanged count of the
  // first one is meaningful.
  ASSERT_TRUE(RunUntil([&] { return second->results.size() == 5; }));
  EXPECT_EQ(second->results[4].id, 77);
  EXPECT_EQ(first->results.size(), 4u);
  reg2 = nullptr;
}

// Owns the view and ties the window's life to the browser's. The window refuses to close until the
// browser has agreed, and the view is let go once the window is destroyed.
class WindowDelegate final : public CefWindowDelegate {
 public:
  explicit WindowDelegate(CefRefPtr<CefBrowserView> view) : view(view) {}
  CefSize GetPreferredSize(CefRefPtr<CefView>) override { return CefSize(500, 400); }
  void OnWindowCreated(CefRefPtr<CefWindow> window) override {
    events.push_back("window created");
    // Adding the view is what creates the browser, so GetBrowser has to answer on the very next
    // line. All of this happens inside CreateTopLevelWindow.
    window->AddChildView(view);
    events.push_back(view->GetBrowser() ? "browser ready" : "no browser");
    window->Show();
  }
  bool CanClose(CefRefPtr<CefWindow>) override {
    CefRefPtr<CefBrowser> browser = view ? view->GetBrowser() : nullptr;
    // The first time this is asked, TryCloseBrowser starts the browser's close and returns false.
    // The window is asked again after DoClose has answered, and this time it may go. Without a
    // browser there is nothing to wait for.
    bool can = !browser || browser->GetHost()->TryCloseBrowser();
    events.push_back(can ? "can close" : "not yet");
    return can;
  }
  void OnWindowDestroyed(CefRefPtr<CefWindow>) override {
    events.push_back("window destroyed");
    // Drops the delegate's reference to the view; CanClose therefore checks view for null before
    // using it.
    view = nullptr;
  }
  CefRefPtr<CefBrowserView> view;
  std::vector<std::string> events;
  IMPLEMENT_REFCOUNTING(WindowDelegate);
};

TEST_F(BrowserTest, ViewsWindowHostsTheBrowserAndClosesThroughCanClose) {
  // DoClose has to return false here, so that the engine itself asks the window to close a second
  // time.
  client_->destroy_in_do_close = false;
  CefRefPtr<CefBrowserView> view =
      CefBrowserView::CreateBrowserView(client_, "data:text/html,<title>V</title>", CefBrowserSettings(), nullptr,
                                        nullptr, nullptr);
  EXPECT_FALSE(view->GetBrowser());
  CefRefPtr<WindowDelegate> delegate = new WindowDelegate(view);
  CefRefPtr<CefWindow> window = CefWindow::CreateTopLevelWindow(delegate);
  ASSERT_TRUE(window);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"window created", "browser ready"}));
  EXPECT_EQ(client_->events.front(), "created");
  HWND browser_hwnd = view->GetBrowser()->GetHost()->GetWindowHandle();
  EXPECT_EQ(GetParent(browser_hwnd), window->GetWindowHandle());
  RECT rc;
  GetClientRect(browser_hwnd, &rc);
  // The client area takes the delegate's preferred size, and the single child view fills it
  // completely.
  EXPECT_EQ(rc.right, 500);
  EXPECT_EQ(rc.bottom, 400);
  EXPECT_TRUE(window->IsVisible());
  ASSERT_TRUE(WaitFor("title V"));

  window->Close();
  ASSERT_TRUE(RunUntil([&] { return window->IsClosed() && client_->Count("before_close") == 1; }));
  ASSERT_TRUE(RunUntil([&] { return delegate->events.back() == "window destroyed"; }));
  // One call to Close leads to two questions: "not yet" while the browser starts closing and "can
  // close" afterwards. DoClose is still called only once.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"window created", "browser ready", "not yet", "can close",
                                                        "window destroyed"}));
  EXPECT_EQ(client_->Count("do_close"), 1u);
  EXPECT_FALSE(view->GetBrowser());
}

// Collects the single answer to an image request. status starts at -1, so it differs from an HTTP
// status until the answer comes.
class ImageWaiter final : public CefDownloadImageCallback {
 public:
  void OnDownloadImageFinished(const CefString& url, int status, CefRefPtr<CefImage> image) override {
    done = true;
    // The parameters have the same names as the fields, so this-> is needed to reach the fields.
    this->url = url.ToString();
    this->status = status;
    this->image = image;
  }
  bool done = false;
  std::string url;
  int status = -1;
  CefRefPtr<CefImage> image;
  IMPLEMENT_REFCOUNTING(ImageWaiter);
};

TEST_F(BrowserTest, ImagesDownloadDecodedAndTheVisibleEntryTellsTheConnection) {
  std::vector<uint8_t> bgrx(40 * 20 * 4, 0);
  // Four bytes per pixel in the order blue, green, red, unused. The last argument of the encoder
  // call below is the length of a row, 40 * 4 = 160.
  for (size_t i = 0; i < bgrx.size(); i += 4) bgrx[i + 2] = 200;  // red
  engine::testing::ServeResponse("https://img.test/i.png",
                                 Page("image/png", engine::image::EncodePngFromBgrx(40, 20, bgrx.data(), 160)));
  engine::testing::ServeResponse("https://img.test/gone.png", Page("text/html", "nope", [](auto& r) { r.status = 404; }));
  engine::testing::ServeResponse("https://bad-cert.test/",
                                 Page("text/html", "<title>B</title>", [](auto& r) { r.cert_status = CERT_STATUS_DATE_INVALID; }));
  CefRefPtr<CefBrowser> b = CreateSync("");
  EXPECT_FALSE(b->GetHost()->GetVisibleNavigationEntry());

  CefRefPtr<ImageWaiter> image = new ImageWaiter;
  b->GetHost()->DownloadImage("https://img.test/i.png", true, 16, false, image);
  EXPECT_FALSE(image->done);
  ASSERT_TRUE(RunUntil([&] { return image->done; }));
  EXPECT_EQ(image->status, 200);
  ASSERT_TRUE(image->image && !image->image->IsEmpty());
  int w = 0, h = 0;
  CefRefPtr<CefBinaryValue> pixels =
      image->image->GetAsBitmap(1.0f, CEF_COLOR_TYPE_BGRA_8888, CEF_ALPHA_TYPE_PREMULTIPLIED, w, h);
  // The size limit of 16 applies to the longer side and the proportions are kept: 40 x 20 becomes
  // 16 x 8.
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  ASSERT_EQ(pixels->GetSize(), 16u * 8 * 4);
  const uint8_t* px = static_cast<const uint8_t*>(pixels->GetRawData());
  // Blue is 0, red is 200 and alpha is 255, although the fourth byte of the source was 0: the
  // picture comes back opaque.
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 200);
  EXPECT_EQ(px[3], 255);

  CefRefPtr<ImageWaiter> missing = new ImageWaiter;
  b->GetHost()->DownloadImage("https://img.test/gone.png", true, 0, false, missing);
  ASSERT_TRUE(RunUntil([&] { return missing->done; }));
  EXPECT_EQ(missing->status, 404);
  // An HTTP failure passes on its status but no image, even though the response had a body.
  EXPECT_FALSE(missing->image);

  struct Case {
    std::string url;
    bool secure;
    // The page with the expired certificate still loads and counts as a secure connection, with
    // the problem reported in cert_status. A data URL has no connection, so it gives false and 0.
    int cert_status;
  } cases[] = {{"https://bad-cert.test/", true, CERT_STATUS_DATE_INVALID}, {"data:text/html,x", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    client_->events.clear();
    b->GetMainFrame()->LoadURL(c.url);
    ASSERT_TRUE(RunUntil([&] { return !client_->events.empty() && client_->events.back().rfind("loading 0", 0) == 0; }));
    CefRefPtr<CefNavigationEntry> entry = b->GetHost()->GetVisibleNavigationEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetURL().ToString(), c.url);
    EXPECT_EQ(entry->GetSSLStatus()->IsSecureConnection(), c.secure);
    EXPECT_EQ(entry->GetSSLStatus()->GetCertStatus(), c.cert_status);
  }

  // Mute and visibility are kept per browser.
  b->GetHost()->SetAudioMuted(true);
  b->GetHost()->WasHidden(true);
  EXPECT_TRUE(b->GetHost()->IsAudioMuted());
  EXPECT_TRUE(engine::testing::IsHidden(b));
}

// A resource handler serving a fixed body in small pieces, optionally answering Open later.
class BodyHandler final : public CefResourceHandler {
 public:
  BodyHandler(std::string body, bool open_later, std::vector<std::string>* log)
      : body_(std::move(body)), open_later_(open_later), log_(log) {}
  bool Open(CefRefPtr<CefRequest> request, bool& handle_request, CefRefPtr<CefCallback> callback) override {
    log_->push_back(std::string("open ") + request->GetURL().ToString() + (CefCurrentlyOn(TID_IO) ? " io" : ""));
    // Returning true with handle_request false means that the answer comes later through the
    // callback. It is sent from the UI thread, which also checks that Continue works from a thread
    // other than the one Open ran on.
    if (open_later_) {
      handle_request = false;
      CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<CefCallback> cb) { cb->Continue(); }, callback));
      return true;
    }
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString&) override {
    // 203 is an unusual status, so a test that sees it knows the response came from this handler.
    response->SetStatus(203);
    response->SetMimeType("text/html");
    response->SetHeaderByName("Set-Cookie", "a=1", true);
    length = static_cast<int64_t>(body_.size());
  }
  bool Read(void* out, int n, int& read, CefRefPtr<CefResourceReadCallback>) override {
    size_t left = body_.size() - offset_;
    if (left == 0) {
      read = 0;
      return false;
    }
    // Hands out at most five bytes at a time. The 26 bytes of "<title>own handler</title>" take
    // five reads of 5 and one of 1, and the next call finds nothing left and ends the body with
    // false.
    read = static_cast<int>(std::min<size_t>({left, static_cast<size_t>(n), 5}));
    memcpy(out, body_.data() + offset_, read);
    offset_ += read;
    return true;
  }
  void Cancel() override { log_->push_back("cancel"); }

 private:
  std::string body_;
  bool open_later_;
  size_t offset_ = 0;
  std::vector<std::string>* log_;
  IMPLEMENT_REFCOUNTING(BodyHandler);
};

class BodyFactory final : public CefSchemeHandlerFactory {
 public:
  BodyFactory(std::string body, std::vector<std::string>* log) : body_(std::move(body)), log_(log) {}
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    // Each request needs a handler of its own, because the read position is kept in the handler.
    return new BodyHandler(body_, false, log_);
  }

 private:
  std::string body_;
  std::vector<std::string>* log_;
  IMPLEMENT_REFCOUNTING(BodyFactory);
};

// Hooks every request of a Recorder's browsers: cancels URLs containing "blocked", serves URLs
// containing "own" itself.
class Hooks final : public CefResourceRequestHandler {
 public:
  explicit Hooks(std::vector<std::string>* log) : log_(log) {}
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefCallback>) override {
    std::string url = request->GetURL().ToString();
    log_->push_back("before " + url + (CefCurrentlyOn(TID_IO) ? " io" : ""));
    // The test is on the whole URL, so the word may also stand in the path or in the data, as in
    // "data:text/html,blocked".
    return url.find("blocked") != std::string::npos ? RV_CANCEL : RV_CONTINUE;
  }
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                   CefRefPtr<CefRequest> request) override {
    // Null passes the request on to the factories of its context. A handler returned here is used
    // instead of them.
    if (request->GetURL().ToString().find("own") == std::string::npos) return nullptr;
    return new BodyHandler("<title>own handler</title>", true, log_);
  }
  void OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                              CefRefPtr<CefResponse> response, cef_urlrequest_status_t status,
                              int64_t length) override {
    // The fields are URL, request status, HTTP status, length and cookie, with -1 when there is no
    // response. An empty cookie leaves a trailing space, which the comparison for blocked requests
    // includes.
    log_->push_back("complete " + request->GetURL().ToString() + " " + std::to_string(status) + " " +
                    std::to_string(response ? response->GetStatus() : -1) + " " + std::to_string(length) + " " +
                    (response ? response->GetHeaderByName("Set-Cookie").ToString() : ""));
  }

 private:
  std::vector<std::string>* log_;
  IMPLEMENT_REFCOUNTING(Hooks);
};

// Puts the hooks in front of a Recorder. It answers as request handler itself, so that it can
// supply the hooks, and leaves the display, life span and load calls to the recorder.
class HookedClient final : public CefClient, public CefRequestHandler {
 public:
  HookedClient(CefRefPtr<Recorder> recorder, CefRefPtr<Hooks> hooks) : recorder_(recorder), hooks_(hooks) {}
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return recorder_; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return recorder_; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return recorder_; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>, bool, bool, const CefString&,
                                                                 bool&) override {
    return hooks_;
  }

 private:
  CefRefPtr<Recorder> recorder_;
  CefRefPtr<Hooks> hooks_;
  IMPLEMENT_REFCOUNTING(HookedClient);
};

TEST_F(BrowserTest, RequestsGoThroughHooksThenTheContextsFactoriesAndOnlyTheGlobalContextUsesProcessWideOnes) {
  std::vector<std::string> log;  // written on TID_IO, read after the loads settle
  // The empty domain makes the factory serve every host of the scheme, while the one below is
  // limited to the host "settings".
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("pavix", "", new BodyFactory("<title>global</title>", &log)));
  // A factory alone does not make a scheme known.
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("unregistered", "", new BodyFactory("<title>never</title>", &log)));
  CefRefPtr<CefRequestContext> own = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  ASSERT_TRUE(own->RegisterSchemeHandlerFactory("pavix", "settings", new BodyFactory("<title>context</title>", &log)));
  CefRefPtr<HookedClient> client = new HookedClient(client_, new Hooks(&log));

  // kUnserved requests reach the hooks but find nobody to answer them. kNoRequest ones fail on
  // their unknown scheme before any hook is asked.
  enum Kind { kServed, kBlocked, kUnserved, kNoRequest };
  struct Case {
    std::string url;
    bool own_context;
    Kind kind;
    std::vector<std::string> events;
  } cases[] = {
      {"pavix://settings/", true, kServed, {"loading 1", "address pavix://settings/", "title context", "load_end main 203", "loading 0"}},
      {"pavix://settings/", false, kServed, {"loading 1", "address pavix://settings/", "title global", "load_end main 203", "loading 0"}},
      {"pavix://own/", true, kServed, {"loading 1", "address pavix://own/", "title own handler", "load_end main 203", "loading 0"}},
      // The process-wide factory serves the global context only.
      {"pavix://other/", true, kUnserved, {"loading 1", "error -302 net::ERR_UNKNOWN_URL_SCHEME pavix://other/", "loading 0"}},
      {"data:text/html,blocked", false, kBlocked, {"loading 1", "error -3 net::ERR_ABORTED data:text/html,blocked", "loading 0"}},
      {"unregistered://x/", false, kNoRequest, {"loading 1", "error -302 net::ERR_UNKNOWN_URL_SCHEME unregistered://x/", "loading 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.own_context ? " in its context" : " in the global one"));
    log.clear();
    client_->events.clear();
    CefRefPtr<CefBrowser> b = CefBrowserHost::CreateBrowserSync(ChildInfo(), client, c.url, CefBrowserSettings(), nullptr,
                                                                c.own_context ? own : nullptr);
    ASSERT_TRUE(RunUntil([&] { return !client_->events.empty() && client_->events.back().rfind("loading 0", 0) == 0; }));
    // Leaves out the first line, which is the "created" of this case's browser.
    EXPECT_EQ(std::vector<std::string>(client_->events.begin() + 1, client_->events.end()), c.events);
    if (c.kind == kNoRequest) {
      EXPECT_TRUE(log.empty()) << log.front();
    } else {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), "before " + c.url + " io");
    }
    if (c.kind == kBlocked) {
      // Status 3 is a canceled request, and the two zeros say that no HTTP status and no bytes
      // were received.
      EXPECT_EQ(log.back(), "complete " + c.url + " 3 0 0 ");
    } else if (c.kind == kUnserved) {
      // Only "before" and "complete": no handler was opened in between.
      EXPECT_EQ(log.size(), 2u);
      EXPECT_EQ(log.back().rfind("complete " + c.url + " 4 ", 0), 0u) << log.back();
    } else if (c.kind == kServed) {
      // The handler opens right after the hook and on the IO thread, whether it came from a
      // factory or from the hooks.
      EXPECT_EQ(log[1], "open " + c.url + " io");
      EXPECT_EQ(log.back().rfind("complete " + c.url + " 1 203 ", 0), 0u) << log.back();
      // The cookie header is visible to the hooks when the request completes.
      EXPECT_NE(log.back().find("a=1"), std::string::npos);
    }
    b->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(RunUntil([&] { return client_->Count("before_close") > 0; }));
  }

  // Registering null takes the factory away. The factories hold a pointer to log, a local of this
  // test, so they have to be gone before it is.
  CefRegisterSchemeHandlerFactory("pavix", "", nullptr);
  EXPECT_TRUE(CefClearSchemeHandlerFactories());
  own->ClearSchemeHandlerFactories();
}

// Answers every request with a redirect to |target|.
class RedirectFactory final : public CefSchemeHandlerFactory {
 public:
  explicit RedirectFactory(std::string target) : target_(std::move(target)) {}
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    // The handler consists of headers only: status 302 and the target, passed on exactly as given.
    // Any tidying of the address is thus left to the engine. Read reports the end at once, because
    // there is no body.
    class Handler final : public CefResourceHandler {
     public:
      explicit Handler(std::string target) : target_(std::move(target)) {}
      bool Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) override {
        handle_request = true;
        return true;
      }
      void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString& redirect) override {
        response->SetStatus(302);
        length = 0;
        redirect = target_;
      }
      bool Read(void*, int, int& read, CefRefPtr<CefResourceReadCallback>) override {
        read = 0;
        return false;
      }
      void Cancel() override {}

     private:
      std::string target_;
      IMPLEMENT_REFCOUNTING(Handler);
    };
    return new Handler(target_);
  }

 private:
  std::string target_;
  IMPLEMENT_REFCOUNTING(RedirectFactory);
};

TEST_F(BrowserTest, HandlersTheListAndTheAddressSeeCanonicalUrls) {
  std::vector<std::string> log;
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("pavix", "", new BodyFactory("<title>settings</title>", &log)));
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("https", "redirect.test", new RedirectFactory("HTTPS://Dest.TEST:443\\a\\b?x=%41")));
  engine::testing::ServeResponse("https://example.test/a%2Fb/c", Page("text/html", "<title>E</title>"));
  engine::testing::ServeResponse("http://example.test/", Page("text/html", "<title>H</title>"));
  engine::testing::ServeResponse("https://example.test:8443/", Page("text/html", "<title>P</title>"));
  engine::testing::ServeResponse("https://dest.test/a/b?x=%41", Page("text/html", "<title>D</title>"));
  CefRefPtr<HookedClient> client = new HookedClient(client_, new Hooks(&log));
  CefRefPtr<CefBrowser> b =
      CefBrowserHost::CreateBrowserSync(ChildInfo(), client, "", CefBrowserSettings(), nullptr, nullptr);
  // typed goes into LoadURL, requested lists what the hook should see, one entry for each redirect
  // step, and committed is what the address, the frame and the history entry should show.
  struct Case {
    std::string typed;
    std::vector<std::string> requested;
    std::string committed;
  } cases[] = {
      // Host lower-cased, default port dropped, '\\' is '/', escapes kept.
      {"HTTPS://Example.TEST:443/a%2Fb\\c", {"https://example.test/a%2Fb/c"}, "https://example.test/a%2Fb/c"},
      {"http://Example.test:80", {"http://example.test/"}, "http://example.test/"},
      {"https://example.test:8443", {"https://example.test:8443/"}, "https://example.test:8443/"},
      // An empty path of a standard scheme becomes "/".
      {"pavix://Settings", {"pavix://settings/"}, "pavix://settings/"},
      // Each redirect target too.
      {"https://REDIRECT.test", {"https://redirect.test/", "https://dest.test/a/b?x=%41"}, "https://dest.test/a/b?x=%41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    log.clear();
    client_->events.clear();
    b->GetMainFrame()->LoadURL(c.typed);
    ASSERT_TRUE(RunUntil([&] { return !client_->events.empty() && client_->events.back().rfind("loading 0", 0) == 0; }));
    std::vector<std::string> requested;
    for (const std::string& line : log) {
      if (line.rfind("before ", 0) == 0) requested.push_back(line.substr(7, line.size() - 10));
    }
    EXPECT_EQ(requested, c.requested);
    EXPECT_EQ(client_->Count("address " + c.committed), 1u);
    EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), c.committed);
    EXPECT_EQ(b->GetHost()->GetVisibleNavigationEntry()->GetURL().ToString(), c.committed);
  }
  b->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client_->Count("before_close") > 0; }));
  // The registered factories still point to the local log, so they are removed before the test
  // returns.
  CefClearSchemeHandlerFactories();
}

}  // namespace
