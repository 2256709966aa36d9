// What a tab's page reports (address, title, loading, favicon) reaches its tab and, for the active
// tab, the window's omnibox, title and navigation buttons.
#include <algorithm>
#include <vector>

#include "api/browser/assistant/runtime_bridge.h"
#include "api/browser/core/page_services.h"
#include "api/browser/storage/storage.h"
#include "app/app_shell.h"
#include "app/security_indicator.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "include/cef_image.h"
#include "include/cef_navigation_entry.h"
#include "include/cef_ssl_status.h"
#include "main/client_private.h"
#include "main/pavix_client.h"
#include "platform/utf8_path.h"

using pavix::WindowRegistry;

namespace {

// Favicons larger than this are not shown; the engine is asked for no larger ones.
constexpr int kMaxFaviconSide = 32;
// A tab's own back/forward list keeps at most this many entries.
constexpr size_t kMaxHistoryEntries = 64;
// Stands in when the page reports an empty title or the tab has no stored title yet.
constexpr char kNewTabTitle[] = "New Tab";

// rfind from position 0 can match nowhere but the start, so a long address is not scanned to its
// end.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Where a tab stands: its window, the window's shell and whether it is the window's active tab.
struct TabPlace {
  std::optional<uint64_t> window;
  AppShell* shell = nullptr;
  bool active_in_window = false;
  bool active_in_active_window = false;
};

// A browser that belongs to no window gets the default place: a null shell and both flags false.
// Callers therefore test the shell and the flags, not the window.
TabPlace PlaceOf(int id) {
  WindowRegistry& registry = WindowRegistry::Instance();
  TabPlace place;
  place.window = registry.WindowForBrowser(id);
  if (!place.window) return place;
  place.shell = registry.ShellForWindow(*place.window);
  place.active_in_window = registry.ActiveMainBrowser(*place.window) == id;
  // Implies active_in_window. The front tab of a background window has the first flag set and this
  // one clear.
  place.active_in_active_window = place.active_in_window && registry.ActiveWindowId() == *place.window;
  return place;
}

// Erasing the wanted URL also cancels an image still on its way: ApplyDownloadedFavicon finds no
// entry for the tab and drops it. The maps are updated even when the tab has no shell.
void ClearFavicon(int id, AppShell* shell) {
  PavixClient::main_favicon_urls_.erase(id);
  PavixClient::main_has_favicon_[id] = false;
  if (shell) shell->SetTabFavicon(id, {}, 0, 0);
}

// The last main-frame URL, for a start that asks to continue where the last run was.
void WriteLastSessionUrl(const std::string& url) {
  std::string path = PavixClient::UserDataDir("Pavix") + "/last_session_url.txt";
  std::string error;
  pavix::storage::WriteFileAtomically(platform::Utf8ToPath(path), url + "\n", &error);
}

}  // namespace

namespace pavix::client {

// Tells a back or forward step from a new visit by comparing the URL with the current entry and
// its two neighbours. With A, B, C at index 2, a report of B moves the index to 1 and keeps C. A
// report of D then drops C and leaves A, B, D at index 2.
void RecordHistoryStep(std::vector<pavix::session::HistoryEntry>* history, uint64_t* index, const std::string& url,
                       const std::string& title) {
  std::vector<pavix::session::HistoryEntry>& h = *history;
  uint64_t& i = *index;
  if (h.empty()) {
    h.push_back({url, title});
    i = 0;
    return;
  }
  // The same address again, as on a reload, refreshes the title and adds nothing. The range checks
  // here and below keep a stale index from reading past the end.
  if (i < h.size() && h[i].url == url) {
    h[i].title = title;
  } else if (i > 0 && i - 1 < h.size() && h[i - 1].url == url) {
    // The previous entry is tested before the next one, so with A, B, A at index 1 a report of A
    // moves to index 0. A step keeps the title stored with the entry.
    --i;
  } else if (i + 1 < h.size() && h[i + 1].url == url) {
    ++i;
  } else {
    // A new visit cuts off the entries ahead of the current one. An index already at or past the
    // last entry erases nothing, and the append below puts it back in range.
    if (i + 1 < h.size()) h.erase(h.begin() + static_cast<std::ptrdiff_t>(i + 1), h.end());
    h.push_back({url, title});
    i = h.size() - 1;
    // The 65th entry pushes out the oldest. The index moves from 64 to 63 with it, so it still
    // points at the page just added.
    if (h.size() > kMaxHistoryEntries) {
      h.erase(h.begin());
      --i;
    }
  }
}

// The caller supplies the URL and error, since both can differ from what the engine's navigation
// entry holds. When the browser, host, entry or SSL status is missing, the SSL fields keep their
// defaults and the URL and error alone reach the resolver.
pavix::SecurityIndicator BrowserSecurityIndicator(const CefRefPtr<CefBrowser>& browser, const std::string& url,
                                                  int load_error) {
  pavix::SecurityIndicatorInput input;
  input.url = url;
  input.error_code = load_error;
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  CefRefPtr<CefNavigationEntry> entry = host ? host->GetVisibleNavigationEntry() : nullptr;
  if (CefRefPtr<CefSSLStatus> ssl = entry ? entry->GetSSLStatus() : nullptr) {
    input.has_ssl_status = true;
    input.secure_connection = ssl->IsSecureConnection();
    input.cert_status = static_cast<int>(ssl->GetCertStatus());
    input.content_status = static_cast<int>(ssl->GetContentStatus());
  }
  return pavix::ResolveSecurityIndicator(input);
}

}  // namespace pavix::client

