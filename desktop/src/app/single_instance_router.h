#pragma once

// The single-instance claim of the process entry and the forwarding of later launches' URLs to the
// browser on the UI thread.
#include <string>

#include "app/single_instance_protocol.h"

namespace pavix::single_instance {

// Claims userDataDir or queues launchUrl for the primary that holds it (see ClaimResult). Called on the
// main thread before the engine starts.
int ClaimOrForward(const std::string& userDataDir, const std::string& launchUrl, std::string* error);

// Who takes a forwarded URL on the UI thread: the browser core's ForwardSecondLaunch. False means "not
// yet"; the URL and those behind it are offered again at the next poll. Until one is set, forwarded
// URLs wait.
using ForwardSecondLaunchHandler = bool (*)(const std::string& url);
void SetForwardSecondLaunchHandler(ForwardSecondLaunchHandler handler);

// UI thread: reads the queue 200 ms from now and every 200 ms after that. Only the first call counts.
void StartForwardSecondLaunchPolling();

// Stops forwarding: later polls do nothing, URLs not taken yet are dropped, and the claim is given up.
void ShutdownForwardSecondLaunch();

// Back to the state of a process that has not started polling.
void ResetForwardingForTest();

}  // namespace pavix::single_instance
