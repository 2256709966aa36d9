/*
 * Turns a UTF-8 host name into its ASCII form with the Windows IDN functions. HostToAscii converts
 * the name to UTF-16, cuts it at the dots and handles each label separately: plain ASCII is
 * lowercased, other text goes through LabelToAscii, and punycode labels are checked by
 * ValidateAsciiLabel. Labels with a deviation character bypass the system's conversion as a whole
 * and are encoded with PunycodeEncode. One bad label rejects the entire host.
 */
#include <windows.h>

#include <string>

#include "src/idna.h"
#include "src/utf.h"

namespace engine::url {
namespace {

// Besides '.', the ideographic, full-width and half-width full stops separate labels.
bool IsDot(char16_t c) { return c == u'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// The nontransitional deviation characters: kept (not mapped to "ss" or "σ"), which the
// system's conversion does not do everywhere.
bool IsDeviation(char16_t c) { return c == 0x00DF || c == 0x03C2; }

void LowerAscii(std::string* s) {
  for (char& c : *s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The first call asks for the size, the second fills the buffer. The input length is passed
// explicitly, so no terminator is counted. The casts work because wchar_t is 16 bits on Windows.
bool SystemToAscii(const std::u16string& in, std::u16string* out) {
  const auto* src = reinterpret_cast<const wchar_t*>(in.data());
  int n = IdnToAscii(0, src, static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring buf(static_cast<size_t>(n), L'\0');
  n = IdnToAscii(0, src, static_cast<int>(in.size()), buf.data(), n);
  if (n <= 0) return false;
  out->assign(reinterpret_cast<const char16_t*>(buf.data()), static_cast<size_t>(n));
  return true;
}

bool SystemToUnicode(const std::u16string& in, std::u16string* out) {
  const auto* src = reinterpret_cast<const wchar_t*>(in.data());
  int n = IdnToUnicode(0, src, static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring buf(static_cast<size_t>(n), L'\0');
  n = IdnToUnicode(0, src, static_cast<int>(in.size()), buf.data(), n);
  if (n <= 0) return false;
  out->assign(reinterpret_cast<const char16_t*>(buf.data()), static_cast<size_t>(n));
  return true;
}

// Joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
// surrogate passes through unchanged.
std::u32string ToUtf32(const std::u16string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::u16string ToUtf16(const std::u32string& s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Any non-ASCII unit empties the result, which callers see as an empty or unequal label.
std::string Narrow(const std::u16string& ascii) {
  std::string out;
  for (char16_t c : ascii) {
    if (c >= 0x80) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Declared ahead because LabelToAscii and ValidateAsciiLabel call each other.
bool ValidateAsciiLabel(const std::string& label);

// One label with non-ASCII text (or "xn--" text to check) in its ASCII form.
bool LabelToAscii(const std::u16string& label, std::string* out) {
  if (label.find(u'\u200C') != std::u16string::npos || label.find(u'\u200D') != std::u16string::npos) {
    return false;  // joiners are valid only in contexts this build does not check
  }
  bool deviation = false;
  for (char16_t c : label) deviation = deviation || IsDeviation(c);
  std::u16string converted;
  if (!deviation) {
    if (!SystemToAscii(label, &converted)) return false;
    *out = Narrow(converted);
    LowerAscii(out);
    // A dot here means that mapping split the label in two, which would change the structure of
    // the host.
    if (out->empty() || out->find('.') != std::string::npos) return false;
    // Mapping can yield plain ASCII, for example from full-width letters, and then there is no
    // punycode to check.
    return out->compare(0, 4, "xn--") != 0 || ValidateAsciiLabel(*out);
  }
  // Map the text around each deviation character, keep the character, encode the whole label.
  std::u16string mapped;
  // Collects the text between deviation characters. "straße" is mapped as "stra" and "e" with the
  // "ß" kept between them, and becomes "xn--strae-oqa".
  std::u16string run;
  auto flush = [&]() {
    if (run.empty()) return true;
    std::u16string ascii, unicode;
    // Going to ASCII and back yields the text as the system maps it.
    if (!SystemToAscii(run, &ascii) || !SystemToUnicode(ascii, &unicode)) return false;
    for (char16_t& c : unicode) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    mapped += unicode;
    run.clear();
    return true;
  };
  for (char16_t c : label) {
    if (IsDeviation(c)) {
      if (!flush()) return false;
      mapped.push_back(c);
    } else {
      run.push_back(c);
    }
  }
  if (!flush()) return false;
  std::string encoded;
  if (!PunycodeEncode(ToUtf32(mapped), &encoded)) return false;
  *out = "xn--" + encoded;
  return true;
}

// A label in punycode form must decode to non-ASCII text whose own ASCII form it is.
bool ValidateAsciiLabel(const std::string& label) {
  std::u32string decoded;
  // Callers have already matched the four characters of "xn--" that are skipped here.
  if (!PunycodeDecode(std::string_view(label).substr(4), &decoded)) return false;
  bool non_ascii = false;
  for (char32_t c : decoded) non_ascii = non_ascii || c >= 0x80;
  if (!non_ascii) return false;
  std::string again;
  std::u16string wide = ToUtf16(decoded);
  bool deviation = false;
  for (char16_t c : wide) deviation = deviation || IsDeviation(c);
  // The recursion ends here: with a deviation character present, LabelToAscii takes the branch
  // that does not validate again.
  if (deviation) return LabelToAscii(wide, &again) && again == label;
  std::u16string ascii;
  if (!SystemToAscii(wide, &ascii)) return false;
  again = Narrow(ascii);
  LowerAscii(&again);
  // Comparing the re-encoded form rejects punycode of text that mapping would have altered.
  return again == label;
}

}  // namespace

bool HostToAscii(std::string_view host, std::string* ascii) {
  std::u16string wide;
  if (host.size() > 1024 || !engine::Utf8ToUtf16(host, &wide, engine::InvalidText::kReject)) return false;
  std::string out;
  size_t start = 0;
  // Runs one step past the end so the last label is handled too. Empty labels are kept, so "a..b"
  // and a trailing dot survive.
  for (size_t i = 0; i <= wide.size(); ++i) {
    if (i < wide.size() && !IsDot(wide[i])) continue;
    std::u16string label = wide.substr(start, i - start);
    std::string part;
    bool plain = true;
    for (char16_t c : label) plain = plain && c < 0x80;
    if (plain) {
      part = Narrow(label);
      LowerAscii(&part);
      if (part.compare(0, 4, "xn--") == 0 && !ValidateAsciiLabel(part)) return false;
    } else if (!LabelToAscii(label, &part)) {
      return false;
    }
    out += part;
    if (i < wide.size()) out += '.';
    start = i + 1;
  }
  *ascii = std::move(out);
  return true;
}

}  // namespace engine::url
