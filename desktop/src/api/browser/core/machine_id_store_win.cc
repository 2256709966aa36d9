/*
 * Keeps machine_id.txt in the user data directory through the shared storage helpers and draws
 * random bytes from the Windows CNG generator.
 */
#include "api/browser/core/machine_id_store.h"

#include <windows.h>

#include <bcrypt.h>

#include "api/browser/storage/storage.h"
#include "include/base/cef_logging.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"

namespace pavix::machine_id_store {

namespace {

std::filesystem::path FilePath() {
  return ::platform::Utf8ToPath(app_paths::UserDataDir("Pavix") + "/machine_id.txt");
}

}  // namespace

bool Read(std::string* out) {
  // The text is dropped, so callers learn only that no usable content was read.
  std::string error;
  return storage::ReadBoundedFile(FilePath(), kMachineIdFileCap, out, &error);
}

bool Write(const std::string& id) {
  std::string error;
  if (storage::WriteFileAtomically(FilePath(), id, &error)) return true;
  LOG(WARNING) << "pavix: could not write machine_id.txt: " << error;
  return false;
}

bool RandomBytes(uint8_t* out, size_t count) {
  // A null algorithm handle is accepted only together with the system-preferred flag, so the two
  // arguments belong together.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace pavix::machine_id_store
