#pragma once

// The dock open limit shared by openDockModule and its tests.
#include <cstdint>

namespace pavix {

// At most six accepted opens per browser in any ten seconds; true refuses the open (and records
// nothing), false records it.
bool DockOpenRateLimited(int browser_id);

// Replaces the steady clock (nanoseconds) the open limit reads; null restores it.
void SetDockOpenClockForTest(int64_t (*now_ns)());

}  // namespace pavix
