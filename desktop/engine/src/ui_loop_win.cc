// The UI thread on Windows: a hidden message-only window receives "tasks ready" messages and the
// timer of the next delayed task, so tasks run inside any message loop on this thread (ours,
// a modal dialog's, a window move/size loop) interleaved with window messages. While the thread
// waits in a loop of ours, a wake-up sets an event instead: the wait's return then runs the tasks
// without a message fetched first.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>

#include "include/cef_app.h"
#include "src/threads.h"

namespace engine::threads {
namespace {

constexpr UINT kMsgTasks = WM_APP + 0x51;
constexpr UINT kMsgQuit = WM_APP + 0x52;
constexpr UINT_PTR kTimerId = 1;
const wchar_t kWindowClass[] = L"PavixEngineMessageWindow";

class UiThread final : public EngineThread {
 public:
  UiThread() : EngineThread(TID_UI) { set_owner(std::this_thread::get_id()); }

  bool Create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &UiThread::WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when already registered
    hwnd_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                            nullptr);
    if (!hwnd_) return false;
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_event_) {
      DestroyWindow(hwnd_);
      hwnd_ = nullptr;
      return false;
    }
    return true;
  }

  void Destroy() {
    if (hwnd_) {
      KillTimer(hwnd_, kTimerId);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
      hwnd_ = nullptr;
    }
    if (wake_event_) CloseHandle(wake_event_);
    wake_event_ = nullptr;
    // Drop a wake-up that is still queued for the window.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, kMsgTasks, kMsgQuit, PM_REMOVE)) {
    }
  }

  // Inside WaitForWork the event wakes us, and the wait's own return is the wake-up: no message
  // has to be fetched from the window system first. Any other loop (a modal one, say) only sees
  // messages.
  void Wake() override {
    if (wake_posted_.exchange(true)) return;
    if (waiting_.load()) {
      SetEvent(wake_event_);
    } else {
      PostMessageW(hwnd_, kMsgTasks, 0, 0);
    }
  }

  // Waits up to `ms` for a window message or a wake-up; true when tasks may be ready (they were
  // then run, before any message, so a wake-up that went to the event is never left for a modal
  // loop that a message might start).
  bool WaitForWork(DWORD ms) {
    waiting_.store(true);
    // A wake-up that came before the flag was seen was posted as a message, which ends the wait.
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &wake_event_, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    waiting_.store(false);
    // Anything but the event (input, the time-out) sends the loops to the queue next.
    unlooked_wakes_ = r == WAIT_OBJECT_0 ? unlooked_wakes_ + 1 : 0;
    if (r != WAIT_OBJECT_0 && !wake_posted_.load()) return false;
    Service();
    return true;
  }

  // After a wait that the event ended, the loops wait again without looking at the queue first:
  // MWMO_INPUTAVAILABLE ends the wait at once for input already queued, and each look is a round
  // trip to the window system. The event wins over the queue when both are ready, so a queue that
  // tasks from other threads keep waking past is looked at after a few such waits in a row.
  bool MayWaitWithoutLook() const { return unlooked_wakes_ > 0 && unlooked_wakes_ < kMaxUnlookedWakes; }
  void NoteLook() { unlooked_wakes_ = 0; }

  // Posted on this thread and due no earlier than the armed timer (a time-out armed per request,
  // say): that timer's firing arms the next one, so the wake-up message and its round trips through
  // the window system are not needed.
  void WakeForDelayed() override {
    if (std::this_thread::get_id() == owner() && timer_due_ && !timer_fired_ && !VirtualClockActive()) {
      std::optional<int64_t> due = queue().NextDue();
      if (due && *due >= *timer_due_) return;
    }
    Wake();
  }

  // Runs ready tasks, then arranges the next wake-up: another message when more are ready, else
  // the timer of the next delayed task (the real clock only; a virtual clock wakes us itself).
  bool Service() {
    wake_posted_.store(false);
    bool ran = RunReadyTasks() > 0;
    if (!hwnd_) return ran;
    if (queue().HasReady(NowMs())) {
      Wake();
    } else {
      ScheduleTimer();
    }
    return ran;
  }

  // Timer calls are round trips to the window system, so the timer is only touched when the time
  // it should fire at changes.
  void ScheduleTimer() {
    std::optional<int64_t> due = queue().NextDue();
    if (VirtualClockActive()) due.reset();
    if (!timer_fired_ && due == timer_due_) return;
    timer_fired_ = false;
    timer_due_ = due;
    if (!due) {
      KillTimer(hwnd_, kTimerId);
      return;
    }
    int64_t wait = std::max<int64_t>(USER_TIMER_MINIMUM, *due - NowMs());
    SetTimer(hwnd_, kTimerId, static_cast<UINT>(std::min<int64_t>(wait, 0x7FFFFFFF)), nullptr);
  }

  HWND hwnd() const { return hwnd_; }
  int quit_requests = 0;
  int loop_depth = 0;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
      if (msg == kMsgTasks || (msg == WM_TIMER && wp == kTimerId)) {
        // The timer repeats until it is set again; a firing makes the next Service set it anew.
        if (msg == WM_TIMER) self->timer_fired_ = true;
        self->Service();
        return 0;
      }
      if (msg == kMsgQuit) {
        if (self->loop_depth > 0) ++self->quit_requests;
        return 0;
      }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  HANDLE wake_event_ = nullptr;
  std::atomic<bool> wake_posted_{false};
  std::atomic<bool> waiting_{false};  // in WaitForWork: a wake-up sets the event
  std::optional<int64_t> timer_due_;  // when the armed timer fires, if one is armed
  bool timer_fired_ = false;
  static constexpr int kMaxUnlookedWakes = 8;
  int unlooked_wakes_ = 0;  // waits the event ended since the queue was last looked at
};

