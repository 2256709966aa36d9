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

// The launch URL of this process, offered like a forwarded one at the next poll, ahead of them.
void OfferLaunchUrl(const std::string& url);

// The running session is ending: later polls leave the queue alone, so a launch waiting on it starts the
// next instance once this one has ended. The claim is kept until ShutdownForwardSecondLaunch.
void StopTakingForwardedLaunches();

// Stops forwarding: later polls do nothing, URLs not taken yet are dropped, and the claim is given up.
void ShutdownForwardSecondLaunch();

// Called by a launch whose URL was queued: waits a few seconds for the primary to take it. Returns
// kClaimPrimary when the primary ended first and this process is the primary now, with its URL.
int AwaitForwardedLaunch(const std::string& userDataDir, const std::string& launchUrl, std::string* error);

// Back to the state of a process that has not started polling.
void ResetForwardingForTest();

}  // namespace pavix::single_instance
