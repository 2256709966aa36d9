// "pavix.update": the payload download on the IO thread with its page events, the status, and the
// relaunch into a new instance of the browser.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "api/browser/core/browser_core.h"
#include "api/browser/storage/storage.h"
#include "api/browser/system/system_events.h"
#include "api/browser/system/system_namespaces.h"
#include "api/browser/system/update.h"
#include "app/single_instance_router.h"
#include "include/cef_request.h"
#include "include/cef_response.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "platform/app_paths.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"

namespace pavix {

namespace {

// The update record, shared by the UI and IO threads.
std::mutex g_update_mutex;
// The states set here are idle, checking, downloading, installing, ready, failed and notFound.
// getStatus hands the string to the page as it stands, so a changed spelling changes what pages
// see.
std::string g_update_state = "idle";
// A start, a cancel and ResetForTest each raise this number. A check task or download client keeps
// the number it was created with and gives up once the two differ, which is how a cancel on the UI
// thread reaches work on the IO thread.
int g_update_gen = 0;
int64_t g_update_downloaded = 0;
int64_t g_update_total = 0;

std::mutex g_hook_mutex;
update::RelaunchHookForTest g_relaunch_hook;
std::atomic<uint64_t> g_payload_cap{update::kPayloadCap};

// The answer can be outdated as soon as the lock is released, so it suits an early exit. A state
// change that depends on the number goes through SetStateIfCurrent, which compares and writes
// under one lock.
bool IsCurrent(int gen) {
  std::lock_guard<std::mutex> lock(g_update_mutex);
  return gen == g_update_gen;
}

// Sets the state when gen is still current; false (nothing set) otherwise.
bool SetStateIfCurrent(int gen, const char* state) {
  std::lock_guard<std::mutex> lock(g_update_mutex);
  if (gen != g_update_gen) return false;
  g_update_state = state;
  return true;
}

// A missing list, a short list and a value of another type all come back as an empty string. For
// [5] the type at index 0 is not a string, so Start answers as it does for [].
std::string ArgString(const CefRefPtr<CefListValue>& args, size_t index) {
  if (!args || index >= args->GetSize() || args->GetType(index) != VTYPE_STRING) return std::string();
  return args->GetString(index).ToString();
}

CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return value;
}

// Byte counts travel as 32-bit integers: the low 32 bits of the count.
int Low32(int64_t count) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(count))); }

CefRefPtr<CefDictionaryValue> ProgressPayload(int64_t content_length, int64_t downloaded) {
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  // Low32 keeps -1 as -1. From 2147483648 on, the number a page sees no longer equals the count:
  // 3221225472 arrives as -1073741824, and 4294967297 as 1.
  payload->SetInt("contentLength", Low32(content_length));
  payload->SetInt("downloadedSize", Low32(downloaded));
  return payload;
}

std::filesystem::path DataFile(const std::string& name) {
  return ::platform::Utf8ToPath(app_paths::UserDataDir("Pavix") + "/" + name);
}

// State and event go together: when the number is no longer current neither happens, so a
// cancelled download does not report a failure after the cancel.
void Fail(const CefRefPtr<CefBrowser>& browser, int gen, const std::string& reason) {
  if (!SetStateIfCurrent(gen, "failed")) return;
  CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
  payload->SetString("reason", reason);
  Emit(browser, "pavix.update.onFailed", payload);
}

