/*
 * Maps an agent tab's id to its last requested URL, empty once destroyed.
 */
#pragma once

#include <string>

namespace pavix {

std::string AgentTabUrlForPdf(int id);

}  // namespace pavix
