// Browsers: one real window each, the close protocol, navigation with a back/forward list, popups
// and the page-initiated events the testing API simulates. Everything here runs on TID_UI except
// the fetch, which runs on TID_IO.

#include "src/browser_win.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/devtools_win.h"
#include "src/download_win.h"
#include "src/resource_load_win.h"
#include "src/page_view_win.h"
#include "src/renderer_win.h"
#include "src/subresource_win.h"
#include "src/threads.h"
#include "src/url_internal.h"
#include "src/implements.h"

namespace engine::browser {

// The framework's thread rule for |what|: a call on another thread logs an ERROR and fails.
bool OnThread(cef_thread_id_t thread, const char* what) {
  if (CefCurrentlyOn(thread)) return true;
  LOG(ERROR) << what << " called on the wrong thread; it must be called on "
             << (thread == TID_UI ? "the UI thread" : thread == TID_IO ? "the IO thread" : "the renderer thread");
  return false;
}

namespace {

// Counts BrowserImpl and FrameImpl objects, raised in their constructors and lowered in their
// destructors. It is atomic because queued tasks hold references on TID_IO as well as TID_UI, so
// the last one may be dropped on either thread.
std::atomic<int> g_live{0};
// Creation failures still to be injected. FailBrowserCreation stores the number, with negatives
// clamped to zero, and TakeCreationFailure uses them up.
std::atomic<int> g_fail_creations{0};

// Takes one injected creation failure, if any.
bool TakeCreationFailure() {
  int n = g_fail_creations.load();
  // A failed exchange reloads n, so the loop ends either with one unit taken or with n at 0. With
  // one failure left and two callers, one swaps 1 for 0, and the other reloads 0 and leaves
  // empty-handed.
  while (n > 0 && !g_fail_creations.compare_exchange_weak(n, n - 1)) {
  }
  // n still holds the value from before the decrement, so a positive n means this caller took a
  // failure.
  return n > 0;
}
// Incremented before use, so the first browser gets id 1, and an attempt whose window fails still
// uses up its number. It is a plain int, so browsers must be constructed on one thread, TID_UI.
int g_next_browser_id = 0;

// Frame identifiers are opaque and never look like a browser id (a decimal number): a random
// per-process part and a counter, in hex with a separator.
std::string NewFrameIdentifier() {
  // Computed once per process on the first call; the language makes this initialisation
  // thread-safe, so frames may ask from different threads.
  static const uint64_t salt = [] {
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    uint64_t v = static_cast<uint64_t>(t.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
    v ^= v >> 29;
    v *= 0xBF58476D1CE4E5B9ull;
    // Forces bits 63 and 61 on, so the top hex digit has the form 1x1x and can only be A, B, E or
    // F. Without it the digit could be 0 to 9 and the identifier could start like a number.
    return v | 0xA000000000000000ull;  // a leading letter digit
  }();
  static std::atomic<uint64_t> next{0};
  // At most 16 digits, a dash, 16 digits and the terminator are written, 34 characters in all. The
  // counter is incremented first, so the first identifier ends in "-1".
  char buf[48];
  snprintf(buf, sizeof(buf), "%016llX-%llX", static_cast<unsigned long long>(salt),
           static_cast<unsigned long long>(++next));
  return buf;
}
const wchar_t kBrowserClass[] = L"PavixEngineBrowserWindow";

// Whether a document at |to| stays in the frame that shows |from|: the frame is replaced by a new
// one (new identifier) when the site (scheme and host) changes, as a site-isolating browser does;
// about: documents stay where they are.
bool SameSite(const std::string& from, const std::string& to) {
  CefURLParts a, b;
  // Both URLs are parsed up front, because the about: test needs only the target to parse while
  // the comparison below needs both.
  bool pa = CefParseURL(from, a), pb = CefParseURL(to, b);
  if (pb && CefString(&b.scheme).ToString() == "about") return true;
  // With no parts to compare, only an identical string counts as the same site.
  if (!pa || !pb) return from == to;
  return CefString(&a.scheme).ToString() == CefString(&b.scheme).ToString() && CefString(&a.host).ToString() == CefString(&b.host).ToString();
}

class BrowserImpl;
// The registry of open browsers by id. Its reference keeps a browser alive from Create until
// Release_ erases it. There is no lock, so it may be touched on TID_UI only.
std::map<int, CefRefPtr<BrowserImpl>>& Browsers() {
  static std::map<int, CefRefPtr<BrowserImpl>> browsers;
  return browsers;
}

// A frame's committed URL and source plus the scripts sent to it. It points back to its browser
// without owning it, so the browser must call Detach before it goes away; a client may hold the
// frame much longer than that.
class FrameImpl final : public ::engine::Implements<CefFrame> {
 public:
  FrameImpl(BrowserImpl* browser, bool main) : browser_(browser), main_(main) {
    ++g_live;
    // Assigned once and never changed. When a navigation has to yield a new identifier, the
    // browser builds a new FrameImpl instead of renaming this one.
    identifier_ = NewFrameIdentifier();
  }
  ~FrameImpl() override { --g_live; }

  bool IsValid() override { return browser_ != nullptr; }
  bool IsMain() override { return main_; }
  CefString GetIdentifier() override { return identifier_; }
  CefString GetURL() override { return url_; }
  CefString GetName() override { return CefString(); }
  CefRefPtr<CefBrowser> GetBrowser() override;
  void LoadURL(const CefString& url) override;
  // The script is recorded, not run. ExecutedScripts later reads the list back, and the script's
  // URL and start line are dropped.
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override {
    (void)script_url;
    (void)start_line;
    std::lock_guard<std::mutex> lock(mutex_);
    // After Detach there is no document to receive the script, so it is discarded.
    if (browser_) scripts_.push_back(code.ToString());
  }
  void GetText(CefRefPtr<CefStringVisitor> visitor) override { Visit(visitor, true); }
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override { Visit(visitor, false); }
  void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override {
    engine::renderer::SendProcessMessage(this, target_process, message);
  }

  // UI thread.
  void Commit(const std::string& url, const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    url_ = url;
    source_ = source;
    // Recorded scripts belong to the document they were sent to, so a new document starts with an
    // empty list.
    scripts_.clear();
  }
  // Cuts the link to the browser. Afterwards IsValid is false, LoadURL does nothing and pending
  // visits end early, while the identifier, URL and source stay readable for whoever still holds
  // the frame.
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    browser_ = nullptr;
    scripts_.clear();
  }
  std::vector<std::string> scripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while another thread adds
    // scripts.
    return scripts_;
  }
  // Loads of a subframe; a later one makes an earlier one's answer stale. UI thread.
  int64_t load_generation = 0;
  std::string source() {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
  }

 private:
  // Posts even when already on TID_UI, so the visitor is not called from inside GetText or
  // GetSource. The task holds a reference to the frame, which may be detached before the task
  // runs.
  void Visit(CefRefPtr<CefStringVisitor> visitor, bool text) {
    if (!visitor) return;
    CefRefPtr<FrameImpl> self(this);
    CefPostTask(TID_UI, base::BindOnce(
                            [](CefRefPtr<FrameImpl> frame, CefRefPtr<CefStringVisitor> v, bool as_text) {
                              // A frame that is gone releases the visitor unvisited.
                              if (!frame->IsValid()) return;
                              // source() copies the text and releases the mutex before the visitor
                              // runs. If the lock were still held, a visitor calling
                              // ExecuteJavaScript on this frame would block on a mutex its own
                              // thread owns.
                              std::string src = frame->source();
                              v->Visit(as_text ? ExtractText(src) : src);
                            },
                            self, visitor, text));
  }

