#pragma once

// Posting closures: CefPostTask(TID_UI, base::BindOnce(&Fn, arg)) or CefPostTask(TID_UI, [=] {...}).

#include <cstdint>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_task.h"

CefRefPtr<CefTask> CefCreateClosureTask(base::OnceClosure closure);
bool CefPostTask(CefThreadId thread_id, base::OnceClosure closure);
bool CefPostDelayedTask(CefThreadId thread_id, base::OnceClosure closure, int64_t delay_ms);
