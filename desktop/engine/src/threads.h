#pragma once

// Engine-internal thread and task core. CefInitialize binds the UI thread and starts the IO and
// renderer threads through Start().

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "include/cef_task.h"

namespace engine::threads {

using Task = CefRefPtr<CefTask>;

// The engine clock in milliseconds: a monotonic real clock, or the virtual clock while one is
// installed (engine::testing::VirtualClock).
int64_t NowMs();
bool VirtualClockActive();
void InstallVirtualClock(int64_t start_ms);
void RemoveVirtualClock();
void SetVirtualNow(int64_t now_ms);

// Tasks of one thread: immediate tasks in posting order, delayed tasks by (due time, posting order).
class TaskQueue {
 public:
  // False when the queue is closed (the task is dropped).
  bool Post(Task task, int64_t delay_ms);
  // Moves the delayed tasks due at |now| behind the immediate ones and takes the first; null when
  // nothing is ready.
  Task PopReady(int64_t now);
  bool HasReady(int64_t now);
  // Moves the due delayed tasks behind the immediate ones and counts what is ready.
  size_t ReadyCount(int64_t now);
  std::optional<int64_t> NextDue();
  // Refuses further posts and drops what is queued (released outside the lock).
  void Close();
  void Reopen();

 private:
  void MoveDueLocked(int64_t now);

  std::mutex mutex_;
  bool closed_ = false;
  uint64_t seq_ = 0;
  std::deque<Task> ready_;
  std::map<std::pair<int64_t, uint64_t>, Task> delayed_;
};

// One running engine thread.
class EngineThread {
 public:
  explicit EngineThread(CefThreadId id) : id_(id) {}
  virtual ~EngineThread() = default;

  CefThreadId id() const { return id_; }
  std::thread::id owner() const { return owner_; }
  TaskQueue& queue() { return queue_; }
  // A task was posted or the clock moved; called from any thread.
  virtual void Wake() = 0;
  // A delayed task was posted; a thread whose armed timer already fires no later may skip the wake.
  virtual void WakeForDelayed() { Wake(); }

  // Runs the tasks ready now (those already ready when it starts; later ones wait for the next
  // round), one at a time. Returns the number run. On the owner thread only.
  int RunReadyTasks();

 protected:
  void set_owner(std::thread::id owner) { owner_ = owner; }

 private:
  const CefThreadId id_;
  std::thread::id owner_;
  TaskQueue queue_;
};

// Registry of running threads. Posting holds the registry lock while it queues and wakes, so a
// thread is never destroyed under a post.
bool Register(EngineThread* thread);
void Unregister(EngineThread* thread);
bool PostTo(CefThreadId id, Task task, int64_t delay_ms);
// A task that runs |fn| once and then releases it.
Task FunctionTask(std::function<void()> fn);
// Posts FunctionTask(fn) (after |delay_ms| when positive): the engine's shorthand for work that
// carries state, which base::BindOnce would take only as bound arguments. False, |fn| dropped,
// when the thread is not running.
bool PostFunction(CefThreadId id, std::function<void()> fn, int64_t delay_ms = 0);
void WakeAll();
EngineThread* CurrentThread();

// A dedicated thread with its own queue (TID_IO, TID_RENDERER, ...). Stop drops what is queued.
bool StartWorker(CefThreadId id);
void StopWorker(CefThreadId id);

// The UI thread: the calling thread becomes TID_UI (on Windows with a hidden message window).
bool StartUi();
void StopUi();
bool UiRunning();
void RunUiLoop();
void QuitUiLoop();
// Handles every pending window message and ready task until none is left; true when anything ran.
bool RunUiUntilIdle();
// Pumps until |done| holds or |timeout_ms| of real time has passed; returns done().
bool RunUiUntil(const std::function<bool()>& done, int64_t timeout_ms);
// The earliest delayed task of the UI thread.
std::optional<int64_t> UiNextDue();

// Threads that run on their own (a file write, a network transfer) but must be over before
// CefShutdown returns, so none is left inside the engine while the process exits.
class ThreadGroup {
 public:
  // Runs |fn| on a new thread; what |fn| holds is released before the thread counts as ended.
  void Start(std::function<void()> fn);
  // Waits until every started thread has ended or |timeout_ms| of real time has passed; true when
  // none is left.
  bool Join(int64_t timeout_ms);
  int Running();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
};

// The UI thread, TID_IO and TID_RENDERER together, as CefInitialize and CefShutdown use them.
bool Start();
void Stop();

}  // namespace engine::threads
