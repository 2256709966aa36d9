/*
 * Formats log lines, writes them to one process-wide destination and copies them to registered
 * in-memory captures. Two thresholds feed MinLevel, the configured one and the lowest that a
 * capture asks for, so a line can reach a capture while the file skips it. Write formats the text
 * first, then takes the mutex and checks the severity again for the file and for each capture.
 * That one mutex guards the file handle, the capture list and the captures' records, while the
 * thresholds are atomics so that they can be read without it.
 */
#include "src/logging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "include/engine_testing.h"
#include "include/internal/cef_string.h"
#include "src/utf.h"

namespace engine::logging {
namespace {

using cef::logging::LogSeverity;

std::atomic<LogSeverity> g_min_severity{cef::logging::LOG_WARNING};
// Lowest severity any active capture wants (LOG_NUM_SEVERITIES when none is active).
std::atomic<LogSeverity> g_capture_min{cef::logging::LOG_NUM_SEVERITIES};

// Never destroyed: destructors of other statics may still log during exit.
std::mutex& Mutex() {
  static auto* m = new std::mutex();
  return *m;
}
FILE* g_file = nullptr;  // guarded by Mutex()
std::vector<engine::testing::LogCapture*>& Captures() {
  static auto* captures = new std::vector<engine::testing::LogCapture*>();
  return *captures;
}

// The caller holds Mutex(), since this walks Captures(). The value is worked out afresh because a
// capture that left may have been the one setting it: with captures at INFO and ERROR, removing
// the INFO one raises it to ERROR.
void UpdateCaptureMinLocked() {
  LogSeverity m = cef::logging::LOG_NUM_SEVERITIES;
  for (auto* c : Captures()) m = std::min(m, c->min_severity());
  g_capture_min.store(m);
}

const char* SeverityName(LogSeverity s) {
  switch (s) {
    case cef::logging::LOG_VERBOSE:
      return "VERBOSE";
    case cef::logging::LOG_INFO:
      return "INFO";
    case cef::logging::LOG_WARNING:
      return "WARNING";
    case cef::logging::LOG_ERROR:
      return "ERROR";
    default:
      return "FATAL";
  }
}

// Returns a pointer into |file|, not a copy, so it lives as long as the argument, which must not
// be null. Both separators count: "a\b/c.cc" gives "c.cc", and a name without one comes back
// whole.
const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

FILE* OpenAppend(const std::string& path_utf8) {
#ifdef _WIN32
  std::u16string wide;
  // A path that cannot be converted gives null just as a failed open does, and Write then uses
  // standard error.
  if (!engine::Utf8ToUtf16(path_utf8, &wide, engine::InvalidText::kReject)) return nullptr;
  // wchar_t has 16 bits on Windows, so the UTF-16 text can be passed as it is. Binary mode keeps
  // '\n' from turning into "\r\n".
  return _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"ab");
#else
  return std::fopen(path_utf8.c_str(), "ab");
#endif
}

}  // namespace

void Initialize(cef_log_severity_t severity, const std::string& file_utf8) {
  LogSeverity min = cef::logging::LOG_WARNING;
  switch (severity) {
    case LOGSEVERITY_VERBOSE:
      min = cef::logging::LOG_VERBOSE;
      break;
    case LOGSEVERITY_INFO:
      min = cef::logging::LOG_INFO;
      break;
    case LOGSEVERITY_ERROR:
      min = cef::logging::LOG_ERROR;
      break;
    case LOGSEVERITY_FATAL:
      min = cef::logging::LOG_FATAL;
      break;
    case LOGSEVERITY_DISABLE:
      // Lies above the real severities, so the comparison in Write fails for them.
      min = cef::logging::LOG_NUM_SEVERITIES;
      break;
    // LOGSEVERITY_DEFAULT and unknown values keep the WARNING set at the top.
    default:
      break;
  }
  std::lock_guard<std::mutex> lock(Mutex());
  g_min_severity.store(min);
  // A repeated call replaces the file; closing it first also lets the same path be opened again.
  if (g_file) std::fclose(g_file);
  g_file = file_utf8.empty() ? nullptr : OpenAppend(file_utf8);
}

void Shutdown() {
  std::lock_guard<std::mutex> lock(Mutex());
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
}

void SetMinSeverity(LogSeverity severity) { g_min_severity.store(severity); }
LogSeverity GetMinSeverity() { return g_min_severity.load(); }

std::string FormatLine(LogSeverity severity, const char* file, int line, const std::string& message) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // Filled by the reentrant conversions below, because Write calls this function before it takes
  // the mutex and several threads may be here at once.
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char stamp[32];
  // tm_mon counts from 0, hence the + 1. 5 March, 14:07:09 and 42 ms gives "0305/140709.042".
  std::snprintf(stamp, sizeof(stamp), "%02d%02d/%02d%02d%02d.%03d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  std::string out;
  out.reserve(message.size() + 64);
  out += '[';
  out += stamp;
  out += ':';
  out += SeverityName(severity);
  out += ':';
  out += BaseName(file);
  out += '(';
  out += std::to_string(line);
  out += ")] ";
  out += message;
  return out;
}

}  // namespace engine::logging

namespace engine::testing {

LogCapture::LogCapture(cef::logging::LogSeverity min_severity) : min_severity_(min_severity) {
  std::lock_guard<std::mutex> lock(engine::logging::Mutex());
  engine::logging::Captures().push_back(this);
  engine::logging::UpdateCaptureMinLocked();
}

// Taking the mutex waits for a Write in progress, and after the removal no later one can reach
// this object.
LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(engine::logging::Mutex());
  auto& all = engine::logging::Captures();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  engine::logging::UpdateCaptureMinLocked();
}

// The copy is made under the lock, so the caller can walk it while other threads go on logging.
std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard<std::mutex> lock(engine::logging::Mutex());
  return records_;
}

bool LogCapture::Contains(cef::logging::LogSeverity severity, const std::string& text) const {
  std::lock_guard<std::mutex> lock(engine::logging::Mutex());
  for (const LogRecord& r : records_) {
    if (r.severity == severity && r.message.find(text) != std::string::npos) return true;
  }
  return false;
}

size_t LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(engine::logging::Mutex());
  size_t n = 0;
  for (const LogRecord& r : records_) {
    if (r.message.find(text) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(engine::logging::Mutex());
  records_.clear();
}

}  // namespace engine::testing

namespace engine::logging {

struct CaptureAccess {
  static void Add(engine::testing::LogCapture* capture, engine::testing::LogRecord record) {
    capture->records_.push_back(std::move(record));
  }
};

// A cheap first filter, so relaxed loads will do; Write decides again under the mutex. With the
// file at WARNING and a capture at INFO this gives INFO.
int MinLevel() {
  return std::min(g_min_severity.load(std::memory_order_relaxed), g_capture_min.load(std::memory_order_relaxed));
}

void Write(LogSeverity severity, const char* file, int line, const std::string& message) {
  std::string text = FormatLine(severity, file, line, message);
  std::lock_guard<std::mutex> lock(Mutex());
  if (severity >= g_min_severity.load()) {
    // Null when no path was given, the open failed or Shutdown has run.
    FILE* out = g_file ? g_file : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  for (auto* c : Captures()) {
    if (severity >= c->min_severity()) {
      // Captures get the bare message and the file's base name, not the formatted text.
      CaptureAccess::Add(c, {severity, BaseName(file), line, message});
    }
  }
}

}  // namespace engine::logging
