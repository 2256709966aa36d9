#include "api/browser/core/api_policies.h"
#include "api/browser/storage/prefs.h"

namespace pavix {

void CompleteOnboarding() { Prefs::Instance().SetBool("onboarding_completed", true); }

void SetOnboardingImportStatus(const std::string& status) {
  Prefs::Instance().SetString("onboarding_import_status", status);
}

}  // namespace pavix
