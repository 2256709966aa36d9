// Host builds have no preference store: every setting keeps its default.
#include "api/browser/storage/system_settings.h"

namespace pavix::system_settings {

SystemSettings Get() { return SystemSettings(); }
void ResetForTest() {}

}  // namespace pavix::system_settings
