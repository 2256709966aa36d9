#pragma once

// LOG(INFO|WARNING|ERROR|FATAL) << ...; one line per statement, with file and line.
//
// Lines below the minimum severity (WARNING unless set at initialisation) are not built at all.
// Lines go to the log file given at initialisation (else to standard error) and to any active
// engine::testing::LogCapture.

#include <sstream>

namespace cef::logging {

typedef int LogSeverity;
constexpr LogSeverity LOGGING_VERBOSE = -1;
constexpr LogSeverity LOGGING_INFO = 0;
constexpr LogSeverity LOGGING_WARNING = 1;
constexpr LogSeverity LOGGING_ERROR = 2;
constexpr LogSeverity LOGGING_FATAL = 3;
constexpr LogSeverity LOGGING_NUM_SEVERITIES = 4;

// Whether a line of this severity is written anywhere now.
bool ShouldLog(LogSeverity severity);

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  LogSeverity severity_;
  std::ostringstream stream_;
};

// Turns "cond ? (void)0 : voidify & stream" into a statement of type void.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace cef::logging

#define CEF_LOG_SEVERITY_INFO ::cef::logging::LOGGING_INFO
#define CEF_LOG_SEVERITY_WARNING ::cef::logging::LOGGING_WARNING
#define CEF_LOG_SEVERITY_ERROR ::cef::logging::LOGGING_ERROR
// <windows.h> defines ERROR as 0, so LOG(ERROR) arrives here as LOG(0).
#define CEF_LOG_SEVERITY_0 ::cef::logging::LOGGING_ERROR
#define CEF_LOG_SEVERITY_FATAL ::cef::logging::LOGGING_FATAL

#define LOG_IS_ON(severity) ::cef::logging::ShouldLog(CEF_LOG_SEVERITY_##severity)

#define LOG_IF(severity, condition)                                                     \
  !(LOG_IS_ON(severity) && (condition))                                                 \
      ? (void)0                                                                         \
      : ::cef::logging::LogMessageVoidify() &                                           \
            ::cef::logging::LogMessage(__FILE__, __LINE__, CEF_LOG_SEVERITY_##severity) \
                .stream()

#define LOG(severity) LOG_IF(severity, true)
