#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_app.h"
#include "include/engine_testing.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

using engine::testing::MakeTask;

constexpr UINT kPing = WM_APP + 7;
std::vector<std::string>* g_events = nullptr;

LRESULT CALLBACK TestWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPing) {
    g_events->push_back("message " + std::to_string(wp) + (CefCurrentlyOn(TID_UI) ? " on ui" : ""));
    if (wp == 1) {
      // A task posted from a window procedure runs after this message, in the same loop.
      CefPostTask(TID_UI, base::BindOnce([] { g_events->push_back("task from message"); }));
    }
    if (wp == 3) {
      // Posted outside any task, so only the window timer can bring it.
      CefPostDelayedTask(TID_UI, base::BindOnce([] {
                           g_events->push_back("delayed from message");
                           CefQuitMessageLoop();
                         }),
                         static_cast<int64_t>(lp));
    }
    if (wp == 4) reinterpret_cast<std::atomic<bool>*>(lp)->store(true);
    if (wp == 5) CefQuitMessageLoop();
    return 40 + static_cast<LRESULT>(wp);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events = &events_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PavixEngineLoopTest";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"PavixEngineLoopTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(hwnd_);
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    g_events = nullptr;
  }

  engine::testing::ScopedEngineThreads threads_;
  std::vector<std::string> events_;
  HWND hwnd_ = nullptr;
};

TEST_F(MessageLoopTest, WindowMessagesAndTasksInterleaveOnOneLoop) {
  CefPostTask(TID_UI, base::BindOnce(
                          [](HWND hwnd) {
                            g_events->push_back("task 1");
                            PostMessageW(hwnd, kPing, 1, 0);
                            CefPostTask(TID_UI, base::BindOnce([] { g_events->push_back("task 2"); }));
                          },
                          hwnd_));
  CefPostDelayedTask(TID_UI, base::BindOnce([] {
                       g_events->push_back("quit");
                       CefQuitMessageLoop();
                     }),
                     100);
  CefRunMessageLoop();
  ASSERT_EQ(events_.size(), 5u);
  EXPECT_EQ(events_[0], "task 1");
  // The posted message and task 2 both come before the task the message posted.
  EXPECT_EQ(events_[3], "task from message");
  EXPECT_TRUE((events_[1] == "message 1 on ui" && events_[2] == "task 2") ||
              (events_[1] == "task 2" && events_[2] == "message 1 on ui"));
  EXPECT_EQ(events_[4], "quit");
}

TEST_F(MessageLoopTest, SentMessagesFromOtherThreadsAreServedByTheLoop) {
  HWND hwnd = hwnd_;
  std::atomic<LRESULT> answer{0};
  std::thread sender([hwnd, &answer] {
    // A synchronous cross-thread send waits until the UI loop handles it.
    answer = SendMessageW(hwnd, kPing, 2, 0);
    CefPostTask(TID_UI, base::BindOnce([] { CefQuitMessageLoop(); }));
  });
  CefRunMessageLoop();
  sender.join();
  EXPECT_EQ(answer.load(), 42);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], "message 2 on ui");
}

TEST_F(MessageLoopTest, TasksKeepRunningInsideANestedModalLoop) {
  // A modal loop that is not ours (a dialog, a window move) still delivers tasks.
  bool inner_ran = false;
  CefPostTask(TID_UI, MakeTask([&] {
                CefPostTask(TID_UI, base::BindOnce([](bool* ran) { *ran = true; }, &inner_ran));
                MSG msg;
                DWORD until = GetTickCount() + 5000;
                while (!inner_ran && GetTickCount() < until) {
                  if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    DispatchMessageW(&msg);
                  } else {
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                  }
                }
                CefQuitMessageLoop();
              }));
  CefRunMessageLoop();
  EXPECT_TRUE(inner_ran);
}

TEST_F(MessageLoopTest, WindowMessagesAreServedWhileAnotherThreadKeepsPostingTasks) {
  // Every round of tasks is woken from another thread; a window message must still get its turn
  // while they keep coming, not only once they stop.
  std::atomic<bool> handled{false};
  std::atomic<int> ran{0};
  std::atomic<bool> stopped_by_message{false};
  std::thread sender([&] {
    const ULONGLONG until = GetTickCount64() + 20000;
    for (int posted = 0; !handled.load() && GetTickCount64() < until;) {
      // Enough in flight that the loop always has more, few enough that a starved loop does not
      // fill the memory.
      if (posted - ran.load() < 1000) {
        CefPostTask(TID_UI, base::BindOnce([](std::atomic<int>* n) { ++*n; }, &ran));
        ++posted;
      } else {
        std::this_thread::yield();
      }
    }
    stopped_by_message = handled.load();
    CefPostTask(TID_UI, base::BindOnce([] { CefQuitMessageLoop(); }));
  });
  HWND hwnd = hwnd_;
  // Posted once the tasks flow, from the loop itself.
  std::function<void()> post_when_flowing = [&] {
    if (ran.load() < 100) {
      CefPostTask(TID_UI, MakeTask(post_when_flowing));
      return;
    }
    PostMessageW(hwnd, kPing, 4, reinterpret_cast<LPARAM>(&handled));
  };
  CefPostTask(TID_UI, MakeTask(post_when_flowing));
  CefRunMessageLoop();
  sender.join();
  EXPECT_TRUE(stopped_by_message.load());
  EXPECT_EQ(events_, (std::vector<std::string>{"message 4 on ui"}));
}