  std::mutex mutex_;
  BrowserImpl* browser_;  // cleared when the browser closes
  const bool main_;
  std::string identifier_;
  std::string url_;
  std::string source_;
  std::vector<std::string> scripts_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// One item of the back/forward list. For an error page the title stays empty, status is 0 and
// secure is false, whatever the URL's scheme.
struct Entry {
  std::string url;
  std::string title;
  int status = 0;
  bool secure = false;
  int cert_status = 0;
};

// An unchanging copy of one entry's connection state, so it can outlive both the entry and the
// browser.
class SSLStatusImpl final : public ::engine::Implements<CefSSLStatus> {
 public:
  SSLStatusImpl(bool secure, int cert_status) : secure_(secure), cert_status_(cert_status) {}
  bool IsSecureConnection() override { return secure_; }
  cef_cert_status_t GetCertStatus() override { return static_cast<cef_cert_status_t>(cert_status_); }
  cef_ssl_content_status_t GetContentStatus() override { return SSL_CONTENT_NORMAL_CONTENT; }

 private:
  const bool secure_;
  const int cert_status_;
  IMPLEMENT_REFCOUNTING(SSLStatusImpl);
};

// A snapshot: it copies the entry, so later navigations or the browser closing do not alter it.
// That is why IsValid can answer true unconditionally.
class NavigationEntryImpl final : public ::engine::Implements<CefNavigationEntry> {
 public:
  explicit NavigationEntryImpl(const Entry& e) : e_(e) {}
  bool IsValid() override { return true; }
  // Entry stores a single URL, the one left after redirects, so the three URL getters give the
  // same string.
  CefString GetURL() override { return e_.url; }
  CefString GetDisplayURL() override { return e_.url; }
  CefString GetOriginalURL() override { return e_.url; }
  CefString GetTitle() override { return e_.title; }
  int GetHttpStatusCode() override { return e_.status; }
  CefRefPtr<CefSSLStatus> GetSSLStatus() override { return new SSLStatusImpl(e_.secure, e_.cert_status); }

