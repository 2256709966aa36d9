/*
 * Manages request contexts and the cookie stores behind them, from engine start to shutdown.
 * StartRequestContexts records the settings, the global context is built on first use, and further
 * contexts come from CreateContext. Contexts with the same cache path share one store, which lives
 * as long as something holds it. Flushes run on threads of their own and report on the UI thread.
 * At shutdown FlushCookieStoresForShutdown belongs before StopRequestContexts, which lets go of
 * the global context and perhaps the last hold on its store.
 */
#include <map>
#include <mutex>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_cookie.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_task.h"
#include "include/engine_network_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/http_transport.h"
#include "src/request_context_impl.h"
#include "src/scheme_factories.h"
#include "src/threads.h"
#include "src/implements.h"

namespace engine_internal {
namespace {

// Guards the variables below down to g_held_callbacks. It is not recursive, and StoreFor takes it,
// so a context must be constructed with it released.
std::mutex g_mutex;
// While false, GetGlobalContext and CreateContext both return null.
bool g_started = false;
CefRequestContextSettings g_global_settings;
std::string g_root_cache_path;
// Empty until the first GetGlobalContext after a start.
CefRefPtr<CefRequestContextImpl> g_global;
// Contexts on one cache path share their store, so two never overwrite each other's file.
std::map<std::u16string, std::weak_ptr<CookieStore>> g_stores;
engine::testing::CookieFlushMode g_flush_mode = engine::testing::CookieFlushMode::kNormal;
// Callbacks taken under kNeverComplete: kept referenced but not run, until another mode is set.
std::vector<CefRefPtr<CefCompletionCallback>> g_held_callbacks;
// A flush that is still writing when CefShutdown comes would race its own flush of the same file
// and outlive the engine; never destroyed, as a flush left past its bound may still end.
constexpr int64_t kFlushJoinMs = 10000;
engine::threads::ThreadGroup& Flushes() {
  static auto* group = new engine::threads::ThreadGroup();
  return *group;
}

// Posts even when already on the UI thread, so the callback does not run inside the caller's own
// call. A null callback is allowed.
void PostComplete(CefRefPtr<CefCompletionCallback> callback) {
  if (!callback) return;
  CefPostTask(TID_UI, base::BindOnce(&CefCompletionCallback::OnComplete, callback));
}

// Without a cache path each context gets a store of its own, which is not listed in g_stores.
std::shared_ptr<CookieStore> StoreFor(const CefRequestContextSettings& settings) {
  if (CefString(&settings.cache_path).empty()) return std::make_shared<CookieStore>(std::filesystem::path(), false);
  // Held from lookup to insertion, so two threads asking for one path cannot both create a store.
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::u16string key = CefString(&settings.cache_path).ToString16();
  // The index adds an empty entry for a new path; that and an expired one both lock to null and
  // lead to a new store.
  if (auto existing = g_stores[key].lock()) return existing;
  // The session cookie setting is fixed by whichever context creates the store. A later one that
  // joins it while it is alive has its own setting ignored.
  auto store = std::make_shared<CookieStore>(std::filesystem::path(key) / "Cookies",
                                             settings.persist_session_cookies != 0);
  g_stores[key] = store;
  return store;
}

// Holds the store itself, so a manager kept by a caller still works after its context is gone.
class CookieManagerImpl : public ::engine::Implements<CefCookieManager> {
 public:
  explicit CookieManagerImpl(std::shared_ptr<CookieStore> store) : store_(std::move(store)) {}

  // True means the flush was accepted, not that the file was written. Under kRefuse the result is
  // false and the callback is not run.
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_flush_mode == engine::testing::CookieFlushMode::kRefuse) return false;
      if (g_flush_mode == engine::testing::CookieFlushMode::kNeverComplete) {
        if (callback) g_held_callbacks.push_back(callback);
        return true;
      }
    }
    // The file is written off the calling thread; completion is told on the UI thread.
    Flushes().Start([store = store_, callback]() mutable {
      std::string error;
      // A failure is just logged; the callback below is told of completion either way.
      if (!store->Flush(&error)) LOG(WARNING) << "cookie store flush failed: " << error;
      // Let go of the store before completion is told: a context made on the same folder after the
      // caller dropped its own must start from the file, not from this store's session cookies.
      store.reset();
      PostComplete(callback);
    });
    return true;
  }

 private:
  std::shared_ptr<CookieStore> store_;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

