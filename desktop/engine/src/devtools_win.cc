/*
 * Runs DevTools method calls for a browser and sends the JSON answers to its registered observers.
 * Execute checks and records a call and posts Run, which takes a scripted answer or makes one,
 * capturing and encoding a screenshot if asked; Deliver then hands it to the observers.
 * Process-wide testing switches can refuse calls, script answers or hold them back, and holding
 * puts a queue between Run and Deliver. Once an agent is closed, tasks still on their way end
 * without calling an observer.
 */
#include "src/devtools_win.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <wincodec.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/browser_win.h"
#include "src/jpeg_writer.h"
#include "src/png_writer.h"

namespace engine::browser::devtools {
namespace {

// Applies when a request has no "quality".
constexpr int kDefaultJpegQuality = 80;

// Atomic because Execute reads it without taking g_mutex. While set, calls return 0 and are
// neither numbered nor recorded.
std::atomic<bool> g_refuse{false};

// An answer ready for Deliver. Its references keep the agent and browser alive until it is
// released or Reset drops it.
struct HeldAnswer {
  CefRefPtr<Agent> agent;
  CefRefPtr<CefBrowser> browser;
  int id;
  bool success;
  std::string result;
};

struct Scripted {
  bool success;
  std::string json;
};

// Guards g_hold, Held() and ScriptedAnswers(); hold it for as long as a reference from either
// function is in use. It isn't recursive, so observers must not be called under it.
std::mutex g_mutex;
bool g_hold = false;
std::vector<HeldAnswer>& Held() {
  static std::vector<HeldAnswer> held;
  return held;
}
// One queue per method name, used from the front. A drained queue stays in the map, so finding the
// key doesn't mean an answer is waiting.
std::map<std::string, std::deque<Scripted>>& ScriptedAnswers() {
  static std::map<std::string, std::deque<Scripted>> scripted;
  return scripted;
}

std::string JsonQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Builds the error object, for example {"code":-32000,"message":"busy"}.
std::string Error(int code, const std::string& message) {
  return "{\"code\":" + std::to_string(code) + ",\"message\":" + JsonQuote(message) + "}";
}

// Removes its observer when the last reference goes (on any thread).
class ObserverRegistration final : public CefRegistration {
 public:
  ObserverRegistration(CefRefPtr<Agent> agent, int observer_id) : agent_(agent), observer_id_(observer_id) {}
  ~ObserverRegistration() override {
    if (CefCurrentlyOn(TID_UI)) {
      agent_->RemoveObserver(observer_id_);
    } else {
      // The observer list belongs to the UI thread, so removal from elsewhere is posted there. The
      // task has its own reference to the agent, because agent_ goes away with this object.
      CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<Agent> a, int id) { a->RemoveObserver(id); }, agent_,
                                         observer_id_));
    }
  }

 private:
  CefRefPtr<Agent> agent_;
  const int observer_id_;
  IMPLEMENT_REFCOUNTING(ObserverRegistration);
};

// A system image encoder by container format, through the Windows Imaging Component; empty when
// the system has none for it.
std::string EncodeWithSystem(const GUID& container, int width, int height, const std::vector<uint8_t>& bgrx) {
  static const GUID kFactoryClsid = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
  static const GUID kFactoryIid = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  static const GUID kBgr32 = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0e}};
  // CoUninitialize must match successful calls only. S_FALSE, for a thread already initialized,
  // counts as success and needs it; a thread in another apartment mode makes this fail and must be
  // left alone.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string out;
  IWICImagingFactory* factory = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IStream* stream = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* options = nullptr;
  // Stops at the first failure with later pointers still null. CreateEncoder is the step that
  // fails when the system has no encoder for the container. The TRUE makes the stream own its
  // memory, so the bytes have to be copied out before the stream is released.
  bool ok = SUCCEEDED(CoCreateInstance(kFactoryClsid, nullptr, CLSCTX_INPROC_SERVER, kFactoryIid,
                                       reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
            SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
            SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) && SUCCEEDED(frame->Initialize(options)) &&
            SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)));
  if (ok) {
    WICPixelFormatGUID format = kBgr32;
    // SetPixelFormat may replace format with the nearest one the encoder supports. WritePixels
    // takes the rows as they are, so a changed format would misread them and counts as failure.
    // The frame must be committed before the encoder.
    ok = SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, kBgr32) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width) * 4,
                                      static_cast<UINT>(bgrx.size()), const_cast<BYTE*>(bgrx.data()))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  HGLOBAL memory = nullptr;
  if (ok && SUCCEEDED(GetHGlobalFromStream(stream, &memory))) {
    STATSTG stat{};
    // The length comes from the stream, as the memory block behind it can be larger than what was
    // written.
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
      const char* p = static_cast<const char*>(GlobalLock(memory));
      if (p) {
        out.assign(p, static_cast<size_t>(stat.cbSize.QuadPart));
        GlobalUnlock(memory);
      }
    }
  }
  if (options) options->Release();
  if (frame) frame->Release();
  if (stream) stream->Release();
  if (encoder) encoder->Release();
  if (factory) factory->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return out;
}

}  // namespace

