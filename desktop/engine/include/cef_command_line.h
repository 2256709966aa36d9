#pragma once

// The command line: a program, switches and arguments.
//
// A switch is an argument that begins with "--" or "-" (on Windows also "/"); its value is the
// text after the first '=' ("--name=value"), otherwise empty. "--url x" is the switch "url" with
// no value followed by the argument "x". Switch names are kept in lower case on Windows, as
// typed elsewhere. An argument "--" ends the switches: everything after it is an argument. Of a
// switch given twice the last value counts.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_base.h"

class CefCommandLine final : public CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The process's command line, read from the system on first use (never null here).
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefRefPtr<CefCommandLine> Copy() const;

  // argv[0] is the program.
  void InitFromArgv(int argc, const char* const* argv);
  // A Windows command line string, split by the rules CommandLineToArgvW follows.
  void InitFromString(const CefString& command_line);
  void Reset();

  void GetArgv(std::vector<CefString>& argv) const;
  CefString GetCommandLineString() const;
  CefString GetProgram() const;
  void SetProgram(const CefString& program);

  bool HasSwitches() const;
  bool HasSwitch(const CefString& name) const;
  // The empty string for a switch that is absent or has no value.
  CefString GetSwitchValue(const CefString& name) const;
  void GetSwitches(SwitchMap& switches) const;
  void AppendSwitch(const CefString& name);
  void AppendSwitchWithValue(const CefString& name, const CefString& value);

  bool HasArguments() const;
  void GetArguments(ArgumentList& arguments) const;
  void AppendArgument(const CefString& argument);
  void PrependWrapper(const CefString& wrapper);

 private:
  CefCommandLine() = default;
  ~CefCommandLine() override = default;
  void InitFromUtf8(const std::vector<std::string>& argv);

  mutable std::mutex mutex_;
  std::string program_;
  std::vector<std::string> wrapper_;
  std::map<std::string, std::string> switches_;
  std::vector<std::string> switch_order_;  // as given, for GetArgv
  std::vector<std::string> arguments_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};
