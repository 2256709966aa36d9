// The namespace table of the page API. Generated source: edit the lists, keep the namespaces sorted
// by short name and each list in the order pages see it.
#include "api/render/pavix_schema.h"

namespace pavix {
namespace {

// The table below states the length of this and every later list as a literal number. A name added
// or dropped here needs that number changed in the same edit: a count too high reads past the
// array, one too low hides the last names from pages.
const char* const kFuncs_actions[] = {"setQuickActions"};
const char* const kFuncs_adblockStatistics[] = {"getAdblockStats"};
// Unlike the table rows, the names inside a list are not sorted, so a new name can go wherever
// pages should see it. The seven names here match the 7 in the agentTabs row.
const char* const kFuncs_agentTabs[] = {
    "create", "navigate", "reload", "destroy", "get", "getAllByPairedTab", "goBack"};
// Event lists exist only for namespaces that have events. C++ allows no empty array, so the other
// rows hold nullptr and a count of 0 instead.
const char* const kEvents_agentTabs[] = {"onDestroyed"};
const char* const kFuncs_analytics[] = {"useNativeAnalytics", "recordEvent"};
const char* const kEvents_analytics[] = {"onAnalyticsTrack"};
const char* const kFuncs_blacklist[] = {"isDomainInBlacklist"};
const char* const kFuncs_commands[] = {"execute"};
// A name has to be unique only within its own namespace, functions and events taken together.
// "start" and "stop" return under voiceAssistant, and the qualified prefix keeps them apart, as in
// "pavix.devtoolsRemote.start" and "pavix.voiceAssistant.start".
const char* const kFuncs_devtoolsRemote[] = {"start", "stop"};
const char* const kFuncs_dxt[] = {
    "install", "startPackage", "uninstall", "getInstalledPackages", "hasPermission", "requestPermission"};
const char* const kFuncs_features[] = {"getFlagValue", "getRegisteredBrowserFlags", "isFeatureEnabled"};
const char* const kEvents_features[] = {"onFlagChanged"};
// This namespace has events and no functions, so it is the one row whose function pointer is
// nullptr.
const char* const kEvents_import[] = {"onHistoryImportEnded"};
const char* const kFuncs_inlineAssistant[] = {
    "close", "getBubbleInfo", "getBubbleInfoForTab", "setContentsSize", "setDraggableRegions",
    "setSelectionInfoOverride", "clearSelectionInfoOverride"};
const char* const kEvents_inlineAssistant[] = {"onOpened", "onClosed", "onShown", "onHidden"};
const char* const kFuncs_mcp[] = {
    "getTools", "callTool", "getStdioServers", "addStdioServer", "updateStdioServer", "removeStdioServer"};
const char* const kEvents_mcp[] = {
    "onPersistedStdioServersLoaded", "onStdioServerAdded", "onStdioServerRemoved", "onStdioServerChanged"};
const char* const kFuncs_pdf[] = {"getRawBytes", "getText", "getPageCount"};
const char* const kFuncs_shortcuts[] = {
    "getCurrentShortcuts", "setShortcut", "clearShortcut", "getBuiltInShortcuts", "disableBuiltInShortcut",
    "enableBuiltInShortcut"};
const char* const kEvents_shortcuts[] = {"onShortcutsUpdated"};
const char* const kFuncs_sidecar[] = {
    "toggle", "open", "close", "navigate", "runQuery", "rememberVisibility", "isClosed", "isInVoiceMode",
    "getURL", "notifyThreadState"};
// "onOpened" and "onClosed" are event names of inlineAssistant too. Listeners are kept under a key
// that begins with the qualified namespace name, so the two pairs do not meet.
const char* const kEvents_sidecar[] = {"onOpened", "onClosed", "onModeChanged"};
const char* const kFuncs_signature[] = {"signPayload"};
const char* const kFuncs_sync[] = {"getStatus"};
// The 24 names span five lines, so recount them after an edit; the row for "system" repeats that
// number by hand.
const char* const kFuncs_system[] = {
    "getMachineId", "getInstallationId", "bringWindowToTop", "startVoiceInput", "isBrowserCrashedLastTime",
    "getProductVersion", "getCPUArchitecture", "getUserCountry", "getBrowserPath", "isPavixDefaultBrowser",
    "setPavixAsDefaultBrowser", "isInDock", "isInStartupApps", "updateExtensions", "installExtension",
    "getChannel", "getStartupMetrics", "pong", "isFeatureEnabled", "getHistogram", "getHistograms",
    "getVisualViewportSizeIncludingScrollbars", "getMemoryInfo", "captureTab"};
const char* const kEvents_system[] = {"onPing", "onUserCountryChanged"};
const char* const kFuncs_themes[] = {
    "getCurrentTheme", "getCurrentThemeSetting", "setCurrentTheme", "getCurrentColorTheme",
    "getCurrentColorThemeName"};
const char* const kEvents_themes[] = {"onCurrentThemeChanged", "onCurrentColorThemeChanged"};
const char* const kFuncs_update[] = {
    "start", "cancel", "getStatus", "relaunchBrowser", "isAutoupdateEnabled", "setNotFoundStatus"};
// Nine events, in the order pages see them; the array's position carries no meaning for delivery,
// which goes by key.
const char* const kEvents_update[] = {
    "onStarted", "onDownloadStarted", "onDownloadProgress", "onDownloadCompleted", "onInstallStarted",
    "onInstallCompleted", "onCompleted", "onFailed", "onCheckForUpdate"};
const char* const kFuncs_views[] = {
    "showOverlay", "hideOverlay", "showNotificationPopup", "hideNotificationPopup", "createWebOverlay",
    "destroyWebOverlay", "loadUrlInWebOverlay", "injectScriptInWebOverlay", "setWebOverlayVisible",
    "getWebOverlayVisible", "setWebOverlayBounds", "getWebOverlayBounds", "setWebOverlayMode",
    "getWebOverlayMode", "setWebOverlayFocus", "getWebOverlayFocus", "enableWebOverlayForwardEventsToTab",
    "disableWebOverlayForwardEventsToTab", "getWebOverlayForwardEventsToTab", "setWebOverlayTag",
    "getWebOverlayTag", "listWebOverlays", "showSidecarNudge", "hideSidecarNudge"};
const char* const kEvents_views[] = {
    "onSidecarNudgeClick", "onSidecarNudgeHover", "onNotificationPopupClosed",
    "onNotificationPopupButtonClick"};
const char* const kFuncs_voiceAssistant[] = {
    "clearVoiceLevels", "notifyConnected", "notifyDisconnected", "start", "stop", "hideWindow",
    "showWindow", "setWindowSize", "setDraggableRegions", "userSpeakingDetectionChanged",
    "getVoiceAssistantAssociatedWindowId"};
const char* const kEvents_voiceAssistant[] = {
    "onWindowShown", "onWindowHidden", "onStarted", "onStopped", "onUnmuteMicRequested",
    "onMuteMicRequested", "onAssociatedWindowChanged"};

}  // namespace

// Rows are filled by position: qualified name, short name, functions and their count, events and
// their count. The order is that of strcmp on the short name, so "sidecar" comes before
// "signature" ('d' before 'g') and "sync" before "system" ('n' before 's'); an upper-case letter
// would sort before a lower-case one. The header's extern declaration gives this const array
// external linkage, so the include must stay. The unit test also fixes the number of rows and the
// sums of both count columns.
const ApiNamespaceSchema kApiNamespaces[] = {
    {"pavix.actions", "actions", kFuncs_actions, 1, nullptr, 0},
    {"pavix.adblockStatistics", "adblockStatistics", kFuncs_adblockStatistics, 1, nullptr, 0},
    {"pavix.agentTabs", "agentTabs", kFuncs_agentTabs, 7, kEvents_agentTabs, 1},
    {"pavix.analytics", "analytics", kFuncs_analytics, 2, kEvents_analytics, 1},
    {"pavix.blacklist", "blacklist", kFuncs_blacklist, 1, nullptr, 0},
    {"pavix.commands", "commands", kFuncs_commands, 1, nullptr, 0},
    {"pavix.devtoolsRemote", "devtoolsRemote", kFuncs_devtoolsRemote, 2, nullptr, 0},
    {"pavix.dxt", "dxt", kFuncs_dxt, 6, nullptr, 0},
    {"pavix.features", "features", kFuncs_features, 3, kEvents_features, 1},
    {"pavix.import", "import", nullptr, 0, kEvents_import, 1},
    {"pavix.inlineAssistant", "inlineAssistant", kFuncs_inlineAssistant, 7, kEvents_inlineAssistant, 4},
    {"pavix.mcp", "mcp", kFuncs_mcp, 6, kEvents_mcp, 4},
    {"pavix.pdf", "pdf", kFuncs_pdf, 3, nullptr, 0},
    {"pavix.shortcuts", "shortcuts", kFuncs_shortcuts, 6, kEvents_shortcuts, 1},
    {"pavix.sidecar", "sidecar", kFuncs_sidecar, 10, kEvents_sidecar, 3},
    {"pavix.signature", "signature", kFuncs_signature, 1, nullptr, 0},
    {"pavix.sync", "sync", kFuncs_sync, 1, nullptr, 0},
    {"pavix.system", "system", kFuncs_system, 24, kEvents_system, 2},
    {"pavix.themes", "themes", kFuncs_themes, 5, kEvents_themes, 2},
    {"pavix.update", "update", kFuncs_update, 6, kEvents_update, 9},
    {"pavix.views", "views", kFuncs_views, 24, kEvents_views, 4},
    {"pavix.voiceAssistant", "voiceAssistant", kFuncs_voiceAssistant, 11, kEvents_voiceAssistant, 7},
};
// Follows the rows without an edit, unlike the counts inside them. It has to be computed here,
// because users of the header see an array of unknown size, to which sizeof cannot be applied.
const size_t kApiNamespaceCount = sizeof(kApiNamespaces) / sizeof(kApiNamespaces[0]);

}  // namespace pavix
