/*
 * Runs the engine's threads and delivers tasks to them. A registry maps each CefThreadId to the
 * thread serving it; posting puts the task into that thread's queue and wakes it, and the thread
 * runs what is ready and sleeps until the next wake or due time. NowMs supplies the time and can
 * be switched to a virtual clock. Locks nest in one order: the worker table, the registry, a
 * worker's own mutex, the queue. Taking them the other way round can deadlock.
 */
#include "src/threads.h"

#include <array>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "include/base/cef_callback.h"
#include "include/wrapper/cef_closure_task.h"

namespace engine::threads {
namespace {

std::atomic<bool> g_virtual{false};
std::atomic<int64_t> g_virtual_now{0};

// The registry and the workers are never destroyed: a thread may still post while the process
// exits, and a worker left running must not be torn down under it.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::array<EngineThread*, TID_NUM_VALUES>& Registry() {
  // The braces null the slots; a null slot means that no thread serves that id.
  static auto* threads = new std::array<EngineThread*, TID_NUM_VALUES>{};
  return *threads;
}

class ClosureTask final : public CefTask {
 public:
  explicit ClosureTask(base::OnceClosure closure) : closure_(std::move(closure)) {}
  // Running consumes the closure, so such a task can be executed once only.
  void Execute() override { std::move(closure_).Run(); }

 private:
  base::OnceClosure closure_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};

class FunctionTaskImpl final : public CefTask {
 public:
  explicit FunctionTaskImpl(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Execute() override {
    // Released once run, as a closure is, so what it holds does not wait for the task's release.
    std::function<void()> fn = std::move(fn_);
    // A moved-from std::function may still hold something, so it is cleared explicitly; a second
    // Execute then does nothing.
    fn_ = nullptr;
    if (fn) fn();
  }

 private:
  std::function<void()> fn_;
  IMPLEMENT_REFCOUNTING(FunctionTaskImpl);
};

// A thread that only runs tasks.
class WorkerThread final : public EngineThread {
 public:
  explicit WorkerThread(CefThreadId id) : EngineThread(id) {}

  // Returns only once the new thread has stored its id as owner, so checks of the current thread
  // are right as soon as the worker is registered.
  void Start() {
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
      set_owner(std::this_thread::get_id());
      started.set_value();
      Loop();
    });
    ready.wait();
  }

  // The thread ends after the task it is running. What is left in the queue is not run but
  // released here, on the calling thread, after the join.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    queue().Close();
  }

  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock, so a wake that falls between the loop's last check and its wait is not
      // lost.
      woken_ = true;
    }
    cv_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        // Cleared before the tasks run: a post made while they run sets it again and the loop goes
        // round instead of sleeping.
        woken_ = false;
      }
      RunReadyTasks();
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_) return;
      // HasReady also covers a delayed task that came due while the others ran.
      if (woken_ || queue().HasReady(NowMs())) continue;
      std::optional<int64_t> due = queue().NextDue();
      auto wake_pred = [this] { return woken_ || stopping_; };
      // Real time says nothing about a virtual due time, so the thread then sleeps until it is
      // woken, which each change of the virtual clock does.
      if (due && !VirtualClockActive()) {
        // Due at 1500 with the clock at 1480 waits 20 ms; the limit of 0 covers a due time that
        // passes between the check and here.
        cv_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(0, *due - NowMs())), wake_pred);
      } else {
        cv_.wait(lock, wake_pred);
      }
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool stopping_ = false;
};

std::mutex& WorkersMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::array<std::unique_ptr<WorkerThread>, TID_NUM_VALUES>& Workers() {
  static auto* workers = new std::array<std::unique_ptr<WorkerThread>, TID_NUM_VALUES>();
  return *workers;
}

}  // namespace

