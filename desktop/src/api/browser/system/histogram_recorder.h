#pragma once

// Process-wide histograms: a count and a sum per name, safe from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace pavix {

class HistogramRecorder {
 public:
  struct Sample {
    int32_t count = 0;
    int32_t sum = 0;
  };

  static HistogramRecorder& Instance();

  void Record(const std::string& name, int32_t value);
  // A copy of one sample; count 0 when the name was never recorded.
  Sample Get(const std::string& name) const;
  std::map<std::string, Sample> All() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Sample> samples_;
};

// Start-up timing: the first NoteStartupBegin notes the steady-clock time; NoteStartupEnd records
// the whole milliseconds since then in "startup.browser_process_creation".
void NoteStartupBegin();
void NoteStartupEnd();

}  // namespace pavix
