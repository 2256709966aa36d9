#pragma once

// Tasks and the engine threads they run on.
//
// TID_UI is the thread that started the engine and runs CefRunMessageLoop: a Win32 message pump
// whose hidden window delivers posted tasks, so tasks and window messages share one loop (and keep
// running inside modal loops). TID_IO and TID_RENDERER (the in-process renderer side) are
// dedicated threads with a queue each. Tasks posted to one thread run in the order posted; delayed tasks run in the order they
// fall due on the one engine clock (ties in posting order), never before. Posting to a thread that
// is not running returns false and drops the task.

#include <cstdint>

#include "include/cef_base.h"

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

bool CefCurrentlyOn(CefThreadId threadId);
bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
// A negative delay counts as 0.
bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delay_ms);