TEST_F(MessageLoopTest, AMessageQueuedByATaskWokenFromAnotherThreadIsServedWithNothingMore) {
  // The wake-up from another thread ends the loop's wait through its event, and the loop then waits
  // again without looking at the queue first: the message the task queued must still end that wait
  // and be handled, with no other wake-up or message to come. Both loops: the browser's and the one
  // tests and benchmarks wait in.
  HWND hwnd = hwnd_;
  std::atomic<bool> handled{false};
  auto wake_later = [hwnd, &handled](WPARAM which) {
    return std::thread([hwnd, &handled, which] {
      Sleep(100);  // the loop is waiting by then
      CefPostTask(TID_UI, base::BindOnce(
                              [](HWND target, WPARAM w, std::atomic<bool>* flag) {
                                PostMessageW(target, kPing, w, reinterpret_cast<LPARAM>(flag));
                              },
                              hwnd, which, &handled));
    });
  };
  std::thread first = wake_later(4);
  EXPECT_TRUE(engine::testing::RunUntil([&] { return handled.load(); }, 10000));
  first.join();

  std::thread second = wake_later(5);
  const ULONGLONG begin = GetTickCount64();
  CefPostDelayedTask(TID_UI, base::BindOnce([] { CefQuitMessageLoop(); }), 10000);
  CefRunMessageLoop();
  second.join();
  EXPECT_LT(GetTickCount64() - begin, 9000u);
  EXPECT_EQ(events_, (std::vector<std::string>{"message 4 on ui", "message 5 on ui"}));
}

TEST_F(MessageLoopTest, RealDelayedTaskFiresThroughTheWindowTimer) {
  bool done = false;
  CefPostDelayedTask(TID_UI, base::BindOnce(
                                 [](bool* ran) {
                                   *ran = true;
                                   CefQuitMessageLoop();
                                 },
                                 &done),
                     30);
  CefRunMessageLoop();
  EXPECT_TRUE(done);
}

TEST_F(MessageLoopTest, WindowTimerFollowsTheEarliestDelayedTask) {
  // A far task arms the timer first; a nearer one posted later must move it forward, and each
  // firing must arm it again for the next task of a chain.
  bool far_ran = false;
  CefPostDelayedTask(TID_UI, base::BindOnce([](bool* ran) { *ran = true; }, &far_ran), 20000);
  std::vector<ULONGLONG> fired;
  const ULONGLONG begin = GetTickCount64();
  std::function<void()> step = [&] {
    fired.push_back(GetTickCount64() - begin);
    if (fired.size() == 3) {
      CefQuitMessageLoop();
      return;
    }
    CefPostDelayedTask(TID_UI, MakeTask(step), 20);
  };
  CefPostTask(TID_UI, MakeTask([&] { CefPostDelayedTask(TID_UI, MakeTask(step), 20); }));
  // A stuck timer would leave the loop waiting; the watchdog ends it so the test fails instead.
  CefPostDelayedTask(TID_UI, base::BindOnce([] { CefQuitMessageLoop(); }), 10000);
  CefRunMessageLoop();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_LT(fired.back(), 5000u);
  EXPECT_FALSE(far_ran);
}

TEST_F(MessageLoopTest, DelayedTaskPostedFromAWindowMessageRunsWhateverTheArmedTimer) {
  // A task due before the armed timer must move it forward; one due after it is brought by the
  // timer the earlier task's firing arms.
  struct Case {
    int64_t armed_ms;
    int64_t posted_ms;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {8000, 20, {"message 3 on ui", "delayed from message"}},
      {20, 60, {"message 3 on ui", "armed", "delayed from message"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.armed_ms) + " then " + std::to_string(c.posted_ms));
    events_.clear();
    CefPostDelayedTask(TID_UI, base::BindOnce([] { g_events->push_back("armed"); }), c.armed_ms);
    // A stuck timer would leave the loop waiting; the watchdog ends it so the test fails instead.
    auto finished = std::make_shared<bool>(false);
    CefPostDelayedTask(TID_UI, base::BindOnce(
                                   [](std::shared_ptr<bool> finished) {
                                     if (!*finished) CefQuitMessageLoop();
                                   },
                                   finished),
                       9000);
    PostMessageW(hwnd_, kPing, 3, static_cast<LPARAM>(c.posted_ms));
    CefRunMessageLoop();
    *finished = true;
    EXPECT_EQ(events_, c.order);
  }
}

}  // namespace
