// Process start and stop of the engine.

#include <windows.h>

#include <set>
#include <string>

#include "include/base/cef_logging.h"
#include "include/cef_app.h"
#include "include/cef_request_context_handler.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/browser_win.h"
#include "src/logging.h"
#include "src/threads.h"
#include "src/views_win.h"

namespace {

bool g_initialized = false;
int g_exit_code = 0;
CefRefPtr<CefApp> g_app;
CefRefPtr<CefRequestContext> g_global_context;
std::set<std::string> g_custom_schemes;
std::string g_root_cache_path;

class RequestContextImpl final : public CefRequestContext {
 public:
  RequestContextImpl(bool global, std::string cache_path) : global_(global), cache_path_(std::move(cache_path)) {}
  bool IsSame(CefRefPtr<CefRequestContext> other) override { return other.get() == this; }
  bool IsGlobal() override { return global_; }
  CefString GetCachePath() override { return cache_path_; }

 private:
  const bool global_;
  const std::string cache_path_;
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

class Registrar final : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, int options) override {
    (void)options;
    std::string name = scheme_name.ToString();
    static const char* kBuiltIn[] = {"http", "https", "file", "data", "about", "ftp", "ws", "wss", "blob", "javascript"};
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    for (char c : name) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    for (const char* b : kBuiltIn) {
      if (name == b) return false;
    }
    return g_custom_schemes.insert(name).second;
  }
};


// Case-insensitive, either slash, no trailing separator.
std::string NormalPath(const std::string& path) {
  std::string out;
  for (char c : path) out.push_back(c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool IsBelow(const std::string& path, const std::string& root) {
  std::string p = NormalPath(path), r = NormalPath(root);
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler> handler) {
  if (!g_initialized) return nullptr;
  std::string cache = settings.cache_path.ToString();
  if (!cache.empty() && !g_root_cache_path.empty() && !IsBelow(cache, g_root_cache_path)) {
    LOG(ERROR) << "request context cache path " << cache << " is not below the root cache path; kept in memory";
    cache.clear();
  }
  CefRefPtr<CefRequestContext> context(new RequestContextImpl(false, cache));
  if (handler) {
    CefPostTask(TID_UI, base::BindOnce([](CefRefPtr<CefRequestContextHandler> h, CefRefPtr<CefRequestContext> c) {
                  h->OnRequestContextInitialized(c);
                }, handler, context));
  }
  return context;
}

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  (void)args;
  (void)application;
  (void)windows_sandbox_info;
  // Everything runs in this one process; a sub-process launch has nothing to do.
  return CefCommandLine::GetGlobalCommandLine()->HasSwitch("type") ? 0 : -1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info) {
  (void)args;
  (void)windows_sandbox_info;
  if (g_initialized) {
    LOG(ERROR) << "CefInitialize called twice";
    return false;
  }
  g_exit_code = 0;
  engine::logging::Initialize(settings.log_severity, settings.log_file.ToString());
  if (!engine::threads::Start()) {
    LOG(ERROR) << "engine threads could not start";
    g_exit_code = 1;
    engine::logging::Shutdown();
    return false;
  }
  g_initialized = true;
  g_app = application;
  g_custom_schemes.clear();
  if (g_app) g_app->OnBeforeCommandLineProcessing(CefString(), CefCommandLine::GetGlobalCommandLine());
  if (g_app) {
    Registrar registrar;
    g_app->OnRegisterCustomSchemes(&registrar);
  }
  g_root_cache_path = settings.root_cache_path.ToString();
  g_global_context = new RequestContextImpl(true, settings.cache_path.ToString());
  if (g_app) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = g_app->GetBrowserProcessHandler()) handler->OnContextInitialized();
  }
  return true;
}

void CefShutdown() {
  if (!g_initialized) return;
  engine::views::DestroyAll();
  engine::browser::DestroyAll();
  // Let window destruction messages go before the threads stop.
  engine::threads::RunUiUntilIdle();
  g_global_context = nullptr;
  g_app = nullptr;
  g_custom_schemes.clear();
  g_root_cache_path.clear();
  engine::browser::ClearCanned();
  engine::browser::FailBrowserCreation(0);
  engine::browser::RefuseDevToolsMethods(false);
  engine::threads::Stop();
  engine::logging::Shutdown();
  g_initialized = false;
}

int CefGetExitCode() { return g_exit_code; }

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() { return g_global_context; }

namespace engine::browser {
bool IsCustomScheme(const std::string& scheme) { return g_custom_schemes.count(scheme) > 0; }
}  // namespace engine::browser
