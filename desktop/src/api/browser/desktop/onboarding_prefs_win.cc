/*
 * Records onboarding progress in the shared Prefs store; only the import status tells its caller
 * about a failure.
 */
#include "api/browser/core/api_policies.h"
#include "api/browser/storage/prefs.h"

namespace pavix {

void CompleteOnboarding() { Prefs::Instance().SetBool("onboarding_completed", true); }

bool SetOnboardingImportStatus(const std::string& status, std::string* error) {
  return Prefs::Instance().SetString("onboarding_import_status", status, error);
}

}  // namespace pavix
