#pragma once

// Process-wide histograms: a count and a sum per name, safe from any thread. Pages read them through
// "pavix.system" getHistogram / getHistograms.
#include <cstdint>
#include <map>
#include <string>

#include "include/cef_values.h"

namespace pavix {

class HistogramRecorder {
 public:
  // Both fields wrap around modulo 2^32.
  struct Sample {
    int32_t count = 0;
    int32_t sum = 0;
  };

  static HistogramRecorder& Instance();

  // Adds one to the count of name (made on first use) and value to its sum. Any name, "" included.
  void Record(const std::string& name, int value);
  // The dictionary {"name", "count", "sum", "buckets"} of the first histogram in name order whose name
  // begins with name; an empty dictionary when none does.
  CefRefPtr<CefValue> GetHistogram(const std::string& name);
  // A list of those dictionaries for every histogram whose name begins with prefix, in name order.
  CefRefPtr<CefValue> GetHistograms(const std::string& prefix);

 private:
  HistogramRecorder() = default;
  // Byte-wise order: "Z" before "a", "api.x" before "api.x.y". Guarded by the file's mutex.
  std::map<std::string, Sample> samples_;
};

// Start-up timing: the first NoteStartupBegin marks the steady-clock time; NoteStartupEnd records the
// whole milliseconds since then under "startup.browser_process_creation". UI thread.
void NoteStartupBegin();
void NoteStartupEnd();
// Whole milliseconds of the steady clock since the start mark, limited to the int range.
int MillisecondsSinceStartupBegin();

}  // namespace pavix
