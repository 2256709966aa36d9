#pragma once

// Engine-internal set-up of logging (CefInitialize uses it; tests use engine_testing.h).

#include <string>

#include "include/base/cef_logging.h"
#include "include/internal/cef_types.h"

namespace engine::logging {

// |severity| as CefSettings gives it (LOGSEVERITY_DEFAULT means WARNING; LOGSEVERITY_DISABLE
// writes nothing). |file_utf8| is the log file, appended to; empty writes to standard error.
// CefInitialize passes "debug.log" in the root cache path, which is the user data directory.
void Initialize(cef_log_severity_t severity, const std::string& file_utf8);
// Closes the file; later lines go to standard error.
void Shutdown();

void SetMinSeverity(cef::logging::LogSeverity severity);
cef::logging::LogSeverity GetMinSeverity();

// The form of one line, without the line end: "[MMDD/HHMMSS.mmm:WARNING:file.cc(42)] message".
std::string FormatLine(cef::logging::LogSeverity severity, const char* file, int line,
                       const std::string& message);

// The lowest severity written or captured; LOG skips the lines below it.
int MinLevel();
// Writes one line to the log file (or standard error) when |severity| reaches the minimum, and
// hands it to the active captures.
void Write(cef::logging::LogSeverity severity, const char* file, int line, const std::string& message);

}  // namespace engine::logging
