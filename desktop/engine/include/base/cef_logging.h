#pragma once

// LOG(INFO|WARNING|ERROR|FATAL) << ...; one line per statement, with file and line.
//
// Lines below the minimum severity (WARNING unless set at initialisation) are not built at all.
// Lines go to the log file given at initialisation (else to standard error) and to any active
// engine::testing::LogCapture.

#include <sstream>

namespace cef::logging {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_FATAL = 3;
const LogSeverity LOG_NUM_SEVERITIES = 4;
// <windows.h> defines ERROR as 0, so LOG(ERROR) arrives here as LOG(0).
const LogSeverity LOG_0 = LOG_ERROR;

// The lowest severity written anywhere now (the log or an active capture).
int GetMinLogLevel();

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

#define LOG_IS_ON(severity) ((::cef::logging::LOG_##severity) >= ::cef::logging::GetMinLogLevel())

#define LOG_IF(severity, condition)                                                         \
  !(LOG_IS_ON(severity) && (condition))                                                     \
      ? (void)0                                                                             \
      : ::cef::logging::LogMessageVoidify() &                                               \
            ::cef::logging::LogMessage(__FILE__, __LINE__, ::cef::logging::LOG_##severity) \
                .stream()

#define LOG(severity) LOG_IF(severity, true)
