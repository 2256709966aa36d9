#pragma once

// Preferences. The engine keeps no preference store of its own, so the manager declares nothing
// beyond being the base of a request context.

#include "include/cef_base.h"
#include "include/cef_values.h"

class CefPreferenceManager : public virtual CefBaseRefCounted {};
