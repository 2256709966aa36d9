#pragma once

// The single-instance claim of the process entry and the forwarding of later launches' URLs to the
// browser on the UI thread.
#include <string>

#include "app/single_instance_protocol.h"

namespace pavix::single_instance {

// Claims userDataDir or queues launchUrl for the primary that holds it (see ClaimResult). Called on the
// main thread before the engine starts.
int ClaimOrForward(const std::string& userDataDir, const std::string& launchUrl, std::string* error);

// Stops forwarding: later polls do nothing, URLs not taken yet are dropped, and the claim is given up.
void ShutdownForwardSecondLaunch();

}  // namespace pavix::single_instance