// One object serves one download. The engine calls it on the IO thread, where CheckTask created
// the request, so the payload and the size flag need no lock, while the record shared with
// getStatus does.
class UpdateDownloadClient : public CefURLRequestClient {
 public:
  UpdateDownloadClient(CefRefPtr<CefBrowser> browser, int gen, std::string url)
      : browser_(std::move(browser)), gen_(gen), url_(std::move(url)) {}

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    const cef_urlrequest_status_t status = request->GetRequestStatus();
    CefRefPtr<CefResponse> response = request->GetResponse();
    const int http = response ? response->GetStatus() : 0;
    if (!IsCurrent(gen_)) return;
    // Tested before the status, because OnDownloadData cancelled the oversize download itself and
    // it would otherwise be reported as an ordinary failed request.
    if (too_large_) {
      Fail(browser_, gen_, "download exceeds the payload size limit");
      return;
    }
    // Both checks are needed. A 404 is a finished request for the engine, so it arrives with
    // UR_SUCCESS and fails on the code; a connection cut halfway arrives with 200 and fails on the
    // status.
    if (status != UR_SUCCESS || http < 200 || http > 299) {
      Fail(browser_, gen_, "download http=" + std::to_string(http) + " status=" + std::to_string(status));
      return;
    }
    // A payload that is not on disk is no success; the previous payload file stays whole.
    std::string error;
    const bool written = storage::WriteFileAtomically(DataFile(update::kPayloadFileName), payload_, &error);
    payload_.clear();
    payload_.shrink_to_fit();
    if (!written) {
      Fail(browser_, gen_, "payload write failed: " + error);
      return;
    }
    Emit(browser_, "pavix.update.onDownloadCompleted", nullptr);
    SetStateIfCurrent(gen_, "installing");
    Emit(browser_, "pavix.update.onInstallStarted", nullptr);
    CefRefPtr<CefDictionaryValue> installed = CefDictionaryValue::Create();
    installed->SetInt("installerExitCode", 0);
    Emit(browser_, "pavix.update.onInstallCompleted", installed);
    SetStateIfCurrent(gen_, "ready");
    Emit(browser_, "pavix.update.onCompleted", nullptr);
  }

  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}

  void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) override {
    {
      std::lock_guard<std::mutex> lock(g_update_mutex);
      if (gen_ == g_update_gen) {
        g_update_downloaded = current;
        g_update_total = total;
      } else {
        // The verdict leaves the locked block as a negative count, so that Cancel and Emit run
        // without holding g_update_mutex.
        current = -1;
      }
    }
    // Superseded or cancelled: nobody follows this download any longer.
    if (current < 0) {
      request->Cancel();
      return;
    }
    // With a total of 0 or -1 the count itself is sent as the length: 11 bytes of unknown length
    // give contentLength 11 and downloadedSize 11.
    Emit(browser_, "pavix.update.onDownloadProgress", ProgressPayload(total >= 1 ? total : current, current));
  }

  void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) override {
    int64_t total = 0;
    int64_t downloaded = 0;
    {
      std::lock_guard<std::mutex> lock(g_update_mutex);
      if (gen_ != g_update_gen) {
        downloaded = -1;
      } else {
        g_update_downloaded += static_cast<int64_t>(data_length);
        total = g_update_total;
        downloaded = g_update_downloaded;
      }
    }
    if (downloaded < 0) {
      request->Cancel();
      return;
    }
    if (!too_large_) {
      // A payload of exactly the cap is accepted. With a cap of 1000 and 900 bytes held, a piece
      // of 100 is appended and one of 101 drops everything collected; too_large_ then keeps later
      // pieces out and tells OnRequestComplete which reason to give.
      if (payload_.size() + data_length > g_payload_cap.load()) {
        too_large_ = true;
        payload_.clear();
        payload_.shrink_to_fit();
        request->Cancel();
      } else {
        payload_.append(static_cast<const char*>(data), data_length);
      }
    }
    Emit(browser_, "pavix.update.onDownloadProgress", ProgressPayload(total >= 1 ? total : downloaded, downloaded));
  }

  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }

 private:
  const CefRefPtr<CefBrowser> browser_;
  const int gen_;
  const std::string url_;
  // IO thread only.
  std::string payload_;
  bool too_large_ = false;
  IMPLEMENT_REFCOUNTING(UpdateDownloadClient);
};

class CheckTask : public CefTask {
 public:
  CheckTask(CefRefPtr<CefBrowser> browser, int gen, std::string url)
      : browser_(std::move(browser)), gen_(gen), url_(std::move(url)) {}

  void Execute() override {
    // A cancel or a newer start made before the IO thread got here ends the task with no event and
    // no request.
    if (!IsCurrent(gen_)) return;
    Emit(browser_, "pavix.update.onCheckForUpdate", nullptr);
    Emit(browser_, "pavix.update.onStarted", nullptr);
    SetStateIfCurrent(gen_, "downloading");
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url_);
    request->SetMethod("GET");
    // Not kept: the download reports through its client until it completes.
    if (!CefURLRequest::Create(request, new UpdateDownloadClient(browser_, gen_, url_), nullptr)) {
      Fail(browser_, gen_, "download http=0 status=" + std::to_string(UR_FAILED));
      return;
    }
    CefRefPtr<CefDictionaryValue> started = CefDictionaryValue::Create();
    started->SetInt("contentLength", 0);
    // Execute occupies the IO thread until it returns, so this goes out before the first progress
    // event. The length is not known yet and is sent as 0.
    Emit(browser_, "pavix.update.onDownloadStarted", started);
  }

 private:
  const CefRefPtr<CefBrowser> browser_;
  const int gen_;
  const std::string url_;
  IMPLEMENT_REFCOUNTING(CheckTask);
};

