/*
 * Starts the engine for each test, opens one browser per load in a hidden parent window and
 * gathers what its callbacks report. SchemeApp passes the test's schemes to the engine at startup;
 * Recorder is the client of each browser and collects status, error, title and responses. Load
 * waits on Recorder's counters and lists, fetches the document through SourceVisitor and closes
 * the browser before it returns. Responses stay in the Recorder across loads, so a test can look
 * them up afterwards. Teardown closes leftover browsers before it shuts the engine down.
 */
#pragma once

// Loads URLs in a real engine browser and records what the page and each request got, for tests of
// the program's own URL schemes. Windows only (browsers own windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_scheme.h"
#include "include/cef_string_visitor.h"
#include "include/engine_testing.h"
#include "testing/pavix_testing.h"

namespace scheme_testing {

// What one request got, as OnResourceLoadComplete saw it.
struct Response {
  std::string url;
  int status = 0;
  std::string status_text;
  std::string mime_type;
  std::string charset;
  std::string cors;  // Access-Control-Allow-Origin
  // Stays -1 in a default Response, which tells "no response" from an empty body.
  int64_t length = -1;
  bool success = false;
};

// What one page load ended with.
struct Loaded {
  int status = 0;      // OnLoadEnd of the main frame; 0 after an error
  int error = 0;       // OnLoadError of the main frame
  std::string title;
  std::string source;  // the committed document
};

// One object serves as client and as every handler it hands out, so the callbacks share its
// fields. open_, last_ and settled_ belong to the UI thread, where Load runs too; responses_ is
// also written on TID_IO and needs mutex_.
class Recorder final : public CefClient,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefDisplayHandler,
                       public CefRequestHandler,
                       public CefResourceRequestHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>, bool, bool, const CefString&,
                                                                 bool&) override {
    return this;
  }

  // TID_IO. What a request filter serves ahead of the scheme factories (|serve_|, when set).
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                   CefRefPtr<CefRequest> request) override {
    // Null lets the request go on to the scheme factories. serve_ is called on TID_IO, so it
    // should be set before the load starts.
    return serve_ ? serve_(request->GetURL().ToString()) : nullptr;
  }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { open_.push_back(browser); }
  // As a tab strip does: the browser's own window goes, the parent stays for the next browser.
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    // Returning true tells the engine that the close is handled here; destroying the window is
    // what then leads to OnBeforeClose.
    DestroyWindow(browser->GetHost()->GetWindowHandle());
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        open_.erase(it);
        break;
      }
    }
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool, bool) override {
    // Counts finished loads instead of setting a flag, so Load can tell its own from earlier ones.
    if (!loading) ++settled_;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    // Frames inside the page also report here and must not overwrite the page's own status.
    if (frame->IsMain()) last_.status = status;
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t code, const CefString&,
                   const CefString&) override {
    if (frame->IsMain()) last_.error = code;
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { last_.title = title.ToString(); }

  // TID_IO.
  void OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                              CefRefPtr<CefResponse> response, cef_urlrequest_status_t status,
                              int64_t length) override {
    Response r;
    r.url = request->GetURL().ToString();
    r.success = status == UR_SUCCESS;
    r.length = length;
    // Without a response the status stays 0, which ResponseFor's callers read as "none came".
    if (response) {
      r.status = response->GetStatus();
      r.status_text = response->GetStatusText().ToString();
      r.mime_type = response->GetMimeType().ToString();
      r.charset = response->GetCharset().ToString();
      r.cors = response->GetHeaderByName("Access-Control-Allow-Origin").ToString();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated URL replaces its earlier entry.
    responses_[r.url] = r;
  }

  // The last response for |url|; status 0 when none came.
  Response ResponseFor(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = responses_.find(url);
    return it == responses_.end() ? Response() : it->second;
  }
  // Counts distinct URLs, not requests: two loads of one URL give 1.
  size_t ResponseCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return responses_.size();
  }
  void ClearResponses() {
    std::lock_guard<std::mutex> lock(mutex_);
    responses_.clear();
  }

  std::function<CefRefPtr<CefResourceHandler>(const std::string& url)> serve_;
  std::vector<CefRefPtr<CefBrowser>> open_;
  Loaded last_;
  int settled_ = 0;

 private:
  std::mutex mutex_;
  std::map<std::string, Response> responses_;
  IMPLEMENT_REFCOUNTING(Recorder);
};

