#pragma once

// Testing API of the engine: drive the UI loop, replace the engine clock, read log lines, act as page
// script.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_v8.h"
#include "include/base/cef_logging.h"
#include "include/internal/cef_types.h"
#include "include/internal/cef_types_wrappers.h"

class CefApp;
class CefBrowser;
class CefFrame;
class CefTask;
template <typename T>
class scoped_refptr;

namespace engine::testing {

// Makes the calling thread TID_UI and starts TID_IO and TID_RENDERER for the object's lifetime
// (what CefInitialize does in the program). Queued tasks are dropped at destruction.
class ScopedEngineThreads {
 public:
  ScopedEngineThreads();
  ~ScopedEngineThreads();
  ScopedEngineThreads(const ScopedEngineThreads&) = delete;
  ScopedEngineThreads& operator=(const ScopedEngineThreads&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// On the UI thread: handles pending window messages and ready tasks until none is left (tasks
// that are not due yet stay queued). True when anything ran.
bool RunUntilIdle();
// On the UI thread: pumps messages and tasks until |done| holds or |timeout_ms| of real time has
// passed. Returns done().
bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms = 10000);
// Pumps for |ms| of real time.
void RunFor(int64_t ms);

// A task that runs |body| once, for CefPostTask and CefPostDelayedTask: how a test posts work that
// carries state (base::BindOnce takes no capturing lambda). Null when |body| is empty.
scoped_refptr<CefTask> MakeTask(std::function<void()> body);

// Replaces the engine clock for its lifetime: time stands still until Advance.
class VirtualClock {
 public:
  explicit VirtualClock(int64_t start_ms = 1000000);
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  int64_t Now() const;
  // Moves time forward by |ms|. On the UI thread the UI's delayed tasks then run in due order,
  // each with the clock standing at its due time, and the loop is run until idle at the end;
  // other threads are woken to run theirs.
  void Advance(int64_t ms);
};

// ---- renderer script values (portable) ----

// A context that belongs to no frame, for tests of the value model; it stays valid until
// ReleaseContext.
CefRefPtr<CefV8Context> CreateStandaloneContext();
// Releases |context| as the end of its document does: it turns invalid and its objects are emptied.
void ReleaseContext(const CefRefPtr<CefV8Context>& context);

struct V8Counts {
  int contexts = 0;
  int values = 0;
  int objects = 0;
};
// Script contexts, values and objects alive now.
V8Counts LiveV8Counts();

// Page script in |context|: the value at a dotted path below the global object
// ("chrome.pavix.mcp.getTools"); null when a step is missing or not an object.
CefRefPtr<CefV8Value> LookUp(const CefRefPtr<CefV8Context>& context, const std::string& path);

struct ScriptResult {
  CefRefPtr<CefV8Value> value;  // null when the call threw or could not be made
  bool threw = false;
  std::string exception;  // the exception's message ("Uncaught Error: ...")
};
// Calls |function| the way page script of |context| does: with the context entered, the global
// object as receiver unless one is given.
ScriptResult CallFunction(const CefRefPtr<CefV8Context>& context, const CefRefPtr<CefV8Value>& function,
                          const CefV8ValueList& arguments, const CefRefPtr<CefV8Value>& receiver = nullptr);

// The handler of a page function that records its calls (a callback or a listener the page hands
// over). It answers undefined, or what set_result / set_exception say. The record is locked: any
// thread may read it, but the script values in it only on the renderer thread
// (arguments_json is a copy taken during the call, for other threads).
class RecordingHandler : public CefV8Handler {
 public:
  struct Call {
    CefString name;
    CefRefPtr<CefV8Value> object;
    CefV8ValueList arguments;
    CefRefPtr<CefV8Context> current;  // GetCurrentContext during the call
    CefRefPtr<CefV8Context> entered;  // GetEnteredContext during the call
    std::string arguments_json;       // the arguments as a JSON array (engine_page_testing.h)
  };

  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }
  void clear() {
    std::vector<Call> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(calls_);
  }
  void set_result(CefRefPtr<CefV8Value> result) { result_ = result; }
  void set_exception(const std::string& text) { exception_ = text; }
  // Extra work done inside each call, after it is recorded.
  void set_on_call(std::function<void(const Call&)> on_call) { on_call_ = std::move(on_call); }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  CefRefPtr<CefV8Value> result_;
  std::string exception_;
  std::function<void(const Call&)> on_call_;
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};
// A function named |name| made in |context|, backed by |handler|.
CefRefPtr<CefV8Value> NewFunction(const CefRefPtr<CefV8Context>& context, const std::string& name,
                                  CefRefPtr<CefV8Handler> handler);

}  // namespace engine::testing

