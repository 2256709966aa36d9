#include "src/page_view_win.h"

#include <cstdint>

#include "include/internal/cef_string.h"
#include "src/page_model.h"
#include "src/png_writer.h"

namespace engine::browser {
namespace {

std::wstring Wide(const std::string& utf8) { return CefString(utf8).ToWString(); }

}  // namespace

void PageView::SetDocument(const std::string& title, const std::string& html) {
  title_ = title;
  html_ = html;
}

void PageView::Paint(HDC dc, const RECT& rc) {
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &rc, white);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  RECT r = rc;
  r.left += 8;
  r.top += 8;
  std::wstring title = Wide(title_);
  DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  r.top += 24;
  std::wstring text = Wide(ExtractText(html_));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
}

std::string PageView::CapturePng(int width, int height) {
  int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  std::string png;
  if (dc && bmp && bits) {
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT area{0, 0, w, h};
    Paint(dc, area);
    GdiFlush();
    png = engine::image::EncodePngFromBgrx(w, h, static_cast<const uint8_t*>(bits), w * 4);
    SelectObject(dc, old);
  }
  if (bmp) DeleteObject(bmp);
  if (dc) DeleteDC(dc);
  return png;
}

}  // namespace engine::browser