class SchemeApp final : public CefApp {
 public:
  explicit SchemeApp(std::function<void(CefRawPtr<CefSchemeRegistrar>)> schemes) : schemes_(std::move(schemes)) {}
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override { schemes_(registrar); }

 private:
  std::function<void(CefRawPtr<CefSchemeRegistrar>)> schemes_;
  IMPLEMENT_REFCOUNTING(SchemeApp);
};

class SourceVisitor final : public CefStringVisitor {
 public:
  // Called later, not from within GetSource, so done_ is set last and Load waits for it.
  void Visit(const CefString& text) override {
    text_ = text.ToString();
    done_ = true;
  }
  std::string text_;
  bool done_ = false;
  IMPLEMENT_REFCOUNTING(SourceVisitor);
};

inline LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// One engine run with the given custom schemes; each Load opens a browser, waits until the page and
// its subresources settle, and closes it again.
class SchemeBrowserTest : public ::testing::Test {
 protected:
  // Called before the engine starts, in every test.
  virtual void RegisterSchemes(CefRawPtr<CefSchemeRegistrar> registrar) = 0;

  void SetUp() override {
    // Set up here and not in a constructor, so the virtual call reaches the derived fixture's
    // schemes.
    app_ = new SchemeApp([this](CefRawPtr<CefSchemeRegistrar> registrar) { RegisterSchemes(registrar); });
    ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING,
                                                   pavix::testing::MakeTempDir("cache").string()));
    // A window class name can be registered only once per process, while SetUp runs for each test;
    // the static keeps it to the first.
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"PavixSchemeTestParent";
      return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    parent_ = CreateWindowExW(0, L"PavixSchemeTestParent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent_);
  }

  void TearDown() override {
    // Iterates over a copy, because OnBeforeClose erases from open_ as the browsers go.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->open_)) b->GetHost()->CloseBrowser(true);
    // CefShutdown below requires that the browsers are gone, so their closing is awaited first.
    EXPECT_TRUE(engine::testing::RunUntil([&] { return client_->open_.empty(); }, 5000));
    // Null when SetUp failed before the window was made; TearDown runs even then.
    if (parent_) DestroyWindow(parent_);
    CefClearSchemeHandlerFactories();
    CefShutdown();
  }

  // Loads |url| in a new browser of |context| (null: the global one); waits for the responses of
  // |subresources| too.
  Loaded Load(const std::string& url, CefRefPtr<CefRequestContext> context = nullptr,
              const std::vector<std::string>& subresources = {}) {
    client_->last_ = Loaded();
    // Taken before the browser exists, so that a load which settles early still counts: with 2
    // settled so far, the wait below ends at 3.
    const int settled = client_->settled_;
    CefWindowInfo info;
    info.SetAsChild(parent_, CefRect(0, 0, 320, 240));
    info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
    CefRefPtr<CefBrowser> browser =
        CefBrowserHost::CreateBrowserSync(info, client_, url, CefBrowserSettings(), nullptr, context);
    EXPECT_TRUE(browser);
    // EXPECT_TRUE only records the failure, and the code below needs a browser.
    if (!browser) return Loaded();
    EXPECT_TRUE(engine::testing::RunUntil([&] { return client_->settled_ > settled; }, 10000)) << url;
    for (const std::string& sub : subresources) {
      // Responses of earlier loads count too; call ClearResponses first when a subresource must be
      // fetched anew. One that fails without a response keeps status 0 and runs into the timeout.
      EXPECT_TRUE(engine::testing::RunUntil([&] { return client_->ResponseFor(sub).status != 0; }, 10000)) << sub;
    }
    CefRefPtr<SourceVisitor> visitor = new SourceVisitor;
    browser->GetMainFrame()->GetSource(visitor);
    EXPECT_TRUE(engine::testing::RunUntil([&] { return visitor->done_; }, 5000));
    // Copied before the browser closes, so later callbacks can't change the result.
    Loaded loaded = client_->last_;
    loaded.source = visitor->text_;
    // The closing is done when the count drops below this: with 1 browser open, at 0.
    const size_t open = client_->open_.size();
    browser->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(engine::testing::RunUntil([&] { return client_->open_.size() < open; }, 5000));
    return loaded;
  }

  CefRefPtr<SchemeApp> app_;
  // Made with the fixture object, so each test starts with an empty record, and TearDown can use
  // it even after a failed SetUp.
  CefRefPtr<Recorder> client_ = new Recorder;
  HWND parent_ = nullptr;
};

}  // namespace scheme_testing
