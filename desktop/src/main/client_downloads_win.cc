// Downloads: which browsers may download, where a file goes and under what name, and the window
// registry's record of each download; plus the start-up test hook that starts one download.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/single_instance_protocol.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "include/cef_command_line.h"
#include "include/cef_task.h"
#include "main/client_private.h"
#include "main/download_file_name.h"
#include "main/pavix_client.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"

using pavix::DownloadState;
using pavix::WindowRegistry;

namespace {

constexpr char kDataDownloadPrefix[] = "data:application/octet-stream";
constexpr size_t kMaxDataDownloadUrlBytes = 16384;
constexpr int64_t kAcceptanceDownloadDelayMs = 500;

// Lets the hook start one download per process, however many browsers call it.
bool g_acceptance_download_fired = false;

// Set, also with an empty value (which _wgetenv cannot tell from unset).
bool EnvironmentVariableSet(const wchar_t* name) {
  // Without a buffer the call returns the size needed, terminator included: "abc" gives 4. Zero
  // alone is ambiguous, so the last error decides, and it is cleared first because an earlier call
  // may have left a value there.
  SetLastError(ERROR_SUCCESS);
  return GetEnvironmentVariableW(name, nullptr, 0) > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::string EnvironmentValue(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? platform::WideToUtf8(value) : std::string();
}

// The item must not be null. Whatever is not complete, canceled or interrupted counts as in
// progress.
DownloadState StateOf(const CefRefPtr<CefDownloadItem>& item) {
  if (item->IsComplete()) return DownloadState::kComplete;
  if (item->IsCanceled()) return DownloadState::kCanceled;
  if (item->IsInterrupted()) return DownloadState::kInterrupted;
  return DownloadState::kInProgress;
}

bool IsTerminal(DownloadState state) {
  return state == DownloadState::kComplete || state == DownloadState::kCanceled ||
         state == DownloadState::kInterrupted;
}

// Holds a reference to the browser through the delay. The browser may have closed by then, so
// Execute asks for its host again.
class StartAcceptanceDownloadTask : public CefTask {
 public:
  StartAcceptanceDownloadTask(CefRefPtr<CefBrowser> browser, std::string url)
      : browser_(std::move(browser)), url_(std::move(url)) {}

  void Execute() override {
    CefRefPtr<CefBrowserHost> host = browser_ ? browser_->GetHost() : nullptr;
    if (!host || url_.empty()) return;
    // Ends a page load still under way before the download begins.
    browser_->StopLoad();
    LOG(INFO) << "pavix: starting isolated acceptance download";
    host->StartDownload(url_);
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(StartAcceptanceDownloadTask);
};

}  // namespace

namespace pavix::client {

// A UTF-8 path, which must go through Utf8ToPath before a filesystem call. OnBeforeDownload
// creates the folder when it is first needed.
std::string DownloadFolder() { return PavixClient::UserDataDir("Pavix") + "\\Downloads"; }

// Does nothing unless the test data root is set, even to an empty value. The environment's URL
// wins over the command-line switch.
void MaybeStartAcceptanceDownload(const CefRefPtr<CefBrowser>& browser) {
  if (g_acceptance_download_fired || !browser || !EnvironmentVariableSet(L"PAVIX_TEST_DATA_ROOT")) return;
  std::string url = EnvironmentValue(L"PAVIX_TEST_DOWNLOAD_URL");
  if (url.empty()) {
    if (CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine()) {
      url = command_line->GetSwitchValue("pavix-test-start-download").ToString();
    }
  }
  if (url.empty()) return;
  // The limit counts the whole URL, prefix included. A data URL of 16385 bytes fails here and must
  // pass the launch URL check like any other address.
  const bool data_url = url.rfind(kDataDownloadPrefix, 0) == 0 && url.size() <= kMaxDataDownloadUrlBytes;
  if (!data_url && !pavix::single_instance::IsAllowedLaunchUrl(url)) return;
  // Set only once a URL is accepted, so a call that returned earlier does not use up the single
  // start.
  g_acceptance_download_fired = true;
  LOG(INFO) << "pavix: scheduling isolated acceptance download";
  CefPostDelayedTask(TID_UI, new StartAcceptanceDownloadTask(browser, url), kAcceptanceDownloadDelayMs);
}

// Clears the flag alone; a task already posted still runs.
void ResetDownloadsForTest() { g_acceptance_download_fired = false; }

}  // namespace pavix::client

bool PavixClient::CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& request_method) {
  (void)url;
  (void)request_method;
  // The browser's place in a window decides; the URL and method play no part.
  return browser && WindowRegistry::Instance().WindowForBrowser(browser->GetIdentifier()).has_value();
}

// Returning false leaves the download to the engine's default handling. True is returned only
// after the callback has received a target.
bool PavixClient::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                   const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
  if (!browser || !download_item || !download_item->IsValid() || !callback) return false;
  WindowRegistry& registry = WindowRegistry::Instance();
  const int browser_id = browser->GetIdentifier();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  if (!window) return false;

