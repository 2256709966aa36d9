/*
 * Runs a browser's downloads from the first question to the client's handler up to the final
 * report. URLs that use the network ask the request hooks on TID_IO and then stream through
 * HttpTransport; the others arrive as one complete body and are written in chunks. Both ways meet
 * in Announce, which offers the download to the handler, and then wait for Continue to name the
 * file. The steps that advance a download are posted to TID_UI, and callbacks hold its State
 * weakly while the Active list keeps it alive. An ending sets its flag first, then calls Finish to
 * release resources, then Update to report.
 */
#include "src/download_win.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_request.h"
#include "include/cef_request_handler.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_response.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/network_fetch_win.h"
#include "src/page_model.h"
#include "src/resource_load_win.h"
#include "src/implements.h"

namespace engine::browser::download {
namespace {

// WriteNext writes at most this much per task, so other UI work gets its turn in between. A body
// of 300000 bytes takes ten tasks.
constexpr size_t kChunk = 32 * 1024;
// Raised before use, so the first id is 1 and an id of 0 marks a download that was not announced
// yet.
uint32_t g_next_id = 0;

// Everything known about one download. At most one of complete, canceled and interrupted is set,
// and once one is, the posted steps leave the download alone.
struct State {
  uint32_t id = 0;
  std::string url;
  std::string suggested;
  std::string mime;
  std::string full_path;
  // A complete body stays here whole and `received` is the position in it. On the network way it
  // holds just the bytes not yet written and is emptied after each write.
  std::string body;
  // -1 while the length is unknown; completion sets it to the received count.
  int64_t total = -1;
  int64_t received = 0;
  // Number of bytes after which a download with a complete body breaks off; -1 means it does not.
  int64_t interrupt_after = -1;
  bool started = false;  // Continue was called
  bool complete = false;
  bool canceled = false;
  bool interrupted = false;
  // Open from Continue until Finish. An invalid handle tells NetworkFlush to keep collecting in
  // `body`.
  HANDLE file = INVALID_HANDLE_VALUE;
  // Network downloads: the body streams in; what arrives before the file exists waits in `body`.
  std::shared_ptr<engine_internal::HttpTransport> transport;
  bool network = false;
  // The body may end before the handler has named a file, so the end is remembered here for a
  // later NetworkFlush.
  bool network_done = false;
  int network_error = 0;
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefDownloadHandler> handler;
  // Network downloads: the request hooks that let it go, told once how it ended.
  CefRefPtr<CefResourceRequestHandler> rrh;
  CefRefPtr<CefRequest> request;
  CefRefPtr<CefFrame> frame;
  bool done() const { return complete || canceled || interrupted; }
};

// Tells the request hooks of a network download how it ended (on TID_IO, once).
void TellHooks(const std::shared_ptr<State>& s) {
  // Needs the browser, so it has to run before Update hands the browser away at the end of a
  // download.
  if (!s->rrh || !s->browser) {
    s->rrh = nullptr;
    return;
  }
  // Reads the end flags, which is why callers set them before Finish.
  cef_urlrequest_status_t status = s->complete ? UR_SUCCESS : s->canceled ? UR_CANCELED : UR_FAILED;
  CefRefPtr<CefResponse> response = CefResponse::Create();
  response->SetMimeType(s->mime);
  response->SetURL(s->url);
  // An interruption without a network error, such as a failed write or an HTTP error status, is
  // reported as ERR_FAILED.
  if (s->interrupted) response->SetError(s->network_error != 0 ? static_cast<cef_errorcode_t>(s->network_error) : ERR_FAILED);
  // The task gets its own references, because the fields are cleared right below, before it runs.
  CefPostTask(TID_IO, base::BindOnce([](CefRefPtr<CefResourceRequestHandler> h, CefRefPtr<CefBrowser> b,
                                        CefRefPtr<CefFrame> f, CefRefPtr<CefRequest> r, CefRefPtr<CefResponse> resp,
                                        cef_urlrequest_status_t st, int64_t length) {
                h->OnResourceLoadComplete(b, f, r, resp, st, length);
              }, s->rrh, s->browser, s->frame, s->request, response, status, s->received));
  s->rrh = nullptr;
  s->request = nullptr;
  s->frame = nullptr;
}

// The owning list. Once Finish removes an entry and its caller returns, the weak pointers held by
// callbacks and tasks stop resolving.
std::vector<std::shared_ptr<State>>& Active() {
  static std::vector<std::shared_ptr<State>> active;
  return active;
}

std::wstring Wide(const std::string& s) { return CefString(s).ToWString(); }

// A snapshot: the State is copied, so an item the client keeps does not change as the download
// goes on. The body is dropped because no getter needs it.
class Item final : public ::engine::Implements<CefDownloadItem> {
 public:
  explicit Item(const State& s) : s_(s) { s_.body.clear(); }
  bool IsValid() override { return true; }
  bool IsInProgress() override { return !s_.done(); }
  bool IsComplete() override { return s_.complete; }
  bool IsCanceled() override { return s_.canceled; }
  bool IsInterrupted() override { return s_.interrupted; }
  int64_t GetReceivedBytes() override { return s_.received; }
  int64_t GetTotalBytes() override { return s_.total; }
  int GetPercentComplete() override {
    // -1 when the total is unknown or zero, which also avoids dividing by zero. 65536 of 300000
    // bytes gives 21, rounded down.
    return s_.total > 0 ? static_cast<int>(s_.received * 100 / s_.total) : -1;
  }
  uint32_t GetId() override { return s_.id; }
  CefString GetURL() override { return s_.url; }
  CefString GetFullPath() override { return s_.full_path; }
  CefString GetSuggestedFileName() override { return s_.suggested; }
  CefString GetMimeType() override { return s_.mime; }

