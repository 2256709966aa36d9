#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "testing/pavix_testing.h"

namespace pavix::testing {
std::string g_pavix_test_argv0;
}

#ifdef _WIN32
namespace {

// A test that crashes prints the faulting thread's stack, module and offset per frame, so a crash
// seen once in CI can be placed with addr2line without reproducing it.
LONG WINAPI PrintCrashStack(EXCEPTION_POINTERS* info) {
  CONTEXT context = *info->ContextRecord;
  std::fprintf(stderr, "test crashed: exception 0x%08lx at %p on thread %lu; stack:\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress, GetCurrentThreadId());
  for (int frame = 0; frame < 64 && context.Rip != 0; ++frame) {
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(context.Rip), &module)) {
      GetModuleFileNameA(module, name, sizeof(name));
    }
    const char* base = std::strrchr(name, '\\');
    std::fprintf(stderr, "  #%02d %s+0x%llx (%p)\n", frame, base ? base + 1 : name,
                 static_cast<unsigned long long>(context.Rip - reinterpret_cast<DWORD64>(module)),
                 reinterpret_cast<void*>(context.Rip));
    DWORD64 image_base = 0;
    RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (!function) {
      // A leaf function: the return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data, &establisher,
                     nullptr);
  }
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  SetUnhandledExceptionFilter(PrintCrashStack);
#endif
  // The runner under Wine tells a program that never started from one that failed early by this.
  if (const char* started = std::getenv("PAVIX_STARTED_FILE")) std::ofstream{started} << "started\n";
  pavix::testing::g_pavix_test_argv0 = argc > 0 ? argv[0] : "";
  // Every test process gets its own data root before any test runs.
  pavix::testing::DataRoot();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
