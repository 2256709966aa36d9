#pragma once

// What a browser's window shows of its document: the engine's own reading of the page (title,
// headings, paragraphs, list items, preformatted text, links), word-wrapped to the window's width,
// with scrolling and link clicks. Not a layout engine: no styles, images or positioned content.
// UI thread.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/page_model.h"

namespace engine::browser {

class PageView {
 public:
  // One piece of drawn text, in document coordinates (0 at the top of the document).
  struct Piece {
    std::wstring text;
    std::string href;  // a link's URL: drawn underlined
    int font = 0;
    RECT rect{0, 0, 0, 0};
  };

  PageView() = default;
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // A committed document: the title as shown, its markup and its URL (for relative links). The
  // view starts again at the top.
  void SetDocument(const std::string& title, const std::string& html, const std::string& url);
  const std::string& html() const { return html_; }

  void Paint(HDC dc, const RECT& area);
  // The view as the user sees it in a client area of |width| x |height|, painted by us (a window
  // grab is blank under some systems): 32-bit top-down BGRX rows; false on failure.
  bool Render(int width, int height, std::vector<uint8_t>* bgrx);

  // Input of the window |hwnd|; true when the view used it (the window is then repainted).
  bool OnWheel(HWND hwnd, int delta);
  bool OnKey(HWND hwnd, WPARAM key);
  // A press and a release at a client point: the URL of the link clicked, empty when none.
  void OnButtonDown(HWND hwnd, int x, int y);
  std::string OnButtonUp(HWND hwnd, int x, int y);

  int scroll() const { return scroll_; }
  // The pieces visible in |hwnd|'s client area, in client coordinates.
  std::vector<Piece> VisiblePieces(HWND hwnd);
  static std::string FontName(int font);

 private:
  void EnsureLayout(HDC dc, int width);
  void EnsureLayout(HWND hwnd);
  HFONT Font(int font);
  bool ScrollTo(HWND hwnd, int y);
  std::string LinkAt(HWND hwnd, int x, int y);

  std::string title_;
  std::string html_;
  std::vector<Block> blocks_;
  std::vector<Piece> pieces_;
  std::vector<RECT> rules_;  // lines drawn under the title
  int layout_width_ = -1;
  int content_height_ = 0;
  int scroll_ = 0;
  std::string pressed_link_;
  HFONT fonts_[8] = {};
};

}  // namespace engine::browser