 private:
  State s_;
  IMPLEMENT_REFCOUNTING(Item);
};

// Releases what the download holds, without reporting it. The caller must have its own shared_ptr,
// since the erase at the end may drop the last other one.
void Finish(const std::shared_ptr<State>& s, bool remove_file) {
  TellHooks(s);
  if (s->transport) {
    s->transport->Cancel();
    s->transport.reset();
  }
  if (s->file != INVALID_HANDLE_VALUE) {
    // The file was opened without sharing, so it has to be closed before DeleteFileW can remove
    // it.
    CloseHandle(s->file);
    s->file = INVALID_HANDLE_VALUE;
  }
  // The path is empty until Continue has run, so a download that ends earlier deletes nothing.
  if (remove_file && !s->full_path.empty()) DeleteFileW(Wide(s->full_path).c_str());
  auto& a = Active();
  a.erase(std::remove(a.begin(), a.end(), s), a.end());
}

void Update(const std::shared_ptr<State>& s);

class ItemCallback final : public CefDownloadItemCallback {
 public:
  explicit ItemCallback(std::weak_ptr<State> s) : s_(std::move(s)) {}
  void Cancel() override {
    std::weak_ptr<State> weak = s_;
    // Posted even from TID_UI, so a Cancel made inside OnDownloadUpdated takes effect after that
    // call has returned.
    CefPostTask(TID_UI, base::BindOnce([](std::weak_ptr<State> w) {
                  auto s = w.lock();
                  // Covers a second Cancel and one that arrives after the download ended.
                  if (!s || s->done()) return;
                  s->canceled = true;
                  Finish(s, true);
                  Update(s);
                }, weak));
  }
  void Pause() override {}
  void Resume() override {}

