#include "mcp/mcp_server_consent.h"

#include <cstdio>
#include <deque>
#include <string>
#include <utility>

namespace pavix {
namespace {

// Directional marks, embeddings, overrides and isolates reorder what follows them on screen.
bool IsBidiControl(unsigned code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// White space other than the plain space, line separators and characters that show nothing.
bool IsInvisibleOrBlank(unsigned code) {
  return (code >= 0x80 && code <= 0xA0) || code == 0xAD || code == 0x034F || code == 0x1680 || code == 0x180E ||
         (code >= 0x2000 && code <= 0x200D) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
         (code >= 0x205F && code <= 0x2064) || code == 0x3000 || code == 0x3164 || code == 0xFEFF ||
         (code >= 0xFE00 && code <= 0xFE0F);
}

// One character as shown: itself, or an escape.
struct Piece {
  std::string shown;
  bool escaped = false;
};

// Decodes UTF-8 and calls each with every character as shown; a byte that starts no valid
// character is shown as its escape.
template <typename Each>
void ForEachPiece(const std::string& text, Each each) {
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    unsigned code = c;
    if (c >= 0xC2 && c <= 0xF4) {
      length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      code = c & (c < 0xE0 ? 0x1F : c < 0xF0 ? 0x0F : 0x07);
      bool valid = i + length <= text.size();
      for (size_t k = 1; valid && k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
      if (!valid || (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
        length = 1;
        code = 0xFFFFFFFF;
      }
    } else if (c >= 0x80) {
      code = 0xFFFFFFFF;
    }
    Piece piece;
    if (code == 0xFFFFFFFF) {
      std::snprintf(escape, sizeof(escape), "\\x%02X", c);
      piece = {escape, true};
    } else if (code < 0x20 || code == 0x7F) {
      std::snprintf(escape, sizeof(escape), "\\x%02X", code);
      piece = {escape, true};
    } else if (IsBidiControl(code) || IsInvisibleOrBlank(code)) {
      std::snprintf(escape, sizeof(escape), "\\u%04X", code);
      piece = {escape, true};
    } else {
      piece = {text.substr(i, length), false};
    }
    each(piece);
    i += length;
  }
}

// The text as shown, at most about max_shown characters: runs of four or more equal blanks as a
// count, and the middle of a longer text left out, so its start and end (the program and what the
// command finally does) stay. One pass, so a huge text costs no more than reading it.
std::string Visible(const std::string& text, size_t max_shown) {
  const size_t head_budget = max_shown * 2 / 3;
  const size_t tail_budget = max_shown - head_budget;
  std::string head;
  bool head_full = false;
  std::deque<std::pair<std::string, size_t>> tail;  // shown part, characters it stands for
  size_t tail_size = 0;
  size_t left_out = 0;
  auto emit = [&](const std::string& part, size_t count) {
    if (!head_full) {
      if (head.size() + part.size() <= head_budget) {
        head += part;
        return;
      }
      head_full = true;
    }
    tail.emplace_back(part, count);
    tail_size += part.size();
    while (tail_size > tail_budget) {
      tail_size -= tail.front().first.size();
      left_out += tail.front().second;
      tail.pop_front();
    }
  };
  std::string run_token;
  size_t run = 0;
  auto flush = [&] {
    if (run >= 4) {
      emit(run_token == " " ? "[" + std::to_string(run) + " spaces]"
                            : "[" + std::to_string(run) + " x " + run_token + "]",
           run);
    } else {
      for (size_t k = 0; k < run; ++k) emit(run_token, 1);
    }
    run = 0;
  };
  auto scan = [&](const std::string& part) {
    ForEachPiece(part, [&](const Piece& piece) {
      const bool blank = piece.escaped || piece.shown == " ";
      if (run > 0 && blank && piece.shown == run_token) {
        ++run;
        return;
      }
      flush();
      if (blank) {
        run_token = piece.shown;
        run = 1;
      } else {
        emit(piece.shown, 1);
      }
    });
    flush();
  };
  // Of a huge text only the ends are looked at; the characters between are counted.
  constexpr size_t kScanWindow = 16 * 1024;
  if (text.size() <= kScanWindow * 2) {
    scan(text);
  } else {
    const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    size_t head_end = kScanWindow;
    while (head_end > 0 && continuation(head_end)) --head_end;
    size_t tail_begin = text.size() - kScanWindow;
    while (tail_begin < text.size() && continuation(tail_begin)) ++tail_begin;
    scan(text.substr(0, head_end));
    head_full = true;
    for (const auto& [part, count] : tail) left_out += count;
    tail.clear();
    tail_size = 0;
    for (size_t i = head_end; i < tail_begin; ++i) left_out += continuation(i) ? 0 : 1;
    scan(text.substr(tail_begin));
  }
  std::string out = head;
  if (left_out > 0) out += " \xE2\x80\xA6 [" + std::to_string(left_out) + " characters left out] \xE2\x80\xA6 ";
  for (const auto& [part, count] : tail) out += part;
  return out;
}

constexpr size_t kShownName = 80;
constexpr size_t kShownCommand = 360;
constexpr size_t kShownEnvText = 100;
constexpr size_t kShownEnvEntries = 8;

}  // namespace

std::string McpConsentText(const McpServerConsentRequest& request) {
  if (!request.remote_url.empty()) {
    return "A page asks to connect to the remote MCP server \"" + Visible(request.name, kShownName) +
           "\" at:\n" + Visible(request.remote_url, kShownCommand) +
           "\n\nThe page could then send requests to this address and read its answers.\n\nAllow this connection?";
  }
  std::string text = "A page asks to run a program on this computer as the MCP server \"" +
                     Visible(request.name, kShownName) + "\". It would run with your rights.\n\nCommand:\n" +
                     Visible(request.command, kShownCommand) + "\n\nEnvironment:\n";
  if (request.env.empty()) text += "(none)\n";
  size_t listed = 0;
  for (const auto& [key, value] : request.env) {
    if (listed++ == kShownEnvEntries) {
      text += "(" + std::to_string(request.env.size() - kShownEnvEntries) + " more)\n";
      break;
    }
    text += Visible(key, kShownEnvText) + "=" + Visible(value, kShownEnvText) + "\n";
  }
  text += "\nAllow this program to run?";
  return text;
}

}  // namespace pavix
