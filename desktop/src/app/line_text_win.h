#pragma once

// One line of chrome text drawn through the script engine (Uniscribe) with font fallback and font
// linking: characters the selected font lacks (Chinese, emoji outside the Basic Multilingual Plane)
// come from other fonts, a surrogate pair is one character, and an ellipsis cut keeps characters
// whole. The plain GDI text calls draw each half of a pair on its own under Wine.

#include <windows.h>

#include <string_view>

namespace pavix::shell {

// Draws `text` in the DC's font, text colour and background mode, vertically centred in `rect`,
// starting at its left edge and clipped to it. With `end_ellipsis`, text wider than `rect` ends in
// "…" after the last whole character that fits.
void DrawLineText(HDC dc, std::wstring_view text, const RECT& rect, bool end_ellipsis);

}  // namespace pavix::shell
