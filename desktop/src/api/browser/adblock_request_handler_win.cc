#include "api/browser/adblock_request_handler.h"

namespace pavix {

CefRefPtr<AdblockRequestHandler> AdblockRequestHandler::Instance() {
  static CefRefPtr<AdblockRequestHandler>* instance = new CefRefPtr<AdblockRequestHandler>(new AdblockRequestHandler);
  return *instance;
}

}  // namespace pavix
