/*
 * Parses a process's arguments into a program name, switches and plain arguments, lets callers
 * query and edit them, and writes them back as a list or a quoted string. Input from argv, a
 * string or the running process ends up in InitFromUtf8, which replaces the whole state. Names
 * given to the lookup and append calls go through the same case folding as parsed ones, so both
 * meet on one key. State is guarded by a non-recursive mutex, so methods that build on another
 * locking method must not hold the lock themselves.
 */
#include "include/cef_command_line.h"

#include <fstream>
#include <iterator>
#include "src/command_line_internal.h"

namespace engine::command_line {
namespace {

#ifdef _WIN32
// On Windows a leading "/" also marks a switch and switch names ignore case; elsewhere "/tmp/x" is
// an argument and case counts.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Folds ASCII letters only, independent of locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The switch name and value of |arg|, or false when it is not a switch.
bool SplitSwitch(const std::string& arg, std::string* name, std::string* value) {
  size_t prefix = 0;
  // "--" has to be tested before "-", or "--foo" would yield the name "-foo".
  if (arg.rfind("--", 0) == 0) {
    prefix = 2;
  } else if (arg.rfind("-", 0) == 0 || (kWindows && arg.rfind("/", 0) == 0)) {
    prefix = 1;
  } else {
    return false;
  }
  // A bare "-" or "--" names nothing and is left to the caller as an argument.
  if (arg.size() == prefix) return false;
  // Only the first "=" separates: "--a=b=c" gives name "a" and value "b=c". The value keeps its
  // case even where the name is folded.
  size_t eq = arg.find('=', prefix);
  *name = arg.substr(prefix, eq == std::string::npos ? std::string::npos : eq - prefix);
  *value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
  if (kWindows) *name = Lower(*name);
  return !name->empty();
}

// The key under which a switch is stored. Prefixes are not stripped, so callers pass "foo", not
// "--foo".
std::string NameKey(const CefString& name) {
  std::string n = name.ToString();
  return kWindows ? Lower(n) : n;
}

// Quotes one argument so that SplitWindowsCommandLine reads it back unchanged as an argument after
// the program name. An empty one becomes "" because it would otherwise vanish between blanks.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: each is doubled there, plus one to escape the
    // quote itself. Before other characters they are copied as they are.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

// The result has at least one element, the program name, which is empty for empty input. An
// unclosed quote extends to the end of the string.
std::vector<std::string> SplitWindowsCommandLine(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0, n = s.size();
  // The program name: up to the next blank, or quoted without escapes.
  std::string program;
  if (i < n && s[i] == '"') {
    ++i;
    while (i < n && s[i] != '"') program.push_back(s[i++]);
    if (i < n) ++i;
  } else {
    while (i < n && s[i] != ' ' && s[i] != '\t') program.push_back(s[i++]);
  }
  out.push_back(program);
  for (;;) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = s[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t count = 0;
        while (i < n && s[i] == '\\') {
          ++count;
          ++i;
        }
        // Two backslashes and a quote give one backslash, and the quote stays for the next turn to
        // open or close quoting. Three give one backslash and a literal quote, consumed here.
        if (i < n && s[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg.push_back('"');  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Pushed even when empty, so a quoted "" survives as an argument.
    out.push_back(arg);
  }
  return out;
}

#ifndef _WIN32
// Entries end in a NUL, so empty arguments are kept. An unreadable file gives an empty list.
std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < all.size()) out.push_back(all.substr(start));
  return out;
}
#endif

}  // namespace engine::command_line

using engine::command_line::NameKey;
using engine::command_line::Quote;
using engine::command_line::SplitSwitch;

using engine::command_line::CommandLineImpl;

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  return CefRefPtr<CefCommandLine>(new CommandLineImpl());
}

// Built once, on the first call; concurrent first callers wait for it. Callers share this one
// object, so a switch appended through it is seen by the others.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  static CommandLineImpl* global = [] {
    auto* cl = new CommandLineImpl();
    cl->AddRef();  // lives for the whole process
    cl->InitFromUtf8(engine::command_line::ProcessArguments());
    return cl;
  }();
  return CefRefPtr<CefCommandLine>(global);
}

// Only the source is locked, since no other thread can reach the new object yet. Later changes to
// either leave the other alone.
CefRefPtr<CefCommandLine> CommandLineImpl::Copy() {
  CefRefPtr<CommandLineImpl> copy(new CommandLineImpl());
  std::lock_guard<std::mutex> lock(mutex_);
  copy->program_ = program_;
  copy->wrapper_ = wrapper_;
  copy->switches_ = switches_;
  copy->switch_order_ = switch_order_;
  copy->arguments_ = arguments_;
  return copy;
}

