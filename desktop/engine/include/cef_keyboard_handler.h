#pragma once

#include "include/cef_browser.h"

// Default bodies leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // A key typed into the browser's window, before the page sees it. True consumes the key; set
  // *is_keyboard_shortcut when it would be a shortcut if not consumed.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                             CefEventHandle os_event, bool* is_keyboard_shortcut) {
    return false;
  }
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) {
    return false;
  }
};

#pragma GCC diagnostic pop
