#include "api/browser/system/histogram_recorder.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace pavix {

HistogramRecorder& HistogramRecorder::Instance() {
  static HistogramRecorder recorder;
  return recorder;
}

namespace {
// Wraps like the 32-bit counters the page API reports, without signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

void HistogramRecorder::Record(const std::string& name, int32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  Sample& sample = samples_[name];
  sample.count = WrappingAdd(sample.count, 1);
  sample.sum = WrappingAdd(sample.sum, value);
}

HistogramRecorder::Sample HistogramRecorder::Get(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = samples_.find(name);
  return it == samples_.end() ? Sample{} : it->second;
}

std::map<std::string, HistogramRecorder::Sample> HistogramRecorder::All() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

namespace {
std::atomic<int64_t> g_startup_begin_ns{std::numeric_limits<int64_t>::min()};
}  // namespace

void NoteStartupBegin() {
  int64_t unset = std::numeric_limits<int64_t>::min();
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  g_startup_begin_ns.compare_exchange_strong(unset, now);
}

void NoteStartupEnd() {
  int64_t begin = g_startup_begin_ns.load();
  if (begin == std::numeric_limits<int64_t>::min()) return;
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  int64_t ms = (now - begin) / 1000000;
  if (ms > std::numeric_limits<int32_t>::max()) ms = std::numeric_limits<int32_t>::max();
  HistogramRecorder::Instance().Record("startup.browser_process_creation", static_cast<int32_t>(ms));
}

}  // namespace pavix