// Case-insensitive, either slash, no trailing separator.
std::string NormalPath(const std::string& path) {
  // For example "C:\Data\Cache\" becomes "c:/data/cache". Only ASCII letters are lowered; other
  // bytes pass through as they are.
  std::string out;
  for (char c : path) out.push_back(c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The root counts as below itself. The separator test stops a mere common prefix: with root
// "c:/data", "c:/data/x" passes, but "c:/database" has "b" at index 7 and fails. The size
// comparison keeps that index in range.
bool IsBelow(const std::string& path, const std::string& root) {
  std::string p = NormalPath(path), r = NormalPath(root);
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

// The manager is built from cookies_, so the class must declare cookies_ before manager_. With a
// cache path set, StoreFor locks g_mutex here.
CefRequestContextImpl::CefRequestContextImpl(const CefRequestContextSettings& settings, bool global)
    : settings_(settings), global_(global), cookies_(StoreFor(settings)), manager_(new CookieManagerImpl(cookies_)) {}

// Factories are registered under this object's address, so they have to go before the address can
// be used again.
CefRequestContextImpl::~CefRequestContextImpl() { engine::browser::resources::ClearFactories(this); }

bool CefRequestContextImpl::RegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                                         CefRefPtr<CefSchemeHandlerFactory> factory) {
  return engine::browser::resources::RegisterFactory(this, scheme_name.ToString(), domain_name.ToString(), factory);
}

bool CefRequestContextImpl::ClearSchemeHandlerFactories() {
  engine::browser::resources::ClearFactories(this);
  return true;
}

// Compares identity: two contexts that share a store are still different, and null gives false.
bool CefRequestContextImpl::IsSame(CefRefPtr<CefRequestContext> other) { return other.get() == this; }

// The store exists since construction, so there is nothing to wait for and the callback is posted
// at once. Each call returns the same manager.
CefRefPtr<CefCookieManager> CefRequestContextImpl::GetCookieManager(CefRefPtr<CefCompletionCallback> callback) {
  PostComplete(callback);
  return manager_;
}

// Null, or a context of another class, stands for the global one. The result is null when the
// engine is not started.
CefRefPtr<CefRequestContextImpl> ResolveRequestContext(CefRefPtr<CefRequestContext> context) {
  if (auto* impl = dynamic_cast<CefRequestContextImpl*>(context.get())) return impl;
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  // The cast needs no check because g_global holds no other class; null stays null.
  return static_cast<CefRequestContextImpl*>(global.get());
}

void StartRequestContexts(const CefRequestContextSettings& global, const std::string& root_cache_path) {
  // Declared before the lock so that it is destroyed after it: the old context's destructor then
  // runs with g_mutex free.
  CefRefPtr<CefRequestContextImpl> old;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_started = true;
  g_global_settings = global;
  g_root_cache_path = root_cache_path;
  // Dropping the old global context makes the next GetGlobalContext build one from the new
  // settings.
  old.swap(g_global);
}

void FlushCookieStoresForShutdown() {
  // Waits for running flushes first, up to the bound, so they do not write the same files as the
  // loop below.
  if (!Flushes().Join(kFlushJoinMs)) LOG(WARNING) << "a cookie store flush did not end before shutdown";
  // Strong references keep the stores alive while they are written, after g_mutex is released.
  // Stores already expired are skipped.
  std::vector<std::shared_ptr<CookieStore>> live;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& entry : g_stores) {
      if (auto store = entry.second.lock()) live.push_back(std::move(store));
    }
  }
  for (const auto& store : live) {
    std::string error;
    if (!store->Flush(&error)) LOG(WARNING) << "cookie store flush at shutdown failed: " << error;
  }
}

int CookieFlushesRunning() { return Flushes().Running(); }

