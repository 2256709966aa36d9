/*
 * Reads this process's arguments from Windows as UTF-8, program first; the result is empty if the
 * system cannot split the line.
 */
#include <windows.h>

#include <shellapi.h>

#include "include/cef_command_line.h"
#include "src/command_line_internal.h"
#include "src/utf.h"

namespace engine::command_line {

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> out;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return out;
  for (int i = 0; i < argc; ++i) {
    // wchar_t has 16 bits on Windows, so the units can be read as char16_t.
    const auto* w = reinterpret_cast<const char16_t*>(argv[i]);
    std::string utf8;
    engine::Utf16ToUtf8(w, &utf8, engine::InvalidText::kReplace);
    out.push_back(std::move(utf8));
  }
  LocalFree(argv);
  return out;
}

}  // namespace engine::command_line
