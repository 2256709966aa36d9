// JSON parse and write against RapidJSON and nlohmann::json, on a 1 MiB preferences-like
// document and a 10 MiB list. The three sides run side by side in one benchmark: each is warmed
// up once, then every round runs all three in one of the six orders. Before each timed run the
// allocator gives its free memory back to the system, so every side starts from the same heap
// and pays the first touch of the memory it uses itself (as a parse at start-up does), whatever
// ran before it. Each row carries the median time and page faults of each side and the ratios
// ours/theirs; a summary is printed at exit (below 1.0 means ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "include/cef_parser.h"

namespace {

std::string MakePrefsDocument() {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  for (int i = 0; d->GetSize() < 100000; ++i) {
    std::string n = std::to_string(i);
    d->SetBool("pavix.sidecar.visible.tab_" + n, i % 3 == 0);
    d->SetInt("profile.profile_" + n + ".import_done", i);
    d->SetDouble("pavix.dock.ratio." + n, i * 0.0137 + 0.5);
    d->SetString("pavix.floatingWorkspace.windowPreference.v" + n,
                 "{\"x\":" + n + ",\"y\":120,\"w\":1280,\"h\":800,\"state\":\"normal\"} \xC3\xA9");
    if (i % 50 == 0) {
      CefRefPtr<CefListValue> l = CefListValue::Create();
      for (int k = 0; k < 8; ++k) l->SetString(k, "https://example.com/p/" + std::to_string(k));
      d->SetList("pavix.recent." + n, l);
      CefRefPtr<CefDictionaryValue> nested = CefDictionaryValue::Create();
      nested->SetInt("count", i);
      nested->SetNull("last");
      d->SetDictionary("pavix.nested." + n, nested);
    }
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetDictionary(d);
    if (i % 256 == 0 && CefWriteJSON(v, JSON_WRITER_DEFAULT).length() >= 1 << 20) break;
  }
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDictionary(d);
  return CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString();
}

std::string MakeListDocument() {
  std::string out = "[";
  for (int i = 0; out.size() < 10 << 20; ++i) {
    if (i) out += ',';
    std::string n = std::to_string(i);
    out += "{\"id\":" + n + ",\"score\":" + std::to_string(i * 0.37) + ",\"tags\":[\"news\",\"" +
           n + "\"],\"title\":\"Item " + n + " \\u2014 a page title\",\"url\":\"https://example.com/a/" +
           n + "?q=1\",\"visited\":" + (i % 2 ? "true" : "false") + "}";
  }
  out += "]";
  return out;
}

const std::string& Doc(int which) {
  if (which == 0) {
    static const std::string prefs = MakePrefsDocument();
    return prefs;
  }
  static const std::string list = MakeListDocument();
  return list;
}
const char* DocName(int which) { return which == 0 ? "prefs_1MiB" : "list_10MiB"; }

// Never destroyed: the summary reads it during exit.
std::map<std::string, std::array<double, 3>>& Medians() {
  static auto* s = new std::map<std::string, std::array<double, 3>>();
  return *s;
}

constexpr const char* kSides[3] = {"pavix", "rapidjson", "nlohmann"};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

constexpr int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};

// Runs the three sides once each to warm them up, then each iteration runs all three in the
// order kOrders[iteration % 6].
template <typename A, typename B, typename C>
void SideBySide(benchmark::State& state, const std::string& op, A&& ours, B&& rapid, C&& nloh) {
  int which = static_cast<int>(state.range(0));
  std::vector<double> faults[3];
  auto run = [&](int side) {
    malloc_trim(0);
    long faults_before = MinorFaults();
    auto start = std::chrono::steady_clock::now();
    if (side == 0) {
      ours();
    } else if (side == 1) {
      rapid();
    } else {
      nloh();
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    faults[side].push_back(static_cast<double>(MinorFaults() - faults_before));
    return t;
  };
  for (int side = 0; side < 3; ++side) run(side);
  std::vector<double> times[3];
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      int side = kOrders[round % 6][k];
      times[side].push_back(run(side));
    }
    // The row's own time is ours.
    state.SetIterationTime(times[0].back());
    ++round;
  }
  std::array<double, 3> med{};
  for (int side = 0; side < 3; ++side) med[side] = Median(times[side]);
  Medians()[op + "/" + DocName(which)] = med;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc(which).size()));
  for (int side = 0; side < 3; ++side) {
    state.counters[std::string(kSides[side]) + "_ms"] = med[side] * 1e3;
    state.counters[std::string(kSides[side]) + "_faults"] = Median(faults[side]);
  }
  state.counters["ours_over_rapidjson"] = med[0] / med[1];
  state.counters["ours_over_nlohmann"] = med[0] / med[2];
}

void BM_Parse(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  SideBySide(
      state, "parse",
      [&] {
        CefRefPtr<CefValue> v = CefParseJSON(doc.data(), doc.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
        if (!v) std::abort();
        benchmark::DoNotOptimize(v.get());
      },
      [&] {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseTrailingCommasFlag>(doc.data(), doc.size());
        if (d.HasParseError()) std::abort();
        benchmark::DoNotOptimize(&d);
      },
      [&] {
        nlohmann::json j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(&j);
      });
}

void BM_Write(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  CefRefPtr<CefValue> v = CefParseJSON(doc.data(), doc.size(), JSON_PARSER_RFC);
  rapidjson::Document d;
  d.Parse(doc.data(), doc.size());
  nlohmann::json j = nlohmann::json::parse(doc);
  SideBySide(
      state, "write",
      [&] {
        CefString text = CefWriteJSON(v, JSON_WRITER_DEFAULT);
        if (text.empty()) std::abort();
        benchmark::DoNotOptimize(text.c_str());
      },
      [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
      },
      [&] {
        std::string text = j.dump();
        benchmark::DoNotOptimize(text.data());
      });
}

// A round runs all three sides; the fixed counts are multiples of 6, so each order runs equally
// often.
BENCHMARK(BM_Parse)->Arg(0)->Iterations(120)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Parse)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Write)->Arg(0)->Iterations(120)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Write)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();

// Printed when the benchmark executable exits.
struct Summary {
  ~Summary() {
    bool header = false;
    for (const char* op : {"parse", "write"}) {
      for (int doc = 0; doc < 2; ++doc) {
        auto it = Medians().find(std::string(op) + "/" + DocName(doc));
        if (it == Medians().end()) continue;
        if (!header) {
          std::printf("\nJSON medians, the sides alternating (ratio below 1.0: ours is faster; targets: vs nlohmann <= 1.0, vs RapidJSON <= 2.0)\n");
          header = true;
        }
        const auto& m = it->second;
        std::printf("%-18s ours %8.2f ms  rapidjson %8.2f ms  nlohmann %8.2f ms  vs rapidjson %.2f  vs nlohmann %.2f\n",
                    it->first.c_str(), m[0] * 1e3, m[1] * 1e3, m[2] * 1e3, m[0] / m[1], m[0] / m[2]);
      }
    }
  }
} g_summary;

}  // namespace
