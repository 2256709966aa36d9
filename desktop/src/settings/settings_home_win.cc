/*
 * Asks the system settings for the address on each call and keeps no copy.
 */
#include "api/browser/storage/system_settings.h"
#include "settings/settings_pages.h"

namespace settings {

std::string ConfiguredHomePageUrl() { return pavix::system_settings::Get().HomePageUrl(); }

}  // namespace settings
