/*
 * Keeps a count and a sum per histogram name in one sorted map and turns them into CEF values on
 * request. Record and the two lookups each hold the same mutex for their whole body, so a lookup
 * sees no half-made update. The sorted order is what lets a prefix search start at lower_bound and
 * stop at the first name that does not match. The start-up functions keep a separate clock mark
 * outside that mutex and feed the elapsed time into Record.
 */
#include "api/browser/system/histogram_recorder.h"

#include <chrono>
#include <limits>
#include <mutex>

namespace pavix {

namespace {

// Constant-initialised, so it exists before any recorder and is destroyed after the recorder's map.
std::mutex g_hist_mutex;

bool g_startup_noted = false;
std::chrono::steady_clock::time_point g_startup_begin;

// Two's complement wrap-around without signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b) {
  // Unsigned addition is defined modulo 2^32: 2147483647 + 1 becomes 0x80000000, which reads back
  // as -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

bool HasPrefix(const std::string& name, const std::string& prefix) {
  return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

CefRefPtr<CefDictionaryValue> HistogramDictionary(const std::string& name, const HistogramRecorder::Sample& sample) {
  CefRefPtr<CefDictionaryValue> bucket = CefDictionaryValue::Create();
  // One bucket stands for all samples, since no single values are kept; a recorded -2 is counted
  // in it too, though low is 0.
  bucket->SetInt("low", 0);
  bucket->SetInt("high", std::numeric_limits<int32_t>::max());
  bucket->SetInt("count", sample.count);
  CefRefPtr<CefListValue> buckets = CefListValue::Create();
  buckets->SetDictionary(0, bucket);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("name", name);
  dict->SetInt("count", sample.count);
  dict->SetInt("sum", sample.sum);
  dict->SetList("buckets", buckets);
  return dict;
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point begin) {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
  // The division drops the fraction: 1999999 ns gives 1.
  return ns / 1000000;
}

int ClampToInt(int64_t value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

HistogramRecorder& HistogramRecorder::Instance() {
  static HistogramRecorder recorder;
  return recorder;
}

void HistogramRecorder::Record(const std::string& name, int value) {
  std::lock_guard<std::mutex> lock(g_hist_mutex);
  // A name not seen before starts from a zeroed Sample.
  Sample& sample = samples_[name];
  sample.count = WrappingAdd(sample.count, 1);
  sample.sum = WrappingAdd(sample.sum, value);
}

CefRefPtr<CefValue> HistogramRecorder::GetHistogram(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_hist_mutex);
  CefRefPtr<CefValue> value = CefValue::Create();
  // A name sorts before every longer name it begins, so the first match from lower_bound is the
  // first match of the whole map.
  auto it = samples_.lower_bound(name);
  if (it != samples_.end() && HasPrefix(it->first, name)) {
    value->SetDictionary(HistogramDictionary(it->first, it->second));
  } else {
    value->SetDictionary(CefDictionaryValue::Create());
  }
  return value;
}

CefRefPtr<CefValue> HistogramRecorder::GetHistograms(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_hist_mutex);
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (auto it = samples_.lower_bound(prefix); it != samples_.end() && HasPrefix(it->first, prefix); ++it) {
    list->SetDictionary(list->GetSize(), HistogramDictionary(it->first, it->second));
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

void NoteStartupBegin() {
  if (g_startup_noted) return;
  g_startup_noted = true;
  g_startup_begin = std::chrono::steady_clock::now();
}

void NoteStartupEnd() {
  // Record takes the mutex itself, and std::mutex is not recursive, so the caller must not hold
  // it.
  HistogramRecorder::Instance().Record("startup.browser_process_creation",
                                       ClampToInt(MillisecondsSince(g_startup_begin)));
}

// Needs NoteStartupBegin first: an unset mark is the clock's epoch, not the start of the process.
int MillisecondsSinceStartupBegin() { return ClampToInt(MillisecondsSince(g_startup_begin)); }

}  // namespace pavix
