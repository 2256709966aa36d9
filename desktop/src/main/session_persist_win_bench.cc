// Times one PersistSessionState of a 32-window, 512-tab session in the real browser process, side by
// side with writing the same document bytes through WriteFileAtomically alone, and prints the ratio.
// Run by scripts/bench.sh.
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

constexpr size_t kWindows = 32;
constexpr size_t kTabsPerWindow = 16;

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
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path root =
      std::filesystem::path(temp) / (L"pavix-persist-bench-" + std::to_wstring(GetCurrentProcessId()));
  const std::filesystem::path data = root / "Pavix";
  std::filesystem::create_directories(data);
  SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", root.c_str());
  _wputenv_s(L"PAVIX_TEST_DATA_ROOT", root.c_str());
  const char* args[] = {"pavix.exe", "--url=about:blank"};
  CefCommandLine::GetGlobalCommandLine()->InitFromArgv(2, args);

  CefRefPtr<PavixApp> app = new PavixApp;
  if (!engine::testing::InitializeForTest(app, LOGSEVERITY_ERROR, platform::PathToUtf8(data))) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  if (!engine::testing::RunUntil([] { return TabCount() == 1; }, 30000)) {
    std::fprintf(stderr, "no first tab\n");
    return 1;
  }
  for (size_t w = 1; w < kWindows; ++w) app->OpenNewWindow("about:blank");
  engine::testing::RunUntil([] { return pavix::WindowRegistry::Instance().Snapshot().size() == kWindows; }, 60000);
  for (const pavix::WindowSnapshot& window : pavix::WindowRegistry::Instance().Snapshot()) {
    engine::testing::RunUntil([&] { return !pavix::WindowRegistry::Instance().MainBrowsers(window.id).empty(); },
                              30000);
    const std::vector<int> tabs = pavix::WindowRegistry::Instance().MainBrowsers(window.id);
    if (tabs.empty()) continue;
    CefRefPtr<CefRequestContext> context = PavixClient::RequestContextForMainTab(tabs[0]);
    for (size_t t = tabs.size(); t < kTabsPerWindow; ++t) {
      PavixClient::CreateMainTabForWindow(window.id, "about:blank", context, false);
    }
  }
  if (!engine::testing::RunUntil([] { return TabCount() == kWindows * kTabsPerWindow; }, 120000)) {
    std::fprintf(stderr, "only %zu tabs\n", TabCount());
    return 1;
  }
  engine::testing::RunFor(500);

  std::vector<double> persist;
  for (int round = 0; round < rounds + 1; ++round) {
    const auto start = Clock::now();
    const bool saved = PavixClient::PersistSessionState();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!saved) {
      std::fprintf(stderr, "PersistSessionState saved nothing\n");
      return 1;
    }
    if (round > 0) persist.push_back(ms);
  }
  std::string document;
  std::string error;
  if (!pavix::storage::ReadBoundedFile(data / "session_state.v1", 8u << 20, &document, &error)) {
    std::fprintf(stderr, "read failed: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> write;
  for (int round = 0; round < rounds + 1; ++round) {
    const auto start = Clock::now();
    const bool written = pavix::storage::WriteFileAtomically(data / "bare_write.v1", document, &error);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!written) {
      std::fprintf(stderr, "write failed: %s\n", error.c_str());
      return 1;
    }
    if (round > 0) write.push_back(ms);
  }
  // The file work the store needs by design: the previous primary into the backup, then the new
  // primary, each an atomic replace. Only for comparison; the ratio above stays against one write.
  std::vector<double> two_writes;
  for (int round = 0; round < rounds + 1; ++round) {
    const auto start = Clock::now();
    const bool written = pavix::storage::WriteFileAtomically(data / "bare_backup.v1", document, &error) &&
                         pavix::storage::WriteFileAtomically(data / "bare_write.v1", document, &error);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!written) {
      std::fprintf(stderr, "write failed: %s\n", error.c_str());
      return 1;
    }
    if (round > 0) two_writes.push_back(ms);
  }
  // The store's own share: the same state saved again through SessionStore::Save alone.
  const pavix::session::SessionStore store(data);
  const pavix::session::SessionState state = store.Load().state;
  std::vector<double> save;
  for (int round = 0; round < rounds + 1; ++round) {
    const auto start = Clock::now();
    store.Save(state, &error);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round > 0) save.push_back(ms);
  }
  const double p = Median(persist);
  const double w = Median(write);
  std::printf("PersistSessionState, %zu windows, %zu tabs, %zu bytes: %.3f ms (median of %d)\n", kWindows,
              TabCount(), document.size(), p, rounds);
  std::printf("of which SessionStore::Save (backup rotation, two writes): %.3f ms\n", Median(save));
  std::printf("WriteFileAtomically of the same bytes:               %.3f ms\n", w);
  std::printf("ratio: %.2fx (target at most 1.3x)\n", w > 0 ? p / w : 0.0);
  // Informative only: the store writes two files by design, the baseline above one.
  const double t = Median(two_writes);
  std::printf("two WriteFileAtomically (backup and primary), the store's own required file work: %.3f ms\n", t);
  std::printf("ratio against the store's own required file work: %.2fx (not the target's measure)\n",
              t > 0 ? p / t : 0.0);

  PavixClient::CloseAllBrowsers();
  CefRunMessageLoop();
  CefShutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
