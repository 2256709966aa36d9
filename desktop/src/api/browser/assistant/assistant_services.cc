#include "api/browser/assistant/assistant_services.h"

namespace pavix {

// No agent tab holds browsers yet.
void ReleaseAgentTabBrowserReferencesForShutdown() {}

}  // namespace pavix
