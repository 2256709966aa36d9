#pragma once

// The internal settings pages, each one whole HTML document built from fixed text. The pages read
// and change the browser's state through the page API (chrome.pavix, chrome.pavixDesktop).
#include <string>

namespace settings {

std::string AboutHtml();
std::string ImportDataHtml();
std::string DefaultBrowserHtml();
std::string AppearanceHtml();
std::string ProfilesHtml();
std::string ExtensionsHtml();
std::string OnboardingHtml();
std::string SessionRecoveryHtml();

// The configured home page (the maker's AI web service), which Onboarding and Session Recovery open.
std::string ConfiguredHomePageUrl();

// `text` as a JSON string literal that is also safe inside an HTML script element.
std::string ScriptStringLiteral(const std::string& text);

}  // namespace settings
