/*
 * Passes the URLs of later launches to a handler in the browser, using a chain of delayed tasks on
 * the UI thread. A poll moves the platform's queue into g_pending_urls, offers URLs from the front
 * until one is refused or none is left, and posts its successor. URLs without a handler, or
 * refused by it, stay in the list for the next poll. Claiming, waiting and releasing are left to
 * the platform functions.
 */
#include "app/single_instance_router.h"

#include <deque>

#include "app/single_instance_platform.h"
#include "include/base/cef_logging.h"
#include "include/cef_task.h"

namespace pavix::single_instance {

namespace {

constexpr int64_t kPollDelayMs = 200;
// Long enough for a closing instance to end (its final save and cookie flush), short enough that a
// launch into a hung instance still ends.
constexpr int kForwardWaitMs = 10000;

// This list and the flags below have no lock, so the functions that change them must not run at
// the same time as a poll.
std::deque<std::string> g_pending_urls;
bool g_stopping = false;
bool g_polling = false;
bool g_ending = false;
ForwardSecondLaunchHandler g_forward = nullptr;

class ForwardSecondLaunchPollTask : public CefTask {
 public:
  void Execute() override;

 private:
  IMPLEMENT_REFCOUNTING(ForwardSecondLaunchPollTask);
};

void ForwardSecondLaunchPollTask::Execute() {
  // Returning without posting a successor ends the chain; g_polling stays true, so a later start
  // call does not revive it.
  if (g_stopping || g_ending) return;
  std::string error;
  DecodedLaunches launches = platform::ConsumeForwardedLaunches(&error);
  if (!error.empty()) LOG(ERROR) << "pavix: second-launch queue read failed: " << error;
  if (launches.rejected != 0) {
    LOG(ERROR) << "pavix: rejected " << launches.rejected << " malformed second-launch frame(s)";
  }
  // URLs go behind those still waiting from earlier polls, which keeps launch order.
  for (auto& url : launches.urls) g_pending_urls.push_back(std::move(url));
  // Strictly in launch order: a URL the browser cannot take yet holds back those behind it.
  while (!g_pending_urls.empty() && g_forward && g_forward(g_pending_urls.front())) {
    g_pending_urls.pop_front();
  }
  CefPostDelayedTask(TID_UI, new ForwardSecondLaunchPollTask(), kPollDelayMs);
}

}  // namespace

int ClaimOrForward(const std::string& userDataDir, const std::string& launchUrl, std::string* error) {
  return platform::ClaimOrForward(userDataDir, launchUrl, error);
}

void SetForwardSecondLaunchHandler(ForwardSecondLaunchHandler handler) { g_forward = handler; }

void StartForwardSecondLaunchPolling() {
  if (g_polling) return;
  g_polling = true;
  g_stopping = false;
  CefPostDelayedTask(TID_UI, new ForwardSecondLaunchPollTask(), kPollDelayMs);
}

int AwaitForwardedLaunch(const std::string& userDataDir, const std::string& launchUrl, std::string* error) {
  return platform::AwaitForwardedLaunch(userDataDir, launchUrl, kForwardWaitMs, error);
}

void OfferLaunchUrl(const std::string& url) { g_pending_urls.push_front(url); }

void StopTakingForwardedLaunches() { g_ending = true; }

void ShutdownForwardSecondLaunch() {
  g_stopping = true;
  g_pending_urls.clear();
  platform::Release();
}

void ResetForwardingForTest() {
  // Shutdown sets g_stopping, so the flags can only be cleared after it.
  ShutdownForwardSecondLaunch();
  g_polling = false;
  g_stopping = false;
  g_ending = false;
  g_forward = nullptr;
}

}  // namespace pavix::single_instance