namespace engine::logging {
struct CaptureAccess;
}  // namespace engine::logging

namespace engine::testing {

struct LogRecord {
  cef::logging::LogSeverity severity;
  std::string file;  // base name
  int line;
  std::string message;
};

// Records every log line of at least |min_severity| for its lifetime, whatever the minimum
// severity of the log file.
class LogCapture {
 public:
  explicit LogCapture(cef::logging::LogSeverity min_severity = cef::logging::LOG_INFO);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  bool Contains(cef::logging::LogSeverity severity, const std::string& text) const;
  size_t Count(const std::string& text) const;
  void Clear();
  cef::logging::LogSeverity min_severity() const { return min_severity_; }

 private:
  friend struct engine::logging::CaptureAccess;
  cef::logging::LogSeverity min_severity_;
  std::vector<LogRecord> records_;
};

// ---- browsers (Windows) ----

// What an http(s) URL answers until the real network client serves it: a body with a status, or
// a failure with a net error code; optionally late (engine clock) or, for a download, broken
// off after |interrupt_after| bytes.
struct CannedResponse {
  int status = 200;
  std::string mime_type = "text/html";
  std::string body;
  std::string content_disposition;
  int64_t delay_ms = 0;
  int error = 0;
  bool unknown_length = false;
  int64_t interrupt_after = -1;
  // cef_cert_status_t flags the page's certificate check reports (https only).
  int cert_status = 0;
};
// Serves |response| for exactly |url| until CefShutdown or ClearResponses.
void ServeResponse(const std::string& url, const CannedResponse& response);
void ClearResponses();

// The page of |browser| opens a new browsing context (window.open or a link with a target):
// OnBeforePopup, then the popup browser later unless refused, with the extra_info OnBeforePopup
// set. With |navigates| false the popup stays on its initial empty document (a window the page
// opens and fills itself). False when nothing was requested.
bool SimulatePopup(const scoped_refptr<CefBrowser>& browser, const std::string& url,
                   cef_window_open_disposition_t disposition = CEF_WOD_NEW_POPUP, bool navigates = true);
// The page starts a download of |url|.
bool SimulateDownload(const scoped_refptr<CefBrowser>& browser, const std::string& url);
// The page logs to its console: OnConsoleMessage, logged at INFO when not handled.
bool SimulateConsoleMessage(const scoped_refptr<CefBrowser>& browser, cef_log_severity_t level,
                            const std::string& message, const std::string& source, int line);
// The page's renderer ends: its contexts go without OnContextReleased, messages to it are dropped,
// the renderer side's browser and frames become invalid; then OnRenderProcessTerminated. The next
// document starts a new renderer side (OnBrowserCreated, a new context).
bool SimulateRendererCrash(const scoped_refptr<CefBrowser>& browser,
                           cef_termination_status_t status = TS_PROCESS_CRASHED);
// The code given to ExecuteJavaScript for the frame's current document, in order.
std::vector<std::string> ExecutedScripts(const scoped_refptr<CefFrame>& frame);
// The next |count| browser creations fail: CreateBrowser answers false, CreateBrowserSync null,
// a popup is aborted.
void FailBrowserCreation(int count);
// While set, ExecuteDevToolsMethod answers 0 and nothing is delivered.
void RefuseDevToolsMethods(bool refuse);
// Engine browser and frame objects alive now (0 once everything is closed and released).
int LiveBrowserObjects();
// CefInitialize as the engine tests start it: no sandbox, the given minimum log severity and, when
// |cache_dir| is not empty, that folder as cache and root cache path.
bool InitializeForTest(const scoped_refptr<CefApp>& app, cef_log_severity_t severity,
                       const std::string& cache_dir = std::string());

// ---- process settings (Windows) ----

// CefSettings.remote_debugging_port as CefInitialize got it (0 when none or not initialized). The
// engine serves no DevTools endpoint on it.
int RemoteDebuggingPort();

// ---- renderer side (Windows; call on the UI thread) ----

// Runs |body| on the renderer thread and waits for it; false when that thread is not running.
bool RunOnRenderer(const std::function<void()>& body);
// Runs |body| on the renderer thread as page script of the frame's current document, with its
// context entered; false (nothing run) when the frame has no context.
bool RunInFrame(const scoped_refptr<CefFrame>& frame, const std::function<void(CefRefPtr<CefV8Context>)>& body);
// The frame's current context is released (OnContextReleased) and the frame left without one.
bool ReleaseFrameContext(const scoped_refptr<CefFrame>& frame);
// The frame gets a new context (OnContextCreated), then the old one is released.
bool RecreateFrameContext(const scoped_refptr<CefFrame>& frame);

// ---- navigation, frames and schemes ----

// The cef_scheme_options_t a custom scheme was registered with in OnRegisterCustomSchemes; -1 when
// it was not registered.
int RegisteredSchemeOptions(const std::string& scheme);

// UI thread. The committed page of |browser| gets a child frame that loads |url| through the same
// request pipeline as the main frame. The subframe has its own identifier (GetFrameByIdentifier
// finds it), IsMain false, its own document, script context (OnContextCreated) and process
// messages; OnAddressChange and OnLoadEnd, or OnLoadError, name it; it changes neither the loading
// state nor the back/forward list. LoadURL on it navigates it alone. Null when the browser has no
// committed page. Subframes go (invalid, their contexts released) when the main frame commits
// another document, at close, or with RemoveSubframe.
scoped_refptr<CefFrame> AddSubframe(const scoped_refptr<CefBrowser>& browser, const std::string& url);
bool RemoveSubframe(const scoped_refptr<CefFrame>& frame);
// UI thread. A key typed into |browser|: OnPreKeyEvent, then OnKeyEvent unless OnPreKeyEvent took
// it; the OS event handle is null. False for a closed browser.
bool SimulateKey(const scoped_refptr<CefBrowser>& browser, const CefKeyEvent& event);
// The last CefBrowserHost::WasHidden of |browser| (false before any, and for a closed browser).
bool IsHidden(const scoped_refptr<CefBrowser>& browser);
// ---- what a browser's window shows (Windows; call on the UI thread) ----

// A piece of text drawn in the browser's window.
struct ViewText {
  std::string text;   // as laid out: a space after the last word stays
  std::string href;   // a link's URL; links are drawn underlined
  std::string style;  // "title", "heading1", "heading2", "heading3", "text" or "preformatted"
  int x = 0, y = 0, width = 0, height = 0;  // client coordinates
};
// The text visible in the browser's window now, top to bottom.
std::vector<ViewText> VisiblePageText(const scoped_refptr<CefBrowser>& browser);
// How far the browser's window is scrolled down, in pixels; -1 for a browser without a window.
int PageScrollOffset(const scoped_refptr<CefBrowser>& browser);

// ---- a page's own requests (Windows) ----

// The page of |browser| requests |url| as an image, script or style would: through the request
// pipeline with is_navigation false and the page's origin as initiator. False without a page.
bool SimulateSubresource(const scoped_refptr<CefBrowser>& browser, const std::string& url);

// ---- DevTools answers (Windows) ----

// While set, DevTools answers are kept back; clearing it sends the kept ones, later, in order.
void HoldDevToolsResults(bool hold);
// The next call of |method| on any browser answers |json|: the result object when |success|, the
// error object otherwise. Several scripted answers for one method are used in order.
void ScriptDevToolsResult(const std::string& method, bool success, const std::string& json);
struct DevToolsCall {
  int id = 0;
  std::string method;
  std::string params;  // as JSON; "{}" when none were given
};
// The DevTools methods called on |browser|, in order.
std::vector<DevToolsCall> DevToolsCalls(const scoped_refptr<CefBrowser>& browser);

}  // namespace engine::testing
