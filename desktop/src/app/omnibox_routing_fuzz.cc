// Routes arbitrary bytes and checks the result record's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/omnibox_routing.h"
#include "app/omnibox_suggestions.h"

namespace {

// Aborting ends the process, which the fuzzer reports as a crash, and unlike assert it still works
// when NDEBUG is defined.
void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  pavix::OmniboxResolution r = pavix::ResolveOmniboxInput(input, "https://home.example/",
                                                          pavix::kDefaultOmniboxSearchOrigin);
  using Kind = pavix::OmniboxResolutionKind;
  bool loads = r.kind == Kind::kNavigate || r.kind == Kind::kSearch;
  Require(loads == !r.url.empty());
  Require((r.kind == Kind::kRejected) == !r.error.empty());
  Require(r.kind != Kind::kEmpty || r.text.empty());
  // Apart from kEmpty, the text must be a non-empty, unaltered slice of the input, so trimming may
  // only cut at the ends.
  Require(r.kind == Kind::kEmpty || (!r.text.empty() && input.find(r.text) != std::string_view::npos));
  if (r.kind == Kind::kSearch) {
    Require(r.url == pavix::BuildOmniboxSearchUrl(r.text, pavix::kDefaultOmniboxSearchOrigin));
  }

  // The same bytes as typed text and as a candidate URL.
  pavix::OmniboxSuggestionRequest request(pavix::kDefaultOmniboxSearchOrigin);
  request.input = std::string(input);
  request.new_tab_url = "https://home.example/";
  request.limit = 16;
  pavix::OmniboxSuggestionSource source;
  source.url = request.input;
  source.title = "t";
  request.sources.push_back(source);
  // One source gives at most one row and the typed text at most one more, so two is the bound
  // although limit is 16.
  Require(pavix::BuildOmniboxSuggestions(request).size() <= 2);
  return 0;
}
