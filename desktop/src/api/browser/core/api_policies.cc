/*
 * Gives fixed refusals for analytics, signing and translation, and derives extension folders
 * purely from path text. No state is kept between calls: a translation State is built from
 * constants, so a request to switch on changes nothing that a later CurrentState() would show. A
 * folder is derived in steps, from profile to registry root to package, and a refusal at one step
 * ends the chain with nullopt.
 */
#include "api/browser/core/api_policies.h"

namespace pavix {

AnalyticsRecordDecision EvaluateAnalyticsRecordPolicy(std::string_view first, std::string_view second) {
  (void)first;
  (void)second;
  return {false, "analytics_disabled"};
}

namespace signature_policy {
std::string_view SignPayloadErrorCode() { return "signature_service_not_configured"; }
}  // namespace signature_policy

namespace translation_runtime {

State CurrentState() {
  State state;
  state.contract = "pavix.translation-runtime.v1";
  state.provider_id = "immersive-translate";
  state.status = "unconfigured";
  state.error_code = "translation_runtime_not_configured";
  return state;
}

bool SetEnabled(bool enabled, State* state, std::string* error) {
  // Filled before the error pointer is looked at, so a caller that passes state but no error still
  // gets it.
  if (state) *state = CurrentState();
  if (!error) return !enabled;
  error->clear();
  if (!enabled) return true;
  *error = "translation_runtime_not_configured";
  return false;
}

}  // namespace translation_runtime

CefRefPtr<CefDictionaryValue> TranslationRuntimeDictionary(const translation_runtime::State& state) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("contract", state.contract);
  dict->SetString("provider_id", state.provider_id);
  dict->SetString("status", state.status);
  dict->SetBool("configured", state.configured);
  dict->SetBool("installed", state.installed);
  dict->SetBool("enabled", state.enabled);
  CefRefPtr<CefListValue> capabilities = CefListValue::Create();
  for (size_t i = 0; i < state.capabilities.size(); ++i) capabilities->SetString(i, state.capabilities[i]);
  dict->SetList("capabilities", capabilities);
  // Only the two keys below take the null form; an empty contract, provider_id or status stays an
  // empty string.
  auto string_or_null = [&](const char* key, const std::string& value) {
    if (value.empty()) {
      dict->SetNull(key);
    } else {
      dict->SetString(key, value);
    }
  };
  string_or_null("package_version", state.package_version);
  string_or_null("error_code", state.error_code);
  return dict;
}

namespace extension_policy {

namespace {
constexpr char kRegistryFolder[] = "pavix_registered_extensions";
}  // namespace

bool IsSafeId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (unsigned char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::filesystem::path> RegistryRoot(const std::filesystem::path& profile_dir) {
  if (profile_dir.empty()) return std::nullopt;
  const std::filesystem::path base = profile_dir.lexically_normal();
  const std::filesystem::path root = (base / kRegistryFolder).lexically_normal();
  // Refuses forms that normalising reshapes: "data/P/" keeps its trailing separator in base while
  // the root's parent is "data/P", and "." gives a root whose parent is "" instead of ".".
  if (root.parent_path() != base || root.filename() != kRegistryFolder) return std::nullopt;
  return root;
}

std::optional<std::filesystem::path> PackageDirectory(const std::filesystem::path& profile_dir,
                                                      const std::string& id) {
  std::optional<std::filesystem::path> root = RegistryRoot(profile_dir);
  if (!root || !IsSafeId(id)) return std::nullopt;
  const std::filesystem::path candidate = (*root / id).lexically_normal();
  // IsSafeId has already ruled out dots and separators; this check on the joined path keeps the
  // direct-child rule even if the set of allowed bytes grows.
  if (candidate.parent_path() != *root || candidate.filename() != id) return std::nullopt;
  return candidate;
}

}  // namespace extension_policy

}  // namespace pavix