// Hands the engine's answer back to the tab model only for the image this request asked for.
class PavixClient::FaviconDownloadCallback : public CefDownloadImageCallback {
 public:
  // Keeps the browser's id, not a reference, so a slow download does not hold a closed tab's
  // browser alive. ApplyDownloadedFavicon looks the tab up again.
  FaviconDownloadCallback(int browser_id, std::string image_url)
      : browser_id_(browser_id), image_url_(std::move(image_url)) {}
  void OnDownloadImageFinished(const CefString& image_url, int http_status_code, CefRefPtr<CefImage> image) override {
    if (image_url.ToString() != image_url_) return;
    PavixClient::ApplyDownloadedFavicon(browser_id_, image_url_, http_status_code, image);
  }

 private:
  int browser_id_;
  std::string image_url_;
  IMPLEMENT_REFCOUNTING(FaviconDownloadCallback);
};

namespace pavix::client {

// Records the wanted URL before the download starts, so the answer has something to match. A later
// request for the same tab overwrites it, which makes the earlier answer stale.
void RequestFavicon(const CefRefPtr<CefBrowser>& browser, const std::string& url) {
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  if (!host || url.empty()) return;
  PavixClient::main_favicon_urls_[browser->GetIdentifier()] = url;
  // The flags ask for a favicon fetch, which neither sends nor accepts cookies, and allow a cached
  // image.
  host->DownloadImage(url, true, kMaxFaviconSide, false,
                      new PavixClient::FaviconDownloadCallback(browser->GetIdentifier(), url));
}

}  // namespace pavix::client

void PavixClient::ApplyDownloadedFavicon(int browser_id, const std::string& image_url, int http_status,
                                         CefRefPtr<CefImage> image) {
  auto wanted = main_favicon_urls_.find(browser_id);
  // The tab may have navigated or chosen another icon during the download. An answer for any URL
  // but the latest wanted one is dropped.
  if (wanted == main_favicon_urls_.end() || wanted->second != image_url) return;
  // A status of 0 passes, so an image that came without an HTTP response can still be shown.
  if (!image || image->IsEmpty() || http_status > 399) return;
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForBrowser(browser_id);
  // The tab may have closed since the request, so both the registry and the tab list must still
  // know it.
  if (!window || !pavix::client::BrowserById(main_browsers_, browser_id)) return;
  int width = 0;
  int height = 0;
  CefRefPtr<CefBinaryValue> bitmap = image->GetAsBitmap(1.0f, CEF_COLOR_TYPE_BGRA_8888, CEF_ALPHA_TYPE_PREMULTIPLIED,
                                                        width, height);
  // The size is checked again on the decoded bitmap, because the limit in the request is no
  // guarantee for the pixel size returned here.
  if (!bitmap || width < 1 || height < 1 || width > kMaxFaviconSide || height > kMaxFaviconSide) return;
  // Four bytes a pixel in BGRA, so a full 32 by 32 icon takes 4096 bytes. The bitmap must hold
  // exactly that many before it is copied, since the shell gets the width and height separately.
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (bitmap->GetSize() != size) return;
  std::vector<uint8_t> pixels(size);
  if (bitmap->GetData(pixels.data(), size, 0) != size) return;
  AppShell* shell = registry.ShellForWindow(*window);
  if (!shell) return;
  shell->SetTabFavicon(browser_id, pixels, width, height);
  // Set last, so each early return above leaves the flag as ClearFavicon put it.
  main_has_favicon_[browser_id] = true;
}

namespace {

// The first step of a tab creates its empty list and a zero index through operator[]. The URL is
// converted before it is recorded, so RecordHistoryStep compares converted URLs with each other,
// not raw addresses.
void HistoryStep(int id, const std::string& url, const std::string& title) {
  pavix::client::RecordHistoryStep(&PavixClient::main_navigation_history_[id],
                                   &PavixClient::main_navigation_history_indices_[id],
                                   pavix::client::RestorableSessionUrl(url), pavix::client::SessionTitle(title));
}

}  // namespace

