// "pavix.adblockStatistics" and "pavix.blacklist": the filter's counters and a blacklist lookup.
#include "api/browser/profiles/adblock_namespace.h"

#include "api/browser/profiles/profile_namespaces.h"

namespace pavix {

void HandleAdblock(CefRefPtr<CefBrowser>, const std::string& ns, const std::string& function,
                   CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  if (ns == "pavix.adblockStatistics") {
    if (function != "getAdblockStats") {
      callback(nullptr, "unknown pavix.adblockStatistics function: " + function);
      return;
    }
    callback(adblock::Stats(), std::string());
    return;
  }
  if (ns == "pavix.blacklist") {
    if (function != "isDomainInBlacklist") {
      callback(nullptr, "unknown pavix.blacklist function: " + function);
      return;
    }
    auto string_arg = [&](size_t index) {
      return args && args->GetSize() > index && args->GetType(index) == VTYPE_STRING
                 ? args->GetString(index).ToString()
                 : std::string();
    };
    const std::string domain = string_arg(0);
    CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
    result->SetString("domain", domain);
    result->SetString("source", string_arg(1));
    result->SetBool("blacklisted", adblock::IsDomainBlacklisted(domain));
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetDictionary(result);
    callback(value, std::string());
    return;
  }
  callback(nullptr, "unknown namespace: " + ns);
}

}  // namespace pavix
