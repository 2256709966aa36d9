#pragma once

// Process-level entry points of the engine.

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_scheme.h"

#ifdef _WIN32
#include "include/internal/cef_win.h"
#endif

// The application's hooks into process start-up.
class CefApp : public virtual CefBaseRefCounted {
 public:
  // Called first inside CefInitialize with the process's command line ("" as the type of the
  // browser process); switches added here are seen by the engine.
  virtual void OnBeforeCommandLineProcessing(const CefString& /*process_type*/,
                                             CefRefPtr<CefCommandLine> /*command_line*/) {}
  // Called once inside CefInitialize, before any request is made.
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> /*registrar*/) {}
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  // Asked once inside CefInitialize; the handler is then called on the renderer thread.
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

#ifdef _WIN32
// -1 in the browser process (the caller goes on to CefInitialize); a sub-process launch
// ("--type=..." on the command line) returns its exit code, 0.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);

// Starts the engine on the calling thread, which becomes TID_UI: logging, the IO thread, the
// global request context and the custom schemes. OnContextInitialized runs before it returns.
// False when already initialised or when the threads cannot start (CefGetExitCode then tells).
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);
#endif


// Stops the engine. Every browser must be closed first (OnBeforeClose): one still open is an error,
// logged at ERROR, and destroyed without handler calls. Queued tasks are dropped and every engine reference to application objects is released.
void CefShutdown();

// The exit code the process should end with after a failed CefInitialize (0 otherwise).
int CefGetExitCode();

// Runs the UI thread's message loop (window messages and tasks) until CefQuitMessageLoop. Call on
// the UI thread.
void CefRunMessageLoop();
// Ends CefRunMessageLoop once the current message or task has been handled; any thread.
void CefQuitMessageLoop();