 private:
  const Entry e_;
  IMPLEMENT_REFCOUNTING(NavigationEntryImpl);
};

// A popup the client has allowed but whose window does not exist yet. It waits in pending_popups_
// between RequestPopup and CreatePopup. If the opener's window goes first, FinishClose reports it
// as aborted.
struct PendingPopup {
  int popup_id;
  std::string url;
  // False for a popup the page fills itself: CreatePopup then leaves it on its empty document even
  // when a URL was given.
  bool navigates = true;
  CefRefPtr<CefDictionaryValue> extra_info;
  CefWindowInfo window_info;
  CefRefPtr<CefClient> client;
  CefBrowserSettings settings;
};

LRESULT CALLBACK BrowserWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool RegisterBrowserClass() {
  // Registration is tried once and its outcome kept, so a failure is also remembered and later
  // browsers fail without another attempt.
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BrowserWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // No background brush: WM_PAINT draws the whole client area, and WM_ERASEBKGND reports the
    // background as already erased.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kBrowserClass;
    // A class already registered under this name counts as success, since windows can be created
    // from it.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// A browser and its host in one object, so GetHost and GetBrowser both return this. Closing passes
// through three flags in order: do_close_called_ when DoClose is asked, window_gone_ on
// WM_DESTROY, closed_ once OnBeforeClose has run. Engine shutdown skips the first and sets closed_
// at once. Loads are matched to their results by generation_: a result carrying an older number is
// ignored.
class BrowserImpl final : public ::engine::Implements<CefBrowser>, public ::engine::Implements<CefBrowserHost> {
 public:
  BrowserImpl(CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context, bool popup, HWND opener)
      : id_(++g_next_browser_id), client_(client), context_(context), popup_(popup), opener_(opener) {
    ++g_live;
    main_frame_ = new FrameImpl(this, true);
    // The callback captures a bare this. A counted reference would form a ring, browser to agent
    // to callback to browser, and neither object would ever be freed.
    devtools_ = new devtools::Agent([this](int* w, int* h, std::vector<uint8_t>* px) { return CaptureView(w, h, px); });
  }
  ~BrowserImpl() override { --g_live; }

  // Makes a child window only when there is both a parent and WS_CHILD; any other combination
  // becomes a top-level window. Returns false with hwnd_ still null on failure, which Create then
  // cleans up.
  bool CreateWindowFor(const CefWindowInfo& info) {
    if (!RegisterBrowserClass()) return false;
    HWND parent = info.parent_window;
    DWORD style = info.style;
    int x = info.bounds.x, y = info.bounds.y, w = info.bounds.width, h = info.bounds.height;
    if (parent && (style & WS_CHILD)) {
      if (!IsWindow(parent)) return false;
    } else {
      // A top-level window; CW_USEDEFAULT places it.
      style = style ? (style & ~static_cast<DWORD>(WS_CHILD)) : (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE);
      // For a window without WS_CHILD, Windows treats this handle as the owner, so it must still
      // name a live window.
      if (parent && !IsWindow(parent)) return false;
      top_level_ = true;
    }
    hwnd_ = CreateWindowExW(info.ex_style, kBrowserClass, CefString(&info.window_name).ToWString().c_str(), style, x, y, w, h,
                            parent, info.menu, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return false;
    // Set only after creation, so messages sent during CreateWindowExW find a null pointer and get
    // default handling. The pointer holds no reference; WM_DESTROY and Destroy() clear it before
    // the browser can go away.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

  // ---- CefBrowser ----
  bool IsValid() override { return !closed_; }
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  // Any thread: what the UI thread last published of the back/forward list.
  bool CanGoBack() override { return can_go_back_; }
  bool CanGoForward() override { return can_go_forward_; }
  // Back, forward and reload are the same operation with steps of -1, 1 and 0. The list's bounds
  // are checked on the UI thread, so a call at either end simply does nothing.
  void GoBack() override { PostHistory(-1); }
  void GoForward() override { PostHistory(1); }
  bool IsLoading() override { return loading_; }
  void Reload() override { PostHistory(0); }
  void ReloadIgnoreCache() override { PostHistory(0); }
  void StopLoad() override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b) { b->Stop(); }, self));
  }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return popup_; }
  bool HasDocument() override { return has_document_; }
  // Frames may be asked for from any thread; the UI thread changes them under |frames_mutex_|.
  CefRefPtr<CefFrame> GetMainFrame() override {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    return main_frame_;
  }
  // Focus is not tracked per frame, so the main frame answers even when subframes exist.
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) override {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    if (!main_frame_) return nullptr;
    if (main_frame_->GetIdentifier() == identifier) return main_frame_;
    for (const CefRefPtr<FrameImpl>& f : subframes_) {
      if (f->GetIdentifier() == identifier) return f;
    }
    return nullptr;
  }
  size_t GetFrameCount() override {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    // Zero once the browser has been released, because Release_ clears the main frame; otherwise
    // the main frame plus its subframes.
    return main_frame_ ? 1 + subframes_.size() : 0;
  }

  // ---- CefBrowserHost ----
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override {
    (void)force_close;  // no page can refuse: there is no script engine
    // The exchange lets exactly one caller through, whatever the thread, so DoClose is asked once
    // however often a close is requested.
    if (close_posted_.exchange(true)) return;
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b) { b->RunDoClose(); }, self));
  }
  // Returns true when the caller may destroy its window now. The first call normally starts the
  // protocol and returns false, so the caller must keep the window open. RunDoClose then posts
  // WM_CLOSE to the root window, and the call made for that message returns true.
  bool TryCloseBrowser() override {
    if (!OnThread(TID_UI, "CefBrowserHost::TryCloseBrowser")) return false;
    if (do_close_called_ || closed_) return true;
    CloseBrowser(false);
    return false;
  }
  bool IsReadyToBeClosed() override {
    if (!OnThread(TID_UI, "CefBrowserHost::IsReadyToBeClosed")) return false;
    return do_close_called_;
  }
  void SetFocus(bool focus) override {
    // Win32 SetFocus works only for windows of the calling thread, so a call from elsewhere is
    // sent on to TID_UI and runs this same method there.
    if (!CefCurrentlyOn(TID_UI)) {
      CefRefPtr<BrowserImpl> self(this);
      CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b, bool f) { b->SetFocus(f); }, self, focus));
      return;
    }
    focused_ = focus;
    HWND h = hwnd_;
    // The leading :: selects the Win32 function; without it the name would resolve to this method.
    if (focus && h && IsWindow(h)) ::SetFocus(h);
  }
  CefWindowHandle GetWindowHandle() override { return hwnd_; }
  CefWindowHandle GetOpenerWindowHandle() override { return opener_; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override {
    // Release_ clears the client under the same lock, so another thread gets either a counted
    // reference or null, not a half-changed pointer.
    std::lock_guard<std::mutex> lock(frames_mutex_);
    return client_;
  }
  CefRefPtr<CefRequestContext> GetRequestContext() override {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    return context_;
  }
  // Only recorded, for IsHidden() to report; loading and painting do not consult it.
  void WasHidden(bool hidden) override { hidden_ = hidden; }
  bool IsHidden() const { return hidden_; }
  void SetAudioMuted(bool mute) override { muted_ = mute; }
  bool IsAudioMuted() override { return muted_; }
  void StartDownload(const CefString& url) override {
    CefRefPtr<BrowserImpl> self(this);
    std::string u = url.ToString();
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b, std::string target) {
                  // Checked when the task runs, not when it is posted, because the browser may
                  // close in between.
                  if (!b->closed_) download::Start(b.get(), b->Handlers(), target);
                }, self, u));
  }

  int ExecuteDevToolsMethod(int message_id, const CefString& method, CefRefPtr<CefDictionaryValue> params) override {
    return devtools_->Execute(this, message_id, method, params);
  }
  CefRefPtr<CefRegistration> AddDevToolsMessageObserver(CefRefPtr<CefDevToolsMessageObserver> observer) override {
    return closed_ ? nullptr : devtools_->AddObserver(observer);
  }
  // The view as the user sees it now.
  bool CaptureView(int* width, int* height, std::vector<uint8_t>* bgrx) {
    RECT rc{0, 0, 0, 0};
    // Without a window the rectangle stays empty. Each side is then raised to at least 1, so 0 by
    // 0 is rendered as 1 by 1 and Render is not asked for an empty picture.
    if (hwnd_) GetClientRect(hwnd_, &rc);
    *width = rc.right > 0 ? rc.right : 1;
    *height = rc.bottom > 0 ? rc.bottom : 1;
    return view_.Render(*width, *height, bgrx);
  }
  devtools::Agent* devtools() { return devtools_.get(); }

  CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() override {
    if (!OnThread(TID_UI, "CefBrowserHost::GetVisibleNavigationEntry")) return nullptr;
    // index_ is -1 until the first document commits, so a new browser has no visible entry.
    if (closed_ || index_ < 0) return nullptr;
    return new NavigationEntryImpl(entries_[index_]);
  }

  void DownloadImage(const CefString& image_url, bool is_favicon, uint32_t max_image_size, bool bypass_cache,
                     CefRefPtr<CefDownloadImageCallback> callback) override {
    (void)is_favicon;
    (void)bypass_cache;
    if (!callback || closed_) return;
    // Capped before the conversion to int: 4294967295 becomes 16384, where a direct cast would
    // give a negative size.
    int max_side = static_cast<int>(std::min<uint32_t>(max_image_size, 16384));
    subresources::DownloadImage(this, main_frame_, client_, context_, image_url.ToString(), max_side, callback);
  }

  // ---- engine side, UI thread ----
  CefRefPtr<CefClient> Handlers() { return closed_ ? nullptr : client_; }

  template <typename F>
  void WithLifeSpan(F f) {
    // f runs at most once and before this returns, so callers can capture locals by reference. The
    // local c keeps the client alive for the call even if the handler causes the browser to let go
    // of it.
    if (auto c = Handlers()) {
      if (auto h = c->GetLifeSpanHandler()) f(h);
    }
  }
  template <typename F>
  void WithLoad(F f) {
    if (auto c = Handlers()) {
      if (auto h = c->GetLoadHandler()) f(h);
    }
  }
  template <typename F>
  void WithDisplay(F f) {
    if (auto c = Handlers()) {
      if (auto h = c->GetDisplayHandler()) f(h);
    }
  }

  void AfterCreated() {
    WithLifeSpan([this](CefRefPtr<CefLifeSpanHandler> h) { h->OnAfterCreated(this); });
  }

  // Starts a main-frame load; nothing in the history changes until Fetched commits it. A
  // target_index of 0 or more revisits that entry, and -1 adds a new entry, or overwrites the
  // current one if replace_current is set. A load already under way is reported as aborted first.
  void Navigate(const std::string& raw_url, int target_index, bool replace_current) {
    if (closed_ || window_gone_) return;
    const std::string url = engine::url::Canonicalize(raw_url);
    if (loading_) {
      // Copied because pending_url_ is about to name the new load, while the abort must be
      // reported for the old one.
      std::string old = pending_url_;
      // Makes the old load stale before the client is told, because its result may already be
      // waiting as a delayed task. If load 5 is running, this gives 6 and the new load takes 7, so
      // a late result tagged 5 is dropped.
      ++generation_;
      // Posted to TID_IO ahead of the new load's start below. Tasks there run in order, so the
      // abort reaches the old load and not the new one.
      AbortIoLoad(true);
      WithLoad([&](CefRefPtr<CefLoadHandler> h) { h->OnLoadError(this, main_frame_, ERR_ABORTED, ErrorText(ERR_ABORTED), old); });
    } else {
      // Reported only when going from idle to loading. A navigation that supersedes another leaves
      // the state at loading, so there is no second notification.
      loading_ = true;
      LoadingState();
    }
    int64_t gen = ++generation_;
    pending_url_ = url;
    pending_index_ = target_index;
    pending_replace_ = replace_current;
    CefRefPtr<BrowserImpl> self(this);
    CefRefPtr<CefFrame> frame = main_frame_;
    // Client, context and frame are bound as references here, on TID_UI, so TID_IO works with the
    // values of this moment even if the browser is released meanwhile. io_load_ is written only
    // inside such tasks.
    CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<BrowserImpl> b, int64_t g, std::string u, CefRefPtr<CefFrame> f,
                                          CefRefPtr<CefClient> c, CefRefPtr<CefRequestContext> ctx) {
                  b->io_load_ = resources::Start(b, f, c, ctx, u, [b, g](Resource r) {
                    // Read before the move below: the order in which arguments are evaluated is
                    // unspecified, so reading r.delay_ms in the call itself could touch a
                    // moved-from object.
                    int64_t delay = r.delay_ms;
                    CefPostDelayedTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b2, int64_t g2, Resource res) {
                                         b2->Fetched(g2, res);
                                       }, b, g, std::move(r)),
                                       delay);
                  });
                }, self, gen, url, frame, client_, context_));
  }

  // Commits a finished load, in an order the client and renderer depend on: history first, then
  // frames and document, then the view and subresources, and last the notifications, ending with
  // the loading state.
  void Fetched(int64_t gen, const Resource& r) {
    // Drops results of loads that were superseded, stopped or cut off by the window's end.
    if (gen != generation_ || closed_ || !loading_) return;
    std::string url = pending_url_;
    loading_ = false;
    const bool error_page = r.error != 0;
    if (error_page) {
      WithLoad([&](CefRefPtr<CefLoadHandler> h) {
        h->OnLoadError(this, main_frame_, static_cast<cef_errorcode_t>(r.error), ErrorText(r.error), url);
      });
      // Most failures commit an error page in place of the document. An abort (stop, a newer
      // navigation, a canceled request, a download) and a scheme the browser hands out do not.
      if (r.error == ERR_ABORTED || r.error == ERR_UNKNOWN_URL_SCHEME || closed_) {
        // Nothing was committed, so the previous document, its history entry and its frames stay
        // as they were; the client only learns that loading ended.
        LoadingState();
        return;
      }
    }
    if (!r.url.empty()) url = r.url;  // after redirects
    const std::string body = error_page ? "<h1>This page cannot be reached</h1><p>" + ErrorText(r.error) + "</p>"
                                        : r.body;
    const std::string mime = error_page ? "text/html" : r.mime_type;
    // Only HTML is searched for a title, subresources and icons. For other types this stays empty,
    // so tags that appear in a text file are not acted on.
    std::string html = (mime == "text/html") ? body : std::string();
    std::string title = error_page ? std::string() : ExtractTitle(html);
    const int index_before = index_;
    Entry entry{url, title, error_page ? 0 : r.status, !error_page && url.compare(0, 8, "https://") == 0, 0};
    if (entry.secure) entry.cert_status = r.cert_status;
    // A history move lands on its existing entry, which is rewritten because the title, status or
    // redirected URL may differ this time.
    if (pending_index_ >= 0) {
      index_ = pending_index_;
      entries_[index_] = entry;
    } else if (pending_replace_ && index_ >= 0) {
      entries_[index_] = entry;
    } else {
      // A new navigation discards everything ahead of the current entry. With A, B, C and index_
      // at 1, loading D cuts the list to A, B and appends, giving A, B, D with index_ 2. From the
      // initial -1 the list is cut to zero and D becomes entry 0.
      entries_.resize(index_ + 1);
      entries_.push_back(entry);
      index_ = static_cast<int>(entries_.size()) - 1;
    }
    // Must follow the list change and precede the handlers, since LoadingState() and a client
    // calling CanGoBack read the published flags.
    PublishHistory();
    CefRefPtr<FrameImpl> replaced;
    // The first document stays in the frame the browser was created with, whatever its site, so
    // the identifier handed out at creation remains good.
    if (index_before >= 0 && !SameSite(main_frame_->GetURL().ToString(), url)) {
      // A cross-site document gets a new frame; the old one is gone from here on.
      replaced = main_frame_;
      // Detached before its replacement is installed, so anyone still holding the old frame sees
      // it as invalid from then on.
      replaced->Detach();
      {
        std::lock_guard<std::mutex> lock(frames_mutex_);
        main_frame_ = new FrameImpl(this, true);
      }
      // The renderer side hears of the new frame before DocumentCommitted names it; the old
      // frame's removal is reported after that commit.
      engine::renderer::FrameAttached(this, main_frame_.get());
    }
    // The old document's subframes go with it.
    std::vector<CefRefPtr<FrameImpl>> gone;
    {
      std::lock_guard<std::mutex> lock(frames_mutex_);
      // Swapped out under the lock, so other threads see all the old subframes or none. Detaching
      // and reporting happen afterwards, without the lock held.
      gone.swap(subframes_);
    }
    for (auto& f : gone) f->Detach();
    main_frame_->Commit(url, mime == "text/html" ? body : "<pre>" + body + "</pre>");
    engine::renderer::DocumentCommitted(this, main_frame_.get());
    if (replaced) engine::renderer::FrameDetached(replaced.get());
    for (auto& f : gone) engine::renderer::FrameDetached(f.get());
    // The client is shown the URL when a page has no title; the history entry keeps the empty
    // title.
    page_title_ = title.empty() ? url : title;
    view_.SetDocument(title, main_frame_->source(), url);
    subresources::LoadForDocument(this, main_frame_, client_, context_, url, html);
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
    std::vector<std::string> icons = ExtractIconUrls(html, url);
    WithDisplay([&](CefRefPtr<CefDisplayHandler> h) { h->OnAddressChange(this, main_frame_, url); });
    WithDisplay([&](CefRefPtr<CefDisplayHandler> h) { h->OnTitleChange(this, page_title_); });
    if (!icons.empty()) {
      std::vector<CefString> list(icons.begin(), icons.end());
      WithDisplay([&](CefRefPtr<CefDisplayHandler> h) { h->OnFaviconURLChange(this, list); });
    }
    int status = entry.status;
    // Also called for a committed error page, with status 0, so the client gets OnLoadError and
    // later OnLoadEnd for the same load.
    WithLoad([&](CefRefPtr<CefLoadHandler> h) { h->OnLoadEnd(this, main_frame_, status); });
    LoadingState();
  }

  // Cancels the current load and leaves the committed document in place. Does nothing when no load
  // is running, so a late StopLoad raises no abort.
  void Stop() {
    if (!loading_ || closed_) return;
    // Raised before the abort is posted, so a result already on its way, or one the abort
    // produces, carries the old number and Fetched drops it.
    ++generation_;
    AbortIoLoad(true);
    loading_ = false;
    std::string url = pending_url_;
    WithLoad([&](CefRefPtr<CefLoadHandler> h) { h->OnLoadError(this, main_frame_, ERR_ABORTED, ErrorText(ERR_ABORTED), url); });
    LoadingState();
  }

  // Goes through TID_IO because io_load_ belongs to that thread. notify is true when a load is
  // stopped or superseded and false when the window is gone.
  void AbortIoLoad(bool notify) {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<BrowserImpl> b, bool n) {
                  resources::Abort(b->io_load_, n);
                  b->io_load_.reset();
                }, self, notify));
  }

  // Copies the list's state into atomics that any thread may read. With three entries, index_ 1
  // allows both directions and index_ 2 only back. An empty list, with index_ -1, allows neither
  // and counts as no document.
  void PublishHistory() {
    can_go_back_ = index_ > 0;
    can_go_forward_ = index_ >= 0 && index_ + 1 < static_cast<int>(entries_.size());
    has_document_ = !entries_.empty();
  }

  void LoadingState() {
    // Read once before the call, so the handler gets one consistent set of values.
    bool loading = loading_, back = CanGoBack(), fwd = CanGoForward();
    WithLoad([&](CefRefPtr<CefLoadHandler> h) { h->OnLoadingStateChange(this, loading, back, fwd); });
  }

  void PostHistory(int delta) {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b, int d) {
                  // Worked out when the task runs, from the index_ of that moment. index_ moves
                  // only when a load commits, so a step counts from the document on show, not from
                  // one still loading.
                  int target = b->index_ + d;
                  if (b->index_ < 0 || target < 0 || target >= static_cast<int>(b->entries_.size())) return;
                  b->Navigate(b->entries_[target].url, target, false);
                }, self, delta));
  }

  // Asks the client through DoClose, then has the root window closed unless the client said it
  // will do so itself. It does not destroy the browser: that follows from WM_DESTROY.
  void RunDoClose() {
    if (closed_ || window_gone_) return;
    // Set before DoClose is called, so a TryCloseBrowser or WM_CLOSE that arrives from inside the
    // handler already finds the close approved.
    do_close_called_ = true;
    bool client_closes = false;
    WithLifeSpan([&](CefRefPtr<CefLifeSpanHandler> h) { client_closes = h->DoClose(this); });
    // The client may already have destroyed the window inside DoClose. Otherwise the top-level
    // window that holds the browser is asked to close, as a user's close would; the browser closes
    // once its window goes with it. A views window asks CanClose again and finds the browser
    // closing; the engine's own top-level browser window now lets itself be destroyed.
    if (!client_closes && !window_gone_ && hwnd_) {
      HWND root = GetAncestor(hwnd_, GA_ROOT);
      // For an embedded browser the root is the host's window, so the host gets to close as a
      // whole. The message is posted, not sent, so this function returns before the window reacts.
      PostMessageW(root ? root : hwnd_.load(), WM_CLOSE, 0, 0);
    }
  }

  // WM_DESTROY of the browser's window, whoever destroyed it.
  void WindowDestroyed() {
    if (window_gone_) return;
    window_gone_ = true;
    hwnd_ = nullptr;
    // A load cut off by the window's end is dropped without OnLoadError. Raising generation_ also
    // discards a result already queued.
    if (loading_) {
      ++generation_;
      loading_ = false;
      AbortIoLoad(false);
    }
    CefRefPtr<BrowserImpl> self(this);
    // The window may be destroyed from inside DoClose or other client code. Posting lets that call
    // finish before OnBeforeClose is raised.
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b) { b->FinishClose(); }, self));
  }

  void FinishClose() {
    if (closed_) return;
    std::vector<PendingPopup> popups;
    // Popups still waiting will not be created, because CreatePopup gives up once the window is
    // gone. They are reported here, before OnBeforeClose, which is the last life span call the
    // client gets.
    popups.swap(pending_popups_);
    for (const PendingPopup& p : popups) {
      WithLifeSpan([&](CefRefPtr<CefLifeSpanHandler> h) { h->OnBeforePopupAborted(this, p.popup_id); });
    }
    WithLifeSpan([this](CefRefPtr<CefLifeSpanHandler> h) { h->OnBeforeClose(this); });
    // Has to come after OnBeforeClose: it sets closed_ and drops the client, and then no handler
    // can be reached.
    Release_();
  }

  // Drops every reference this browser holds; no handler is called afterwards.
  void Release_() {
    // First, so that Handlers() is already null if any of the calls below try to reach the client.
    closed_ = true;
    download::CancelFor(this);
    subresources::CancelFor(id_);
    // Told while the frames are still attached and listed; they are detached just below.
    engine::renderer::BrowserDestroyed(this);
    // The frames' back pointers must be cleared before the browser can be freed, because clients
    // may keep the frames.
    if (main_frame_) main_frame_->Detach();
    std::vector<CefRefPtr<FrameImpl>> subframes;
    {
      std::lock_guard<std::mutex> lock(frames_mutex_);
      subframes.swap(subframes_);
    }
    for (auto& f : subframes) f->Detach();
    {
      std::lock_guard<std::mutex> lock(frames_mutex_);
      client_ = nullptr;
      context_ = nullptr;
    }
    devtools_->Close();
    pending_popups_.clear();
    entries_.clear();
    index_ = -1;
    PublishHistory();
    // Erasing the registry entry may drop the last other reference. keep is declared before the
    // lock, so it is destroyed after the lock is released; otherwise the browser could be freed
    // while its own mutex is held.
    CefRefPtr<BrowserImpl> keep(this);
    Browsers().erase(id_);
    std::lock_guard<std::mutex> lock(frames_mutex_);
    main_frame_ = nullptr;
  }

  // Destroys the window without handler calls (engine shutdown).
  void Destroy() {
    // Set before the window is touched, so nothing that happens during destruction reaches a
    // client handler.
    closed_ = true;
    if (hwnd_) {
      HWND h = hwnd_;
      // DestroyWindow sends WM_DESTROY at once. With the pointer cleared, the window procedure
      // does not call WindowDestroyed, so no FinishClose is posted for a browser already released
      // here.
      SetWindowLongPtrW(h, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      DestroyWindow(h);
    }
    window_gone_ = true;
    Release_();
  }

  // Asks the client about a popup and, if allowed, queues its creation. True means queued, not
  // created: creation can still fail, which the client hears as OnBeforePopupAborted.
  bool RequestPopup(const std::string& raw_url, cef_window_open_disposition_t disposition, bool navigates) {
    if (closed_ || window_gone_) return false;
    PendingPopup p;
    p.popup_id = ++next_popup_id_;
    p.url = engine::url::Canonicalize(raw_url);
    p.navigates = navigates;
    const std::string& url = p.url;
    // The popup starts with the opener's client. OnBeforePopup receives the client, window info
    // and extra info by reference, so it may replace them before they are stored.
    p.client = client_;
    p.window_info.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
    CefPopupFeatures features;
    CefRefPtr<CefDictionaryValue> extra;
    bool no_js = false;
    bool cancel = false;
    WithLifeSpan([&](CefRefPtr<CefLifeSpanHandler> h) {
      cancel = h->OnBeforePopup(this, main_frame_, p.popup_id, url, CefString(), disposition, true, features,
                                p.window_info, p.client, p.settings, extra, &no_js);
    });
    // closed_ is checked again because the client's handler may have ended the opener.
    if (cancel || closed_) return false;
    p.extra_info = extra;
    // Copied out because p is moved into the list on the next line.
    int popup_id = p.popup_id;
    // Stored before the task is posted, so if the opener closes first, FinishClose finds the popup
    // and reports it.
    pending_popups_.push_back(std::move(p));
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b, int id) { b->CreatePopup(id); }, self, popup_id));
    return true;
  }

  void CreatePopup(int popup_id) {
    // An opener whose window is gone reports its pending popups as aborted when it closes.
    if (closed_ || window_gone_) return;
    for (size_t i = 0; i < pending_popups_.size(); ++i) {
      if (pending_popups_[i].popup_id != popup_id) continue;
      // Taken off the list before the window is made, so a popup is either created here or aborted
      // by FinishClose, not both.
      PendingPopup p = std::move(pending_popups_[i]);
      pending_popups_.erase(pending_popups_.begin() + i);
      // The popup shares the opener's request context and records the opener's window handle.
      CefRefPtr<BrowserImpl> popup = Create(p.window_info, p.client, p.extra_info, context_, true, hwnd_);
      if (!popup) {
        WithLifeSpan([&](CefRefPtr<CefLifeSpanHandler> h) { h->OnBeforePopupAborted(this, popup_id); });
        return;
      }
      popup->AfterCreated();
      // A popup the page fills itself stays on its initial empty document.
      if (p.navigates && !p.url.empty()) popup->Navigate(p.url, -1, false);
      return;
    }
  }

  // The one path on which browsers are made: directly, hosted, or as popups. Returns null on
  // failure. On success the browser is registered and known to the renderer side but not yet
  // announced: the caller must call AfterCreated and only then Navigate, so that OnAfterCreated
  // comes before any load callback.
  static CefRefPtr<BrowserImpl> Create(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                       CefRefPtr<CefDictionaryValue> extra, CefRefPtr<CefRequestContext> context,
                                       bool popup, HWND opener) {
    if (TakeCreationFailure()) {
      LOG(WARNING) << "browser creation failed (injected)";
      return nullptr;
    }
    if (!context) context = CefRequestContext::GetGlobalContext();
    CefRefPtr<BrowserImpl> b(new BrowserImpl(client, context, popup, opener));
    if (!b->CreateWindowFor(info)) {
      LOG(WARNING) << "browser window could not be created";
      b->closed_ = true;
      // The frame must lose its back pointer before b goes out of scope here and frees the
      // browser.
      b->main_frame_->Detach();
      b->client_ = nullptr;
      b->context_ = nullptr;
      b->main_frame_ = nullptr;
      return nullptr;
    }
    // From here the registry holds a reference, and Impl() can find the browser by its id.
    Browsers()[b->id_] = b;
    engine::renderer::BrowserCreated(b.get(), b->main_frame_.get(), extra);
    return b;
  }

  void Paint(HDC dc, const RECT& rc) { view_.Paint(dc, rc); }

  // Turns a window message into a CefKeyEvent and offers it to the client. True means a handler
  // took the key, and the window procedure then neither scrolls nor passes it on.
  bool PreKey(UINT msg, WPARAM wp, LPARAM lp) {
    auto c = Handlers();
    if (!c) return false;
    auto h = c->GetKeyboardHandler();
    if (!h) return false;
    CefKeyEvent ev;
    ev.type = (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN
              : (msg == WM_CHAR || msg == WM_SYSCHAR) ? KEYEVENT_CHAR
                                                       : KEYEVENT_KEYUP;
    ev.windows_key_code = static_cast<int>(wp);
    ev.native_key_code = static_cast<int>(lp);
    ev.is_system_key = (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR) ? 1 : 0;
    // GetKeyState sets the high bit, 0x8000, while the key is down; the low bit is the toggle
    // state and must not count as pressed.
    if (GetKeyState(VK_SHIFT) & 0x8000) ev.modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (GetKeyState(VK_CONTROL) & 0x8000) ev.modifiers |= EVENTFLAG_CONTROL_DOWN;
    if (GetKeyState(VK_MENU) & 0x8000) ev.modifiers |= EVENTFLAG_ALT_DOWN;
    // Bit 30 of lParam tells whether the key was already down before this message, which is how a
    // held key's repeats differ from its first press.
    if (lp & (1 << 30)) ev.modifiers |= EVENTFLAG_IS_REPEAT;
    // For character messages wParam is a UTF-16 code unit; for key messages it is a virtual key
    // code, so the character fields are left unset there.
    if (ev.type == KEYEVENT_CHAR) ev.character = ev.unmodified_character = static_cast<char16_t>(wp);
    // Rebuilt for handlers that expect the native message. It lives on this stack frame, so a
    // handler must not keep the pointer.
    MSG os{};
    os.hwnd = hwnd_;
    os.message = msg;
    os.wParam = wp;
    os.lParam = lp;
    return DispatchKey(ev, &os);
  }

  // OnPreKeyEvent, then (unless it took the key; the page, without a script engine, takes none)
  // OnKeyEvent.
  bool DispatchKey(const CefKeyEvent& ev, MSG* os) {
    auto c = Handlers();
    if (!c) return false;
    auto h = c->GetKeyboardHandler();
    if (!h) return false;
    bool shortcut = false;
    if (h->OnPreKeyEvent(this, ev, os, &shortcut)) return true;
    return h->OnKeyEvent(this, ev, os);
  }

  // ---- subframes (a testing hook), UI thread ----
  CefRefPtr<FrameImpl> AddSubframe(const std::string& url) {
    if (closed_ || window_gone_ || index_ < 0) return nullptr;  // a committed page only
    CefRefPtr<FrameImpl> sub = new FrameImpl(this, false);
    {
      std::lock_guard<std::mutex> lock(frames_mutex_);
      subframes_.push_back(sub);
    }
    // The frame is listed and announced before its load starts, so its commit refers to a frame
    // the renderer side already knows.
    engine::renderer::FrameAttached(this, sub.get());
    NavigateSubframe(sub, url);
    return sub;
  }

  // Returns false when the frame is not among this browser's current subframes, for instance
  // because a new document already removed it. The parameter's own reference keeps the frame alive
  // after it is erased from the list.
  bool RemoveSubframe(CefRefPtr<FrameImpl> sub) {
    {
      std::lock_guard<std::mutex> lock(frames_mutex_);
      auto it = std::find(subframes_.begin(), subframes_.end(), sub);
      if (it == subframes_.end()) return false;
      subframes_.erase(it);
    }
    sub->Detach();
    engine::renderer::FrameDetached(sub.get());
    return true;
  }

  // A subframe's navigation: the same request pipeline as the main frame's; no loading state and
  // no history entry.
  void NavigateSubframe(CefRefPtr<FrameImpl> sub, const std::string& raw_url) {
    if (closed_ || window_gone_ || !sub->IsValid()) return;
    const std::string url = engine::url::Canonicalize(raw_url);
    // Numbered per frame, so loads in different subframes do not cancel each other. After two
    // quick loads numbered 1 and 2, the result tagged 1 is dropped.
    int64_t gen = ++sub->load_generation;
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<BrowserImpl> b, CefRefPtr<FrameImpl> f, int64_t g, std::string u,
                                          CefRefPtr<CefClient> c, CefRefPtr<CefRequestContext> ctx) {
                  resources::Start(b, f, c, ctx, u, [b, f, g, u](Resource r) {
                    int64_t delay = r.delay_ms;
                    CefPostDelayedTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> b2, CefRefPtr<FrameImpl> f2,
                                                                 int64_t g2, std::string u2, Resource res) {
                                         b2->SubframeFetched(f2, g2, u2, res);
                                       }, b, f, g, u, std::move(r)),
                                       delay);
                  });
                }, self, sub, gen, url, client_, context_));
  }

  void SubframeFetched(CefRefPtr<FrameImpl> sub, int64_t gen, std::string url, const Resource& r) {
    // The frame may have been removed, or replaced along with the page, while the load ran; its
    // result then has nowhere to go.
    if (closed_ || !sub->IsValid() || gen != sub->load_generation) return;
    // A failed subframe load commits no error page: the frame keeps its previous document and the
    // client gets OnLoadError alone.
    if (r.error != 0) {
      WithLoad([&](CefRefPtr<CefLoadHandler> h) {
        h->OnLoadError(this, sub, static_cast<cef_errorcode_t>(r.error), ErrorText(r.error), url);
      });
      return;
    }
    if (!r.url.empty()) url = r.url;
    sub->Commit(url, r.mime_type == "text/html" ? r.body : "<pre>" + r.body + "</pre>");
    engine::renderer::DocumentCommitted(this, sub.get());
    WithDisplay([&](CefRefPtr<CefDisplayHandler> h) { h->OnAddressChange(this, sub, url); });
    int status = r.status;
    WithLoad([&](CefRefPtr<CefLoadHandler> h) { h->OnLoadEnd(this, sub, status); });
  }

  // A link clicked in the page's view.
  void OpenLink(const std::string& url) {
    // LoadURL posts the navigation, so it starts after the mouse message has been handled.
    if (main_frame_) main_frame_->LoadURL(url);
  }
  PageView& view() { return view_; }
  HWND hwnd() const { return hwnd_; }

  bool top_level() const { return top_level_; }
  void set_views_window(HWND hwnd) { views_window_ = hwnd; }
  FrameImpl* main_frame() { return main_frame_.get(); }

 private:
  const int id_;
  CefRefPtr<CefClient> client_;
  CefRefPtr<CefRequestContext> context_;
  const bool popup_;
  HWND opener_;
  // Atomic because GetWindowHandle may be called from any thread. It becomes null on WM_DESTROY or
  // engine shutdown.
  std::atomic<HWND> hwnd_{nullptr};
  HWND views_window_ = nullptr;
  bool top_level_ = false;
  // Guards what other threads read: the frames, the client and the context.
  std::mutex frames_mutex_;
  CefRefPtr<FrameImpl> main_frame_;
  std::vector<CefRefPtr<FrameImpl>> subframes_;
  std::vector<Entry> entries_;
  // Position of the document on show within entries_, or -1 before the first commit and after
  // release.
  int index_ = -1;
  std::atomic<bool> loading_{false};
  std::atomic<bool> can_go_back_{false};
  std::atomic<bool> can_go_forward_{false};
  std::atomic<bool> has_document_{false};
  // Number of the current main-frame load. It goes up when a load starts, is superseded or
  // stopped, or loses its window, and never goes down, so an old result cannot match again.
  int64_t generation_ = 0;
  std::string pending_url_;
  // With pending_url_ and pending_replace_, describes the load in progress: where Fetched should
  // put its entry.
  int pending_index_ = -1;
  bool pending_replace_ = false;
  std::string page_title_;
  PageView view_;
  std::atomic<bool> close_posted_{false};
  bool do_close_called_ = false;
  bool window_gone_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<bool> hidden_{false};
  bool focused_ = false;
  std::atomic<bool> muted_{false};
  std::shared_ptr<resources::Load> io_load_;  // TID_IO only
  int next_popup_id_ = 0;
  std::vector<PendingPopup> pending_popups_;
  CefRefPtr<devtools::Agent> devtools_;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
  // The lock keeps Detach from clearing the pointer while a reference is being taken. Release_
  // detaches frames while the browser is still referenced, so a pointer that is not null here
  // names a living browser.
  std::lock_guard<std::mutex> lock(mutex_);
  return browser_;
}

void FrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<CefBrowser> b = GetBrowser();
  if (!b) return;
  CefRefPtr<BrowserImpl> impl(static_cast<BrowserImpl*>(b.get()));
  // A subframe loads within itself, with no history entry and no loading state; the main frame
  // goes through Navigate with -1 and adds an entry.
  if (!main_) {
    CefRefPtr<FrameImpl> self(this);
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> br, CefRefPtr<FrameImpl> f, std::string u) {
                  br->NavigateSubframe(f, u);
                }, impl, self, url.ToString()));
    return;
  }
  CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> br, std::string u) { br->Navigate(u, -1, false); },
                                     impl, url.ToString()));
}

LRESULT CALLBACK BrowserWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null while the window is being created and again once destruction has begun; those messages
  // get default handling.
  auto* b = reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (b) {
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint mark the area as drawn; without them Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        b->Paint(dc, rc);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_ERASEBKGND:
        // Claims the background is erased, which avoids a flash of blank window before WM_PAINT
        // redraws it.
        return 1;
      case WM_LBUTTONDOWN:
        ::SetFocus(hwnd);
        // The coordinates are signed 16-bit values. A point 5 pixels left of the client area
        // arrives as 0xFFFB; without the cast it would read as 65531 instead of -5.
        b->view().OnButtonDown(hwnd, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        return 0;
      case WM_LBUTTONUP: {
        std::string link = b->view().OnButtonUp(hwnd, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        if (!link.empty()) b->OpenLink(link);
        return 0;
      }
      case WM_MOUSEWHEEL:
        b->view().OnWheel(hwnd, GET_WHEEL_DELTA_WPARAM(wp));
        return 0;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_CHAR:
      case WM_SYSCHAR:
        if (b->PreKey(msg, wp, lp)) return 0;
        // Keys the page's handlers leave alone scroll the view.
        if (msg == WM_KEYDOWN && b->view().OnKey(hwnd, wp)) return 0;
        // Unhandled keys go on to DefWindowProcW, which gives system keys such as Alt+F4 their
        // usual effect.
        break;
      case WM_CLOSE:
        // A top-level browser window's close button starts the close protocol; once DoClose has
        // answered, the close goes through.
        if (b->IsReadyToBeClosed()) break;
        b->CloseBrowser(false);
        return 0;
      case WM_DESTROY: {
        // The window's pointer holds no reference, so one is taken here to keep the browser alive
        // through WindowDestroyed.
        CefRefPtr<BrowserImpl> keep(b);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        b->WindowDestroyed();
        return 0;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Finds the engine's object by id, on TID_UI. A browser that has been released is no longer
// registered and gives null, so the functions below turn into failures for it. The result is
// borrowed from the registry.
BrowserImpl* Impl(CefRefPtr<CefBrowser> browser) {
  if (!browser) return nullptr;
  auto it = Browsers().find(browser->GetIdentifier());
  return it == Browsers().end() ? nullptr : it->second.get();
}

}  // namespace

void DestroyAll() {
  // A separate list is needed because Destroy() ends in Release_, which erases the browser from
  // the map and would invalidate an iterator over it.
  std::vector<CefRefPtr<BrowserImpl>> all;
  std::string ids;
  for (auto& [id, b] : Browsers()) {
    all.push_back(b);
    ids += (ids.empty() ? "" : ", ") + std::to_string(id);
  }
  // Every browser must have closed (OnBeforeClose) before CefShutdown; these end without handler calls.
  if (!all.empty()) LOG(ERROR) << "CefShutdown: " << all.size() << " browser(s) still open: " << ids;
  for (auto& b : all) b->Destroy();
  Browsers().clear();
}

int LiveObjects() { return g_live.load(); }
// A negative count is stored as 0, which switches injection off.
void FailBrowserCreation(int count) { g_fail_creations.store(count < 0 ? 0 : count); }
void RefuseDevToolsMethods(bool refuse) { devtools::Refuse(refuse); }

CefRefPtr<CefBrowser> CreateHosted(const CefWindowInfo& info, CefRefPtr<CefClient> client, const std::string& url,
                                   CefRefPtr<CefDictionaryValue> extra, CefRefPtr<CefRequestContext> context,
                                   HWND views_window) {
  auto b = BrowserImpl::Create(info, client, extra, context, false, nullptr);
  if (!b) return nullptr;
  b->set_views_window(views_window);
  b->AfterCreated();
  if (!url.empty()) {
    // OnAfterCreated has already run, but the first load is posted, so the caller has the returned
    // browser in hand before any load callback arrives.
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<BrowserImpl> br, std::string target) {
                  br->Navigate(target, -1, false);
                }, b, url));
  }
  return b.get();
}

