// What libcef.dll's unimplemented functions do (scripts/libcef-stubs.py writes them): say so once,
// through the library's log, then fail safely.
#ifndef PAVIX_ENGINE_DLL_NOT_IMPLEMENTED_H_
#define PAVIX_ENGINE_DLL_NOT_IMPLEMENTED_H_

#include <atomic>

#include "include/base/cef_logging.h"

#define PAVIX_NOT_IMPLEMENTED(name)                     \
  do {                                                  \
    static std::atomic_flag logged_;                    \
    if (!logged_.test_and_set()) {                      \
      LOG(WARNING) << "not implemented: " << (name);    \
    }                                                   \
  } while (0)

#endif  // PAVIX_ENGINE_DLL_NOT_IMPLEMENTED_H_
