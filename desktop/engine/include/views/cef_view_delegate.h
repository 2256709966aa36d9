#pragma once

#include "include/cef_base.h"
#include "include/internal/cef_types_wrappers.h"

class CefView;

class CefViewDelegate : public virtual CefBaseRefCounted {
 public:
  // An empty size takes the engine's default (800 x 600 for a window).
  virtual CefSize GetPreferredSize(CefRefPtr<CefView> /*view*/) { return CefSize(); }
};