bool SimulatePopup(CefRefPtr<CefBrowser> browser, const std::string& url, cef_window_open_disposition_t disposition,
                   bool navigates) {
  BrowserImpl* b = Impl(browser);
  return b && b->RequestPopup(url, disposition, navigates);
}

bool SimulateKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) {
  BrowserImpl* b = Impl(browser);
  if (!b || !b->Handlers()) return false;
  // True below means the key reached a browser that still has a client, not that a handler
  // consumed it.
  b->DispatchKey(event, nullptr);
  return true;
}

bool SimulateDownload(CefRefPtr<CefBrowser> browser, const std::string& url) {
  BrowserImpl* b = Impl(browser);
  if (!b || !b->Handlers()) return false;
  return download::Start(b, b->Handlers(), url);
}

bool SimulateConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const std::string& message,
                            const std::string& source, int line) {
  BrowserImpl* b = Impl(browser);
  if (!b) return false;
  bool handled = false;
  // A message goes to the log unless the client's display handler claims it, so with no handler it
  // is logged.
  b->WithDisplay([&](CefRefPtr<CefDisplayHandler> h) { handled = h->OnConsoleMessage(b, level, message, source, line); });
  if (!handled) LOG(INFO) << "console: \"" << message << "\", source: " << source << " (" << line << ")";
  return true;
}