 private:
  std::weak_ptr<State> s_;
  IMPLEMENT_REFCOUNTING(ItemCallback);
};

// Reports the current state to the handler. It does nothing once the handler is cleared, which is
// how refused downloads and those of closing browsers stay silent.
void Update(const std::shared_ptr<State>& s) {
  if (!s->handler) return;
  CefRefPtr<CefDownloadItem> item(new Item(*s));
  CefRefPtr<CefDownloadItemCallback> cb(new ItemCallback(s));
  CefRefPtr<CefDownloadHandler> handler = s->handler;
  if (s->done()) {
    // Cleared before the call, so the end is reported once. The locals keep handler and browser
    // alive until the call returns.
    s->handler = nullptr;
    CefRefPtr<CefBrowser> browser = std::move(s->browser);
    handler->OnDownloadUpdated(browser, item, cb);
    return;
  }
  handler->OnDownloadUpdated(s->browser, item, cb);
}

// Writes one chunk of a complete body and posts itself again until the body ends, a write fails or
// the interruption point is reached.
void WriteNext(std::weak_ptr<State> weak) {
  auto s = weak.lock();
  if (!s || s->done()) return;
  size_t n = std::min(kChunk, s->body.size() - static_cast<size_t>(s->received));
  // Shortens the chunk to stop exactly at the limit. With a limit of 40000 the first chunk is
  // 32768 bytes and the second 7232.
  if (s->interrupt_after >= 0 && s->received + static_cast<int64_t>(n) > s->interrupt_after)
    n = static_cast<size_t>(std::max<int64_t>(0, s->interrupt_after - s->received));
  DWORD written = 0;
  // A zero-length chunk skips the write. A short write counts as a failure like an error does.
  if (n > 0 && (!WriteFile(s->file, s->body.data() + s->received, static_cast<DWORD>(n), &written, nullptr) ||
                written != n)) {
    LOG(WARNING) << "download " << s->id << " could not be written to " << s->full_path;
    s->interrupted = true;
    Finish(s, true);
    Update(s);
    return;
  }
  s->received += static_cast<int64_t>(n);
  // A body that ends at or before the limit is not interrupted and completes below.
  if (s->interrupt_after >= 0 && s->received >= s->interrupt_after &&
      s->received < static_cast<int64_t>(s->body.size())) {
    s->interrupted = true;
    Finish(s, true);
    Update(s);
    return;
  }
  // An empty body gets here on the first call and completes with a total of 0.
  if (s->received >= static_cast<int64_t>(s->body.size())) {
    s->complete = true;
    s->total = s->received;
    Finish(s, false);
    Update(s);
    return;
  }
  Update(s);
  CefPostTask(TID_UI, base::BindOnce(&WriteNext, weak));
}

// Writes what arrived so far once the file exists, and ends the download when the body has.
void NetworkFlush(const std::shared_ptr<State>& s) {
  // Called for new data, for the end of the body and after Continue. Until the file exists it
  // returns and the bytes wait.
  if (s->done() || s->file == INVALID_HANDLE_VALUE) return;
  if (!s->body.empty()) {
    DWORD written = 0;
    if (!WriteFile(s->file, s->body.data(), static_cast<DWORD>(s->body.size()), &written, nullptr) ||
        written != s->body.size()) {
      LOG(WARNING) << "download " << s->id << " could not be written to " << s->full_path;
      s->interrupted = true;
      Finish(s, true);
      Update(s);
      return;
    }
    s->received += static_cast<int64_t>(s->body.size());
    s->body.clear();
  }
  // Checked after the write, so bytes that came before the end are in the file and the count when
  // it completes.
  if (s->network_done) {
    if (s->network_error != 0) {
      LOG(WARNING) << "download of " << s->url << " failed: " << ErrorText(s->network_error);
      s->interrupted = true;
      Finish(s, true);
    } else {
      s->complete = true;
      s->total = s->received;
      Finish(s, false);
    }
  }
  // Reports progress, or the end state if one was set just above.
  Update(s);
}

std::string DefaultFolder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path) out = CefString(path).ToString();
  // Windows wants this buffer freed whether or not the call succeeded.
  if (path) CoTaskMemFree(path);
  return out;
}

class BeforeCallback final : public CefBeforeDownloadCallback {
 public:
  explicit BeforeCallback(std::weak_ptr<State> s) : s_(std::move(s)) {}
  void Continue(const CefString& download_path, bool show_dialog) override {
    (void)show_dialog;
    std::weak_ptr<State> weak = s_;
    CefPostTask(TID_UI, base::BindOnce([](std::weak_ptr<State> w, std::string path) {
                  auto s = w.lock();
                  // The first Continue wins; later ones, and one after a cancel, change nothing.
                  if (!s || s->done() || s->started) return;
                  s->started = true;
                  // No path from the handler means the user's Downloads folder, or the bare name
                  // if that folder cannot be found.
                  if (path.empty()) {
                    std::string folder = DefaultFolder();
                    path = folder.empty() ? s->suggested : folder + "\\" + s->suggested;
                  }
                  s->full_path = path;
                  // CREATE_ALWAYS replaces an existing file of that name, and no sharing keeps
                  // other programs out while it is written.
                  s->file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
                  if (s->file == INVALID_HANDLE_VALUE) {
                    LOG(WARNING) << "download " << s->id << " cannot create " << path;
                    // This download made no file, so the item shows no path and Finish is told to
                    // delete nothing.
                    s->full_path.clear();
                    s->interrupted = true;
                    Finish(s, false);
                    Update(s);
                    return;
                  }
                  // Lets the handler see the full path before any byte is counted.
                  Update(s);
                  // Network bytes may already be waiting in `body`; a complete body starts its
                  // chunk loop instead.
                  if (s->network)
                    NetworkFlush(s);
                  else
                    CefPostTask(TID_UI, base::BindOnce(&WriteNext, w));
                }, weak, download_path.ToString()));
  }

