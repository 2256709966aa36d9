#pragma once

namespace pavix {

// The remote-debugging port of the run: env_value (PAVIX_TEST_CDP_PORT, null when unset) when it
// parses wholly as a base-10 integer (leading white space and a sign accepted) in 1024..65535,
// else the configured setting.
int RemoteDebuggingPort(const char* env_value, int setting);

}  // namespace pavix