void PavixClient::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {
  if (!browser || !frame || !frame->IsMain()) return;
  const int id = browser->GetIdentifier();
  const std::string address = url.ToString();
  LOG(INFO) << "pavix: OnAddressChange id=" << id << " url=" << address;
  const TabPlace place = PlaceOf(id);
  if (pavix::client::IsMainTab(main_browsers_, browser)) {
    // The old page's icon goes before the new address is stored. The new page's icon arrives later
    // through OnFaviconURLChange.
    ClearFavicon(id, place.shell);
    main_urls_[id] = address;
    main_security_indicators_[id] = pavix::client::BrowserSecurityIndicator(browser, address, 0);
    // OnTitleChange fills this map for each tab and URL. A return to a known page shows its title
    // at once, while an unknown page starts from the tab's previous title, which TabTitleForUrl
    // receives with the new address.
    auto& remembered = main_history_titles_[id];
    auto known = remembered.find(address);
    if (known != remembered.end()) main_titles_[id] = known->second;
    auto stored = main_titles_.find(id);
    const std::string tab_title =
        pavix::client::TabTitleForUrl(address, stored == main_titles_.end() ? kNewTabTitle : stored->second);
    HistoryStep(id, address, tab_title);
    if (place.shell) {
      place.shell->UpsertTab(id, tab_title, place.active_in_window);
      if (place.active_in_window) {
        place.shell->SetTabStatus(tab_title);
        place.shell->SetSecurityIndicator(main_security_indicators_[id]);
      }
    }
    // Saved after the address, title and history are all updated, so the stored session does not
    // mix the old page with the new one.
    PersistSessionState();
  }
  // Addresses with other schemes, such as about:blank, leave the omnibox and the last-session file
  // as they were.
  if (place.active_in_active_window &&
      (StartsWith(address, "http://") || StartsWith(address, "https://") || StartsWith(address, "file://"))) {
    const std::string visible = VisibleMainUrl(browser);
    pavix::NoteOmniboxMirror(visible);
    if (place.shell) place.shell->SetOmniboxText(visible);
    // Shared by all tabs and windows. It skips a rewrite when the same address is reported twice
    // in a row.
    static std::string last_persisted;
    if (address != last_persisted) {
      last_persisted = address;
      WriteLastSessionUrl(address);
    }
  }
  // Comes last, so a listener that reads the tab finds the new address and indicator.
  if (place.active_in_window && pavix::client::IsMainTab(main_browsers_, browser)) {
    pavix::NotifyRuntimeSourceTabChanged();
  }
}

void PavixClient::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  if (!browser) return;
  const int id = browser->GetIdentifier();
  const std::string reported = title.ToString();
  LOG(INFO) << "pavix: OnTitleChange id=" << id << " title=" << reported;
  const std::string shown = reported.empty() ? kNewTabTitle : reported;
  const TabPlace place = PlaceOf(id);
  if (pavix::client::IsMainTab(main_browsers_, browser)) {
    main_titles_[id] = shown;
    // Before the first address report there is no stored URL, so the browser is asked for its own.
    std::string url = main_urls_.count(id) ? main_urls_[id] : pavix::client::BrowserUrl(browser);
    if (!url.empty()) main_history_titles_[id][url] = shown;
    auto history = main_navigation_history_.find(id);
    auto index = main_navigation_history_indices_.find(id);
    // Only the current entry's title changes here; a title report never moves the index.
    if (history != main_navigation_history_.end() && index != main_navigation_history_indices_.end() &&
        index->second < history->second.size()) {
      history->second[index->second].title = pavix::client::SessionTitle(shown);
    }
    if (place.shell) {
      place.shell->UpsertTab(id, pavix::client::TabTitleForUrl(url, shown), place.active_in_window);
      if (place.active_in_window) {
        const std::string visible = VisibleMainUrl(browser);
        if (!visible.empty()) {
          place.shell->SetOmniboxText(visible);
          pavix::NoteOmniboxMirror(visible);
        }
      }
    }
    PersistSessionState();
  }
  // The reported title is passed on even when empty, while the tab itself shows the fallback.
  if (place.active_in_active_window) pavix::NoteShellTitle(reported);
  // Every window's caption shows its own active tab's title, active window or not.
  if (place.active_in_window && place.shell) place.shell->SetTabStatus(reported);
  if (place.active_in_window && pavix::client::IsMainTab(main_browsers_, browser)) {
    pavix::NotifyRuntimeSourceTabChanged();
  }
}