 private:
  std::weak_ptr<State> s_;
  IMPLEMENT_REFCOUNTING(BeforeCallback);
};

// Prefers the header: `attachment; filename="report.bin"` gives report.bin. Otherwise the last
// part of the URL path is used, without query or fragment, and "download" if there is none.
std::string SuggestedName(const std::string& url, const std::string& disposition) {
  size_t f = disposition.find("filename=");
  if (f != std::string::npos) {
    std::string name = disposition.substr(f + 9);
    name = name.substr(0, name.find(';'));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (!name.empty()) return name;
  }
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t scheme = path.find("://");
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && (scheme == std::string::npos || slash > scheme + 2) && slash + 1 < path.size())
    return path.substr(slash + 1);
  return "download";
}

bool Announce(const std::shared_ptr<State>& s, const std::string& disposition);

void Fetched(std::shared_ptr<State> s, Resource r) {
  // The browser may have closed while the answer was delayed. CancelFor could not find this
  // download, as it joins the list below.
  if (!s->browser || !s->browser->IsValid() || !s->handler) return;
  if (r.error != 0) {
    LOG(WARNING) << "download of " << s->url << " failed: " << ErrorText(r.error);
    return;
  }
  s->mime = r.mime_type;
  s->body = std::move(r.body);
  // The size is known here, but an answer marked as having no length must look that way to the
  // handler until it completes.
  s->total = r.unknown_length ? -1 : static_cast<int64_t>(s->body.size());
  s->interrupt_after = r.interrupt_after;
  // Must come before Announce: its callback holds the State weakly, and `s` ends with this
  // function.
  Active().push_back(s);
  Announce(s, r.content_disposition);
}

// Gives the item its id and name; false when the handler turned it down or the browser is gone.
bool Announce(const std::shared_ptr<State>& s, const std::string& disposition) {
  if (!s->browser || !s->browser->IsValid() || !s->handler) {
    Finish(s, false);
    return false;
  }
  s->id = ++g_next_id;
  s->suggested = SuggestedName(s->url, disposition);
  CefRefPtr<CefDownloadItem> item(new Item(*s));
  CefRefPtr<CefBeforeDownloadCallback> cb(new BeforeCallback(s));
  if (!s->handler->OnBeforeDownload(s->browser, item, s->suggested, cb)) {
    // Makes a later Continue on the refused callback do nothing; clearing the handler keeps the
    // refusal from being reported as an update.
    s->canceled = true;
    s->handler = nullptr;
    s->browser = nullptr;
    Finish(s, false);
    return false;
  }
  return true;
}

// A download that failed before it had a body: it shows up interrupted, with no file.
void InterruptEarly(const std::shared_ptr<State>& s, const std::string& why) {
  LOG(WARNING) << "download of " << s->url << " failed: " << why;
  if (!s->browser || !s->browser->IsValid() || !s->handler) {
    Finish(s, false);
    return;
  }
  // The handler has not seen this download, so it gets an id and a name from the URL here for its
  // single report.
  if (s->id == 0) {
    s->id = ++g_next_id;
    s->suggested = SuggestedName(s->url, "");
  }
  s->interrupted = true;
  Finish(s, false);
  Update(s);
}

