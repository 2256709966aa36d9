// Stands in until the agent tabs land; they replace this definition.
#include "api/browser/assistant/agent_tabs.h"

namespace pavix {

std::string AgentTabUrlForPdf(int) { return std::string(); }

}  // namespace pavix
