#pragma once

// Process-level entry points of the engine.

#include "include/cef_base.h"

// Runs the UI thread's message loop (window messages and tasks) until CefQuitMessageLoop. Call on
// the UI thread.
void CefRunMessageLoop();
// Ends CefRunMessageLoop once the current message or task has been handled; any thread.
void CefQuitMessageLoop();