int64_t NowMs() {
  if (g_virtual.load(std::memory_order_acquire)) return g_virtual_now.load(std::memory_order_acquire);
  // The steady clock does not jump when the system time is set; its values are good only for
  // comparing with each other.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool VirtualClockActive() { return g_virtual.load(std::memory_order_acquire); }

void InstallVirtualClock(int64_t start_ms) {
  // The time is stored before the switch, so a reader that sees the virtual clock on also sees its
  // start time.
  g_virtual_now.store(start_ms);
  g_virtual.store(true);
  WakeAll();
}

void RemoveVirtualClock() {
  g_virtual.store(false);
  WakeAll();
}

void SetVirtualNow(int64_t now_ms) {
  // The virtual clock never runs backwards; an earlier time is ignored, but the threads are still
  // woken.
  if (now_ms > g_virtual_now.load()) g_virtual_now.store(now_ms);
  WakeAll();
}

// ---- TaskQueue ----

bool TaskQueue::Post(Task task, int64_t delay_ms) {
  if (!task) return false;
  int64_t now = NowMs();
  std::lock_guard<std::mutex> lock(mutex_);
  // A closed queue refuses tasks, which is how a post to a stopped thread comes to return false.
  if (closed_) return false;
  if (delay_ms <= 0) {
    ready_.push_back(std::move(task));
  } else {
    // The real clock is read in whole milliseconds; one more keeps a task from running early.
    int64_t due = now + delay_ms + (VirtualClockActive() ? 0 : 1);
    // A delay of 50 at time 1000 is due at 1051 on the real clock and 1050 on the virtual one. The
    // sequence number keeps tasks with the same due time in posting order.
    delayed_.emplace(std::make_pair(due, seq_++), std::move(task));
  }
  return true;
}

// The caller holds mutex_. The map is sorted by due time, so the loop stops at the first task not
// yet due; tasks that are due join behind those already ready.
void TaskQueue::MoveDueLocked(int64_t now) {
  while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
    ready_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

Task TaskQueue::PopReady(int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  MoveDueLocked(now);
  if (ready_.empty()) return nullptr;
  Task t = std::move(ready_.front());
  ready_.pop_front();
  return t;
}

size_t TaskQueue::ReadyCount(int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  MoveDueLocked(now);
  return ready_.size();
}

bool TaskQueue::HasReady(int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !ready_.empty() || (!delayed_.empty() && delayed_.begin()->first.first <= now);
}

// Looks at delayed tasks only, so a caller asks HasReady first.
std::optional<int64_t> TaskQueue::NextDue() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (delayed_.empty()) return std::nullopt;
  return delayed_.begin()->first.first;
}

void TaskQueue::Close() {
  std::deque<Task> ready;
  std::map<std::pair<int64_t, uint64_t>, Task> delayed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready.swap(ready_);
    delayed.swap(delayed_);
  }
  // Released here, outside the lock: a task's destructor may post.
}

// Lets a thread object be registered again after Unregister closed its queue.
void TaskQueue::Reopen() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
}

// ---- EngineThread ----

int EngineThread::RunReadyTasks() {
  // Only the tasks ready now: those that become ready while they run wait for the next round,
  // so window messages are not starved by a task that keeps reposting itself. Tasks are taken
  // one at a time, so a nested loop inside a task (a modal dialog) runs the queue in order.
  int64_t now = NowMs();
  size_t budget = queue_.ReadyCount(now);
  int ran = 0;
  while (budget-- > 0) {
    Task t = queue_.PopReady(now);
    // A nested loop inside a task may have emptied the queue before the budget was used up.
    if (!t) break;
    t->Execute();
    // Releases the task before the next one is taken, so its destructor runs before the next task
    // does.
    t = nullptr;
    ++ran;
  }
  return ran;
}

// ---- registry ----

bool Register(EngineThread* thread) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  EngineThread*& slot = Registry()[thread->id()];
  if (slot) return false;
  slot = thread;
  thread->queue().Reopen();
  return true;
}

void Unregister(EngineThread* thread) {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    EngineThread*& slot = Registry()[thread->id()];
    if (slot == thread) slot = nullptr;
  }
  // Closed outside the registry lock: releasing a task may post another, and PostTo takes that
  // lock. The slot is cleared first, so no new post finds this thread.
  thread->queue().Close();
}

bool PostTo(CefThreadId id, Task task, int64_t delay_ms) {
  if (id < 0 || id >= TID_NUM_VALUES || !task) return false;
  // Held through the post and the wake, so the thread cannot be unregistered and destroyed between
  // the lookup and its last use.
  std::lock_guard<std::mutex> lock(RegistryMutex());
  EngineThread* thread = Registry()[id];
  if (!thread || !thread->queue().Post(std::move(task), delay_ms)) return false;
  if (delay_ms > 0) {
    thread->WakeForDelayed();
  } else {
    thread->Wake();
  }
  return true;
}

