// Ranking 4096 candidates for 16 rows, next to the floor: a plain stable sort of the same 4096 scored
// rows. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/omnibox_suggestions.h"

namespace {

// Builds a fixed workload, so that runs can be compared. Each URL holds its own index, so no two
// candidates share one and de-duplication cannot shrink the list. Each title contains "site" in
// some letter case, a quarter of them at the start, so all of them match the input.
pavix::OmniboxSuggestionRequest MakeRequest() {
  pavix::OmniboxSuggestionRequest request(pavix::kDefaultOmniboxSearchOrigin);
  request.input = "site";
  request.new_tab_url = "https://home.example/";
  request.limit = 16;
  for (int i = 0; i < 4096; ++i) {
    pavix::OmniboxSuggestionSource s;
    s.kind = static_cast<pavix::OmniboxSuggestionSourceKind>(i % 3);
    // An open tab needs a positive id or it is dropped; 100 + i also keeps the ids distinct.
    s.tab_id = s.kind == pavix::OmniboxSuggestionSourceKind::kOpenTab ? 100 + i : 0;
    // Spreads the boosts over -100 to 100: i = 6 gives 222 % 201 - 100 = -79.
    s.boost = (i * 37) % 201 - 100;
    std::string n = std::to_string(i);
    s.url = "https://www.site" + std::to_string(i % 700) + ".example/articles/" + n + "/read?ref=omnibox";
    s.title = (i % 4 == 0 ? "Site news " : "Daily article about Site number ") + n;
    s.icon_url = "https://www.site" + std::to_string(i % 700) + ".example/favicon.ico";
    request.sources.push_back(std::move(s));
  }
  return request;
}

const pavix::OmniboxSuggestionRequest& Request() {
  // Built once on first use; both benchmarks fetch it before their timed loops.
  static const pavix::OmniboxSuggestionRequest request = MakeRequest();
  return request;
}

void BM_BuildOmniboxSuggestions(benchmark::State& state) {
  const auto& request = Request();
  for (auto _ : state) {
    auto rows = pavix::BuildOmniboxSuggestions(request);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_BuildOmniboxSuggestions)->Unit(benchmark::kMicrosecond);

// The same 4096 rows, already built and scored, only stable-sorted by score.
void BM_StableSortFloor(benchmark::State& state) {
  auto all = Request();
  all.limit = 16;
  std::vector<pavix::OmniboxSuggestion> scored;
  for (const auto& s : all.sources) {
    pavix::OmniboxSuggestionRequest one = all;
    // Without input there is no typed or search row, so the single source becomes row 0; at()
    // throws if it was dropped.
    one.input.clear();
    one.sources = {s};
    auto rows = pavix::BuildOmniboxSuggestions(one);
    scored.push_back(rows.at(0));
    // Restores a spread of scores to sort by: i = 5, an open tab with boost 85, gets 640 + 85 + 30
    // = 755.
    scored.back().score = 640 + s.boost + static_cast<int>(s.kind) * 15;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting changes the rows, so each pass needs a fresh unsorted copy, made while the clock is
    // stopped.
    std::vector<pavix::OmniboxSuggestion> rows = scored;
    state.ResumeTiming();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_StableSortFloor)->Unit(benchmark::kMicrosecond);

// Keeps the console output and remembers each time by benchmark name, because the ratio can only
// be worked out in Finalize, after both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto build = times_.find("BM_BuildOmniboxSuggestions");
    auto floor = times_.find("BM_StableSortFloor");
    // A command line filter may leave one benchmark out; then no ratio is printed. Both report in
    // microseconds, so the units cancel.
    if (build != times_.end() && floor != times_.end() && floor->second > 0) {
      std::printf("ratio BuildOmniboxSuggestions / stable_sort floor: %.2fx (target <= 2x)\n",
                  build->second / floor->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
