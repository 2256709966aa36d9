// Process start and stop of the engine.

#include <windows.h>

#include <set>
#include <string>

#include "include/base/cef_logging.h"
#include "include/cef_app.h"
#include "include/cef_parser.h"
#include "include/cef_request_context.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/browser_win.h"
#include "src/devtools_win.h"
#include "src/http_transport.h"
#include "src/resource_load_win.h"
#include "src/scheme_factories.h"
#include "src/logging.h"
#include "src/renderer_win.h"
#include "src/request_context_impl.h"
#include "src/threads.h"
#include "src/views_win.h"
#include "src/url_internal.h"

namespace {

bool g_initialized = false;
int g_exit_code = 0;
CefRefPtr<CefApp> g_app;
std::string g_root_cache_path;
int g_remote_debugging_port = 0;

// Fills the engine's scheme registry: a standard scheme parses and canonicalises as a hierarchical
// URL; every option is kept for what reads it (engine::testing::RegisteredSchemeOptions).
class Registrar final : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, int options) override {
    std::string name = scheme_name.ToString();
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    for (char c : name) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    if (engine::url::IsBuiltInScheme(name) || engine::url::CustomSchemeOptions(name) >= 0) return false;
    engine::url::RegisterCustomScheme(name, options);
    return true;
  }
};


}  // namespace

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
  engine::logging::Initialize(settings.log_severity, CefString(&settings.log_file).ToString());
  if (!engine::threads::Start()) {
    LOG(ERROR) << "engine threads could not start";
    g_exit_code = 1;
    engine::logging::Shutdown();
    return false;
  }
  g_initialized = true;
  g_app = application;
  engine::url::ClearCustomSchemes();
  if (g_app) g_app->OnBeforeCommandLineProcessing(CefString(), CefCommandLine::GetGlobalCommandLine());
  if (g_app) {
    Registrar registrar;
    g_app->OnRegisterCustomSchemes(&registrar);
  }
  engine::renderer::Start(g_app);
  g_root_cache_path = CefString(&settings.root_cache_path).ToString();
  engine_internal::SetUserAgent(CefString(&settings.user_agent).ToString(), CefString(&settings.user_agent_product).ToString());
  g_remote_debugging_port = settings.remote_debugging_port;
  CefRequestContextSettings global;
  // A copy of the text: the two structs each free their own.
  CefString(&global.cache_path) = CefString(&settings.cache_path);
  global.persist_session_cookies = settings.persist_session_cookies;
  engine_internal::StartRequestContexts(global, g_root_cache_path);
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
  engine_internal::FlushCookieStoresForShutdown();
  engine_internal::StopRequestContexts();
  g_app = nullptr;
  engine::url::ClearCustomSchemes();
  g_root_cache_path.clear();
  engine_internal::SetUserAgent(std::string(), std::string());
  g_remote_debugging_port = 0;
  engine::browser::ClearCanned();
  engine::browser::FailBrowserCreation(0);
  engine::browser::RefuseDevToolsMethods(false);
  engine::browser::devtools::Reset();
  engine::threads::Stop();
  // With the IO thread gone, loads still waiting for a handler are dropped here.
  engine::browser::resources::AbortAll();
  engine_internal::EndTransportsForShutdown();
  engine::browser::resources::ClearAllFactories();
  engine::renderer::Shutdown();
  engine::logging::Shutdown();
  g_initialized = false;
}

int CefGetExitCode() { return g_exit_code; }

namespace engine::testing {
int RemoteDebuggingPort() { return g_remote_debugging_port; }
}  // namespace engine::testing
