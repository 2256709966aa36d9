#include "app/single_instance_router.h"

#include <deque>

#include "app/single_instance_platform.h"

namespace pavix::single_instance {

namespace {

std::deque<std::string> g_pending_urls;
bool g_stopping = false;

}  // namespace

int ClaimOrForward(const std::string& userDataDir, const std::string& launchUrl, std::string* error) {
  return platform::ClaimOrForward(userDataDir, launchUrl, error);
}

void ShutdownForwardSecondLaunch() {
  g_stopping = true;
  g_pending_urls.clear();
  platform::Release();
}

}  // namespace pavix::single_instance
