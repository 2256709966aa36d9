#include "include/engine_testing.h"

#include "src/threads.h"

namespace engine::testing {

ScopedEngineThreads::ScopedEngineThreads() : ok_(engine::threads::Start()) {}

ScopedEngineThreads::~ScopedEngineThreads() {
  if (ok_) engine::threads::Stop();
}

bool RunUntilIdle() { return engine::threads::RunUiUntilIdle(); }

bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  return engine::threads::RunUiUntil(done, timeout_ms);
}

void RunFor(int64_t ms) {
  engine::threads::RunUiUntil([] { return false; }, ms);
}

VirtualClock::VirtualClock(int64_t start_ms) { engine::threads::InstallVirtualClock(start_ms); }

VirtualClock::~VirtualClock() { engine::threads::RemoveVirtualClock(); }

int64_t VirtualClock::Now() const { return engine::threads::NowMs(); }

void VirtualClock::Advance(int64_t ms) {
  int64_t target = engine::threads::NowMs() + ms;
  if (CefCurrentlyOn(TID_UI)) {
    for (;;) {
      engine::threads::RunUiUntilIdle();
      std::optional<int64_t> due = engine::threads::UiNextDue();
      if (!due || *due > target) break;
      engine::threads::SetVirtualNow(*due);
    }
  }
  engine::threads::SetVirtualNow(target);
  if (CefCurrentlyOn(TID_UI)) engine::threads::RunUiUntilIdle();
}

}  // namespace engine::testing
