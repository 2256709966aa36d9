#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pavix {

// A child process whose standard input and output are pipes owned by the browser. Start, WriteStdin,
// IsRunning, Kill and destruction happen on one thread; ReadStdoutLine runs on one reader thread and
// is released (returns false) by Kill even when another process still holds the output pipe.
class StdioProcess {
 public:
  virtual ~StdioProcess() = default;

  // Runs the command through the command interpreter, hidden. The environment is the browser's with
  // the given variables laid over it; the child starts in working_directory (UTF-8), or in the
  // browser's current directory when that is empty. True when the child runs.
  virtual bool Start(const std::string& command, const std::map<std::string, std::string>& environment,
                     const std::string& working_directory) = 0;
  bool Start(const std::string& command, const std::map<std::string, std::string>& environment) {
    return Start(command, environment, std::string());
  }

  // Writes every byte; true when all were written. Empty data is true at once. A write the child
  // does not take within kStdioWriteTimeoutMs fails and closes the input for good.
  virtual bool WriteStdin(const std::string& data) = 0;

  // Blocks until the next whole line (without "\n" and one "\r" before it). False when the output
  // ended, a read failed, the line outgrew kMaxLineBytes or the process was killed.
  virtual bool ReadStdoutLine(std::string* line) = 0;

  // Closes both pipe ends and ends the child with everything it started. A second call does nothing.
  virtual void Kill() = 0;

  virtual bool IsRunning() = 0;
};

// A child that writes this much without a line end is treated as a broken output.
inline constexpr size_t kMaxStdioLineBytes = 64u * 1024u * 1024u;
inline constexpr int kStdioWriteTimeoutMs = 10000;

// The hidden child process of this platform (Windows); on other platforms one whose Start fails.
std::unique_ptr<StdioProcess> CreateStdioProcess();

// Lets tests hand out their own process objects; an empty function restores the platform's.
using StdioProcessFactoryForTest = std::function<std::unique_ptr<StdioProcess>()>;
void SetStdioProcessFactoryForTest(StdioProcessFactoryForTest factory);
// Windows only: replaces kStdioWriteTimeoutMs; 0 restores it.
void SetStdioWriteTimeoutForTest(int milliseconds);

}  // namespace pavix
