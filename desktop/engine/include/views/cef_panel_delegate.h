/*
 * Names a delegate type for panels, adding nothing to CefViewDelegate.
 */
#pragma once

#include "include/views/cef_view_delegate.h"

class CefPanelDelegate : public CefViewDelegate {};
