#pragma once

// What a browser's window shows of its document; the engine paints it itself. UI thread.

#include <windows.h>

#include <string>

namespace engine::browser {

class PageView {
 public:
  // A committed document: its title as shown and its markup.
  void SetDocument(const std::string& title, const std::string& html);
  const std::string& html() const { return html_; }

  void Paint(HDC dc, const RECT& area);
  // The view as the user sees it in a client area of |width| x |height|, painted by us (a window
  // grab is blank under some systems); PNG, empty on failure.
  std::string CapturePng(int width, int height);

 private:
  std::string title_;
  std::string html_;
};

}  // namespace engine::browser
