#pragma once

// International host names: the ASCII form a URL carries (UTS 46 processing, nontransitional:
// case folding, full-width forms and ideographic full stops mapped, punycode labels checked).

#include <string>
#include <string_view>

namespace engine::url {

// |host| is UTF-8 (percent-escapes already decoded). Sets *ascii to the lower-case ASCII name,
// each label holding non-ASCII text as "xn--" punycode. False for a name that is not valid.
// The Windows build uses the system's IdnToAscii, the host build ICU's UTS 46 implementation.
bool HostToAscii(std::string_view host, std::string* ascii);

// Whether |host| (UTF-8) needs HostToAscii: non-ASCII bytes, or a label in punycode form.
bool NeedsIdna(std::string_view host);

// RFC 3492 punycode of one label (no "xn--"), and back; false for input it cannot represent.
bool PunycodeEncode(std::u32string_view label, std::string* out);
bool PunycodeDecode(std::string_view label, std::u32string* out);

}  // namespace engine::url
