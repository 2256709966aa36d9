#pragma once

// The one request filter of every request of every browser. Until the host blacklist is built it
// leaves every request to the default handling.
#include "include/cef_resource_request_handler.h"

namespace pavix {

class AdblockRequestHandler : public CefResourceRequestHandler {
 public:
  // Made on first use; safe from any thread.
  static CefRefPtr<AdblockRequestHandler> Instance();

 private:
  IMPLEMENT_REFCOUNTING(AdblockRequestHandler);
};

}  // namespace pavix
