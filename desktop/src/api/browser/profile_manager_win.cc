/*
 * Hands out the engine's global request context as the default profile's context. Direct and
 * posted lookups resolve through one function, which fetches the context on first use and keeps a
 * reference. Releasing for shutdown drops it, and lookups then give null until a test reset.
 */
#include "api/browser/profile_manager.h"

#include "include/base/cef_logging.h"
#include "include/wrapper/cef_closure_task.h"

namespace pavix {

ProfileManager& ProfileManager::Instance() {
  static ProfileManager manager;
  return manager;
}

ProfileInfo ProfileManager::GetActiveProfile() const { return ProfileInfo{kDefaultProfileId, "Default", true}; }

std::vector<ProfileInfo> ProfileManager::GetProfiles() const { return {GetActiveProfile()}; }

CefRefPtr<CefRequestContext> ProfileManager::ContextFor(const std::string& profile_id) {
  // Tested before the cache, so a lookup after release cannot fetch and hold the global context
  // again.
  if (shutting_down_ || profile_id != kDefaultProfileId) return nullptr;
  if (!global_) global_ = CefRequestContext::GetGlobalContext();
  return global_;
}

CefRefPtr<CefRequestContext> ProfileManager::GetActiveRequestContext() { return ContextFor(kDefaultProfileId); }

void ProfileManager::GetActiveRequestContextAsync(RequestContextCallback callback) {
  GetRequestContextForProfileAsync(kDefaultProfileId, std::move(callback));
}

void ProfileManager::GetRequestContextForProfileAsync(const std::string& profile_id,
                                                      RequestContextCallback callback) {
  if (!callback) return;
  // Resolved now, not inside the task: a callback posted before release still receives the
  // context, kept alive by the task's own reference.
  CefRefPtr<CefRequestContext> context = ContextFor(profile_id);
  CefPostTask(TID_UI, [callback = std::move(callback), context]() { callback(context); });
}

std::vector<CefRefPtr<CefRequestContext>> ProfileManager::GetLoadedRequestContexts() {
  if (global_) return {global_};
  return {};
}

void ProfileManager::ReleaseRequestContextsForShutdown() {
  shutting_down_ = true;
  // Counted before the reference is dropped; 0 if no lookup ever fetched the context.
  int released = global_ ? 1 : 0;
  global_ = nullptr;
  LOG(INFO) << "profiles: released " << released << " request context(s) for shutdown";
}

void ProfileManager::ResetForTest() {
  shutting_down_ = false;
  global_ = nullptr;
}

}  // namespace pavix
