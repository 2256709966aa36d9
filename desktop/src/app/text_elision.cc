/*
 * Finds where a one-line text must be cut for an ellipsis by adding up unit widths and remembering
 * the last allowed cut that still fits.
 */
#include "app/text_elision.h"

namespace pavix {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool MayCutBefore(std::u16string_view text, const std::vector<bool>& stops, size_t i) {
  if (i == 0 || i >= text.size()) return true;
  if (IsHighSurrogate(text[i - 1]) && IsLowSurrogate(text[i])) return false;
  return i >= stops.size() || stops[i];
}

}  // namespace

size_t EllipsisCut(std::u16string_view text, const std::vector<int>& advances,
                   const std::vector<bool>& stops, int ellipsis_width, int available) {
  const long long room = static_cast<long long>(available) - ellipsis_width;
  size_t cut = 0;
  long long width = 0;
  // For "abcdef" with advances of 10, an ellipsis of 10 and 45 available, room is 35; the width
  // before unit 3 is 30, so cut ends at 3.
  for (size_t i = 0; i < text.size(); ++i) {
    if (width > room) break;
    if (MayCutBefore(text, stops, i)) cut = i;
    width += i < advances.size() ? advances[i] : 0;
  }
  if (width <= room && MayCutBefore(text, stops, text.size())) cut = text.size();
  while (cut > 0 && text[cut - 1] == u' ') --cut;
  return cut;
}

}  // namespace pavix
