#pragma once

// What the page API namespaces "pavix.adblockStatistics" and "pavix.blacklist" read of the request
// filter. Portable, so the namespace handler builds everywhere; the filter itself is Windows only.
#include <string>

#include "include/cef_values.h"

namespace pavix::adblock {

// The domain, matched unchanged, or one of its parent domains is on the blacklist.
bool IsDomainBlacklisted(const std::string& domain);
// {"blockedCount", "blockedToday", "blockedTotal"}.
CefRefPtr<CefValue> Stats();

}  // namespace pavix::adblock
