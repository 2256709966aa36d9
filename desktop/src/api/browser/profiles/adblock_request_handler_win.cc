#include "api/browser/profiles/adblock_request_handler.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "api/browser/profiles/adblock_namespace.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/storage.h"
#include "include/base/cef_logging.h"
#include "include/cef_cookie.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_request_context.h"
#include "include/cef_response.h"
#include "include/cef_task.h"
#include "panel/panel_resources.h"
#include "panel/panel_scheme.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"

namespace pavix {
namespace {

constexpr size_t kMaxHostBytes = 253;
constexpr int64_t kCookieFlushDelayMs = 250;

std::unordered_set<std::string> g_bl_set;
int64_t g_bl_mtime = 0;
std::mutex g_bl_mutex;
std::atomic<uint32_t> g_blocked_count{0};
std::atomic<uint32_t> g_blocked_today{0};
std::atomic<bool> g_cookie_flush_scheduled{false};

std::string BlacklistPath() { return app_paths::UserDataDir("Pavix") + "/blacklist.json"; }

// Seconds of the file's last write; false when there is no file.
bool ModificationTime(const std::string& path, int64_t* seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(platform::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  const uint64_t ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  *seconds = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
  return true;
}

// Host names compare in ASCII lower case and without the one trailing dot of a fully qualified name,
// so neither "ads.example." nor a list entry in capitals slips past.
std::string ComparableHost(std::string host) {
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Expects g_bl_mutex held.
void ReloadIfDueLocked() {
  const std::string path = BlacklistPath();
  int64_t mtime = 0;
  if (!ModificationTime(path, &mtime)) {
    g_bl_set.clear();
    g_bl_mtime = 0;
    return;
  }
  if (mtime == g_bl_mtime) return;
  // Taken before the read: a file that fails to load is not tried again until it changes.
  g_bl_mtime = mtime;
  std::string text;
  if (!storage::ReadBoundedFile(platform::Utf8ToPath(path), storage::kBlacklistCap, &text, nullptr)) return;
  CefRefPtr<CefValue> value = CefParseJSON(text.data(), text.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
  if (!value || value->GetType() != VTYPE_LIST) return;
  CefRefPtr<CefListValue> list = value->GetList();
  std::unordered_set<std::string> entries;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) != VTYPE_STRING) continue;
    std::string entry = ComparableHost(list->GetString(i).ToString());
    if (entry.empty() || entry.size() > kMaxHostBytes) continue;
    entries.insert(std::move(entry));
  }
  g_bl_set = std::move(entries);
}

// Expects g_bl_mutex held.
bool MatchesLocked(const std::string& host) {
  if (g_bl_set.count(host)) return true;
  for (const std::string& entry : g_bl_set) {
    if (host.size() >= entry.size() + 2 && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// Every cookie store still being written counts down one; the last one ends the flush.
struct FlushRound {
  std::atomic<int> pending{0};
  std::atomic<bool> failed{false};
};

void FinishFlushStore(const std::shared_ptr<FlushRound>& round) {
  if (round->pending.fetch_sub(1) != 1) return;
  g_cookie_flush_scheduled = false;
  if (round->failed) {
    LOG(WARNING) << "pavix: cookie store unavailable after Set-Cookie";
  } else {
    LOG(INFO) << "pavix: cookie store flush completed after Set-Cookie";
  }
}

class CookieFlushAfterResponseCallback : public CefCompletionCallback {
 public:
  explicit CookieFlushAfterResponseCallback(std::shared_ptr<FlushRound> round) : round_(std::move(round)) {}
  void OnComplete() override { FinishFlushStore(round_); }

 private:
  std::shared_ptr<FlushRound> round_;
  IMPLEMENT_REFCOUNTING(CookieFlushAfterResponseCallback);
};

// The global store and every profile's own store: a response of any profile may have set cookies.
class CookieFlushAfterResponseTask : public CefTask {
 public:
  void Execute() override {
    std::vector<CefRefPtr<CefCookieManager>> managers;
    if (CefRefPtr<CefCookieManager> global = CefCookieManager::GetGlobalManager(nullptr)) {
      managers.push_back(global);
    }
    const bool have_global = !managers.empty();
    for (const CefRefPtr<CefRequestContext>& context : ProfileManager::Instance().GetLoadedRequestContexts()) {
      if (!context || context->IsGlobal()) continue;
      if (CefRefPtr<CefCookieManager> manager = context->GetCookieManager(nullptr)) managers.push_back(manager);
    }
    auto round = std::make_shared<FlushRound>();
    round->failed = !have_global;
    // One extra count held while the stores are started, so no early completion ends the round.
    round->pending = static_cast<int>(managers.size()) + 1;
    for (const CefRefPtr<CefCookieManager>& manager : managers) {
      if (!manager->FlushStore(new CookieFlushAfterResponseCallback(round))) {
        round->failed = true;
        FinishFlushStore(round);
      }
    }
    FinishFlushStore(round);
  }

 private:
  IMPLEMENT_REFCOUNTING(CookieFlushAfterResponseTask);
};

}  // namespace

CefRefPtr<AdblockRequestHandler> AdblockRequestHandler::Instance() {
  static CefRefPtr<AdblockRequestHandler>* instance = new CefRefPtr<AdblockRequestHandler>(new AdblockRequestHandler);
  return *instance;
}

std::string AdblockRequestHandler::HostOfUrl(const std::string& url) {
  const size_t scheme_end = url.find("://");
  const size_t start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t authority_end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, authority_end == std::string::npos ? std::string::npos : authority_end - start);
  // User-info may hold anything, '@' included: the host follows the last '@'.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool AdblockRequestHandler::IsBlacklisted(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_bl_mutex);
  ReloadIfDueLocked();
  return MatchesLocked(ComparableHost(host));
}

std::vector<std::string> AdblockRequestHandler::GetBlacklistedDomains() {
  std::lock_guard<std::mutex> lock(g_bl_mutex);
  ReloadIfDueLocked();
  return std::vector<std::string>(g_bl_set.begin(), g_bl_set.end());
}

CefRefPtr<CefValue> AdblockRequestHandler::GetStats() {
  CefRefPtr<CefDictionaryValue> stats = CefDictionaryValue::Create();
  stats->SetInt("blockedCount", static_cast<int>(g_blocked_count.load()));
  stats->SetInt("blockedToday", static_cast<int>(g_blocked_today.load()));
  stats->SetInt("blockedTotal", static_cast<int>(g_blocked_count.load()));
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(stats);
  return value;
}

void AdblockRequestHandler::ResetBlacklistForTest() {
  std::lock_guard<std::mutex> lock(g_bl_mutex);
  g_bl_set.clear();
  g_bl_mtime = 0;
}

cef_return_value_t AdblockRequestHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                               CefRefPtr<CefRequest> request,
                                                               CefRefPtr<CefCallback>) {
  if (!request) return RV_CONTINUE;
  const std::string url = request->GetURL().ToString();
  const std::string host = HostOfUrl(url);
  if (host.empty()) return RV_CONTINUE;
  if (!IsBlacklisted(host)) return RV_CONTINUE;
  ++g_blocked_count;
  ++g_blocked_today;
  LOG(INFO) << "adblock: blocked " << url << " (host=" << host << ")";
  return RV_CANCEL;
}

CefRefPtr<CefResourceHandler> AdblockRequestHandler::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                        CefRefPtr<CefRequest> request) {
  const std::string url = request ? request->GetURL().ToString() : std::string();
  if (!panel_resources::IsHttpsPanelUrl(url)) return nullptr;
  return panel::CreatePanelResourceHandlerForUrl(url);
}

void AdblockRequestHandler::OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                                   CefRefPtr<CefResponse> response, cef_urlrequest_status_t status,
                                                   int64_t) {
  if (status != UR_SUCCESS || !response) return;
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  for (const auto& [name, value] : headers) {
    std::string lower = name.ToString();
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower != "set-cookie") continue;
    if (!g_cookie_flush_scheduled.exchange(true)) {
      CefPostDelayedTask(TID_UI, new CookieFlushAfterResponseTask, kCookieFlushDelayMs);
    }
    return;
  }
}

}  // namespace pavix

namespace pavix::adblock {

bool IsDomainBlacklisted(const std::string& domain) { return AdblockRequestHandler::IsBlacklisted(domain); }
CefRefPtr<CefValue> Stats() { return AdblockRequestHandler::GetStats(); }

}  // namespace pavix::adblock
