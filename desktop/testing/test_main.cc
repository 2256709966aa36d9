#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/pavix_testing.h"

namespace pavix::testing {
std::string g_pavix_test_argv0;
}

int main(int argc, char** argv) {
  // The runner under Wine tells a program that never started from one that failed early by this.
  if (const char* started = std::getenv("PAVIX_STARTED_FILE")) std::ofstream{started} << "started\n";
  pavix::testing::g_pavix_test_argv0 = argc > 0 ? argv[0] : "";
  // Every test process gets its own data root before any test runs.
  pavix::testing::DataRoot();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