void NetworkResponse(std::weak_ptr<State> weak, engine_internal::HttpResponseInfo info) {
  auto s = weak.lock();
  if (!s || s->done()) return;
  // The body of an error answer is not saved. Ending here also makes the data tasks that follow
  // return early.
  if (info.status >= 400) {
    InterruptEarly(s, "HTTP " + std::to_string(info.status));
    return;
  }
  if (const std::string* ct = engine_internal::FindHttpHeader(info.headers, "Content-Type")) {
    // Drops parameters, case and blanks: "Text/HTML ; charset=utf-8" becomes "text/html". A blank
    // value becomes empty.
    std::string mime = engine_internal::ToLowerAscii(ct->substr(0, ct->find(';')));
    mime.erase(0, mime.find_first_not_of(" \t"));
    mime.erase(mime.find_last_not_of(" \t") + 1);
    s->mime = mime;
  }
  s->total = info.content_length;
  const std::string* disposition = engine_internal::FindHttpHeader(info.headers, "Content-Disposition");
  Announce(s, disposition ? *disposition : std::string());
}

void NetworkData(std::weak_ptr<State> weak, std::string chunk) {
  auto s = weak.lock();
  if (!s || s->done()) return;
  s->body += chunk;
  NetworkFlush(s);
}

void NetworkComplete(std::weak_ptr<State> weak, int error) {
  auto s = weak.lock();
  if (!s || s->done()) return;
  // The transport has ended by itself, so it is dropped here and Finish has nothing to cancel.
  s->transport.reset();
  s->network_done = true;
  s->network_error = error;
  // No response was announced, as with a refused connection. An end without error or response
  // still counts as failed.
  if (s->id == 0) {
    InterruptEarly(s, ErrorText(error != 0 ? error : ERR_FAILED));
    return;
  }
  NetworkFlush(s);  // waits for the path when the file is not there yet
}

// On the transport's thread; everything goes to TID_UI in order, held only weakly, so a canceled
// download's late data is dropped.
class NetworkReader final : public engine_internal::HttpTransportDelegate {
 public:
  explicit NetworkReader(std::weak_ptr<State> s) : s_(std::move(s)) {}
  void OnResponseStarted(const engine_internal::HttpResponseInfo& response) override {
    CefPostTask(TID_UI, base::BindOnce(&NetworkResponse, s_, response));
  }
  void OnData(const char* data, size_t size, int64_t, int64_t) override {
    // Copied, because the task runs after this call has returned and cannot rely on the
    // transport's buffer.
    CefPostTask(TID_UI, base::BindOnce(&NetworkData, s_, std::string(data, size)));
  }
  void OnComplete(int error) override { CefPostTask(TID_UI, base::BindOnce(&NetworkComplete, s_, error)); }

 private:
  std::weak_ptr<State> s_;
};

// UI thread: the hooks let the download go.
void StartNetwork(std::weak_ptr<State> weak, CefRefPtr<CefResourceRequestHandler> rrh, CefRefPtr<CefRequest> request,
                  CefRefPtr<CefFrame> frame, bool go) {
  auto s = weak.lock();
  // The browser may have closed while the hooks were deciding; then nothing is started.
  if (!s || s->done()) return;
  s->rrh = rrh;
  s->request = request;
  s->frame = frame;
  if (!go) {
    s->rrh = nullptr;  // told already
    InterruptEarly(s, ErrorText(ERR_ABORTED));
    return;
  }
  engine_internal::HttpRequestInfo info{"GET", s->url, {}, {}, true};
  CefRequest::HeaderMap headers;
  // Read after the hooks have answered, so headers they set on the request are sent.
  request->GetHeaderMap(headers);
  for (const auto& [name, value] : headers) info.headers.push_back({name.ToString(), value.ToString()});
  // Kept in the State so that Finish can cancel it. It uses the cookies of the browser's own
  // request context.
  s->transport = engine_internal::HttpTransport::Start(
      std::move(info), std::make_shared<NetworkReader>(s),
      engine_internal::CookiesOf(s->browser->GetHost()->GetRequestContext()));
}

// Continue or Cancel of OnBeforeResourceLoad, from any thread; only the first counts.
class HookCallback final : public CefCallback {
 public:
  explicit HookCallback(std::function<void(bool)> step) : step_(std::move(step)) {}
  void Continue() override { Run(true); }
  void Cancel() override { Run(false); }

