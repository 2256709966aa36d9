// Filling a list row by row at its end, as the importer and the page API's list results do: the
// time per row should not grow with the list.
#include <benchmark/benchmark.h>

#include <string>

#include "include/cef_values.h"

namespace {

void BM_ListAppend(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (int i = 0; i < rows; ++i) {
      CefRefPtr<CefDictionaryValue> row = CefDictionaryValue::Create();
      row->SetString("url", "https://example.com/page/" + std::to_string(i));
      row->SetInt("visits", i);
      list->SetDictionary(list->GetSize(), row);
    }
    benchmark::DoNotOptimize(list.get());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ListAppend)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
