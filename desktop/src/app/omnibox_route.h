#pragma once

// Routing without allocation, shared by the resolver and the suggestion builder (which routes up to
// thousands of candidates per keystroke and materialises only the URLs of the rows it shows).

#include <string>
#include <string_view>

#include "app/omnibox_routing.h"

namespace pavix::omnibox_detail {

// A routed text as views into the input (and the new-tab URL). For kNavigate the URL is
// head (lower-cased when lower_head) + sep + tail; for kSearch it is the search URL of text.
struct Route {
  OmniboxResolutionKind kind = OmniboxResolutionKind::kEmpty;
  std::string_view text;
  const char* error = "";
  std::string_view head;
  bool lower_head = false;
  std::string_view sep;
  std::string_view tail;

  size_t NavigateUrlSize() const { return head.size() + sep.size() + tail.size(); }
  void AppendNavigateUrl(std::string* out) const;
};

Route RouteOmniboxText(std::string_view input, std::string_view new_tab_url);

inline bool IsAsciiWhitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }
inline char LowerAsciiChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string_view TrimAsciiWhitespaceView(std::string_view s);
bool HasControlByte(std::string_view s);

}  // namespace pavix::omnibox_detail
