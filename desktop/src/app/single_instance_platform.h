#pragma once

// Windows only: the named mutex that is the claim on a user data directory, and the locked queue file
// through which a later launch hands its URL to the primary.
#include <string>

#include "app/single_instance_protocol.h"

namespace pavix::single_instance::platform {

// Claims userDataDir (UTF-8, taken exactly as given) for this process, or appends launchUrl to the
// queue of the process that holds it. Returns a ClaimResult code; error gets the reason for 2 and 3.
int ClaimOrForward(const std::string& userDataDir, const std::string& launchUrl, std::string* error);

// After a launch was forwarded: waits up to timeoutMs for its frame to be taken from the queue. When
// the primary ends first with the frame still queued (an instance that was closing refuses launches),
// this process claims the directory instead, takes its frame out and keeps the frames of other
// launches for itself. kClaimForwarded when the frame was taken or the wait ran out, kClaimPrimary
// after taking over, kClaimFailed with error on a system failure.
int AwaitForwardedLaunch(const std::string& userDataDir, const std::string& launchUrl, int timeoutMs,
                         std::string* error);

// Primary only: everything queued since the last call, in order; the queue is emptied.
DecodedLaunches ConsumeForwardedLaunches(std::string* error);

// Gives up the claim: a later launch for the same directory becomes the primary.
void Release();

}  // namespace pavix::single_instance::platform
