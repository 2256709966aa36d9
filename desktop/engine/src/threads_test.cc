/*
 * Tests the thread core mostly through the public Cef calls: task order, delays, posts between
 * threads, quitting, shutdown, and how closures own what they bind. The test's own thread is the
 * UI thread, so a task posted to TID_UI runs only when the test pumps, through RunUntilIdle,
 * RunUntil, CefRunMessageLoop or an advance of the virtual clock. Results go into locals captured
 * by reference or bound by pointer. Those touched only by UI tasks are plain, while those shared
 * with other threads are atomic or guarded by a mutex.
 */
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_app.h"
#include "include/cef_task.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/threads.h"

namespace {

using engine::testing::MakeTask;
using engine::testing::RunUntil;
using engine::testing::RunUntilIdle;

// GoogleTest builds a new fixture for each test, so the threads start before the body and stop
// after it, and no queued task carries over to the next test.
class ThreadsTest : public ::testing::Test {
 protected:
  engine::testing::ScopedEngineThreads threads_;
};

// Keeps a raw pointer to the vector and takes no lock, so the vector must outlive the run and the
// task belongs on the UI thread.
class RecordingTask : public CefTask {
 public:
  RecordingTask(std::vector<int>* out, int id) : out_(out), id_(id) {}
  void Execute() override { out_->push_back(id_); }

 private:
  std::vector<int>* out_;
  int id_;
  IMPLEMENT_REFCOUNTING(RecordingTask);
};

void Record(std::vector<int>* out, int id) { out->push_back(id); }

TEST_F(ThreadsTest, PostingNeedsARunningThread) {
  ASSERT_TRUE(threads_.ok());
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_FALSE(CefCurrentlyOn(TID_IO));
  EXPECT_FALSE(CefCurrentlyOn(TID_RENDERER));
  // Nothing starts TID_FILE_BACKGROUND, so the post reports failure instead of keeping the task
  // for later.
  EXPECT_FALSE(CefPostTask(TID_FILE_BACKGROUND, base::BindOnce([] {})));
  EXPECT_FALSE(CefPostTask(TID_UI, CefRefPtr<CefTask>()));
  // A second engine on the same process is refused.
  engine::testing::ScopedEngineThreads again;
  // StartUi refuses while a UI thread exists.
  EXPECT_FALSE(again.ok());
}

TEST_F(ThreadsTest, TasksRunLaterInPostingOrder) {
  // Tasks and closures share one queue.
  std::vector<int> order;
  // Odd numbers go in as task objects and even ones as closures, so separate queues for the two
  // kinds would show up as a broken sequence.
  for (int i = 0; i < 6; ++i) {
    if (i % 2) {
      CefPostTask(TID_UI, new RecordingTask(&order, i));
    } else {
      CefPostTask(TID_UI, base::BindOnce(&Record, &order, i));
    }
  }
  EXPECT_TRUE(order.empty());  // never inside the post
  EXPECT_TRUE(RunUntilIdle());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // The first call reported work done; this one finds the queue empty and must say so.
  EXPECT_FALSE(RunUntilIdle());
}

TEST_F(ThreadsTest, NestedLoopInsideATaskKeepsPostingOrder) {
  // A task that runs a nested loop (as a modal dialog does) must not let later tasks overtake
  // the ones posted before them.
  std::vector<std::string> order;
  CefPostTask(TID_UI, MakeTask([&] {
                order.push_back("a");
                CefPostTask(TID_UI, MakeTask([&] { order.push_back("d"); }));
                // The outer round began with a, b and c ready. The nested loop runs b and c, then
                // d, before a finishes. Had the outer round taken its whole batch out of the queue
                // first, d would run ahead of b and c.
                RunUntilIdle();
                order.push_back("a done");
              }));
  CefPostTask(TID_UI, MakeTask([&] { order.push_back("b"); }));
  CefPostTask(TID_UI, MakeTask([&] { order.push_back("c"); }));
  RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "a done"}));
}

