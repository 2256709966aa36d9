/*
 * Lets valid environment text override the configured port, without reporting rejects.
 */
#include "main/remote_debugging_port.h"

#include <cerrno>
#include <cstdlib>

namespace pavix {

int RemoteDebuggingPort(const char* env_value, int setting) {
  if (!env_value || !*env_value) return setting;
  char* end = nullptr;
  // strtol never clears errno, so a stale error would reject valid text.
  errno = 0;
  long value = std::strtol(env_value, &end, 10);
  if (errno != 0 || end == env_value || *end != '\0') return setting;
  if (value < 1024 || value > 65535) return setting;
  return static_cast<int>(value);
}

}  // namespace pavix
