#pragma once

// The functions of chrome.pavixDesktop: the renderer adds them in this order, and the browser-side
// input sweep calls each of them.
#include <cstddef>

namespace pavix {

// First on every trusted page.
inline constexpr const char* kLeadingDesktopFunctions[] = {"captureTab", "getOmniboxText", "submitOmnibox"};
// Then these, on every trusted page.
extern const char* const kDesktopFunctionNames[];
extern const size_t kDesktopFunctionNameCount;
// Last, only on the dock workspace page.
inline constexpr const char* kWorkspaceDesktopFunctions[] = {"openExternalBrowser", "fetchArticle",
                                                             "beginWindowDrag", "beginWindowResize",
                                                             "rotateDockWorkspace"};

}  // namespace pavix
