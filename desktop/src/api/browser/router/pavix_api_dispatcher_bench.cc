// Dispatch of getProductVersion calls through the dispatcher with a fake browser (trust check,
// routing, histogram, reply message), next to the floor of the same count of JSON reads and writes
// of the reply. Each row reports calls per second; the dispatch row also its ratio to the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "api/browser/core/fake_page_browser_testing.h"
#include "api/browser/router/pavix_api_dispatcher.h"
#include "include/cef_parser.h"

namespace {

constexpr int kCalls = 100000;
double g_floor_seconds = 0;
double g_dispatch_seconds = 0;

void BM_DispatchGetProductVersion(benchmark::State& state) {
  CefRefPtr<pavix::testing::FakeBrowser> browser = new pavix::testing::FakeBrowser();
  CefRefPtr<pavix::testing::FakeFrame> frame =
      browser->AddFrame("workspace", "https://workspace.pavix.example/workspace/");
  frame->keep_sent = false;
  CefRefPtr<CefListValue> args = CefListValue::Create();
  int id = 0;
  for (auto _ : state) {
    bool taken = pavix::PavixApiDispatcher::HandleMessage(
        browser, frame, pavix::testing::MakeCallMessage("workspace", ++id, "pavix.system.getProductVersion", args));
    benchmark::DoNotOptimize(taken);
  }
  if (frame->sent_count != static_cast<size_t>(state.iterations())) state.SkipWithError("a call was not answered");
  state.SetItemsProcessed(state.iterations());
}

// The floor: the reply's arguments read from JSON and written back, once per call.
void BM_JsonFloor(benchmark::State& state) {
  CefRefPtr<CefValue> reply_value = CefValue::Create();
  CefRefPtr<CefDictionaryValue> version = CefDictionaryValue::Create();
  version->SetString("productVersion", "154.0.8037.181-demo");
  CefRefPtr<CefValue> result = CefValue::Create();
  result->SetDictionary(version);
  CefRefPtr<CefListValue> reply = pavix::BuildApiReply(1, result, "")->GetArgumentList()->Copy();
  reply_value->SetList(reply);
  const std::string json = CefWriteJSON(reply_value, JSON_WRITER_DEFAULT).ToString();
  for (auto _ : state) {
    CefRefPtr<CefValue> parsed = CefParseJSON(json.data(), json.size(), JSON_PARSER_RFC);
    CefString written = CefWriteJSON(parsed, JSON_WRITER_DEFAULT);
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(state.iterations());
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double seconds = run.real_accumulated_time;
      if (run.benchmark_name().find("JsonFloor") != std::string::npos) g_floor_seconds = seconds;
      if (run.benchmark_name().find("Dispatch") != std::string::npos) g_dispatch_seconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_JsonFloor)->Iterations(kCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchGetProductVersion)->Iterations(kCalls)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_floor_seconds > 0 && g_dispatch_seconds > 0) {
    std::printf("%d getProductVersion dispatches: %.0f calls/s; JSON read+write of the reply (floor): %.0f calls/s; "
                "dispatch takes %.2fx the floor\n",
                kCalls, kCalls / g_dispatch_seconds, kCalls / g_floor_seconds, g_dispatch_seconds / g_floor_seconds);
  }
  return 0;
}
