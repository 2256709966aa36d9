/*
 * Runs a real browser inside a plain parent window and lets a test wait for what it reports. SetUp
 * initializes the engine and creates the parent, CreateSync puts a browser in it with the shared
 * Client, and WaitFor pumps the UI until the client has recorded a given line often enough.
 * TearDown closes the browsers, waits until the client's list is empty, and only then destroys the
 * parent and shuts the engine down.
 */
#pragma once

// A small browser fixture for the engine's tests of what a page shows, DevTools and subresources:
// one client that records load, address and request events as lines.

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/engine_testing.h"
#include "testing/pavix_testing.h"

namespace engine_view_test {

// Serves as its own handler for each interface it implements. The mutex guards events only;
// browsers is changed in the life span callbacks, which CEF makes on the UI thread.
class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefDisplayHandler,
               public CefKeyboardHandler,
               public CefRequestHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  // Null by default, so the browser behaves as if the client had no request handler. Set
  // request_handler before the requests that need it.
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return request_handler ? this : nullptr; }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  // As a client that holds several browsers in one parent window does: the browser's own window
  // goes and the parent stays (answering false would ask the top-level window to close).
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    // Without a window there is nothing to destroy here, so closing is left to the default
    // handling.
    if (!hwnd) return false;
    DestroyWindow(hwnd);
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      // IsSame compares the browsers themselves, not the pointers. The loop must stop after erase,
      // which invalidates the iterator.
      if ((*it)->IsSame(browser)) {
        browsers.erase(it);
        break;
      }
    }
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
    Add("address " + url.ToString());
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    Add("load_end " + std::to_string(status));
  }
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) override {
    // Only the raw key down is consumed, and only on request; other key events go on to the
    // browser.
    return consume_keys && event.type == KEYEVENT_RAWKEYDOWN;
  }

  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(line);
  }
  size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    // Each comparison adds 0 or 1. The whole line must match, so "load_end 200" doesn't count
    // "load_end 404".
    for (const auto& e : events) n += e == line;
    return n;
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  bool consume_keys = false;
  bool request_handler = false;
  IMPLEMENT_REFCOUNTING(Client);
};

class App final : public CefApp {
  IMPLEMENT_REFCOUNTING(App);
};

inline LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::testing::InitializeForTest(app_, LOGSEVERITY_WARNING));
    // A window class stays registered for the life of the process and registering it twice fails,
    // so the static runs this once for all tests.
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"PavixEngineViewTestParent";
      return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    parent_ = CreateWindowExW(0, L"PavixEngineViewTestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent_);
  }
  void TearDown() override {
    // Iterates over a copy, because OnBeforeClose erases from the client's list while browsers
    // close.
    for (auto& b : std::vector<CefRefPtr<CefBrowser>>(client_->browsers)) b->GetHost()->CloseBrowser(true);
    // CefShutdown must not run while browsers exist, so this waits up to five seconds for the last
    // OnBeforeClose.
    EXPECT_TRUE(engine::testing::RunUntil([&] { return client_->browsers.empty(); }, 5000));
    if (parent_ && IsWindow(parent_)) DestroyWindow(parent_);
    CefShutdown();
    EXPECT_EQ(engine::testing::LiveBrowserObjects(), 0);
  }

  CefRefPtr<CefBrowser> CreateSync(const std::string& url, int width = 320, int height = 240) {
    CefWindowInfo info;
    info.SetAsChild(parent_, CefRect(0, 0, width, height));
    return CefBrowserHost::CreateBrowserSync(info, client_, url, CefBrowserSettings(), nullptr, nullptr);
  }
  // Counts from the start of the test, including lines recorded before the call. To wait for a
  // second load that ends with 200, ask for "load_end 200" with count 2. On a timeout the failure
  // lists every recorded event.
  bool WaitFor(const std::string& line, size_t count = 1) {
    bool ok = engine::testing::RunUntil([&] { return client_->Count(line) >= count; }, 5000);
    if (!ok) {
      std::string all;
      for (const auto& e : client_->Events()) all += "\n  " + e;
      ADD_FAILURE() << "waited for \"" << line << "\" x" << count << "; events:" << all;
    }
    return ok;
  }

  CefRefPtr<App> app_ = new App;
  CefRefPtr<Client> client_ = new Client;
  HWND parent_ = nullptr;
};

}  // namespace engine_view_test