// Ends this process through the application's normal exit: final session snapshot, cookie flush,
// browsers closed, shutdown barrier (MCP servers stopped), engine shut down.
class ExitTask : public CefTask {
 public:
  void Execute() override { BrowserCore::Get().CloseAllBrowsers(); }

 private:
  IMPLEMENT_REFCOUNTING(ExitTask);
};

bool StartNewInstance(const std::vector<std::string>& args) {
  update::RelaunchHookForTest hook;
  {
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // SetRelaunchHookForTest without a deadlock. An empty hook selects the platform's relaunch.
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    hook = g_relaunch_hook;
  }
  return hook ? hook(args) : ::platform::RelaunchSelf(args);
}

void Start(CefRefPtr<CefBrowser> browser, const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const std::string url = ArgString(args, 0);
  if (url.empty()) {
    callback(nullptr, "start requires a downloadUrl");
    return;
  }
  int gen;
  {
    std::lock_guard<std::mutex> lock(g_update_mutex);
    // Raising the number supersedes a running download: its next callback finds a different number
    // and cancels its own request. Clearing the record under the same lock keeps getStatus from
    // pairing the new state with old counts.
    gen = ++g_update_gen;
    g_update_state = "checking";
    g_update_total = 0;
    g_update_downloaded = 0;
  }
  CefPostTask(TID_IO, new CheckTask(browser, gen, url));
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetString("state", "checking");
  reply->SetString("downloadUrl", url);
  callback(AsValue(reply), std::string());
}

void Relaunch(const ApiResultCallback& callback) {
  for (const char* name : update::kSingletonFiles) {
    std::error_code ignored;
    std::filesystem::remove(DataFile(name), ignored);
  }
  // No launch URL: the new instance restores the session this one saves on its way out. It finds
  // this instance still running, leaves its launch queued and starts once this one has ended.
  const bool started = StartNewInstance({});
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("relaunching", started);
  if (!started) {
    reply->SetString("reason", "relaunch seam unavailable");
    callback(AsValue(reply), std::string());
    return;
  }
  // Still inside this UI task, so no second-launch poll can take the new instance's launch first.
  single_instance::StopTakingForwardedLaunches();
  callback(AsValue(reply), std::string());
  // The reply goes out first and the exit follows after the delay. When the launch failed this
  // line is not reached, and the browser keeps running.
  CefPostDelayedTask(TID_UI, new ExitTask(), update::kExitDelayMs);
}

}  // namespace

namespace update {

void SetRelaunchHookForTest(RelaunchHookForTest hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_relaunch_hook = std::move(hook);
}

void SetPayloadCapForTest(uint64_t cap) { g_payload_cap = cap ? cap : kPayloadCap; }

void ResetForTest() {
  std::lock_guard<std::mutex> lock(g_update_mutex);
  // Raising the number, and not just clearing the state, detaches a download still running from an
  // earlier test, which could otherwise write into the next test's record.
  ++g_update_gen;
  g_update_state = "idle";
  g_update_downloaded = 0;
  g_update_total = 0;
}

}  // namespace update

// Names are matched exactly, case included. Each branch answers through callback once before
// returning: with a value and an empty error, or with null and a message.
void HandleUpdate(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                  ApiResultCallback callback) {
  if (function == "start") {
    Start(browser, args, callback);
  } else if (function == "cancel") {
    {
      std::lock_guard<std::mutex> lock(g_update_mutex);
      ++g_update_gen;
      // The counts are left as they were, so getStatus after a cancel shows how far the download
      // came. The reply is the same when nothing was running.
      g_update_state = "idle";
    }
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetBool("cancelled", true);
    callback(AsValue(reply), std::string());
  } else if (function == "getStatus") {
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    {
      std::lock_guard<std::mutex> lock(g_update_mutex);
      reply->SetString("state", g_update_state);
      reply->SetInt("downloadedSize", Low32(g_update_downloaded));
      reply->SetInt("contentLength", Low32(g_update_total));
    }
    reply->SetString("version", update::kVersion);
    callback(AsValue(reply), std::string());
  } else if (function == "relaunchBrowser") {
    Relaunch(callback);
  } else if (function == "setNotFoundStatus") {
    {
      std::lock_guard<std::mutex> lock(g_update_mutex);
      // The number is not raised here, so a running download goes on and its next state change
      // overwrites notFound.
      g_update_state = "notFound";
    }
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetString("state", "notFound");
    callback(AsValue(reply), std::string());
  } else if (function == "isAutoupdateEnabled") {
    CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
    reply->SetBool("enabled", true);
    callback(AsValue(reply), std::string());
  } else {
    callback(nullptr, "unknown pavix.update function: " + function);
  }
}

}  // namespace pavix