 private:
  void Run(bool go) {
    // The exchange is atomic, so of two calls racing on different threads one goes through.
    if (used_.exchange(true)) return;
    CefPostTask(TID_IO, base::BindOnce([](std::function<void(bool)> f, bool g) { f(g); }, step_, go));
  }
  std::function<void(bool)> step_;
  std::atomic<bool> used_{false};
  IMPLEMENT_REFCOUNTING(HookCallback);
};

// IO thread: a network download asks the request hooks first, as every request does.
void AskHooks(std::weak_ptr<State> weak, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
              CefRefPtr<CefClient> client, std::string url) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod("GET");
  CefRefPtr<CefResourceRequestHandler> rrh;
  if (CefRefPtr<CefRequestHandler> rh = client ? client->GetRequestHandler() : nullptr) {
    bool disable_default = false;
    rrh = rh->GetResourceRequestHandler(browser, frame, request, false, true, CefString(), disable_default);
  }
  // Carries the verdict to TID_UI. A refusal is told to the hooks here, which is why StartNetwork
  // drops them in that case.
  auto decide = [weak, rrh, request, frame, browser](bool go) {
    if (!go && rrh) {
      CefRefPtr<CefResponse> response = CefResponse::Create();
      response->SetError(ERR_ABORTED);
      rrh->OnResourceLoadComplete(browser, frame, request, response, UR_CANCELED, 0);
    }
    CefPostTask(TID_UI, base::BindOnce(&StartNetwork, weak, rrh, request, frame, go));
  };
  if (!rrh) {
    decide(true);
    return;
  }
  // For any other return value nothing happens here; the download waits until the handler uses the
  // callback.
  cef_return_value_t rv = rrh->OnBeforeResourceLoad(browser, frame, request, new HookCallback(decide));
  if (rv == RV_CANCEL) {
    decide(false);
  } else if (rv == RV_CONTINUE) {
    decide(true);
  }
}

}  // namespace

// True means the download was posted, not that it will succeed; the outcome comes through the
// handler. False means a missing browser, client or handler, a refusal by CanDownload, or a failed
// post.
bool Start(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, const std::string& url) {
  if (!browser || !client) return false;
  CefRefPtr<CefDownloadHandler> handler = client->GetDownloadHandler();
  if (!handler) return false;
  if (!handler->CanDownload(browser, url, "GET")) return false;
  auto s = std::make_shared<State>();
  s->url = url;
  s->browser = browser;
  s->handler = handler;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefRequestContext> context = browser->GetHost()->GetRequestContext();
  if (engine_internal::UsesNetwork(url)) {
    s->network = true;
    // Listed before the hooks are asked: the tasks hold weak pointers, and CancelFor must find a
    // download that is still waiting for an answer.
    Active().push_back(s);
    return CefPostTask(TID_IO, base::BindOnce(&AskHooks, std::weak_ptr<State>(s), browser, frame, client, url));
  }
  // Here the tasks hold the State strongly, since it is not in the list until Fetched adds it.
  return CefPostTask(TID_IO, base::BindOnce([](std::shared_ptr<State> st, CefRefPtr<CefFrame> f, CefRefPtr<CefClient> c,
                                               CefRefPtr<CefRequestContext> ctx) {
                       resources::RequestKind kind;
                       kind.is_navigation = false;
                       kind.is_download = true;
                       resources::StartRequest(st->browser, f, c, ctx, st->url, kind, [st](Resource r) {
                         // Read first, because moving `r` in the same call could otherwise happen
                         // before its delay is read.
                         int64_t delay = r.delay_ms;
                         CefPostDelayedTask(TID_UI, base::BindOnce(&Fetched, st, std::move(r)), delay);
                       });
                     }, s, frame, client, context));
}

void CancelFor(CefBrowser* browser) {
  // A copy, because Finish erases from the list during the loop; it also keeps the State alive
  // through the call.
  std::vector<std::shared_ptr<State>> all = Active();
  for (auto& s : all) {
    if (s->browser.get() != browser) continue;
    s->rrh = nullptr;  // a closing browser's handlers hear nothing more
    s->canceled = true;
    // Without a handler there is no final report, and clearing the browser lets it go. The partial
    // file is still removed.
    s->handler = nullptr;
    s->browser = nullptr;
    Finish(s, true);
  }
}

}  // namespace engine::browser::download
