#pragma once

#include "include/cef_base.h"
#include "include/cef_values.h"
#include "include/internal/cef_types_wrappers.h"

// A decoded image at scale 1.
class CefImage : public virtual CefBaseRefCounted {
 public:
  virtual bool IsEmpty() = 0;
  virtual size_t GetWidth() = 0;
  virtual size_t GetHeight() = 0;
  // Rows of 4-byte pixels, top first; null for an empty image.
  virtual CefRefPtr<CefBinaryValue> GetAsBitmap(float scale_factor, cef_color_type_t color_type,
                                                cef_alpha_type_t alpha_type, int& pixel_width,
                                                int& pixel_height) = 0;
};
