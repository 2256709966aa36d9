#pragma once

// The browser profiles: the list with the active profile (profiles.json), the deferred removal of
// deleted profiles' data folders (pending_profile_deletions.txt), each profile's data folder and
// profile-scoped preference keys, and each profile's request context. The default profile browses
// in the engine's global context; every other profile in an isolated, persistent context of its own
// whose cache path is the profile's data folder, made on first request.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_request_context.h"
#include "include/cef_values.h"

namespace pavix {

inline constexpr char kDefaultProfileId[] = "profile_default";
inline constexpr char kProfilesFile[] = "profiles.json";
inline constexpr char kPendingProfileDeletionsFile[] = "pending_profile_deletions.txt";
inline constexpr size_t kMaxProfiles = 64;

// One profile; an empty one (no id) means none or failure.
struct ProfileInfo {
  std::string id;
  std::string name;
  bool is_active = false;
};

class ProfileManager {
 public:
  // Receives the context, or null when none can be had. Called at most once.
  using RequestContextCallback = std::function<void(CefRefPtr<CefRequestContext>)>;
  // Registers one internal scheme's handler factory on a context; true on success.
  using SchemeRegistration = std::function<bool(CefRefPtr<CefRequestContext>)>;

  static ProfileManager& Instance();

  // Every public call loads the registry first (once per process), repairing it when needed and
  // finishing the data removals an earlier run left.
  ProfileInfo GetActiveProfile();
  std::vector<ProfileInfo> GetProfiles();
  // {"profiles": [{"id", "name", "is_active", "is_default", "can_delete", "storage_mode",
  // "context_state"}, ...]} for the settings pages.
  CefRefPtr<CefValue> GetProfilesAsValue();
  // The new profile (not made active), or an empty one when the limit is reached or the write failed.
  ProfileInfo CreateProfile(const std::string& name);
  bool RenameProfile(const std::string& id, const std::string& name);
  // Changes only the registry; the caller recreates its browsers. |browser| is not consulted.
  bool SwitchProfile(CefRefPtr<CefBrowser> browser, const std::string& id);
  // Removes the profile and its context; its data folder goes now, or at the next start when it is
  // still in use. Browsers of the profile are not closed here.
  bool DeleteProfile(const std::string& id);
  // The user data directory for the default profile, else the profile's folder; "" when refused.
  std::string GetActiveProfileDataDir();
  // The key unchanged for the default profile, "profile.<id>.<key>" for another registered one, ""
  // for an id that is not registered or not valid.
  std::string GetScopedPreferenceKey(const std::string& id, const std::string& key);
  std::string GetActiveScopedPreferenceKey(const std::string& key);

  // The profile's context: at once (before returning) when it is at hand and ready, else once the
  // engine reports it initialised. Null for an unknown profile, a context that could not be made or
  // made usable, a profile deleted meanwhile, and at shutdown.
  void GetRequestContextForProfileAsync(const std::string& profile_id, RequestContextCallback callback);
  // As above for the profile active now; null when another profile is active at delivery.
  void GetActiveRequestContextAsync(RequestContextCallback callback);
  // The active profile's context when it is ready; never makes one, never waits.
  CefRefPtr<CefRequestContext> GetActiveRequestContext();
  // The global context, then every isolated context made so far (also those still initialising).
  std::vector<CefRefPtr<CefRequestContext>> GetLoadedRequestContexts();
  // Once: drops every context; waiting callbacks are answered null. Later requests answer null.
  void ReleaseRequestContextsForShutdown();
  // The engine has initialised the isolated context of |profile_id|: registers the internal schemes
  // on it and answers the callbacks that wait for it.
  void OnRequestContextInitialized(const std::string& profile_id, CefRefPtr<CefRequestContext> context);

  // Forgets everything, as if the process had just started (waiting callbacks are dropped uncalled).
  void ResetForTest();
  // Replaces the panel and settings scheme registrations; null restores the real ones.
  void SetSchemeRegistrationsForTest(SchemeRegistration panel, SchemeRegistration settings);

 private:
  ProfileManager() = default;
  ~ProfileManager() = default;
  ProfileManager(const ProfileManager&) = delete;
  ProfileManager& operator=(const ProfileManager&) = delete;

  // All below expect the mutex held.
  void LoadIfNeeded();
  void UseDefaultRegistry();
  bool Persist();
  // Moves a registry file that was read and is damaged to "profiles.json.corrupt".
  void SetAsideDamagedRegistry();
  std::string ProfilesPath() const;
  std::string PendingDeletionsPath() const;
  std::string ProfileDir(const std::string& id) const;
  bool PersistPendingDeletions();
  void LoadPendingDeletionsAndCleanup();
  bool RemoveProfileDataDirectory(const std::string& id);
  CefRefPtr<CefRequestContext> CreateProfileContextLocked(const std::string& id);
  bool HasProfile(const std::string& id) const;
  ProfileInfo ActiveProfileLocked() const;
  void MarkActive();

  std::mutex mutex_;
  std::vector<ProfileInfo> profiles_;
  std::string active_id_;
  bool loaded_ = false;
  // The registry file could not be read for a passing reason (held by another program, changing):
  // the default registry is served, read again at the next access, and nothing is written.
  bool registry_read_failed_ = false;
  std::set<std::string> pending_deletions_;
  std::map<std::string, CefRefPtr<CefRequestContext>> contexts_;
  std::map<std::string, bool> ready_;
  std::map<std::string, std::vector<RequestContextCallback>> waiting_;
  bool shutting_down_ = false;

  SchemeRegistration panel_registration_for_test_;
  SchemeRegistration settings_registration_for_test_;
};

}  // namespace pavix