TEST_F(ThreadsTest, DelayedTasksRunInDueOrderOnTheVirtualClock) {
  engine::testing::VirtualClock clock;
  std::vector<int> order;
  std::vector<int64_t> seen_at;
  int64_t start = clock.Now();
  auto post = [&](int id, int64_t delay) {
    // The id is captured by value because the parameter is gone by the time the task runs; the
    // other captures are locals of the test.
    CefPostDelayedTask(TID_UI, MakeTask([&, id] {
                         order.push_back(id);
                         seen_at.push_back(clock.Now() - start);
                       }),
                       delay);
  };
  post(300, 300);
  post(100, 100);
  post(30000, 30000);
  post(101, 100);  // same due time: posting order
  post(0, 0);
  post(-5, -5);  // negative delay is immediate
  post(200, 200);
  RunUntilIdle();
  // Virtual time has not moved, so only the tasks with a zero or negative delay are ready.
  EXPECT_EQ(order, (std::vector<int>{0, -5}));
  // One millisecond short of the first due time, so nothing more may run.
  clock.Advance(99);
  EXPECT_EQ(order.size(), 2u);
  clock.Advance(151);  // now at 250
  EXPECT_EQ(order, (std::vector<int>{0, -5, 100, 101, 200}));
  // The clock stops at each due time on its way to 250: the tasks see 100, 100 and 200, not the
  // end of the advance.
  EXPECT_EQ(seen_at, (std::vector<int64_t>{0, 0, 100, 100, 200}));
  // 250 + 29750 = 30000, so the last task is due exactly at the end of the advance and must still
  // run.
  clock.Advance(29750);
  EXPECT_EQ(order, (std::vector<int>{0, -5, 100, 101, 200, 300, 30000}));
  EXPECT_EQ(seen_at.back(), 30000);
}

TEST_F(ThreadsTest, TaskPostedByADelayedTaskRunsWithinTheSameAdvance) {
  engine::testing::VirtualClock clock;
  std::vector<int64_t> runs;
  int64_t start = clock.Now();
  // The function names itself through a reference, so it has to stay alive while its tasks can
  // run.
  std::function<void()> tick = [&] {
    runs.push_back(clock.Now() - start);
    if (runs.size() < 5) CefPostDelayedTask(TID_UI, MakeTask(tick), 200);
  };
  CefPostDelayedTask(TID_UI, MakeTask(tick), 200);
  clock.Advance(700);
  // The run at 600 posts the next for 800, which lies beyond 700 and stays queued.
  EXPECT_EQ(runs, (std::vector<int64_t>{200, 400, 600}));
  clock.Advance(10000);
  // The fifth run, at 1000, posts nothing more, so the rest of the advance is empty.
  EXPECT_EQ(runs, (std::vector<int64_t>{200, 400, 600, 800, 1000}));
}

TEST_F(ThreadsTest, RealClockDelayRunsNoEarlier) {
  // Taken before the post, so the measured span covers the whole delay. Only a lower bound is
  // checked, since a busy machine may run the task late.
  auto begin = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ran;
  bool done = false;
  CefPostDelayedTask(TID_UI,
                     base::BindOnce(
                         [](std::chrono::steady_clock::time_point* at, bool* finished) {
                           *at = std::chrono::steady_clock::now();
                           *finished = true;
                         },
                         &ran, &done),
                     50);
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(ran - begin).count(), 50);
}

TEST_F(ThreadsTest, TasksFromOtherThreadsRunOnTheUiThreadInOrderPerSender) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 200;
  std::vector<std::vector<int>> got(kSenders);
  // Atomic because a task that ran on a wrong thread would change it there; the plain counters
  // rely on all tasks running on the UI thread.
  std::atomic<int> off_ui{0};
  int total = 0;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        CefPostTask(TID_UI, MakeTask([&, s, i] {
                      if (!CefCurrentlyOn(TID_UI)) ++off_ui;
                      got[s].push_back(i);
                      ++total;
                    }));
      }
    });
  }
  // Nothing is pumped until the senders end, so up to 800 tasks wait in the queue at once.
  for (auto& t : senders) t.join();
  ASSERT_TRUE(RunUntil([&] { return total == kSenders * kPerSender; }));
  EXPECT_EQ(off_ui.load(), 0);
  // Order is promised within one sender only; how the four interleave is left open.
  for (int s = 0; s < kSenders; ++s) {
    ASSERT_EQ(got[s].size(), static_cast<size_t>(kPerSender));
    for (int i = 0; i < kPerSender; ++i) EXPECT_EQ(got[s][i], i);
  }
}