void CommandLineImpl::InitFromUtf8(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lock(mutex_);
  program_.clear();
  wrapper_.clear();
  switches_.clear();
  switch_order_.clear();
  arguments_.clear();
  if (argv.empty()) return;
  program_ = argv[0];
  bool switches_done = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The first "--" is dropped and turns everything after it into arguments, even "--x" or a
    // second "--".
    if (!switches_done && arg == "--") {
      switches_done = true;
      continue;
    }
    std::string name, value;
    if (!switches_done && SplitSwitch(arg, &name, &value)) {
      // A repeated switch keeps its first position but takes its last value: "--a=1 --b --a=2" is
      // written back as "--a=2 --b".
      if (!switches_.count(name)) switch_order_.push_back(name);
      switches_[name] = value;
    } else {
      arguments_.push_back(arg);
    }
  }
}

void CommandLineImpl::InitFromArgv(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string so that later entries keep their positions.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  InitFromUtf8(args);
}

void CommandLineImpl::InitFromString(const CefString& command_line) {
  InitFromUtf8(engine::command_line::SplitWindowsCommandLine(command_line.ToString()));
}

void CommandLineImpl::Reset() { InitFromUtf8({}); }

// Order is wrapper, program, switches, then arguments, so switches that followed an argument in
// the input move ahead of it.
void CommandLineImpl::GetArgv(std::vector<CefString>& argv) {
  std::lock_guard<std::mutex> lock(mutex_);
  argv.clear();
  for (const auto& w : wrapper_) argv.emplace_back(w);
  argv.emplace_back(program_);
  for (const auto& name : switch_order_) {
    const std::string& value = switches_.at(name);
    argv.emplace_back("--" + name + (value.empty() ? "" : "=" + value));
  }
  // The separator keeps an argument such as "-x" from being read as a switch when the list is
  // parsed again.
  if (!arguments_.empty()) argv.emplace_back("--");
  for (const auto& a : arguments_) argv.emplace_back(a);
}

CefString CommandLineImpl::GetCommandLineString() {
  std::vector<CefString> argv;
  GetArgv(argv);
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ' ';
    out += Quote(argv[i].ToString());
  }
  return CefString(out);
}

CefString CommandLineImpl::GetProgram() {
  std::lock_guard<std::mutex> lock(mutex_);
  return CefString(program_);
}

void CommandLineImpl::SetProgram(const CefString& program) {
  std::lock_guard<std::mutex> lock(mutex_);
  program_ = program.ToString();
}

bool CommandLineImpl::HasSwitches() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !switches_.empty();
}

bool CommandLineImpl::HasSwitch(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return switches_.count(NameKey(name)) > 0;
}

// Empty both for an absent switch and for one without a value; HasSwitch tells them apart.
CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = switches_.find(NameKey(name));
  return it == switches_.end() ? CefString() : CefString(it->second);
}

void CommandLineImpl::GetSwitches(SwitchMap& switches) {
  std::lock_guard<std::mutex> lock(mutex_);
  switches.clear();
  for (const auto& [name, value] : switches_) switches[CefString(name)] = CefString(value);
}

void CommandLineImpl::AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }

void CommandLineImpl::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string key = NameKey(name);
  if (key.empty()) return;
  if (!switches_.count(key)) switch_order_.push_back(key);
  switches_[key] = value.ToString();
}

bool CommandLineImpl::HasArguments() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !arguments_.empty();
}

void CommandLineImpl::GetArguments(ArgumentList& arguments) {
  std::lock_guard<std::mutex> lock(mutex_);
  arguments.clear();
  for (const auto& a : arguments_) arguments.emplace_back(a);
}

void CommandLineImpl::AppendArgument(const CefString& argument) {
  std::lock_guard<std::mutex> lock(mutex_);
  arguments_.push_back(argument.ToString());
}

void CommandLineImpl::PrependWrapper(const CefString& wrapper) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> parts = engine::command_line::SplitWindowsCommandLine(wrapper.ToString());
  // Inserted in front, so the latest wrapper is outermost: prepending "a" and then "b --x" yields
  // b, --x, a, program.
  wrapper_.insert(wrapper_.begin(), parts.begin(), parts.end());
}
