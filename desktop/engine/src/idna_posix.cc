#include <unicode/uidna.h>

#include "src/idna.h"

namespace engine::url {
namespace {

// As URLs handle host names: hyphens, empty labels and DNS lengths are not checked (host names
// are not only DNS names), the bidi and joiner rules are.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

const UIDNA* Uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &err);
    return U_SUCCESS(err) ? made : nullptr;
  }();
  return idna;
}

}  // namespace

bool HostToAscii(std::string_view host, std::string* ascii) {
  const UIDNA* idna = Uts46();
  if (!idna || host.size() > 1024) return false;
  char buffer[4096];
  UErrorCode err = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), buffer,
                                     sizeof(buffer), &info, &err);
  if (U_FAILURE(err) || (info.errors & ~kIgnoredErrors) != 0 || n < 0 ||
      static_cast<size_t>(n) >= sizeof(buffer)) {
    return false;
  }
  ascii->assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace engine::url
