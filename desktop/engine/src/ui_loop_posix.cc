// The UI thread outside Windows (the host build's tests): the same task semantics as the Win32
// pump, with a condition variable in place of the hidden window. Windows uses ui_loop_win.cc.
#ifndef _WIN32

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "include/cef_app.h"
#include "src/threads.h"

namespace engine::threads {
namespace {

// The thread that constructs this object becomes the owner. The flag and the counters are guarded
// by its mutex, because Wake and QuitUiLoop may run on other threads.
class UiThread final : public EngineThread {
 public:
  UiThread() : EngineThread(TID_UI) { set_owner(std::this_thread::get_id()); }

  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      woken = true;
    }
    cv.notify_all();
  }

  std::mutex mutex;
  std::condition_variable cv;
  // Stays set until a wait consumes it, so a wake-up that comes while tasks are running is not
  // lost.
  bool woken = false;
  int quit_requests = 0;
  int loop_depth = 0;
};

// A raw pointer so that nothing tears it down during exit.
UiThread* g_ui = nullptr;
std::mutex g_quit_mutex;
UiThread* g_ui_for_quit = nullptr;  // guarded by g_quit_mutex

// Waits up to |max_wait_ms| (real time) for a wake-up or the next due task.
void WaitForWork(UiThread* ui, int64_t max_wait_ms) {
  std::unique_lock<std::mutex> lock(ui->mutex);
  if (ui->woken) {
    ui->woken = false;
    return;
  }
  int64_t wait = max_wait_ms;
  std::optional<int64_t> due = ui->queue().NextDue();
  // With a task due at 1050 and the clock at 1000 the wait is at most 50 ms; an overdue task makes
  // it 0. Waiting does not move virtual time, so there only the limit and a wake-up count.
  if (due && !VirtualClockActive()) wait = std::min(wait, std::max<int64_t>(0, *due - NowMs()));
  ui->cv.wait_for(lock, std::chrono::milliseconds(wait), [ui] { return ui->woken; });
  ui->woken = false;
}

}  // namespace

bool StartUi() {
  if (g_ui) return false;
  auto ui = std::make_unique<UiThread>();
  if (!Register(ui.get())) return false;
  g_ui = ui.release();
  std::lock_guard<std::mutex> lock(g_quit_mutex);
  g_ui_for_quit = g_ui;
  return true;
}

void StopUi() {
  if (!g_ui) return;
  {
    // Cleared before the delete, so a QuitUiLoop on another thread either finishes first or finds
    // null.
    std::lock_guard<std::mutex> lock(g_quit_mutex);
    g_ui_for_quit = nullptr;
  }
  Unregister(g_ui);
  delete g_ui;
  g_ui = nullptr;
}

bool UiRunning() { return g_ui != nullptr; }

void RunUiLoop() {
  if (!g_ui || !CefCurrentlyOn(TID_UI)) return;
  UiThread* ui = g_ui;
  {
    std::lock_guard<std::mutex> lock(ui->mutex);
    ++ui->loop_depth;
  }
  for (;;) {
    ui->RunReadyTasks();
    {
      std::lock_guard<std::mutex> lock(ui->mutex);
      // One request ends one loop, so a nested loop leaves further requests to the outer ones.
      // Tasks posted during the last round stay queued.
      if (ui->quit_requests > 0) {
        --ui->quit_requests;
        break;
      }
    }
    if (!ui->queue().HasReady(NowMs())) WaitForWork(ui, 1000);
  }
  std::lock_guard<std::mutex> lock(ui->mutex);
  --ui->loop_depth;
}

void QuitUiLoop() {
  std::lock_guard<std::mutex> lock(g_quit_mutex);
  UiThread* ui = g_ui_for_quit;
  if (!ui) return;
  {
    std::lock_guard<std::mutex> ui_lock(ui->mutex);
    // A quit with no loop running is dropped, not kept for the next loop.
    if (ui->loop_depth == 0) return;
    ++ui->quit_requests;
    ui->woken = true;
  }
  ui->cv.notify_all();
}

bool RunUiUntilIdle() {
  if (!g_ui) return false;
  bool any = false;
  while (g_ui && g_ui->RunReadyTasks() > 0) any = true;
  return any;
}

bool RunUiUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  // Real time instead of NowMs(), since the timeout would never pass under a virtual clock that
  // stands still.
  auto real_now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  int64_t deadline = real_now() + timeout_ms;
  for (;;) {
    RunUiUntilIdle();
    if (done()) return true;
    int64_t left = deadline - real_now();
    if (left <= 0 || !g_ui) return done();
    // Waits in slices, because the condition may change without a wake-up: 120 ms left gives waits
    // of at most 50, 50 and 20.
    WaitForWork(g_ui, std::min<int64_t>(left, 50));
  }
}

std::optional<int64_t> UiNextDue() {
  if (!g_ui) return std::nullopt;
  return g_ui->queue().NextDue();
}

}  // namespace engine::threads

void CefRunMessageLoop() { engine::threads::RunUiLoop(); }

void CefQuitMessageLoop() { engine::threads::QuitUiLoop(); }

#endif  // !_WIN32