// Touched on the UI thread only; a raw pointer so that nothing tears it down during exit.
UiThread* g_ui = nullptr;
std::atomic<HWND> g_ui_hwnd{nullptr};

// Dispatches up to `limit` queued messages; true if any ran.
bool PumpPending(int limit) {
  bool any = false;
  if (g_ui) g_ui->NoteLook();
  MSG msg;
  while (limit-- > 0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return any;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    any = true;
  }
  return any;
}

// Up to `limit` window messages, then the tasks that are ready; true if anything ran.
bool RunUiRound(int limit) {
  bool step = PumpPending(limit);
  if (g_ui && g_ui->Service()) step = true;
  return step;
}

}  // namespace

bool StartUi() {
  if (g_ui) return false;
  auto ui = std::make_unique<UiThread>();
  if (!ui->Create()) return false;
  if (!Register(ui.get())) {
    ui->Destroy();
    return false;
  }
  g_ui = ui.release();
  g_ui_hwnd.store(g_ui->hwnd());
  return true;
}

void StopUi() {
  if (!g_ui) return;
  g_ui_hwnd.store(nullptr);
  Unregister(g_ui);
  g_ui->Destroy();
  delete g_ui;
  g_ui = nullptr;
}

bool UiRunning() { return g_ui != nullptr; }

void RunUiLoop() {
  if (!g_ui || !CefCurrentlyOn(TID_UI)) return;
  UiThread* ui = g_ui;
  ++ui->loop_depth;
  // Work queued before the loop started.
  ui->Service();
  MSG msg;
  while (ui->quit_requests == 0) {
    if (ui->MayWaitWithoutLook()) {
      ui->WaitForWork(INFINITE);
      continue;
    }
    ui->NoteLook();
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ui->WaitForWork(INFINITE);
      continue;
    }
    if (msg.message == WM_QUIT) break;  // ends the loop too
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (ui->quit_requests > 0) --ui->quit_requests;
  --ui->loop_depth;
}

void QuitUiLoop() {
  // From any thread: the request travels as a message to the UI thread's window.
  HWND hwnd = g_ui_hwnd.load();
  if (hwnd) PostMessageW(hwnd, kMsgQuit, 0, 0);
}

bool RunUiUntilIdle() {
  if (!g_ui) return false;
  bool any = false;
  while (RunUiRound(INT_MAX)) any = true;
  return any;
}

bool RunUiUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  auto real_now = [] { return static_cast<int64_t>(GetTickCount64()); };
  int64_t deadline = real_now() + timeout_ms;
  bool woken = false;
  for (;;) {
    // Checked after every message rather than once idle: each look at the queue costs a round trip
    // to the window system. After a wake-up the tasks have run, so that look waits for one round;
    // when the event ended the last wait, it is the next wait's, as in RunUiLoop.
    const bool step = woken || (!(g_ui && g_ui->MayWaitWithoutLook()) && RunUiRound(1));
    if (done()) return true;
    woken = false;
    if (step) continue;
    int64_t left = deadline - real_now();
    if (left <= 0) return done();
    DWORD wait = static_cast<DWORD>(std::min<int64_t>(left, 50));
    woken = g_ui && g_ui->WaitForWork(wait);
  }
}

std::optional<int64_t> UiNextDue() {
  if (!g_ui) return std::nullopt;
  return g_ui->queue().NextDue();
}

}  // namespace engine::threads

void CefRunMessageLoop() { engine::threads::RunUiLoop(); }

void CefQuitMessageLoop() { engine::threads::QuitUiLoop(); }
