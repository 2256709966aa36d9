#pragma once

// Test helper processes whose standard output the test reads line by line (the kill harnesses).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace pavix::testing {

// Reads one line of a child's output, without its line end; false at its end.
inline bool ReadChildLine(HANDLE pipe, std::string* line) {
  line->clear();
  char c = 0;
  DWORD got = 0;
  while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') return true;
    if (c == '\r') continue;
    line->push_back(c);
  }
  return false;
}

// Starts |command| with its standard output on a pipe whose read end goes to |read_end| (the
// caller closes it); standard error stays the test's. A failed start is a test failure and gives a
// zeroed process.
inline PROCESS_INFORMATION StartWithOutputPipe(std::wstring command, HANDLE* read_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE write_end = nullptr;
  EXPECT_TRUE(CreatePipe(read_end, &write_end, &inherit, 0));
  SetHandleInformation(*read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(write_end);
  EXPECT_TRUE(started) << GetLastError();
  if (!started) process = PROCESS_INFORMATION{};
  return process;
}

}  // namespace pavix::testing
