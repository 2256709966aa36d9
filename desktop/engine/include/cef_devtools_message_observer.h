#pragma once


#include "include/cef_base.h"

class CefBrowser;

// Receives DevTools results and events of a browser on the UI thread, always after the call that
// caused them has returned. Messages are UTF-8 JSON, not NUL-terminated.
class CefDevToolsMessageObserver : public virtual CefBaseRefCounted {
 public:
  // The raw message; true stops the split into the calls below.
  virtual bool OnDevToolsMessage(CefRefPtr<CefBrowser> /*browser*/, const void* /*message*/,
                                 size_t /*message_size*/) {
    return false;
  }
  // |result| is the "result" object on success, the "error" object otherwise.
  virtual void OnDevToolsMethodResult(CefRefPtr<CefBrowser> /*browser*/, int /*message_id*/, bool /*success*/,
                                      const void* /*result*/, size_t /*result_size*/) {}
  virtual void OnDevToolsEvent(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*method*/,
                               const void* /*params*/, size_t /*params_size*/) {}
  virtual void OnDevToolsAgentAttached(CefRefPtr<CefBrowser> /*browser*/) {}
  virtual void OnDevToolsAgentDetached(CefRefPtr<CefBrowser> /*browser*/) {}
};
