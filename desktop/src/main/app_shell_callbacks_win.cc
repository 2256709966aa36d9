// The window shell's user actions, wired once per window: each handler finds its target through the
// registry, the clients' static functions and the application.
#include <windows.h>

#include "api/browser/assistant/assistant_services.h"
#include "api/browser/profiles/profile_manager.h"
#include "api/browser/storage/system_settings.h"
#include "app/app_shell.h"
#include "app/omnibox_routing.h"
#include "app/profile_menu_model.h"
#include "app/window_registry.h"
#include "include/base/cef_logging.h"
#include "main/app_private.h"
#include "main/native_windows.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"

using pavix::WindowRegistry;

namespace {

constexpr char kProfilesPage[] = "pavix://settings/profiles";
constexpr char kExtensionsPage[] = "pavix://settings/extensions";

// While a restore runs, activations are dropped so that windows appearing one after another do not
// each become the active one; FinishSessionRestore makes the choice at the end.
void WindowActivated(AppShell* shell) {
  if (PavixClient::IsSessionRestoreInProgress()) {
    LOG(INFO) << "session: ignored native window activation during restore";
    return;
  }
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> window = registry.WindowForShell(shell);
  // An unregistered shell, or a window the registry refuses, leaves the current shell as it was.
  if (!window || !registry.ActivateWindow(*window)) return;
  GetAppShell() = shell;
  PavixClient::ActivateWindow(*window);
}

// Asks for the window's browsers to be closed and does not touch the native window here.
void WindowCloseRequested(AppShell* shell) {
  std::optional<uint64_t> window = WindowRegistry::Instance().WindowForShell(shell);
  if (window) PavixClient::CloseWindowBrowsers(*window);
}

// Activates the asking window first, so that outside a restore it is the current one when the new
// window is opened.
void NewWindowRequested(AppShell* shell) {
  WindowActivated(shell);
  if (PavixApp* app = BrowserApp()) app->OpenNewWindow(std::string());
}

// The tab actions name their tab by browser id, while back, forward and reload carry no id and
// leave the choice of tab to PavixClient.
void NewTabRequested() { PavixClient::CreateMainTab(std::string()); }
void ActivateTabRequested(int tab) { PavixClient::ActivateMainTab(tab); }
void CloseTabRequested(int tab) { PavixClient::CloseMainTab(tab); }
void PinTabRequested(int tab, bool pinned) { PavixClient::SetMainTabPinned(tab, pinned); }
void MuteTabRequested(int tab, bool muted) { PavixClient::SetMainTabMuted(tab, muted); }
void DuplicateTabRequested(int tab) { PavixClient::DuplicateMainTab(tab); }
void GoBackRequested() { PavixClient::GoBackMainTab(); }
void GoForwardRequested() { PavixClient::GoForwardMainTab(); }
void ReloadRequested() { PavixClient::ReloadMainTab(); }
void ExtensionsRequested() { PavixClient::OpenInternalPage(kExtensionsPage); }
void AccountRequested() { PavixClient::OpenSignIn(); }
void SummarizeRequested() { pavix::RunSidecarQueryFromChrome("Summarize the current webpage", "pavix-toolbar"); }
void VoiceRequested() { pavix::ToggleVoiceAssistantFromChrome(); }
void SidecarVisibilityRequested(bool visible) { pavix::SetSidecarVisibleFromChrome(visible); }

// Null text is treated as empty input, since a std::string must not be built from a null pointer.
std::vector<pavix::OmniboxSuggestion> OmniboxSuggestions(const char* text) {
  return PavixClient::GetOmniboxSuggestions(text ? text : "");
}
void OmniboxSuggestionAccepted(const pavix::OmniboxSuggestion& suggestion) {
  PavixClient::AcceptOmniboxSuggestion(suggestion);
}

// The group starts with this one tab, an empty title and the colour grey.
void CreateTabGroupRequested(int tab) { PavixClient::CreateTabGroup({tab}, std::string(), "grey"); }
void RemoveTabGroupRequested(int tab) { PavixClient::RemoveTabFromGroup(tab); }
// The new state is the inverse of the registry's snapshot, so no copy is kept here that could
// drift from it. A tab without a group is ignored.
void ToggleTabGroupRequested(int tab) {
  WindowRegistry& registry = WindowRegistry::Instance();
  std::optional<uint64_t> group = registry.TabGroupForBrowser(tab);
  if (!group) return;
  if (std::optional<pavix::TabGroupSnapshot> snapshot = registry.TabGroup(*group)) {
    PavixClient::SetTabGroupCollapsed(*group, !snapshot->collapsed);
  }
}

// Built from the profile manager on each call, so a profile added or switched since the last one
// shows up.
std::vector<pavix::profile_menu::Profile> ProfileMenuProfiles() {
  std::vector<pavix::profile_menu::Profile> entries;
  for (const pavix::ProfileInfo& profile : pavix::ProfileManager::Instance().GetProfiles()) {
    entries.push_back({profile.id, profile.name, profile.is_active});
  }
  return entries;
}

// Only switching uses the profile id; the other actions ignore it, and a null id counts as empty.
void ProfileMenuActionRequested(pavix::profile_menu::Action action, const char* profile_id) {
  using pavix::profile_menu::Action;
  const std::string id = profile_id ? profile_id : "";
  switch (action) {
    case Action::kSwitchProfile:
      // Choosing the profile already in use must not recreate the browsers.
      if (id.empty() || id == pavix::ProfileManager::Instance().GetActiveProfile().id) return;
      if (!pavix::ProfileManager::Instance().SwitchProfile(PavixClient::FindMainBrowser(), id)) {
        LOG(ERROR) << "profiles: native profile-menu switch failed for " << id;
        return;
      }
      // Runs only after a successful switch, because it works from the active profile. If it
      // cannot start, that is logged and the switch is not undone.
      if (!PavixClient::RecreateForActiveProfile()) {
        LOG(ERROR) << "profiles: native profile-menu browser recreation could not start";
      }
      return;
    case Action::kCustomizeProfile:
    case Action::kAddProfile:
    case Action::kManageProfiles:
      PavixClient::OpenInternalPage(kProfilesPage);
      return;
    case Action::kOpenGuestProfile:
      if (!PavixClient::OpenGuestProfile()) LOG(ERROR) << "profiles: native guest window could not be opened";
      return;
    case Action::kGoogleAccount:
      if (!PavixClient::OpenGoogleAccount()) LOG(ERROR) << "profiles: Google account tab could not be opened";
      return;
    case Action::kSignIn:
      PavixClient::OpenSignIn();
      return;
    default:
      return;
  }
}

}  // namespace