  const int64_t id = download_item->GetId();
  std::optional<uint64_t> owner = registry.WindowForDownload(id);
  // An update may already have bound this download, so an owner in the same window is fine. One in
  // another window, or a failed bind, rejects it.
  if ((owner && *owner != *window) ||
      (!owner && !registry.BindDownload(*window, id, browser_id, download_item->GetURL().ToString()))) {
    LOG(ERROR) << "pavix: rejected ambiguous download ownership id=" << id;
    return false;
  }

  const std::string folder = pavix::client::DownloadFolder();
  std::error_code error;
  std::filesystem::create_directories(platform::Utf8ToPath(folder), error);
  // An existing folder is no error for create_directories. The second test makes sure that the
  // path really is a directory.
  if (error || !std::filesystem::is_directory(platform::Utf8ToPath(folder), error)) {
    // Undoes the binding, so a download that cannot be stored leaves no record behind.
    registry.UnbindDownload(id);
    return false;
  }

  const std::string target = folder + "\\" + pavix::CleanDownloadFileName(suggested_name.ToString());
  // The second argument asks for a save dialog, which is left out when the test data root is set
  // so that a test runs unattended.
  callback->Continue(target, !EnvironmentVariableSet(L"PAVIX_TEST_DATA_ROOT"));
  LOG(INFO) << "pavix: download accepted id=" << id << " window=" << *window << " browser=" << browser_id;
  return true;
}

void PavixClient::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                    CefRefPtr<CefDownloadItemCallback> callback) {
  (void)callback;
  if (!download_item || !download_item->IsValid()) return;
  WindowRegistry& registry = WindowRegistry::Instance();
  const int64_t id = download_item->GetId();
  // The engine can report progress before OnBeforeDownload, so the first update may have to bind
  // the download itself. Without a browser it stays unbound.
  if (!registry.WindowForDownload(id) && browser) {
    const int browser_id = browser->GetIdentifier();
    if (std::optional<uint64_t> window = registry.WindowForBrowser(browser_id)) {
      registry.BindDownload(*window, id, browser_id, download_item->GetURL().ToString());
    }
  }
  const DownloadState state = StateOf(download_item);
  // Negative counts are recorded as 0.
  const int64_t received = std::max<int64_t>(0, download_item->GetReceivedBytes());
  const int64_t total = std::max<int64_t>(0, download_item->GetTotalBytes());
  if (!registry.UpdateDownload(id, state, download_item->GetFullPath().ToString(), received, total)) return;
  const bool terminal = IsTerminal(state);
  LOG(INFO) << "pavix: download update id=" << id << " received=" << received << " total=" << total
            << " terminal=" << (terminal ? 1 : 0);
  // Unbound only after UpdateDownload has stored the final state, which needs the record to still
  // exist.
  if (terminal) registry.UnbindDownload(id);
}
