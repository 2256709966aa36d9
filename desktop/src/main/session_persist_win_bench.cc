// Times one PersistSessionState of a 32-window, 512-tab session in the real browser process, side by
// side with the file work the session store needs for it (read the old primary, write the backup,
// write the primary), and prints the ratio. Run by scripts/bench.sh.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/browser/storage/storage.h"
#include "app/session_store.h"
#include "app/window_registry.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/engine_testing.h"
#include "main/pavix_app.h"
#include "main/pavix_client.h"
#include "platform/utf8_path.h"

namespace {

using Clock = std::chrono::steady_clock;

// The two sizes multiply to the expected total, 32 * 16 = 512 tabs. The loops that open windows
// and tabs and the wait before timing all use them, so changing one here changes the whole run.
constexpr size_t kWindows = 32;
constexpr size_t kTabsPerWindow = 16;

// Sorts its own copy, so the caller's samples keep their order. 15 samples give index 7, the true
// middle; an even count gives the upper of the two middle values. The list must hold at least one
// sample.
double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

size_t TabCount() {
  size_t count = 0;
  for (const pavix::WindowSnapshot& window : pavix::WindowRegistry::Instance().Snapshot()) {
    count += window.main_browsers.size();
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and is lifted to 1, so the persist and floor lists get at
  // least one sample after the warm-up.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps the folders of two runs at the same time apart.
  const std::filesystem::path root =
      std::filesystem::path(temp) / (L"pavix-persist-bench-" + std::to_wstring(GetCurrentProcessId()));
  const std::filesystem::path data = root / "Pavix";
  std::filesystem::create_directories(data);
  // The C runtime keeps its own copy of the environment, taken at start-up. Setting both reaches
  // readers of either one, and it has to happen before the engine starts.
  SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", root.c_str());
  _wputenv_s(L"PAVIX_TEST_DATA_ROOT", root.c_str());
  const char* args[] = {"pavix.exe", "--url=about:blank"};
  CefCommandLine::GetGlobalCommandLine()->InitFromArgv(2, args);

  CefRefPtr<PavixApp> app = new PavixApp;
  if (!engine::testing::InitializeForTest(app, LOGSEVERITY_ERROR, platform::PathToUtf8(data))) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  // Start-up itself opens the first window with one tab, which is why the loop below counts from
  // 1.
  if (!engine::testing::RunUntil([] { return TabCount() == 1; }, 30000)) {
    std::fprintf(stderr, "no first tab\n");
    return 1;
  }
  for (size_t w = 1; w < kWindows; ++w) app->OpenNewWindow("about:blank");
  engine::testing::RunUntil([] { return pavix::WindowRegistry::Instance().Snapshot().size() == kWindows; }, 60000);
  for (const pavix::WindowSnapshot& window : pavix::WindowRegistry::Instance().Snapshot()) {
    // A window can be in the registry before its first tab is. That tab is needed here, as the
    // others take their request context from it.
    engine::testing::RunUntil([&] { return !pavix::WindowRegistry::Instance().MainBrowsers(window.id).empty(); },
                              30000);
    const std::vector<int> tabs = pavix::WindowRegistry::Instance().MainBrowsers(window.id);
    if (tabs.empty()) continue;
    CefRefPtr<CefRequestContext> context = PavixClient::RequestContextForMainTab(tabs[0]);
    // Tops the window up from what it has: with one tab open, 15 more are created.
    for (size_t t = tabs.size(); t < kTabsPerWindow; ++t) {
      PavixClient::CreateMainTabForWindow(window.id, "about:blank", context, false);
    }
  }
  // Also catches a timeout of the unchecked waits above, since a missing window or tab leaves the
  // total short of 512.
  if (!engine::testing::RunUntil([] { return TabCount() == kWindows * kTabsPerWindow; }, 120000)) {
    std::fprintf(stderr, "only %zu tabs\n", TabCount());
    return 1;
  }
  engine::testing::RunFor(500);

  // Each round times one PersistSessionState and, right after it, the file work the store needs by
  // design on the same bytes: read the old primary (to check it), write it to the backup and write
  // the new primary, each write an atomic replace. That floor is the headline's measure.
  const std::filesystem::path primary = data / "session_state.v1";
  std::vector<double> persist;
  std::vector<double> floor;
  std::vector<double> read;
  std::vector<double> write;
  std::string error;
  // One round more than asked for, as round 0 is dropped: 15 rounds run 16 times and keep 15
  // samples.
  for (int round = 0; round < rounds + 1; ++round) {
    auto start = Clock::now();
    const bool saved = PavixClient::PersistSessionState();
    const double persist_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!saved) {
      std::fprintf(stderr, "PersistSessionState saved nothing\n");
      return 1;
    }
    std::string document;
    start = Clock::now();
    // Reads what PersistSessionState has just written, so both sides handle the same bytes. The
    // chained `done` skips later steps after a failure, which keeps the first error's text.
    bool done = pavix::storage::ReadBoundedFile(primary, pavix::storage::kSessionDocumentCap, &document, &error);
    const auto was_read = Clock::now();
    // The copies go to names of their own, so the session files stay as PersistSessionState left
    // them for the next round.
    done = done && pavix::storage::WriteFileAtomically(data / "floor_backup.v1", document, &error);
    const auto backup_written = Clock::now();
    done = done && pavix::storage::WriteFileAtomically(data / "floor_primary.v1", document, &error);
    const auto end = Clock::now();
    if (!done) {
      std::fprintf(stderr, "file work failed: %s\n", error.c_str());
      return 1;
    }
    if (round == 0) continue;  // warm-up
    persist.push_back(persist_ms);
    // The floor spans the read and both writes, while `write` holds the second write alone; the
    // read and write medians therefore don't add up to the floor.
    floor.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    read.push_back(std::chrono::duration<double, std::milli>(was_read - start).count());
    write.push_back(std::chrono::duration<double, std::milli>(end - backup_written).count());
  }
  // The store's own share: the same state saved again through SessionStore::Save alone.
  const pavix::session::SessionStore store(data);
  const pavix::session::SessionState state = store.Load().state;
  std::vector<double> save;
  // The state was loaded once outside the timing, so these samples leave out the gathering of
  // state from the live windows.
  for (int round = 0; round < rounds + 1; ++round) {
    const auto start = Clock::now();
    store.Save(state, &error);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round > 0) save.push_back(ms);
  }
  const double p = Median(persist);
  const double f = Median(floor);
  std::printf("PersistSessionState, %zu windows, %zu tabs: %.3f ms (median of %d)\n", kWindows, TabCount(), p,
              rounds);
  std::printf("  of which SessionStore::Save alone: %.3f ms\n", Median(save));
  std::printf("the store's required file work (read the old primary, write the backup, write the primary): "
              "%.3f ms\n", f);
  std::printf("  of which the read %.3f ms, one atomic write %.3f ms\n", Median(read), Median(write));
  // A ratio of the two medians: 6 ms against 5 ms prints 1.20x. A zero floor prints 0.00x instead
  // of dividing by zero. Missing the target doesn't change the exit code.
  std::printf("ratio against the required file work: %.2fx (target at most 1.3x)\n", f > 0 ? p / f : 0.0);
  std::printf("result: name=session-save ours_ms=%.3f peer_ms=%.3f ratio=%.3f target=1.3\n", p, f,
              f > 0 ? p / f : 0.0);

  // CEF needs its browsers closed before CefShutdown, so the message loop runs in between to let
  // the closes finish. The folder is removed last, when the engine no longer uses it.
  PavixClient::CloseAllBrowsers();
  CefRunMessageLoop();
  CefShutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
