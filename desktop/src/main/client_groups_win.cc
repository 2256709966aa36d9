// Tab groups as the tab menu and pages change them. Only the redraw and joining a group exist so far;
// every other operation refuses.
#include "main/pavix_client.h"

std::vector<PavixClient::TabGroupInfo> PavixClient::GetTabGroups() { return {}; }

uint64_t PavixClient::CreateTabGroup(const std::vector<int>&, const std::string&, const std::string&) { return 0; }

bool PavixClient::RemoveTabFromGroup(int) { return false; }

bool PavixClient::SetTabGroupTitle(uint64_t, const std::string&) { return false; }

bool PavixClient::SetTabGroupColor(uint64_t, const std::string&) { return false; }

bool PavixClient::SetTabGroupCollapsed(uint64_t, bool) { return false; }

bool PavixClient::MoveTabGroup(uint64_t, int) { return false; }

bool PavixClient::CloseTabGroup(uint64_t) { return false; }
