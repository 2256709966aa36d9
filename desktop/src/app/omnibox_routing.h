#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pavix {

// The search page origin used until the caller supplies the configured one ("https://" and a host,
// no trailing slash). The real origin is a setting.
inline constexpr std::string_view kDefaultOmniboxSearchOrigin = "https://gravlo.example";

// Longest trimmed omnibox text that is routed at all.
inline constexpr size_t kMaxOmniboxInputBytes = 32768;

enum class OmniboxResolutionKind : int32_t {
  kEmpty = 0,
  kNavigate = 1,
  kSearch = 2,
  kRejected = 3,
};

// What a line of omnibox text means. url is set exactly for kNavigate and kSearch, error (a
// kebab-case code) exactly for kRejected; text is the trimmed input as typed.
struct OmniboxResolution {
  OmniboxResolutionKind kind = OmniboxResolutionKind::kEmpty;
  std::string text;
  std::string url;
  std::string error;
};

// Routes omnibox text: nothing, a URL to load, a search, or a refusal ("input-too-large",
// "control-character", "missing-new-tab-target", "scheme-without-payload",
// "network-url-without-authority", "unsafe-view-source-target"). new_tab_url is what
// chrome://newtab stands for; search_origin is the configured search page origin.
OmniboxResolution ResolveOmniboxInput(std::string_view input, std::string_view new_tab_url,
                                      std::string_view search_origin);

// search_origin + "/?q=" + the form-encoded query.
std::string BuildOmniboxSearchUrl(std::string_view query,
                                  std::string_view search_origin);

}  // namespace pavix
