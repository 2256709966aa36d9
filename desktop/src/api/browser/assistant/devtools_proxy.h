#pragma once

// The local DevTools proxy behind "pavix.devtoolsRemote": a loopback port that relays to the
// browser's remote-debugging port and admits only requests whose head carries the token of its
// start. Each connection is served on its own thread, up to a bound; further clients wait in the
// listen queue.
namespace pavix {

// A client that has not sent a whole request head after head_timeout_ms is dropped; at most
// max_connections are served at a time. Defaults 10000 and 16.
void SetDevtoolsProxyLimitsForTest(int head_timeout_ms, int max_connections);
// Accept threads that have not ended yet (one per start until its stop).
int DevtoolsProxyAcceptThreadsForTest();

}  // namespace pavix