bool IsHidden(CefRefPtr<CefBrowser> browser) {
  BrowserImpl* b = Impl(browser);
  return b && b->IsHidden();
}

bool SimulateRendererCrash(CefRefPtr<CefBrowser> browser, cef_termination_status_t status) {
  BrowserImpl* b = Impl(browser);
  if (!b) return false;
  // StopLoad only posts its work, so the client hears of the termination below first and of the
  // aborted load, if there was one, afterwards.
  b->StopLoad();
  engine::renderer::RendererEnded(b);
  if (auto c = b->Handlers()) {
    if (auto h = c->GetRequestHandler()) h->OnRenderProcessTerminated(b, status, 1, "renderer ended");
  }
  return true;
}

CefRefPtr<CefFrame> AddSubframe(CefRefPtr<CefBrowser> browser, const std::string& url) {
  BrowserImpl* b = Impl(browser);
  return b ? b->AddSubframe(url) : nullptr;
}

bool RemoveSubframe(CefRefPtr<CefFrame> frame) {
  if (!frame || frame->IsMain()) return false;
  // A frame already detached has no browser, so Impl gives null and the call returns false.
  BrowserImpl* b = Impl(frame->GetBrowser());
  return b && b->RemoveSubframe(static_cast<FrameImpl*>(frame.get()));
}