Task FunctionTask(std::function<void()> fn) {
  // An empty function gives a null task, which PostTo refuses, so PostFunction returns false for
  // it.
  if (!fn) return nullptr;
  return Task(new FunctionTaskImpl(std::move(fn)));
}

bool PostFunction(CefThreadId id, std::function<void()> fn, int64_t delay_ms) {
  return PostTo(id, FunctionTask(std::move(fn)), delay_ms);
}

void WakeAll() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (EngineThread* t : Registry()) {
    if (t) t->Wake();
  }
}

EngineThread* CurrentThread() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (EngineThread* t : Registry()) {
    if (t && t->owner() == std::this_thread::get_id()) return t;
  }
  // The calling thread is not registered, for example one started by a ThreadGroup.
  return nullptr;
}

bool StartWorker(CefThreadId id) {
  // The UI thread is not a worker; StartUi and StopUi handle it.
  if (id < 0 || id >= TID_NUM_VALUES || id == TID_UI) return false;
  std::lock_guard<std::mutex> lock(WorkersMutex());
  auto& slot = Workers()[id];
  if (slot) return false;
  auto worker = std::make_unique<WorkerThread>(id);
  worker->Start();
  // Fails when some other thread already serves this id; the new worker is then stopped before it
  // is destroyed, since a std::thread must be joined first.
  if (!Register(worker.get())) {
    worker->Stop();
    return false;
  }
  slot = std::move(worker);
  return true;
}

void StopWorker(CefThreadId id) {
  if (id < 0 || id >= TID_NUM_VALUES) return;
  std::unique_ptr<WorkerThread> worker;
  {
    std::lock_guard<std::mutex> lock(WorkersMutex());
    // Taken out under the lock but joined outside it, so a task still running on this worker can
    // start or stop other workers without a deadlock.
    worker = std::move(Workers()[id]);
  }
  if (!worker) return;
  // Unregistering first cuts off new posts; only then is the thread stopped and joined.
  Unregister(worker.get());
  worker->Stop();
}

void ThreadGroup::Start(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the thread exists, so a Join right after Start cannot see zero too early.
    ++running_;
  }
  std::thread([this, fn = std::move(fn)]() mutable {
    fn();
    // Frees what the function captured before the thread counts as ended, so nothing it held is
    // still being destroyed once Join succeeds.
    fn = nullptr;
    // Told under the lock: a joiner that sees zero may destroy the group at once.
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    ended_.notify_all();
  }).detach();
}

// False means the time ran out with threads still running; they use this group when they end, so
// it must stay alive.
bool ThreadGroup::Join(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return running_ == 0; });
}

int ThreadGroup::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

// Starts UI, IO and renderer in that order; when one fails, those already started are stopped in
// reverse and nothing stays running.
bool Start() {
  if (!StartUi()) return false;
  if (!StartWorker(TID_IO)) {
    StopUi();
    return false;
  }
  if (!StartWorker(TID_RENDERER)) {
    StopWorker(TID_IO);
    StopUi();
    return false;
  }
  return true;
}

void Stop() {
  StopWorker(TID_RENDERER);
  StopWorker(TID_IO);
  StopUi();
}

}  // namespace engine::threads

// False for an id out of range and for one that no thread serves.
bool CefCurrentlyOn(CefThreadId threadId) {
  if (threadId < 0 || threadId >= TID_NUM_VALUES) return false;
  std::lock_guard<std::mutex> lock(engine::threads::RegistryMutex());
  engine::threads::EngineThread* t = engine::threads::Registry()[threadId];
  return t && t->owner() == std::this_thread::get_id();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  return engine::threads::PostTo(threadId, std::move(task), 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delay_ms) {
  return engine::threads::PostTo(threadId, std::move(task), delay_ms);
}

CefRefPtr<CefTask> CefCreateClosureTask(base::OnceClosure closure) {
  // A null closure gives a null task, so posting it returns false instead of failing when run.
  if (!closure) return nullptr;
  return CefRefPtr<CefTask>(new engine::threads::ClosureTask(std::move(closure)));
}

bool CefPostTask(CefThreadId threadId, base::OnceClosure closure) {
  return CefPostTask(threadId, CefCreateClosureTask(std::move(closure)));
}

bool CefPostDelayedTask(CefThreadId threadId, base::OnceClosure closure, int64_t delay_ms) {
  return CefPostDelayedTask(threadId, CefCreateClosureTask(std::move(closure)), delay_ms);
}
