#pragma once

// How the engine splits and reads process command lines.

#include <string>
#include <vector>

#include "include/cef_command_line.h"

namespace engine::command_line {
// Splits a Windows command line the way CommandLineToArgvW does.
std::vector<std::string> SplitWindowsCommandLine(const std::string& utf8);
// The process's own arguments (argv[0] first), from the system.
std::vector<std::string> ProcessArguments();
}  // namespace engine::command_line
