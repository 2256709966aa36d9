#pragma once

// The browser profiles and their request contexts. Until profiles can be created, the one profile is
// the default profile, and its request context is the engine's global context.
#include <functional>
#include <string>
#include <vector>

#include "include/cef_request_context.h"

namespace pavix {

inline constexpr char kDefaultProfileId[] = "profile_default";

struct ProfileInfo {
  std::string id;
  std::string display_name;
  bool active = false;
};

class ProfileManager {
 public:
  using RequestContextCallback = std::function<void(CefRefPtr<CefRequestContext>)>;

  static ProfileManager& Instance();

  ProfileInfo GetActiveProfile() const;
  std::vector<ProfileInfo> GetProfiles() const;

  // The active profile's context now; null while shutting down.
  CefRefPtr<CefRequestContext> GetActiveRequestContext();
  // UI thread: the callback runs later on the UI thread with the context, or null while shutting
  // down or for an unknown profile.
  void GetActiveRequestContextAsync(RequestContextCallback callback);
  void GetRequestContextForProfileAsync(const std::string& profile_id, RequestContextCallback callback);

  // Every context handed out so far.
  std::vector<CefRefPtr<CefRequestContext>> GetLoadedRequestContexts();
  // Drops every context; later requests answer null.
  void ReleaseRequestContextsForShutdown();

  void ResetForTest();

 private:
  CefRefPtr<CefRequestContext> ContextFor(const std::string& profile_id);

  bool shutting_down_ = false;
  CefRefPtr<CefRequestContext> global_;
};

}  // namespace pavix
