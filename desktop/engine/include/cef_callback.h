#pragma once

// Generic callbacks of asynchronous engine operations.

#include "include/cef_base.h"

// Continues or cancels a pending operation.
class CefCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

// Told once when an operation has finished.
class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};
