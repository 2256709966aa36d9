/*
 * Declares the helpers that turn a command line into UTF-8 arguments, and a CefCommandLine that
 * stores program, wrapper, switches and arguments apart instead of as one text. Callers speak
 * CefString, while the fields are plain std::string. Objects are reference-counted, so the
 * destructor is private and release goes through the count.
 */
#pragma once

// How the engine splits and reads process command lines, and its CefCommandLine.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_command_line.h"
#include "src/implements.h"

namespace engine::command_line {
// Splits a Windows command line the way CommandLineToArgvW does.
std::vector<std::string> SplitWindowsCommandLine(const std::string& utf8);
// The process's own arguments (argv[0] first), from the system.
std::vector<std::string> ProcessArguments();

class CommandLineImpl final : public ::engine::Implements<CefCommandLine> {
 public:
  CommandLineImpl() = default;

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override;
  void InitFromArgv(int argc, const char* const* argv) override;
  void InitFromString(const CefString& command_line) override;
  void Reset() override;
  void GetArgv(std::vector<CefString>& argv) override;
  CefString GetCommandLineString() override;
  CefString GetProgram() override;
  void SetProgram(const CefString& program) override;
  bool HasSwitches() override;
  bool HasSwitch(const CefString& name) override;
  CefString GetSwitchValue(const CefString& name) override;
  void GetSwitches(SwitchMap& switches) override;
  void AppendSwitch(const CefString& name) override;
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override;
  bool HasArguments() override;
  void GetArguments(ArgumentList& arguments) override;
  void AppendArgument(const CefString& argument) override;
  void PrependWrapper(const CefString& wrapper) override;

  void InitFromUtf8(const std::vector<std::string>& argv);

 private:
  ~CommandLineImpl() override = default;

  // Not recursive: a method holding it must not call another that locks it. It also makes the
  // class uncopyable, so Copy has to fill a new object.
  std::mutex mutex_;
  std::string program_;
  std::vector<std::string> wrapper_;
  // One value for each name, sorted by name, which is why the given order needs its own list.
  std::map<std::string, std::string> switches_;
  std::vector<std::string> switch_order_;  // as given, for GetArgv
  std::vector<std::string> arguments_;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};
}  // namespace engine::command_line
