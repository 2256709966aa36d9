#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pavix {

// How many leading UTF-16 units of a one-line `text` to keep so that they and an ellipsis of
// `ellipsis_width` fit in `available`. `advances[i]` is the width unit i adds (a script engine
// gives a cluster's width to one of its units and 0 to the others) and `stops[i]` whether a cut may
// fall before unit i; missing entries count as 0 and as allowed. A cut never falls between the
// halves of a surrogate pair, whatever `stops` says, and spaces before the cut are dropped, so the
// ellipsis follows the last word kept. 0 when not even the first character fits.
size_t EllipsisCut(std::u16string_view text, const std::vector<int>& advances,
                   const std::vector<bool>& stops, int ellipsis_width, int available);

}  // namespace pavix