void PavixClient::OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& icon_urls) {
  if (!browser || !pavix::client::IsMainTab(main_browsers_, browser)) return;
  const int id = browser->GetIdentifier();
  // Runs before the checks below, so a page that reports no icons ends up without one.
  ClearFavicon(id, PlaceOf(id).shell);
  if (icon_urls.empty() || !browser->GetHost()) return;
  // Only the first candidate is tried. If it fails, the tab stays without an icon.
  const std::string first = icon_urls.front().ToString();
  if (!first.empty()) pavix::client::RequestFavicon(browser, first);
}

void PavixClient::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                       bool canGoForward) {
  if (!browser) return;
  const int id = browser->GetIdentifier();
  LOG(INFO) << "pavix: OnLoadingStateChange id=" << id << " loading=" << (isLoading ? 1 : 0);
  const TabPlace place = PlaceOf(id);
  if (pavix::client::IsMainTab(main_browsers_, browser)) {
    // A new load forgets the last error; otherwise OnLoadEnd would apply it to the new page's
    // indicator.
    if (isLoading) main_load_errors_.erase(id);
    main_loading_[id] = isLoading;
    if (place.shell) place.shell->SetTabLoading(id, isLoading);
  }
  // The omnibox settles once loading stops. An empty or about:blank address leaves the text
  // already there.
  if (!isLoading && place.active_in_window) {
    const std::string visible = VisibleMainUrl(browser);
    if (!visible.empty() && visible != "about:blank") {
      pavix::NoteOmniboxMirror(visible);
      if (place.shell) place.shell->SetOmniboxText(visible);
    }
  }
  if (place.active_in_window && place.shell) place.shell->SetNavigationState(canGoBack, canGoForward, isLoading);
}

void PavixClient::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                              const CefString& errorText, const CefString& failedUrl) {
  const int id = browser ? browser->GetIdentifier() : 0;
  const std::string failed = failedUrl.ToString();
  const std::string text = errorText.ToString();
  LOG(ERROR) << "Load error id=" << id << " code=" << static_cast<int>(errorCode) << " (" << text << ") url=" << failed;
  if (!browser || !frame || !frame->IsMain() || !pavix::client::IsMainTab(main_browsers_, browser)) return;
  const int code = static_cast<int>(errorCode);
  // Kept until the next load starts, so OnLoadEnd resolves its indicator with the same error.
  main_load_errors_[id] = code;
  const pavix::SecurityIndicator indicator = pavix::client::BrowserSecurityIndicator(browser, failed, code);
  main_security_indicators_[id] = indicator;
  const TabPlace place = PlaceOf(id);
  // An aborted load, such as one the user stopped or one that turned into a download, keeps the
  // tab's address, icon and history. Only the indicator is refreshed.
  if (code == ERR_ABORTED || failed.empty()) {
    if (place.active_in_window && place.shell) place.shell->SetSecurityIndicator(indicator);
    if (place.active_in_window) pavix::NotifyRuntimeSourceTabChanged();
    return;
  }
  main_urls_[id] = failed;
  ClearFavicon(id, place.shell);
  // The error text serves as the title. If the failed address is already the current entry,
  // RecordHistoryStep just replaces its title.
  HistoryStep(id, failed, text);
  if (place.active_in_window) {
    pavix::NoteOmniboxMirror(failed);
    if (place.shell) place.shell->SetOmniboxText(failed);
    PersistSessionState();
    if (place.shell) place.shell->SetSecurityIndicator(indicator);
    pavix::NotifyRuntimeSourceTabChanged();
  } else {
    PersistSessionState();
  }
}

// The security state after every main-frame load and the tab's muted flag, which a new document
// must not undo.
void PavixClient::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
  if (!browser || !frame || !frame->IsMain()) return;
  const int id = browser->GetIdentifier();
  LOG(INFO) << "pavix: OnLoadEnd id=" << id << " status=" << httpStatusCode;
  if (!pavix::client::IsMainTab(main_browsers_, browser)) return;
  const TabPlace place = PlaceOf(id);
  // An error recorded during this load still counts here; without one the code is 0.
  auto error = main_load_errors_.find(id);
  const pavix::SecurityIndicator indicator = pavix::client::BrowserSecurityIndicator(
      browser, VisibleMainUrl(browser), error == main_load_errors_.end() ? 0 : error->second);
  main_security_indicators_[id] = indicator;
  if (place.active_in_window && place.shell) place.shell->SetSecurityIndicator(indicator);
  auto muted = main_muted_.find(id);
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  // A tab with no stored mute choice is left alone, and the engine is called only when its state
  // differs from the stored one.
  if (muted != main_muted_.end() && host && host->IsAudioMuted() != muted->second) {
    host->SetAudioMuted(muted->second);
    if (place.shell) place.shell->SetTabMuted(id, muted->second);
  }
  // Both run after the indicator and mute state are settled, and for main tabs alone, because
  // other browsers returned above.
  pavix::client::ContinueHistoryReplay(browser);
  pavix::client::MaybeOpenPendingSignIn(browser);
}
