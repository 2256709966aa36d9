/*
 * Reduces a page's URL, SSL status and load error to one indicator value, and gives that value a
 * name. The first rule that fits decides: a real load error, then a URL without a scheme, then the
 * scheme itself. The SSL fields are consulted for https alone, so they cannot lift another scheme
 * to secure.
 */
#include "app/security_indicator.h"

#include <string_view>

namespace pavix {
namespace {

// The engine's code for an aborted load, which is no failure of the page.
constexpr int kErrorAborted = -3;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

SecurityIndicator ResolveSecurityIndicator(const SecurityIndicatorInput& input) {
  // Tested before the URL, so a failed load without a URL still shows an error.
  if (input.error_code != 0 && input.error_code != kErrorAborted) return SecurityIndicator::kError;
  if (input.url.empty()) return SecurityIndicator::kNeutral;
  size_t colon = input.url.find(':');
  if (colon == std::string::npos || colon == 0) return SecurityIndicator::kNeutral;
  // Whole schemes are compared, so "httpsx" does not pass for https.
  const std::string scheme = LowerAscii(std::string_view(input.url).substr(0, colon));

  if (scheme == "https") {
    // Without a status there is nothing to judge yet, which is neutral rather than dangerous.
    if (!input.has_ssl_status || !input.secure_connection) return SecurityIndicator::kNeutral;
    // Any nonzero value counts, negative ones included.
    return input.cert_status == 0 && input.content_status == 0 ? SecurityIndicator::kSecure
                                                                : SecurityIndicator::kDangerous;
  }
  if (scheme == "http" || scheme == "ftp") return SecurityIndicator::kInsecure;
  if (scheme == "file") return SecurityIndicator::kLocal;
  // data: content comes from anywhere, so it claims nothing.
  if (scheme == "about" || scheme == "pavix" || scheme == "chrome" || scheme == "view-source" ||
      scheme == "pavix-extension") {
    return SecurityIndicator::kInternal;
  }
  return SecurityIndicator::kNeutral;
}

const char* SecurityIndicatorName(SecurityIndicator indicator) {
  switch (indicator) {
    case SecurityIndicator::kNeutral:
      return "neutral";
    case SecurityIndicator::kSecure:
      return "secure";
    case SecurityIndicator::kInsecure:
      return "insecure";
    case SecurityIndicator::kDangerous:
      return "dangerous";
    case SecurityIndicator::kInternal:
      return "internal";
    case SecurityIndicator::kLocal:
      return "local";
    case SecurityIndicator::kError:
      return "error";
  }
  // Reached by a number cast to the enum that matches no enumerator.
  return "unknown";
}

}  // namespace pavix
