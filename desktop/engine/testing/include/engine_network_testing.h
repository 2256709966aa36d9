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

// Requests to |host| (its ASCII form, as canonical URLs carry it) connect to |address| (such as
// "127.0.0.1") and still name |host| in their Host header, as a hosts-file entry would have it;
// an empty address removes the mapping. An address given as "127.0.0.1:8443" also replaces the
// port connected to (the URL and its Host header keep theirs). ClearHostResolutions removes all.
void ResolveHostTo(const std::string& host, const std::string& address);
void ClearHostResolutions();

// Lets request contexts be made without CefInitialize (for tests that start only the engine
// threads), with these settings for the global one; the current global context is dropped so the
// next GetGlobalContext uses them.
void ResetGlobalRequestContext(const CefRequestContextSettings& settings);

// The Cookie header the context would send to |url| now.
std::string CookieHeaderFor(CefRefPtr<CefRequestContext> context, const std::string& url);

}  // namespace engine::testing
