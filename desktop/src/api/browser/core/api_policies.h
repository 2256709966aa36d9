#pragma once

// Small fixed decisions of the page API: analytics recording, payload signing, the page translation
// runtime, the onboarding progress and the folders of registered extension packages. The analytics,
// signing and translation services are not configured; the answers say so in stable codes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include/cef_values.h"

namespace pavix {

struct AnalyticsRecordDecision {
  bool allowed = false;
  std::string_view reason;
};

// Always {false, "analytics_disabled"}; the texts are not examined.
AnalyticsRecordDecision EvaluateAnalyticsRecordPolicy(std::string_view first, std::string_view second);

namespace signature_policy {
// "signature_service_not_configured".
std::string_view SignPayloadErrorCode();
}  // namespace signature_policy

namespace translation_runtime {

struct State {
  std::string contract;
  std::string provider_id;
  std::string status;
  bool configured = false;
  bool installed = false;
  bool enabled = false;
  std::vector<std::string> capabilities;
  std::string package_version;
  std::string error_code;
};

// The unconfigured runtime, built anew on every call.
State CurrentState();
// Switching off always succeeds; switching on fails with "translation_runtime_not_configured".
// state (when given) receives CurrentState(); without an error out-parameter the result is !enabled.
bool SetEnabled(bool enabled, State* state, std::string* error);

}  // namespace translation_runtime

// The page form of a runtime state: "contract", "provider_id", "status", the three flags,
// "capabilities", and "package_version" / "error_code" as strings or null when empty.
CefRefPtr<CefDictionaryValue> TranslationRuntimeDictionary(const translation_runtime::State& state);

// The onboarding progress in the preference store (global keys "onboarding_completed" and
// "onboarding_import_status"), written through at once. A status the store refuses (too long) changes
// nothing: false with `error` set.
void CompleteOnboarding();
bool SetOnboardingImportStatus(const std::string& status, std::string* error = nullptr);

namespace extension_policy {

// 1 to 128 bytes, each an ASCII letter, digit, '_' or '-'.
bool IsSafeId(const std::string& id);
// profile_dir/"pavix_registered_extensions" when that is lexically its direct child; empty for an
// empty path or one written with a trailing separator. Nothing touches the file system.
std::optional<std::filesystem::path> RegistryRoot(const std::filesystem::path& profile_dir);
// The registry root / id for a safe id that stays directly inside the root; otherwise empty.
std::optional<std::filesystem::path> PackageDirectory(const std::filesystem::path& profile_dir,
                                                      const std::string& id);

}  // namespace extension_policy

}  // namespace pavix
