#pragma once

// The page trust rule: which pages the page API serves. The browser's dispatcher checks every call
// with it and the renderer decides with it which pages get the page API.
#include <string>

#include "api/browser/storage/system_settings.h"

namespace pavix {

// The page trust rule on a URL: scheme "pavix" or "pavix-extension", or the origin of the configured
// workspace or answer service; false for an empty or unparsable URL.
bool IsTrustedApiPage(const std::string& url, const system_settings::SystemSettings& settings);
// The same rule with the two origins given ("https://" and host[:port], no trailing slash); the
// renderer decides with it which pages get the page API.
bool IsTrustedApiPage(const std::string& url, const std::string& workspace_origin,
                      const std::string& answer_service_origin);

// The four dock methods any page reaches with its dock token (checked by the renderer).
bool IsDockMethod(const std::string& method);

}  // namespace pavix
