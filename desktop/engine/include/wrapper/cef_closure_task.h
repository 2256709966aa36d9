#pragma once

// Posting a base::OnceClosure as a task: CefPostTask(TID_UI, base::BindOnce(&Fn, arg)). A caller
// that makes the closure includes include/base/cef_bind.h and include/base/cef_callback.h itself.

#include "include/base/cef_callback_forward.h"
#include "include/cef_task.h"

CefRefPtr<CefTask> CefCreateClosureTask(base::OnceClosure closure);

bool CefPostTask(CefThreadId threadId, base::OnceClosure closure);
bool CefPostDelayedTask(CefThreadId threadId, base::OnceClosure closure, int64_t delay_ms);