TEST_F(ThreadsTest, WorkerThreadsRunTheirTasksAndPostBack) {
  for (CefThreadId worker : {TID_IO, TID_RENDERER}) {
    SCOPED_TRACE(worker);
    // Both flags start at the opposite of the expected value, so a task that never ran cannot
    // pass.
    std::atomic<bool> on_worker{false};
    std::atomic<bool> on_ui_there{true};
    bool back_on_ui = false;
    CefPostTask(worker, MakeTask([&, worker] {
                  on_worker = CefCurrentlyOn(worker);
                  on_ui_there = CefCurrentlyOn(TID_UI);
                  CefPostTask(TID_UI, MakeTask([&] { back_on_ui = CefCurrentlyOn(TID_UI); }));
                }));
    // The worker sets its flags before it posts back, so both are final once this holds.
    ASSERT_TRUE(RunUntil([&] { return back_on_ui; }));
    EXPECT_TRUE(on_worker);
    EXPECT_FALSE(on_ui_there);
  }
}

TEST_F(ThreadsTest, IoDelayedTasksFollowTheVirtualClock) {
  engine::testing::VirtualClock clock;
  std::atomic<int> ran{0};
  CefPostDelayedTask(TID_IO, base::BindOnce([](std::atomic<int>* count) { ++*count; }, &ran), 5000);
  // Gives the IO thread a chance to run the task too early before the count is checked.
  engine::testing::RunFor(30);
  EXPECT_EQ(ran.load(), 0);
  clock.Advance(5000);
  // The IO thread runs the task by itself, so the count may change only after Advance has
  // returned.
  EXPECT_TRUE(RunUntil([&] { return ran.load() == 1; }));
}

TEST_F(ThreadsTest, QuitFromAnotherThreadEndsTheMessageLoop) {
  std::vector<int> order;
  CefPostTask(TID_UI, MakeTask([&] {
                order.push_back(1);
                // Posted from inside a task so that the loop is already running; a quit that
                // arrives before any loop is ignored.
                CefPostTask(TID_IO, base::BindOnce([] { CefQuitMessageLoop(); }));
              }));
  CefRunMessageLoop();
  EXPECT_EQ(order, (std::vector<int>{1}));
  // Quitting ends only the loop that runs; a later loop runs until its own quit.
  CefPostTask(TID_UI, MakeTask([&] {
                order.push_back(2);
                CefQuitMessageLoop();
                // Posted after the quit: it may miss this loop but must not be lost, so the last
                // check comes after another pump.
                CefPostTask(TID_UI, base::BindOnce(&Record, &order, 3));
              }));
  CefRunMessageLoop();
  EXPECT_EQ(order.front(), 1);
  EXPECT_EQ(order[1], 2);
  RunUntilIdle();
  EXPECT_EQ(order.back(), 3);
}

TEST(ThreadGroupTest, JoinWaitsForEveryThreadAndWhatItHolds) {
  engine::threads::ThreadGroup group;
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  auto held = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) {
    group.Start([&, held] {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return open; });
    });
  }
  // A thread counts from Start on, even if it has not reached its wait yet.
  EXPECT_EQ(group.Running(), 3);
  // Bounded: the threads are still waiting, so the join gives up and says so.
  EXPECT_FALSE(group.Join(50));
  EXPECT_EQ(group.Running(), 3);
  {
    // Changed under the mutex so that a thread between testing the flag and going to sleep cannot
    // miss the notification.
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  cv.notify_all();
  EXPECT_TRUE(group.Join(10000));
  EXPECT_EQ(group.Running(), 0);
  // Each thread held a copy, making four owners; the count is back to one only if the copies went
  // before Join returned.
  EXPECT_EQ(held.use_count(), 1) << "released before the thread counts as ended";
  EXPECT_TRUE(group.Join(0)) << "nothing left to wait for";
}