// Returns the image bytes, or an empty string with *error filled in; on success *error isn't
// touched. Rows are expected without padding, width * 4 bytes each. Only "jpeg" uses quality.
std::string EncodeScreenshot(int width, int height, const std::vector<uint8_t>& bgrx, const std::string& format,
                             int quality, std::string* error) {
  std::string image;
  if (format == "png") {
    image = engine::image::EncodePngFromBgrx(width, height, bgrx.data(), width * 4);
  } else if (format == "jpeg") {
    image = engine::image::EncodeJpegFromBgrx(width, height, bgrx.data(), width * 4, quality);
  } else if (format == "webp") {
    static const GUID kWebp = {0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
    image = EncodeWithSystem(kWebp, width, height, bgrx);
  } else {
    *error = Error(-32602, "Unsupported image format");
    return std::string();
  }
  // Any encoder reports failure through an empty image, so a missing system encoder and a failed
  // encoding give the same error.
  if (image.empty()) *error = Error(-32000, "Unable to capture screenshot");
  return image;
}

// Returns the id of the accepted call, or 0 when it is refused: off the UI thread, after Close,
// for an empty method or negative id, or while refusing is on.
int Agent::Execute(CefRefPtr<CefBrowser> browser, int message_id, const CefString& method,
                   CefRefPtr<CefDictionaryValue> params) {
  if (!OnThread(TID_UI, "CefBrowserHost::ExecuteDevToolsMethod")) return 0;
  if (closed_ || method.empty() || message_id < 0 || g_refuse.load()) return 0;
  int id = message_id > 0 ? message_id : ++next_message_id_;
  // Keeps generated ids above every id used so far. With the counter at 2, a caller's id 7 raises
  // it to 7 and the next generated id is 8; a later explicit 3 leaves it alone.
  if (id > next_message_id_) next_message_id_ = id;
  // The call runs later, so it works on a copy that the caller can't change in the meantime.
  CefRefPtr<CefDictionaryValue> copy = params ? params->Copy(false) : nullptr;
  std::string params_json = "{}";
  if (copy) {
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetDictionary(copy->Copy(false));
    params_json = CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString();
  }
  calls_.push_back({id, method.ToString(), params_json});
  CefRefPtr<Agent> self(this);
  // Posting means no observer is called before the caller has the id. The bound reference keeps
  // the agent alive until the task runs.
  CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<Agent> a, CefRefPtr<CefBrowser> b, int mid, std::string m,
                                        CefRefPtr<CefDictionaryValue> p) { a->Run(b, mid, m, p); },
                                     self, browser, id, method.ToString(), copy));
  return id;
}

// The caller must keep the returned registration, as its destruction removes the observer.
// Registering the same observer twice makes two entries with separate ids, and it is then called
// twice.
CefRefPtr<CefRegistration> Agent::AddObserver(CefRefPtr<CefDevToolsMessageObserver> observer) {
  if (closed_ || !observer) return nullptr;
  int oid = ++next_observer_id_;
  observers_.push_back({oid, observer});
  return new ObserverRegistration(this, oid);
}

// An unknown id is ignored, which happens when a registration outlives Close.
void Agent::RemoveObserver(int oid) {
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if (it->first == oid) {
      observers_.erase(it);
      return;
    }
  }
}

// Closing is final. Tasks and held answers may still have references to this agent, and they check
// closed_ before doing anything.
void Agent::Close() {
  closed_ = true;
  observers_.clear();
  capture_ = nullptr;
}

