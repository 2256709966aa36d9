#include "api/browser/assistant/assistant_services.h"

namespace pavix {

// No assistant feature holds browsers yet.
void ReleaseAgentTabBrowserReferencesForShutdown() {}
void ReleaseViewBrowserReferencesForShutdown() {}

}  // namespace pavix
