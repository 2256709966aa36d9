#pragma once

// Testing API of the engine's network layer: cookie flush outcomes, the test certificate, network
// timeouts and the global request context's settings.

#include <string>

#include "include/cef_request_context.h"

namespace engine::testing {

enum class CookieFlushMode {
  kNormal,
  // FlushStore refuses: returns false and never calls the callback.
  kRefuse,
  // FlushStore accepts but never completes; the callbacks are held until the mode changes, then
  // dropped uncalled.
  kNeverComplete,
};
void SetCookieFlushMode(CookieFlushMode mode);

// HTTPS servers presenting the certificate with this SHA-256 fingerprint (hex) are trusted although
// self-signed; empty trusts none again.
void TrustTestCertificate(const std::string& sha256_fingerprint);

// Connect and read timeout of network requests; 0 restores the defaults.
void SetNetworkTimeout(int milliseconds);

// Lets request contexts be made without CefInitialize (for tests that start only the engine
// threads), with these settings for the global one; the current global context is dropped so the
// next GetGlobalContext uses them.
void ResetGlobalRequestContext(const CefRequestContextSettings& settings);

// The Cookie header the context would send to |url| now.
std::string CookieHeaderFor(CefRefPtr<CefRequestContext> context, const std::string& url);

}  // namespace engine::testing
