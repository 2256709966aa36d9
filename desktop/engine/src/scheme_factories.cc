/*
 * Keeps one process-wide table of scheme handler factories, keyed by context, scheme and host,
 * behind a single mutex. Registration lowers the case of scheme and host, and lookup compares
 * exactly, so callers of FindFactory must pass lower case. The CEF functions at the end work on
 * the null context's entries.
 */
#include "src/scheme_factories.h"

#include "include/cef_request_context.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

namespace engine::browser::resources {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

using FactoryKey = std::tuple<CefRequestContext*, std::string, std::string>;
std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
// FactoryMutex must be held while this is used. Context pointers in the keys are compared but not
// owned, so a context's entries have to be cleared before its address can be reused.
std::map<FactoryKey, CefRefPtr<CefSchemeHandlerFactory>>& Factories() {
  static std::map<FactoryKey, CefRefPtr<CefSchemeHandlerFactory>> f;
  return f;
}

}  // namespace

CefRefPtr<CefSchemeHandlerFactory> FindFactory(CefRequestContext* context, const std::string& scheme,
                                               const std::string& host) {
  // The process-wide registrations belong to the global context only.
  const bool global = !context || context->IsGlobal();
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // For the global context G and host "a" the order is (G, a), (G, any), (null, a), (null, any). A
  // null context stops after its first round, which already covered the null entries.
  for (CefRequestContext* c : {context, static_cast<CefRequestContext*>(nullptr)}) {
    if (!c && !global) break;
    for (const std::string& domain : {host, std::string()}) {
      auto it = Factories().find({c, scheme, domain});
      if (it != Factories().end()) return it->second;
    }
    if (!context) break;
  }
  return nullptr;
}

// A later registration replaces the earlier one for the same key, and a null factory removes it.
// An empty domain stands for any host, but an empty scheme is refused.
bool RegisterFactory(CefRequestContext* context, const std::string& scheme, const std::string& domain,
                     CefRefPtr<CefSchemeHandlerFactory> factory) {
  std::string s = Lower(scheme);
  if (s.empty()) return false;
  std::lock_guard<std::mutex> lock(FactoryMutex());
  FactoryKey key{context, s, Lower(domain)};
  if (factory) {
    Factories()[key] = factory;
  } else {
    Factories().erase(key);
  }
  return true;
}

void ClearFactories(CefRequestContext* context) {
  // Declared before the lock and so destroyed after it: the last reference to a factory may run
  // client code, which must not happen under the mutex.
  std::map<FactoryKey, CefRefPtr<CefSchemeHandlerFactory>> dropped;
  std::lock_guard<std::mutex> lock(FactoryMutex());
  for (auto it = Factories().begin(); it != Factories().end();) {
    if (std::get<0>(it->first) == context) {
      dropped.insert(*it);
      it = Factories().erase(it);
    } else {
      ++it;
    }
  }
}

void ClearAllFactories() {
  std::map<FactoryKey, CefRefPtr<CefSchemeHandlerFactory>> dropped;
  std::lock_guard<std::mutex> lock(FactoryMutex());
  dropped.swap(Factories());
}

}  // namespace engine::browser::resources

bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
  return engine::browser::resources::RegisterFactory(nullptr, scheme_name.ToString(), domain_name.ToString(), factory);
}

bool CefClearSchemeHandlerFactories() {
  engine::browser::resources::ClearFactories(nullptr);
  return true;
}
