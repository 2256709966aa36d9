#pragma once

// Messages between the browser side and the renderer side (CefFrame::SendProcessMessage). Sending
// hands the contents over: the sent message and its argument list become invalid (IsValid false,
// GetArgumentList null), and a received message is read-only.

#include "include/cef_base.h"
#include "include/cef_values.h"

#include "include/internal/cef_types_wrappers.h"

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  // Null for an empty name.
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  // A deep copy: the argument list is copied too.
  virtual CefRefPtr<CefProcessMessage> Copy() = 0;
  virtual CefString GetName() = 0;
  // The message's own list: changes made through it are part of the message. Null once invalid.
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
