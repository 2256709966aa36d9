// Omnibox rows from the open tabs, their histories and the imported bookmarks. The sources are not
// gathered yet: no rows are offered and none is carried out.
#include "main/pavix_client.h"

std::vector<pavix::OmniboxSuggestion> PavixClient::GetOmniboxSuggestions(const std::string&) { return {}; }

bool PavixClient::AcceptOmniboxSuggestion(const pavix::OmniboxSuggestion&) { return false; }
