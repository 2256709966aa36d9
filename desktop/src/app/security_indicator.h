#pragma once

#include <cstdint>
#include <string>

namespace pavix {

// The connection state behind the omnibox's security icon.
enum class SecurityIndicator : int32_t {
  kNeutral = 0,
  kSecure = 1,
  kInsecure = 2,
  kDangerous = 3,
  kInternal = 4,
  kLocal = 5,
  kError = 6,
};

// A page's URL with the SSL status of its visible navigation entry and its load error.
struct SecurityIndicatorInput {
  std::string url;
  bool has_ssl_status = false;
  bool secure_connection = false;
  int cert_status = 0;
  int content_status = 0;
  int error_code = 0;
};

SecurityIndicator ResolveSecurityIndicator(const SecurityIndicatorInput& input);

// "neutral", "secure", "insecure", "dangerous", "internal", "local", "error"; "unknown" otherwise.
const char* SecurityIndicatorName(SecurityIndicator indicator);

}  // namespace pavix
