#pragma once

// The one request filter of every request of every browser. Until the host blacklist is built it
// blocks nothing; it already serves the secure panel URLs from the local panel files.
#include "include/cef_resource_request_handler.h"

namespace pavix {

class AdblockRequestHandler : public CefResourceRequestHandler {
 public:
  // Made on first use; safe from any thread.
  static CefRefPtr<AdblockRequestHandler> Instance();

  // IO thread: a secure panel URL is answered from the panel files; anything else goes to the network.
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override;

 private:
  IMPLEMENT_REFCOUNTING(AdblockRequestHandler);
};

}  // namespace pavix