void StopRequestContexts() {
  // Outlives the lock, as in StartRequestContexts. Contexts that callers still hold live on.
  CefRefPtr<CefRequestContextImpl> old;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_started = false;
  old.swap(g_global);
}

}  // namespace engine_internal

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  CefRequestContextSettings settings;
  {
    std::lock_guard<std::mutex> lock(engine_internal::g_mutex);
    // Before a start or after a stop g_global is null, and that null is returned.
    if (engine_internal::g_global || !engine_internal::g_started) return engine_internal::g_global;
    settings = engine_internal::g_global_settings;
  }
  // Built with the lock released, because the constructor may take it in StoreFor.
  CefRefPtr<engine_internal::CefRequestContextImpl> made = new engine_internal::CefRequestContextImpl(settings, true);
  std::lock_guard<std::mutex> lock(engine_internal::g_mutex);
  // Checked again, since another thread may have made the context or stopped the engine meanwhile.
  // An unused one is dropped after the lock, being declared before it.
  if (!engine_internal::g_global && engine_internal::g_started) engine_internal::g_global = made;
  return engine_internal::g_global;
}

CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler> handler) {
  // A copy, so that clearing the path below leaves the caller's settings alone.
  CefRequestContextSettings checked = settings;
  {
    std::lock_guard<std::mutex> lock(engine_internal::g_mutex);
    if (!engine_internal::g_started) return nullptr;
    const std::string cache = CefString(&settings.cache_path).ToString();
    // A path outside the root does not fail the call; the context is made without a path. With no
    // root set, any path is accepted.
    if (!cache.empty() && !engine_internal::g_root_cache_path.empty() &&
        !engine_internal::IsBelow(cache, engine_internal::g_root_cache_path)) {
      LOG(ERROR) << "request context cache path " << cache << " is not below the root cache path; kept in memory";
      cef_string_clear(&checked.cache_path);
    }
  }
  CefRefPtr<CefRequestContext> context = new engine_internal::CefRequestContextImpl(checked, false);
  if (handler) {
    // The task holds both handler and context until it runs. From a thread other than the UI
    // thread, the handler may be called before this function returns.
    CefPostTask(TID_UI, base::BindOnce(&CefRequestContextHandler::OnRequestContextInitialized, handler, context));
  }
  return context;
}

// Without a global context the result is null and the callback is not run.
CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  return global ? global->GetCookieManager(callback) : nullptr;
}

namespace engine::testing {

void SetCookieFlushMode(CookieFlushMode mode) {
  // Held callbacks are released without being called, and after the lock, since releasing one may
  // run its owner's destructor.
  std::vector<CefRefPtr<CefCompletionCallback>> dropped;
  {
    std::lock_guard<std::mutex> lock(engine_internal::g_mutex);
    engine_internal::g_flush_mode = mode;
    if (mode != CookieFlushMode::kNeverComplete) dropped.swap(engine_internal::g_held_callbacks);
  }
}

void TrustTestCertificate(const std::string& sha256_fingerprint) {
  engine_internal::SetTrustedTestCertificateForTesting(sha256_fingerprint);
}

void SetNetworkTimeout(int milliseconds) { engine_internal::SetNetworkTimeoutForTesting(milliseconds); }

void ResolveHostTo(const std::string& host, const std::string& address) {
  engine_internal::ResolveHostForTesting(host, address);
}

void ClearHostResolutions() { engine_internal::ClearHostResolutionsForTesting(); }

// Also marks the contexts as started and clears the root path, which turns off the check in
// CreateContext.
void ResetGlobalRequestContext(const CefRequestContextSettings& settings) {
  engine_internal::StartRequestContexts(settings, std::string());
}

// A null context reads the global store; with no global context the header is empty.
std::string CookieHeaderFor(CefRefPtr<CefRequestContext> context, const std::string& url) {
  CefRefPtr<engine_internal::CefRequestContextImpl> impl = engine_internal::ResolveRequestContext(context);
  return impl ? impl->cookie_store()->CookieHeaderFor(url) : std::string();
}

}  // namespace engine::testing
