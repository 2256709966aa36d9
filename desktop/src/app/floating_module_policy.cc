/*
 * Computes the dock workspace window's rectangle, converts its saved geometry to and from text,
 * and checks and rewrites workspace URLs. The functions depend on their arguments alone, so there
 * is no shared state and no call order to keep. Both URL entry points run ParseWorkspaceUrl and
 * then CanonicalUrl: building returns the canonical text, while checking compares it with the
 * input. Refused input gives no value, false or a default result, without a reason.
 */
#include "app/floating_module_policy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace pavix::floating_module {
namespace {

constexpr int kAspectWidth = 352;
constexpr int kAspectHeight = 743;
// ReadInt skips blanks before a number, so without this limit a text padded to any length would
// still parse.
constexpr size_t kMaxPreferenceBytes = 160;
constexpr size_t kMaxWorkspaceUrlBytes = 1024;

constexpr std::array<std::string_view, 5> kAllowedModules = {"social", "email", "chat", "lomari",
                                                             "identity"};
// A social URL must have all of these keys. CanonicalUrl writes them in this order, so reordering
// the list changes which floating URLs are accepted.
constexpr std::array<std::string_view, 6> kSocialContextKeys = {"category", "source", "reading",
                                                                "language", "sort",   "density"};

struct ParsedWorkspaceUrl {
  std::string module_id;
  std::map<std::string, std::string> params;
};

// Since '&' and '=' fail here, an accepted token can go back into a URL without escaping.
bool IsSafeToken(std::string_view token) {
  if (token.empty() || token.size() > 64) return false;
  for (char c : token) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// A key added to kSocialContextKeys needs a branch here too: an unknown key returns false, and
// every social URL would then be refused.
bool IsAllowedSocialValue(std::string_view key, std::string_view value) {
  if (key == "category" || key == "source") return IsSafeToken(value);
  if (key == "reading") return IsOneOf(value, {"dual", "translated", "original"});
  if (key == "language") return IsOneOf(value, {"zh-Hans", "zh-Hant", "ja"});
  if (key == "sort") return IsOneOf(value, {"hot", "latest"});
  if (key == "density") return IsOneOf(value, {"comfortable", "compact"});
  return false;
}

// The path must follow the origin directly, so a longer host that merely begins with the origin
// does not match.
std::string WorkspacePrefix(std::string_view origin) {
  std::string prefix(origin);
  prefix.append("/workspace/?");
  return prefix;
}

// Pair order is free and one trailing '&' is tolerated, but keys must be unique. With floating
// false, a presentation key of any value refuses the URL.
std::optional<ParsedWorkspaceUrl> ParseWorkspaceUrl(std::string_view url, bool floating,
                                                    std::string_view origin) {
  const std::string prefix = WorkspacePrefix(origin);
  // Past this check the query has at least one character, which query.back() below needs.
  if (url.size() > kMaxWorkspaceUrlBytes || url.size() <= prefix.size() ||
      url.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  if (url.find_first_of("#+%") != std::string_view::npos) return std::nullopt;

  std::string_view query = url.substr(prefix.size());
  if (query.back() == '&') query.remove_suffix(1);
  ParsedWorkspaceUrl parsed;
  size_t start = 0;
  while (true) {
    size_t amp = query.find('&', start);
    std::string_view pair =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = pair.substr(0, eq);
    std::string_view value = pair.substr(eq + 1);
    if (!IsSafeToken(key) || !IsSafeToken(value)) return std::nullopt;  // also refuses a second '='
    // emplace reports false for a key already present, so a repeated key refuses the URL.
    if (!parsed.params.emplace(std::string(key), std::string(value)).second) return std::nullopt;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }

  auto get = [&](const char* key) -> const std::string* {
    auto it = parsed.params.find(key);
    return it == parsed.params.end() ? nullptr : &it->second;
  };
  const std::string* mode = get("mode");
  const std::string* module = get("module");
  if (!mode || *mode != "module" || !module || !IsAllowedModuleId(*module)) return std::nullopt;
  const std::string* presentation = get("presentation");
  if (floating ? (!presentation || *presentation != "floating") : presentation != nullptr) {
    return std::nullopt;
  }
  size_t expected = floating ? 3 : 2;
  if (*module == "social") {
    for (std::string_view key : kSocialContextKeys) {
      const std::string* value = get(std::string(key).c_str());
      if (!value || !IsAllowedSocialValue(key, *value)) return std::nullopt;
    }
    expected += kSocialContextKeys.size();
  }
  // Keys are unique and the required ones were found above, so an equal count proves there are no
  // others: 2 for plain chat, 3 + 6 = 9 for floating social.
  if (parsed.params.size() != expected) return std::nullopt;
  parsed.module_id = *module;
  return parsed;
}

std::string CanonicalUrl(const ParsedWorkspaceUrl& parsed, std::string_view origin) {
  std::string url = WorkspacePrefix(origin);
  url.append("mode=module&module=").append(parsed.module_id);
  if (parsed.module_id == "social") {
    for (std::string_view key : kSocialContextKeys) {
      url.append("&").append(key).append("=").append(parsed.params.at(std::string(key)));
    }
  }
  url.append("&presentation=floating");
  return url;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d" conversion as the C runtime reads it: blanks, an optional sign, at least one digit. A value
// beyond the int range is refused rather than wrapped.
bool ReadInt(std::string_view text, size_t* pos, int* out) {
  size_t i = *pos;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits_start = i;
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps value from overflowing however long the number is.
    // 2147483648 may pass here because it is valid after a minus sign; the later check refuses it
    // without one.
    if (value > 2147483648LL) return false;
    ++i;
  }
  if (i == digits_start) return false;
  value = negative ? -value : value;
  if (value > 2147483647LL || value < -2147483648LL) return false;
  *out = static_cast<int>(value);
  *pos = i;
  return true;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Height is chosen first and width follows at 352:743. For 1600x1000 the height 915 is clamped to
// 820 and the width is (820 * 352 + 371) / 743 = 388, at x 40, y 45.
DockWorkspacePlacement ComputeDockWorkspacePlacement(int width, int height) {
  if (width < 1 || height < 1) return {0, 0, kAspectWidth, kAspectHeight};
  const int top = static_cast<int>(std::lround(height * 0.045));
  const int bottom = static_cast<int>(std::lround(height * 0.02));
  int h = static_cast<int>(std::lround(height * 0.915));
  const int left = static_cast<int>(std::lround(width * 0.025));
  h = std::clamp(h, 650, 820);
  // Must follow the clamp, so that a low area wins over the 650 minimum: height 500 leaves 500 -
  // 23 - 10 = 467.
  h = std::min(h, std::max(1, height - top - bottom));
  // Adding 371, half of 743, rounds the division to nearest; 176 does the same for 352 below.
  const int ideal_width = (h * kAspectWidth + 371) / kAspectHeight;
  DockWorkspacePlacement placement;
  placement.width = std::min(width, ideal_width);
  placement.x = std::min(left, std::max(0, width - placement.width));
  placement.y = top;
  placement.height = h;
  // The area is too narrow for that height, so height now follows width: 300 gives (300 * 743 +
  // 176) / 352 = 633.
  if (ideal_width > width) {
    placement.height = std::min(h, (placement.width * kAspectHeight + 176) / kAspectWidth);
  }
  return placement;
}

WindowPreference ParseWindowPreference(std::string_view text) {
  if (text.empty() || text.size() > kMaxPreferenceBytes) return {};
  int v[9];
  size_t pos = 0;
  for (int i = 0; i < 9; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != ',') return {};
      ++pos;
    }
    if (!ReadInt(text, &pos, &v[i])) return {};
  }
  if (pos != text.size()) return {};
  if (v[0] != 1) return {};
  if (!InRange(v[1], -100000, 100000) || !InRange(v[2], -100000, 100000)) return {};
  if (!InRange(v[3], 100, 10000) || !InRange(v[4], 100, 10000)) return {};
  if (!InRange(v[5], 0, 1) || !InRange(v[6], 0, 1)) return {};
  // The second size is all or nothing: "0,0" and "352,743" pass, "352,0" is refused.
  bool compact_none = v[7] == 0 && v[8] == 0;
  bool compact_set = InRange(v[7], 100, 10000) && InRange(v[8], 100, 10000);
  if (!compact_none && !compact_set) return {};
  WindowPreference p;
  p.x = v[1];
  p.y = v[2];
  p.width = v[3];
  p.height = v[4];
  p.flag_a = v[5] == 1;
  p.flag_b = v[6] == 1;
  p.width2 = v[7];
  p.height2 = v[8];
  p.valid = true;
  return p;
}

// Neither valid nor the ranges are checked here; a value out of range is written as it stands and
// refused on parsing.
std::string SerializeWindowPreference(const WindowPreference& p) {
  std::string out = "1";
  for (int v : {p.x, p.y, p.width, p.height, p.flag_a ? 1 : 0, p.flag_b ? 1 : 0, p.width2, p.height2}) {
    out.push_back(',');
    out.append(std::to_string(v));
  }
  return out;
}

bool IsAllowedModuleId(std::string_view id) {
  return std::find(kAllowedModules.begin(), kAllowedModules.end(), id) != kAllowedModules.end();
}

std::optional<std::string> BuildFloatingWorkspaceUrl(std::string_view module_id, std::string_view url,
                                                     std::string_view workspace_origin) {
  if (!IsAllowedModuleId(module_id)) return std::nullopt;
  std::optional<ParsedWorkspaceUrl> parsed = ParseWorkspaceUrl(url, false, workspace_origin);
  if (!parsed || parsed->module_id != module_id) return std::nullopt;
  return CanonicalUrl(*parsed, workspace_origin);
}

bool IsFloatingWorkspaceUrl(std::string_view url, std::string_view workspace_origin) {
  std::optional<ParsedWorkspaceUrl> parsed = ParseWorkspaceUrl(url, true, workspace_origin);
  // Parsing alone would accept another pair order or a trailing '&'; the exact comparison leaves
  // one spelling.
  return parsed && url == CanonicalUrl(*parsed, workspace_origin);
}

bool IsSupportedResizeEdge(std::string_view edge) {
  static constexpr std::array<std::string_view, 8> kEdges = {
      "top", "left", "right", "bottom", "top-left", "top-right", "bottom-left", "bottom-right"};
  return std::find(kEdges.begin(), kEdges.end(), edge) != kEdges.end();
}

}  // namespace pavix::floating_module
