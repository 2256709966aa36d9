#pragma once

// Helpers shared by the app_*.cc files of PavixApp.
#include <string>

namespace pavix::app {

// The home page URL: the start URL when nothing else is given.
std::string DefaultUrl();

// The window's omnibox submission: resolves the input and loads it in the active tab.
void OmniboxNavigate(const char* utf8_text);

}  // namespace pavix::app
