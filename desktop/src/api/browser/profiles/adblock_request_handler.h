#pragma once

// The one request filter of every request of every browser: cancels requests to the hosts of the
// user's blacklist.json (and their subdomains), serves the secure panel URLs from the local panel
// files, and writes the cookie stores to disk shortly after a response set a cookie.
#include <string>
#include <vector>

#include "include/cef_resource_request_handler.h"
#include "include/cef_values.h"

namespace pavix {

class AdblockRequestHandler : public CefResourceRequestHandler {
 public:
  // Made on first use; safe from any thread.
  static CefRefPtr<AdblockRequestHandler> Instance();

  // IO thread: RV_CANCEL for a blacklisted host, else RV_CONTINUE; never answers later.
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  // IO thread: a secure panel URL is answered from the panel files; anything else goes to the network.
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override;
  // IO thread: a successful response with Set-Cookie schedules one flush of the cookie stores.
  void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                              cef_urlrequest_status_t status, int64_t received_content_length) override;

  // The host itself or one of its parent domains is on the blacklist (reloaded when the file changed).
  static bool IsBlacklisted(const std::string& host);
  // Every entry of the blacklist, unsorted.
  static std::vector<std::string> GetBlacklistedDomains();
  // {"blockedCount", "blockedToday", "blockedTotal"}: requests cancelled since the process started.
  static CefRefPtr<CefValue> GetStats();

  // The host part of |url|: after the scheme and any user-info, before the port, path, query or
  // fragment. Empty when the URL has none.
  static std::string HostOfUrl(const std::string& url);

  // Forgets the loaded blacklist, as if the process had just started (the counters keep counting).
  static void ResetBlacklistForTest();

 private:
  IMPLEMENT_REFCOUNTING(AdblockRequestHandler);
};

}  // namespace pavix
