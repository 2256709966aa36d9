#pragma once

// Testing API of the engine: drive the UI loop, replace the engine clock, read log lines.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "include/base/cef_logging.h"

namespace engine::testing {

// Makes the calling thread TID_UI and starts TID_IO for the object's lifetime (what CefInitialize
// does in the program). Queued tasks are dropped at destruction.
class ScopedEngineThreads {
 public:
  ScopedEngineThreads();
  ~ScopedEngineThreads();
  ScopedEngineThreads(const ScopedEngineThreads&) = delete;
  ScopedEngineThreads& operator=(const ScopedEngineThreads&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// On the UI thread: handles pending window messages and ready tasks until none is left (tasks
// that are not due yet stay queued). True when anything ran.
bool RunUntilIdle();
// On the UI thread: pumps messages and tasks until |done| holds or |timeout_ms| of real time has
// passed. Returns done().
bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms = 10000);
// Pumps for |ms| of real time.
void RunFor(int64_t ms);

// Replaces the engine clock for its lifetime: time stands still until Advance.
class VirtualClock {
 public:
  explicit VirtualClock(int64_t start_ms = 1000000);
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  int64_t Now() const;
  // Moves time forward by |ms|. On the UI thread the UI's delayed tasks then run in due order,
  // each with the clock standing at its due time, and the loop is run until idle at the end;
  // other threads are woken to run theirs.
  void Advance(int64_t ms);
};

struct LogRecord {
  cef::logging::LogSeverity severity;
  std::string file;  // base name
  int line;
  std::string message;
};

// Records every log line of at least |min_severity| for its lifetime, whatever the minimum
// severity of the log file.
class LogCapture {
 public:
  explicit LogCapture(cef::logging::LogSeverity min_severity = cef::logging::LOGGING_INFO);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  bool Contains(cef::logging::LogSeverity severity, const std::string& text) const;
  size_t Count(const std::string& text) const;
  void Clear();
  cef::logging::LogSeverity min_severity() const { return min_severity_; }

 private:
  friend class cef::logging::LogMessage;
  cef::logging::LogSeverity min_severity_;
  std::vector<LogRecord> records_;
};

}  // namespace engine::testing
