#pragma once

// The browser object as the page API core sees it: the framework's. The host builds (sanitizer runs,
// benchmarks) have no browser windows; their tests supply their own browsers.
#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
