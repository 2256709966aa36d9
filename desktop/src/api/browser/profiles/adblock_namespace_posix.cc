// Host builds have no request pipeline and so no filter: nothing is blacklisted or counted.
#include "api/browser/profiles/adblock_namespace.h"

namespace pavix::adblock {

bool IsDomainBlacklisted(const std::string&) { return false; }

CefRefPtr<CefValue> Stats() {
  CefRefPtr<CefDictionaryValue> stats = CefDictionaryValue::Create();
  stats->SetInt("blockedCount", 0);
  stats->SetInt("blockedToday", 0);
  stats->SetInt("blockedTotal", 0);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(stats);
  return value;
}

}  // namespace pavix::adblock