void Agent::Run(CefRefPtr<CefBrowser> browser, int id, const std::string& method,
                CefRefPtr<CefDictionaryValue> params) {
  if (closed_) return;
  bool success = true;
  std::string result;
  bool scripted = false;
  {
    // The lock covers just the lookup and removal, so capturing and encoding run without it.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = ScriptedAnswers().find(method);
    if (it != ScriptedAnswers().end() && !it->second.empty()) {
      success = it->second.front().success;
      result = it->second.front().json;
      it->second.pop_front();
      scripted = true;
    }
  }
  // A scripted answer bypasses the method and parameter checks, so even a method unknown here can
  // be made to succeed.
  if (scripted) {
  } else if (method == "Page.enable") {
    result = "{}";
  } else if (method == "Page.captureScreenshot") {
    std::string format = "png";
    int quality = kDefaultJpegQuality;
    bool valid = true;
    if (params && params->HasKey("format")) {
      valid = params->GetType("format") == VTYPE_STRING;
      if (valid) format = params->GetString("format").ToString();
    }
    if (valid && params && params->HasKey("quality")) {
      // An integer from 0 to 100, used by "jpeg" only.
      cef_value_type_t t = params->GetType("quality");
      // Types other than int and double become -1 and fail the range check. 50 and 50.0 are
      // accepted; 50.5 isn't, as its integer part is 50. The check applies to every format, even
      // those that ignore quality.
      double q = t == VTYPE_INT ? params->GetInt("quality") : t == VTYPE_DOUBLE ? params->GetDouble("quality") : -1;
      valid = (t == VTYPE_INT || t == VTYPE_DOUBLE) && q == static_cast<int>(q) && q >= 0 && q <= 100;
      quality = static_cast<int>(q);
    }
    int width = 0, height = 0;
    std::vector<uint8_t> bgrx;
    std::string error;
    std::string image;
    if (!valid) {
      error = Error(-32602, "Invalid parameters");
    } else if (!capture_ || !capture_(&width, &height, &bgrx)) {
      error = Error(-32000, "Unable to capture screenshot");
    } else {
      // An unsupported format is noticed here, after the capture, so a failing capture hides that
      // error.
      image = EncodeScreenshot(width, height, bgrx, format, quality, &error);
    }
    success = !image.empty();
    result = success ? "{\"data\":" + JsonQuote(engine::image::Base64Encode(image)) + "}" : error;
  } else {
    success = false;
    result = Error(-32601, "'" + method + "' wasn't found");
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Scripted answers and errors are held too. Deliver is called after the lock is gone, since an
    // observer may call Hold or Script, which take the same mutex.
    if (g_hold) {
      Held().push_back({this, browser, id, success, result});
      return;
    }
  }
  Deliver(browser, id, success, result);
}

void Agent::Deliver(CefRefPtr<CefBrowser> browser, int id, bool success, const std::string& result) {
  if (closed_) return;
  std::string message = "{\"id\":" + std::to_string(id) + (success ? ",\"result\":" : ",\"error\":") + result + "}";
  // Observers get exactly the JSON bytes; the byte after them is not a NUL, so reading a
  // buffer as a C string shows in tests.
  std::string message_buffer = message + '\x7f';
  std::string result_buffer = result + '\x7f';
  // Iterates over a copy because a callback may add or remove observers. One removed midway is
  // still called for this answer, and one added waits for the next.
  auto observers = observers_;
  for (auto& [oid, observer] : observers) {
    // A callback may close the agent, after which the remaining observers get nothing.
    if (closed_) return;
    // Returning true marks the message as handled and skips the method result for this observer
    // alone. The sizes passed leave out the extra byte.
    if (observer->OnDevToolsMessage(browser, message_buffer.data(), message.size())) continue;
    observer->OnDevToolsMethodResult(browser, id, success, result_buffer.data(), result.size());
  }
}

void Refuse(bool refuse) { g_refuse.store(refuse); }

// Turning holding off takes the queue under the lock and posts it afterwards. The tasks go
// straight to Deliver, so a new Hold(true) doesn't catch these answers again.
void Hold(bool hold) {
  std::vector<HeldAnswer> release;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hold = hold;
    if (!hold) release.swap(Held());
  }
  // Held answers go out later, in the order they were made.
  for (HeldAnswer& a : release) {
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<Agent> agent, CefRefPtr<CefBrowser> b, int id, bool success,
                                          std::string result) { agent->Deliver(b, id, success, result); },
                                       a.agent, a.browser, a.id, a.success, a.result));
  }
}

// The JSON is sent as given, without being parsed, and each entry serves one call.
void Script(const std::string& method, bool success, const std::string& json) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ScriptedAnswers()[method].push_back({success, json});
}

// Held answers are discarded here, not delivered, unlike with Hold(false).
void Reset() {
  g_refuse.store(false);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hold = false;
  Held().clear();
  ScriptedAnswers().clear();
}

}  // namespace engine::browser::devtools
