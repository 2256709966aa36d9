// Deletes the profile named by its first argument in the user data directory PAVIX_TEST_DATA_ROOT
// names, as the browser does when a page asks. Writes "ready" to standard output once the registry
// is loaded, then "deleted 1" or "deleted 0", so a test can kill it during the deletion.
#include <cstdio>
#include <string>

#include "api/browser/profiles/profile_manager.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pavix::ProfileManager& manager = pavix::ProfileManager::Instance();
  manager.GetProfiles();
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  const bool deleted = manager.DeleteProfile(argv[1]);
  std::fputs(deleted ? "deleted 1\n" : "deleted 0\n", stdout);
  std::fflush(stdout);
  return deleted ? 0 : 1;
}
