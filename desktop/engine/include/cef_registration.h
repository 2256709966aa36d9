#pragma once

#include "include/cef_base.h"

// Keeps a registration alive; releasing the last reference removes it.
class CefRegistration : public virtual CefBaseRefCounted {};
