/*
 * Draws one line of text through Uniscribe, centred vertically and clipped to a rectangle.
 * DrawLineText analyses the whole string and draws it if it fits or no ellipsis is wanted.
 * Otherwise it measures the string, lets EllipsisCut choose how much to keep, and analyses the
 * shortened string anew. If the first analysis fails, DrawTextW takes over.
 */
#include "app/line_text_win.h"

#include <usp10.h>

#include <climits>
#include <string>
#include <vector>

#include "app/text_elision.h"

namespace pavix::shell {

namespace {

// An analysed string; the text must outlive it.
class ScriptLine {
 public:
  ScriptLine(HDC dc, std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX / 2 - 16) return;
    const int length = static_cast<int>(text.size());
    // The -1 in the charset position marks the text as UTF-16.
    if (FAILED(ScriptStringAnalyse(dc, text.data(), length, length * 3 / 2 + 16, -1,
                                   SSA_GLYPHS | SSA_FALLBACK | SSA_LINK, 0, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &analysis_))) {
      analysis_ = nullptr;
    }
  }
  // Each object frees its own analysis; a copy would free the same one twice.
  ScriptLine(const ScriptLine&) = delete;
  ScriptLine& operator=(const ScriptLine&) = delete;
  ~ScriptLine() {
    if (analysis_) ScriptStringFree(&analysis_);
  }

  // Check this before Width or Draw, which pass analysis_ on without testing it.
  bool ok() const { return analysis_ != nullptr; }
  SCRIPT_STRING_ANALYSIS get() const { return analysis_; }
  int Width() const {
    const SIZE* size = ScriptString_pSize(analysis_);
    return size ? size->cx : 0;
  }
  bool Draw(int x, int y, const RECT& clip) const {
    return SUCCEEDED(ScriptStringOut(analysis_, x, y, ETO_CLIPPED, &clip, 0, 0, FALSE));
  }

 private:
  SCRIPT_STRING_ANALYSIS analysis_ = nullptr;
};

}  // namespace

void DrawLineText(HDC dc, std::wstring_view text, const RECT& rect, bool end_ellipsis) {
  if (text.empty() || rect.right <= rect.left || rect.bottom <= rect.top) return;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int y = rect.top + (rect.bottom - rect.top - metrics.tmHeight) / 2;
  const int available = rect.right - rect.left;

  const ScriptLine whole(dc, text);
  if (!whole.ok()) {
    // The script engine refused the text: the system's own call still shows it.
    RECT r = rect;
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (end_ellipsis ? DT_END_ELLIPSIS : 0));
    return;
  }
  if (!end_ellipsis || whole.Width() <= available) {
    whole.Draw(rect.left, y, rect);
    return;
  }

  std::vector<int> advances(text.size());
  if (FAILED(ScriptStringGetLogicalWidths(whole.get(), advances.data()))) advances.assign(text.size(), 0);
  std::vector<bool> stops(text.size(), true);
  // The second half of a surrogate pair is not a character stop. Without attributes every unit
  // stays marked as one.
  if (const SCRIPT_LOGATTR* attributes = ScriptString_pLogAttr(whole.get())) {
    for (size_t i = 0; i < text.size(); ++i) stops[i] = attributes[i].fCharStop != 0;
  }
  static constexpr wchar_t kEllipsis[] = L"\u2026";
  const ScriptLine ellipsis(dc, kEllipsis);
  // wchar_t has 16 bits on Windows, so the same units can be viewed as char16_t.
  const size_t keep =
      EllipsisCut(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
                  advances, stops, ellipsis.ok() ? ellipsis.Width() : 0, available);
  // Declared before cut so that it outlives the analysis made from it.
  std::wstring shown(text.substr(0, keep));
  shown += kEllipsis;
  const ScriptLine cut(dc, shown);
  if (cut.ok()) cut.Draw(rect.left, y, rect);
}

}  // namespace pavix::shell