bool SimulateSubresource(CefRefPtr<CefBrowser> browser, const std::string& url) {
  BrowserImpl* b = Impl(browser);
  // A committed document is required, because the frame's current URL is passed along with the
  // request.
  if (!b || !b->Handlers() || !b->HasDocument()) return false;
  CefRefPtr<CefFrame> frame = b->GetMainFrame();
  subresources::Request(b, frame, b->Handlers(), b->GetRequestContext(), frame->GetURL().ToString(), url);
  return true;
}

PageView* ViewOf(CefRefPtr<CefBrowser> browser, HWND* hwnd) {
  BrowserImpl* b = Impl(browser);
  // When null is returned, *hwnd is left untouched. The view belongs to the browser, so the
  // pointer must not be used after the browser is released.
  if (!b || !b->hwnd()) return nullptr;
  *hwnd = b->hwnd();
  return &b->view();
}

devtools::Agent* DevToolsOf(CefRefPtr<CefBrowser> browser) {
  BrowserImpl* b = Impl(browser);
  return b ? b->devtools() : nullptr;
}

std::vector<std::string> ExecutedScripts(CefRefPtr<CefFrame> frame) {
  if (!frame) return {};
  // A copy of the scripts received since the frame's last commit; empty once the frame is
  // detached.
  return static_cast<FrameImpl*>(frame.get())->scripts();
}

}  // namespace engine::browser

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue> extra_info,
                                   CefRefPtr<CefRequestContext> request_context) {
  (void)settings;
  if (engine::browser::TakeCreationFailure()) return false;
  std::string u = url.ToString();
  CefWindowInfo info = window_info;
  // True means the task was queued. A window that fails to open later is not reported to the
  // caller, only logged, and OnAfterCreated does not come.
  return CefPostTask(TID_UI, base::BindOnce([](CefWindowInfo wi, CefRefPtr<CefClient> c, std::string target,
                                               CefRefPtr<CefDictionaryValue> extra, CefRefPtr<CefRequestContext> ctx) {
                       auto b = engine::browser::BrowserImpl::Create(wi, c, extra, ctx, false, nullptr);
                       if (!b) return;
                       b->AfterCreated();
                       if (!target.empty()) b->Navigate(target, -1, false);
                     }, info, client, u, extra_info, request_context));
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings,
                                                        CefRefPtr<CefDictionaryValue> extra_info,
                                                        CefRefPtr<CefRequestContext> request_context) {
  (void)settings;
  // Must run on TID_UI because the window and its registry entry are made before returning;
  // elsewhere the call logs an error and gives null.
  if (!engine::browser::OnThread(TID_UI, "CefBrowserHost::CreateBrowserSync")) return nullptr;
  auto b = engine::browser::BrowserImpl::Create(window_info, client, extra_info, request_context, false, nullptr);
  if (!b) return nullptr;
  b->AfterCreated();
  std::string u = url.ToString();
  if (!u.empty()) {
    CefRefPtr<engine::browser::BrowserImpl> keep = b;
    // Posted so that the caller receives the browser before its first navigation begins; the bound
    // reference keeps it alive until then.
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<engine::browser::BrowserImpl> br, std::string target) {
                  br->Navigate(target, -1, false);
                }, keep, u));
  }
  return b.get();
}
