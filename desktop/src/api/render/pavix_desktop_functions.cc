/*
 * Holds the ordered name table that the header announces, as plain data with no logic. Users
 * outside this source see an array of unknown size, so they must walk it with the exported count.
 */
#include "api/render/pavix_desktop_functions.h"

namespace pavix {

// Const objects at namespace scope are private to their source by default; the extern declaration
// in the included header is what lets other sources link to this table.
const char* const kDesktopFunctionNames[] = {
    "newTab", "newWindow", "getTabs", "activateTab", "closeTab", "duplicateTab", "setTabPinned", "setTabMuted",
    "moveTab", "getWindows", "moveTabToWindow", "getTabGroups", "createTabGroup", "addTabToGroup",
    "removeTabFromGroup", "setTabGroupTitle", "setTabGroupColor", "setTabGroupCollapsed", "moveTabGroup",
    "closeTabGroup", "getTabUiState", "getOmniboxSuggestions", "getOmniboxUiState", "getNavigationUiState",
    "navigationCommand", "acceptOmniboxSuggestion", "clickTabUiForTest", "openLogin", "openGoogleAccount",
    "getDetectedBrowsers", "startImport", "getRegisteredExtensions", "getProfiles", "createProfile",
    "renameProfile", "deleteProfile", "switchProfile", "completeOnboarding", "setOnboardingImportStatus",
    "restoreCrashedSession", "discardCrashedSession", "openDockModule", "dismissDockWorkspace", "getDockUiState",
    "setDockUiState", "hideDockWorkspace", "expandDockWorkspace", "getDockWorkspaceState", "setQuickGlanceMode",
    "getQuickGlanceMode", "quickHideWindow", "toggleBossKeyWindow", "getTranslationRuntimeState",
    "setTranslationRuntimeEnabled", "runtimeConnect", "runtimeDisconnect", "runtimePortPost",
    "runtimeSendMessage",
};
// Follows the table by itself: with 8-byte pointers, 464 / 8 = 58 names. The trailing comma adds
// no entry.
const size_t kDesktopFunctionNameCount = sizeof(kDesktopFunctionNames) / sizeof(kDesktopFunctionNames[0]);

}  // namespace pavix
