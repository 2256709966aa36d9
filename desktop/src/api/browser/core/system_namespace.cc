#include <cstdint>
#include <string>
#include <vector>

#include "api/browser/core/api_arguments.h"
#include "api/browser/core/machine_id_store.h"
#include "api/browser/core/sha256.h"
#include "api/browser/core/system_namespace.h"

namespace pavix {

namespace {

constexpr char kProductVersion[] = "154.0.8037.181-demo";
constexpr size_t kMachineIdLength = 64;

CefRefPtr<CefValue> One(const char* key, const std::string& text) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString(key, text);
  return AsValue(dict);
}

// The kept id, or a new one: the SHA-256 of 32 random bytes, stored for the next call.
bool MachineId(std::string* id, std::string* error) {
  std::string text;
  if (machine_id_store::Read(&text)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() == kMachineIdLength) {
      *id = text;
      return true;
    }
  }
  std::vector<uint8_t> seed(32);
  if (!machine_id_store::RandomBytes(seed.data(), seed.size())) {
    *error = "could not generate a machine id";
    return false;
  }
  *id = Sha256Hex(seed);
  // A failed write still answers the new id; the next call makes another.
  machine_id_store::Write(*id);
  return true;
}

}  // namespace

void HandleSystem(const std::string& function, CefRefPtr<CefListValue> args, ApiResultCallback callback) {
  (void)args;
  if (function == "getProductVersion") {
    callback(One("productVersion", kProductVersion), std::string());
  } else if (function == "getMachineId") {
    std::string id, error;
    if (MachineId(&id, &error)) {
      callback(One("machineId", id), std::string());
    } else {
      callback(nullptr, error);
    }
  } else if (function == "isBrowserCrashedLastTime") {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetBool("crashed", false);
    callback(AsValue(dict), std::string());
  } else {
    callback(nullptr, "system function not implemented in M2/M3: " + function);
  }
}

}  // namespace pavix
