/*
 * Gets page count and text out of a PDF by searching its raw bytes for markers, without parsing
 * objects or decompressing streams. StreamText has StreamSpans locate the streams in document
 * order, picks one by number and joins the strings shown in it. The searches run on a view of the
 * caller's bytes, so nothing is copied until text is collected. PdfBase64 and PdfBase64Decode turn
 * bytes into text and back with one shared alphabet. Apart from the decoding table, no state is
 * kept between calls.
 */
#include "api/browser/system/pdf_document.h"

#include <array>
#include <string_view>
#include <utility>

namespace pavix {

namespace {

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The alphabet's value of each byte, -1 outside it; built once, safely against concurrent first use.
const std::array<int, 256>& Base64Values() {
  static const std::array<int, 256> values = [] {
    std::array<int, 256> table;
    // Padding and line breaks keep -1 too, which is how PdfBase64Decode knows to skip them.
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Chars[i])] = i;
    return table;
  }();
  return values;
}

// Borrows the bytes; the vector must outlive the view and stay unchanged meanwhile.
std::string_view View(const std::vector<unsigned char>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Data start and the position of the closing "endstream" of every stream, in document order.
std::vector<std::pair<size_t, size_t>> StreamSpans(std::string_view doc) {
  std::vector<std::pair<size_t, size_t>> spans;
  const size_t n = doc.size();
  size_t pos = 0;
  while (true) {
    const size_t match = doc.find("stream", pos);
    if (match == std::string_view::npos) break;
    // The word is also found inside "endstream", so a stray closing keyword must not open a
    // stream. The check for 3 keeps the subtraction from wrapping around.
    if (match >= 3 && doc.substr(match - 3, 3) == "end") {
      pos = match + 6;
      continue;
    }
    size_t start = match + 6;
    if (start >= n) break;
    // The line end after the keyword, CR, LF or both, is not part of the data. Each step is
    // checked against the end before the next byte is read.
    if (doc[start] == '\r' && ++start >= n) break;
    if (doc[start] == '\n' && ++start >= n) break;
    const size_t end = doc.find("endstream", start);
    // A stream that is never closed ends the search, and those found before it are kept.
    if (end == std::string_view::npos) break;
    spans.emplace_back(start, end);
    pos = end + 9;
    if (pos >= n) break;
  }
  return spans;
}

}  // namespace

int PdfPageCount(const std::vector<unsigned char>& bytes) {
  const std::string_view doc = View(bytes);
  constexpr std::string_view kPage = "/Type /Page";
  int count = 0;
  for (size_t at = doc.find(kPage); at != std::string_view::npos; at = doc.find(kPage, at)) {
    at += kPage.size();
    // Leaves out the page tree's nodes: "/Type /Pages" followed by "/Type /Page" counts 1. A match
    // at the very end has no next byte to look at.
    if (at == doc.size() || doc[at] != 's') ++count;
  }
  return count;
}

std::string StreamText(const std::vector<unsigned char>& bytes, int page) {
  if (bytes.empty()) return std::string();
  const std::string_view doc = View(bytes);
  const std::vector<std::pair<size_t, size_t>> spans = StreamSpans(doc);
  // The number counts streams from 1, not pages: when a metadata stream comes first, the text of
  // the first page is under 2.
  if (page < 1 || static_cast<size_t>(page) > spans.size()) return std::string();
  const std::string_view content = doc.substr(spans[page - 1].first, spans[page - 1].second - spans[page - 1].first);

  std::string text;
  size_t i = 0;
  while (true) {
    const size_t open = content.find('(', i);
    if (open == std::string_view::npos) break;
    std::string literal;
    size_t at = open + 1;
    bool closed = false;
    // Collects up to the first unescaped closing parenthesis: (a\)b) gives a)b.
    while (at < content.size()) {
      const char c = content[at];
      if (c == '\\') {
        // The escaped byte as it stands; a final backslash stands for itself.
        if (at + 1 < content.size()) {
          literal.push_back(content[at + 1]);
          at += 2;
        } else {
          literal.push_back(c);
          ++at;
        }
      } else if (c == ')') {
        closed = true;
        break;
      } else {
        literal.push_back(c);
        ++at;
      }
    }
    // An unterminated string is dropped, but the text gathered so far is still returned.
    if (!closed) break;
    i = at + 1;
    size_t next = i;
    while (next < content.size() && (content[next] == ' ' || content[next] == '\r' || content[next] == '\n')) ++next;
    // A string counts only when a show operator follows it: (Second) Tj (page) Tj gives "Second
    // page". At the end of the content substr yields an empty view, so nothing matches.
    if (content.substr(next, 2) == "Tj" || content.substr(next, 2) == "TJ") {
      if (!text.empty()) text.push_back(' ');
      text += literal;
    }
  }
  return text;
}

std::string PdfBase64(const std::vector<unsigned char>& bytes) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kBase64Chars[(group >> 18) & 63]);
    out.push_back(kBase64Chars[(group >> 12) & 63]);
    out.push_back(kBase64Chars[(group >> 6) & 63]);
    out.push_back(kBase64Chars[group & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x4D
    // gives the values 19 and 16, so the output is "TQ==".
    const unsigned group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out.push_back(kBase64Chars[(group >> 18) & 63]);
    out.push_back(kBase64Chars[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Chars[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::vector<unsigned char> PdfBase64Decode(const std::string& text) {
  const std::array<int, 256>& values = Base64Values();
  std::vector<unsigned char> out;
  unsigned accumulator = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = values[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    // At most 6 bits are left over from before, so 12 are in use after the shift; the mask drops
    // older bits and keeps them all.
    accumulator = ((accumulator << 6) | static_cast<unsigned>(value)) & 0x3FFF;
    bits += 6;
    // For "TQ==" the two values make 19 * 64 + 16 = 1232 in 12 bits; shifted right by 4 that is
    // 77, or 0x4D. The 4 bits left over are never written.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((accumulator >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace pavix
