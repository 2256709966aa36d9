/*
 * Chooses the StdioProcess a caller gets: the test factory's object while a factory is set,
 * otherwise the platform's own, which outside Windows fails every start, read and write.
 */
#include "mcp/stdio_process.h"

#include <utility>

namespace pavix {

// Stays outside the unnamed namespace so that the Windows definition, in another source file, can
// link to it.
std::unique_ptr<StdioProcess> CreatePlatformStdioProcess();

namespace {

// Built on first call, so it is usable even during another file's static initialization.
StdioProcessFactoryForTest& FactoryForTest() {
  static StdioProcessFactoryForTest factory;
  return factory;
}

#ifndef _WIN32
// Servers run as Windows child processes only.
class UnavailableStdioProcess : public StdioProcess {
 public:
  using StdioProcess::Start;
  bool Start(const std::string&, const std::map<std::string, std::string>&, const std::string&) override {
    return false;
  }
  bool WriteStdin(const std::string&) override { return false; }
  bool ReadStdoutLine(std::string*) override { return false; }
  void Kill() override {}
  bool IsRunning() override { return false; }
};
#endif

}  // namespace

#ifndef _WIN32
std::unique_ptr<StdioProcess> CreatePlatformStdioProcess() {
  return std::make_unique<UnavailableStdioProcess>();
}
#endif

std::unique_ptr<StdioProcess> CreateStdioProcess() {
  if (FactoryForTest()) return FactoryForTest()();
  return CreatePlatformStdioProcess();
}

void SetStdioProcessFactoryForTest(StdioProcessFactoryForTest factory) {
  FactoryForTest() = std::move(factory);
}

}  // namespace pavix