// Counts destructions rather than runs; the counter is atomic because the last reference may be
// dropped on another thread.
class DropCounter : public CefTask {
 public:
  explicit DropCounter(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~DropCounter() override { ++*destroyed_; }
  void Execute() override { ADD_FAILURE() << "ran after shutdown"; }

 private:
  std::atomic<int>* destroyed_;
  IMPLEMENT_REFCOUNTING(DropCounter);
};

TEST(ThreadsShutdownTest, QueuedTasksAreReleasedNotRunAtShutdown) {
  std::atomic<int> destroyed{0};
  {
    engine::testing::ScopedEngineThreads threads;
    ASSERT_TRUE(threads.ok());
    CefPostTask(TID_UI, new DropCounter(&destroyed));
    // The delay of 100 seconds far outlasts the test, so only the shutdown can remove this task.
    CefPostDelayedTask(TID_UI, new DropCounter(&destroyed), 100000);
    CefPostDelayedTask(TID_IO, new DropCounter(&destroyed), 100000);
  }
  // One immediate and two delayed tasks, all released by the end of the block above.
  EXPECT_EQ(destroyed.load(), 3);
  EXPECT_FALSE(CefPostTask(TID_UI, base::BindOnce([] {})));
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
}

TEST(ClosureTest, BindOnceBindsArgumentsAndMemberFunctions) {
  struct Obj : public CefBaseRefCounted {
    int sum = 0;
    void Add(int a, const std::string& b) { sum += a + static_cast<int>(b.size()); }
    IMPLEMENT_REFCOUNTING(Obj);
  };
  CefRefPtr<Obj> obj(new Obj);
  base::OnceClosure c = base::BindOnce(&Obj::Add, obj, 2, std::string("abc"));
  EXPECT_FALSE(obj->HasOneRef());  // the closure keeps the object
  std::move(c).Run();
  // 2 plus the length of "abc" gives 5.
  EXPECT_EQ(obj->sum, 5);
  EXPECT_TRUE(obj->HasOneRef());  // released once run
  EXPECT_TRUE(c.is_null());
  auto moved_only = std::make_unique<int>(7);
  int got = 0;
  // A move-only argument has to be moved into the closure and on into the call; a copy anywhere
  // would not compile.
  base::BindOnce([](int* out, std::unique_ptr<int> p) { *out = *p; }, &got, std::move(moved_only)).Run();
  EXPECT_EQ(got, 7);
  base::OnceCallback<int()> product = base::BindOnce([](int a, int b) { return a * b; }, 6, 7);
  EXPECT_EQ(std::move(product).Run(), 42);
  EXPECT_TRUE(product.is_null());
}

TEST(ClosureTest, BoundObjectsAreReleasedWhenTheClosureRunsOrIsDropped) {
  struct Obj : public CefBaseRefCounted {
    void Touch() {}
    IMPLEMENT_REFCOUNTING(Obj);
  };
  CefRefPtr<Obj> obj(new Obj);
  // A method's receiver as a raw pointer is kept alive as a CefRefPtr would be.
  base::OnceClosure by_pointer = base::BindOnce(&Obj::Touch, obj.get());
  // The closure took its own reference although it was given only a raw pointer.
  EXPECT_FALSE(obj->HasOneRef());
  std::move(by_pointer).Run();
  EXPECT_TRUE(obj->HasOneRef());
  base::OnceClosure dropped = base::BindOnce(&Obj::Touch, obj);
  dropped.Reset();
  EXPECT_TRUE(dropped.is_null());
  EXPECT_TRUE(obj->HasOneRef());
  // A post that is refused (no such thread running) drops the closure with what it holds.
  EXPECT_FALSE(CefPostTask(TID_FILE_BACKGROUND, base::BindOnce(&Obj::Touch, obj.get())));
  EXPECT_FALSE(CefPostDelayedTask(TID_FILE_BACKGROUND, base::BindOnce(&Obj::Touch, obj), 10));
  // A reference leaked by either refused post would make this fail.
  EXPECT_TRUE(obj->HasOneRef());
}

}  // namespace
