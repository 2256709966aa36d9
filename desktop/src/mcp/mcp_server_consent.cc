#include "mcp/mcp_server_consent.h"

#include <cstdio>

namespace pavix {
namespace {

// Directional marks, embeddings, overrides and isolates reorder what follows them on screen.
bool IsBidiControl(unsigned code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string Visible(const std::string& text) {
  std::string out;
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof(escape), "\\x%02X", c);
      out += escape;
      ++i;
      continue;
    }
    if ((c == 0xD8 || c == 0xE2) && i + 1 < text.size()) {
      const size_t length = c == 0xD8 ? 2 : 3;
      if (i + length <= text.size()) {
        unsigned code = c == 0xD8 ? ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)
                                  : ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                        (static_cast<unsigned char>(text[i + 2]) & 0x3F);
        if (IsBidiControl(code)) {
          std::snprintf(escape, sizeof(escape), "\\u%04X", code);
          out += escape;
          i += length;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace

std::string McpConsentText(const McpServerConsentRequest& request) {
  std::string text = "A page asks to run a program on this computer as the MCP server \"" + Visible(request.name) +
                     "\". It would run with your rights.\n\nCommand:\n" + Visible(request.command) +
                     "\n\nEnvironment:\n";
  if (request.env.empty()) text += "(none)\n";
  for (const auto& [key, value] : request.env) text += Visible(key) + "=" + Visible(value) + "\n";
  text += "\nAllow this program to run?";
  return text;
}

}  // namespace pavix
