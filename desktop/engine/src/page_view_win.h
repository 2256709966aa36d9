#pragma once

// What a browser's window shows of its document: the engine's own reading of the page (headings,
// paragraphs, numbered and bulleted list items, preformatted text, links, emphasis, buttons and
// images), word-wrapped to the window's width, with scrolling and link clicks. Not a layout engine:
// no style sheets or positioned content. UI thread.

#include <windows.h>

#include <cstdint>
#include <map>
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
    bool bold = false;
    bool italic = false;
    bool button = false;  // a button's label, drawn in its box (|rect|)
    std::string image;    // a picture drawn in |rect|; its alt text is shown instead until it is decoded
    RECT rect{0, 0, 0, 0};
  };

  PageView() = default;
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // A committed document: its title (shown by the program's tab, not in the page), its markup and
  // its URL (for relative links). The view starts again at the top.
  void SetDocument(const std::string& title, const std::string& html, const std::string& url);
  const std::string& html() const { return html_; }
  // Whether the document shows the picture at |url|.
  bool WantsImage(const std::string& url) const;
  // The loaded bytes of a picture the document shows; true when that changes what is drawn.
  bool SetImage(const std::string& url, const std::string& bytes);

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
  HFONT Font(int font, bool bold = false, bool italic = false);
  bool ScrollTo(HWND hwnd, int y);
  std::string LinkAt(HWND hwnd, int x, int y);

  struct Picture {
    bool decoded = false;
    int width = 0, height = 0;
    std::vector<uint8_t> bgrx;
  };

  std::string html_;
  std::vector<Block> blocks_;
  std::map<std::string, Picture> pictures_;  // by URL: the pictures the document shows
  std::vector<Piece> pieces_;
  int layout_width_ = -1;
  int content_height_ = 0;
  int scroll_ = 0;
  std::string pressed_link_;
  HFONT fonts_[32] = {};  // by font, bold and italic
};

}  // namespace engine::browser