namespace pavix::app {

// Loads in the existing main browser and opens no tab. Input that resolves to an empty URL leaves
// the current page alone. The search host is read from the settings on each submission, so a
// change applies from the next one.
void OmniboxNavigate(const char* utf8_text) {
  CefRefPtr<CefBrowser> browser = PavixClient::FindMainBrowser();
  if (!browser) return;
  pavix::OmniboxResolution resolution =
      pavix::ResolveOmniboxInput(utf8_text ? utf8_text : "", PavixClient::DefaultNewTabUrl(),
                                 "https://" + pavix::system_settings::Get().search_host);
  if (resolution.url.empty()) return;
  if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(resolution.url);
}

}  // namespace pavix::app

// The handlers hold no window of their own, so the same set serves every shell. Those for
// activation, closing and new windows receive the shell as an argument and look up its window in
// the registry.
void PavixApp::ConfigureShell(AppShell* shell) {
  if (!shell) return;
  shell->SetWindowHandlers(&WindowActivated, &WindowCloseRequested, &NewWindowRequested);
  shell->SetWindowGeometryChangedHandler(&PavixApp::WindowGeometryChanged);
  shell->SetOmniboxHandler(&pavix::app::OmniboxNavigate);
  shell->SetOmniboxSuggestionHandlers(&OmniboxSuggestions, &OmniboxSuggestionAccepted);
  // Order matters in these calls: the activate and close handlers have the same signature, so
  // swapping them would still compile.
  shell->SetTabHandlers(&NewTabRequested, &ActivateTabRequested, &CloseTabRequested);
  shell->SetTabContextHandlers(&PinTabRequested, &MuteTabRequested, &DuplicateTabRequested);
  shell->SetTabMoveHandler(&MoveTabRequested);
  shell->SetTabGroupHandlers(&CreateTabGroupRequested, &RemoveTabGroupRequested, &ToggleTabGroupRequested);
  // All three share one signature, so only their position tells back, forward and reload apart.
  shell->SetNavigationHandlers(&GoBackRequested, &GoForwardRequested, &ReloadRequested);
  shell->SetToolbarActionHandlers(&SummarizeRequested, &VoiceRequested);
  shell->SetAccountActionHandler(&AccountRequested);
  shell->SetProfileMenuHandlers(&ProfileMenuProfiles, &ProfileMenuActionRequested);
  shell->SetExtensionsActionHandler(&ExtensionsRequested);
  shell->SetPanelVisibilityHandler(&SidecarVisibilityRequested);
}
