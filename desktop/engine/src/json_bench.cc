// JSON parse and write against RapidJSON and nlohmann::json, on a 1 MiB preferences-like
// document and a 10 MiB list. Each row of a competitor carries the time ratio ours/theirs, and a
// summary is printed at exit (below 1.0 means ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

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
std::map<std::string, double>& Seconds() {
  static auto* s = new std::map<std::string, double>();
  return *s;
}

template <typename F>
void Measure(benchmark::State& state, const std::string& key, F&& body) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc(static_cast<int>(state.range(0))).size()));
  double per = n ? total / static_cast<double>(n) : 0;
  Seconds()[key] = per;
  std::string ours_key = "pavix/" + key.substr(key.find('/') + 1);
  auto it = Seconds().find(ours_key);
  if (it != Seconds().end() && key != ours_key && per > 0) state.counters["ours_over_this"] = it->second / per;
}

void BM_PavixParse(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  Measure(state, std::string("pavix/parse/") + DocName(static_cast<int>(state.range(0))), [&] {
    CefRefPtr<CefValue> v = CefParseJSON(doc.data(), doc.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS);
    if (!v) std::abort();
    benchmark::DoNotOptimize(v.get());
  });
}

void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  Measure(state, std::string("rapidjson/parse/") + DocName(static_cast<int>(state.range(0))), [&] {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseTrailingCommasFlag>(doc.data(), doc.size());
    if (d.HasParseError()) std::abort();
    benchmark::DoNotOptimize(&d);
  });
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  Measure(state, std::string("nlohmann/parse/") + DocName(static_cast<int>(state.range(0))), [&] {
    nlohmann::json j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(&j);
  });
}

void BM_PavixWrite(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  CefRefPtr<CefValue> v = CefParseJSON(doc.data(), doc.size(), JSON_PARSER_RFC);
  Measure(state, std::string("pavix/write/") + DocName(static_cast<int>(state.range(0))), [&] {
    CefString text = CefWriteJSON(v, JSON_WRITER_DEFAULT);
    if (text.empty()) std::abort();
    benchmark::DoNotOptimize(text.c_str());
  });
}

void BM_RapidJsonWrite(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  rapidjson::Document d;
  d.Parse(doc.data(), doc.size());
  Measure(state, std::string("rapidjson/write/") + DocName(static_cast<int>(state.range(0))), [&] {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  });
}

void BM_NlohmannWrite(benchmark::State& state) {
  const std::string& doc = Doc(static_cast<int>(state.range(0)));
  nlohmann::json j = nlohmann::json::parse(doc);
  Measure(state, std::string("nlohmann/write/") + DocName(static_cast<int>(state.range(0))), [&] {
    std::string text = j.dump();
    benchmark::DoNotOptimize(text.data());
  });
}

// Ours first, so each competitor row can show the ratio.
BENCHMARK(BM_PavixParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RapidJsonParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NlohmannParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PavixWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RapidJsonWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NlohmannWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Printed when the benchmark executable exits.
struct Summary {
  ~Summary() {
    bool header = false;
    for (const char* op : {"parse", "write"}) {
      for (int doc = 0; doc < 2; ++doc) {
        std::string tail = std::string(op) + "/" + DocName(doc);
        auto& s = Seconds();
        if (!s.count("pavix/" + tail)) continue;
        if (!header) {
          std::printf("\nJSON ours/theirs time ratios (below 1.0: ours is faster; targets: vs nlohmann <= 1.0, vs RapidJSON <= 2.0)\n");
          header = true;
        }
        double ours = s["pavix/" + tail];
        std::printf("%-18s ours %8.2f ms", tail.c_str(), ours * 1e3);
        for (const char* other : {"rapidjson", "nlohmann"}) {
          auto it = s.find(std::string(other) + "/" + tail);
          if (it != s.end() && it->second > 0) std::printf("  vs %s %.2f", other, ours / it->second);
        }
        std::printf("\n");
      }
    }
  }
} g_summary;

}  // namespace
