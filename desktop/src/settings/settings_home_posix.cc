#include "api/browser/storage/system_settings.h"
#include "settings/settings_pages.h"

namespace settings {

// Host builds have no preference store: the pages name the default home page.
std::string ConfiguredHomePageUrl() { return pavix::system_settings::SystemSettings().HomePageUrl(); }

}  // namespace settings
