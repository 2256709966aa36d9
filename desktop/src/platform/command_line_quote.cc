#include "platform/platform.h"

namespace platform {

std::string QuoteCommandLineArgument(const std::string& arg) {
  // The rules CommandLineToArgvW reads back: inside quotes, 2n backslashes before a quote stand for n
  // backslashes and end the argument, 2n+1 for n backslashes and a literal quote; other backslashes
  // are literal.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string BuildRelaunchCommandLine(const std::string& executable,
                                     const std::vector<std::string>& args) {
  // The executable path cannot hold a quote, so it is quoted plainly, as the first token is read
  // by different rules.
  std::string line = "\"" + executable + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    line += QuoteCommandLineArgument(arg);
  }
  return line;
}

}  // namespace platform
