// HandleSystemLongTail: the less common "pavix.system" functions. UI thread; each answers at once.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/browser/assistant/tab_capture.h"
#include "api/browser/core/browser_core.h"
#include "api/browser/core/machine_id_store.h"
#include "api/browser/storage/storage.h"
#include "api/browser/system/histogram_recorder.h"
#include "api/browser/system/registered_extensions.h"
#include "api/browser/system/system_events.h"
#include "api/browser/system/system_long_tail.h"
#include "api/browser/system/system_long_tail_win.h"
#include "api/browser/system/system_namespaces.h"
#include "app/app_shell.h"
#include "include/base/cef_logging.h"
#include "include/cef_task.h"
#include "platform/app_paths.h"
#include "platform/utf8_path.h"
#include "platform/win_text.h"

namespace pavix {

namespace system_long_tail {

// Joins the parts as UTF-8 and converts the whole to a path at the end, so a user directory with
// non-ASCII letters is kept.
std::filesystem::path DataFile(const std::string& name) {
  return ::platform::Utf8ToPath(app_paths::UserDataDir("Pavix") + "/" + name);
}

// The reason for a failed read is dropped, so callers can't tell a missing file from one over the
// cap. Text of blanks alone is not empty and is returned as it is.
std::string ReadFileOr(const std::filesystem::path& path, const std::string& fallback) {
  std::string bytes;
  std::string error;
  if (!storage::ReadBoundedFile(path, kStateFileCap, &bytes, &error)) return fallback;
  std::string text = StateFileText(bytes);
  return text.empty() ? fallback : text;
}

// ReadFileOr strips the line end again, so a line without trailing line ends reads back unchanged.
bool WriteStateFile(const std::filesystem::path& path, const std::string& line) {
  // The line end a text-mode write gives on Windows.
  std::string error;
  if (storage::WriteFileAtomically(path, line + "\r\n", &error)) return true;
  LOG(WARNING) << "pavix: could not write " << ::platform::PathToUtf8(path.filename()) << ": " << error;
  return false;
}

std::optional<std::string> EnvironmentValue(const wchar_t* name) {
  // A size of 0 can mean unset or empty, and only the last error tells which. It is cleared first
  // so that an error left by an earlier call isn't taken for this one's.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  // The first call counts the terminating null and the second does not, so this cuts it off:
  // "en_US" gives 6, then 5.
  value.resize(size);
  return ::platform::WideToUtf8(value);
}

// Converts by way of UTF-16, with one call to measure and one to fill. The length is passed
// explicitly, so no terminator is counted or needed. A failed conversion gives "".
std::string CodePageToUtf8(const std::string& bytes, unsigned code_page) {
  if (bytes.empty()) return std::string();
  const int size = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return ::platform::WideToUtf8(wide);
}

std::string RunVersionCommand() {
  // "ver" is built into cmd, so it needs the shell that _popen starts and can't be launched as a
  // program.
  FILE* pipe = _popen("ver", "r");
  if (!pipe) return std::string();
  std::string output;
  char buffer[512];
  size_t got = 0;
  // The cap is tested before each read. A read falls short of 512 bytes only at the end or on an
  // error, so longer output stops after eight full reads, at 4096 bytes.
  while (output.size() < kVersionOutputCap && (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, got);
  }
  _pclose(pipe);
  // cmd writes to a pipe in the console's code page.
  return CodePageToUtf8(output, GetOEMCP());
}

}  // namespace system_long_tail

namespace {

using namespace system_long_tail;

// Raises the current window after the reply has gone.
class TopTask : public CefTask {
 public:
  void Execute() override {
    // The shell is looked up when the task runs, not when it is posted, since it may be gone by
    // then.
    if (AppShell* shell = BrowserCore::Get().GetAppShell()) shell->BringToTop();
  }

 private:
  IMPLEMENT_REFCOUNTING(TopTask);
};

// The first argument as a string. A missing argument or one of another type gives "", just like an
// empty string, so callers need no check of their own.
std::string ArgString(const CefRefPtr<CefListValue>& args) {
  return args && args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING ? args->GetString(0).ToString()
                                                                         : std::string();
}

CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return value;
}

// Answers with success: the empty second string means no error, and a null dict is sent as an
// empty dictionary. Failures call the callback directly with a null value and a message.
void Reply(const ApiResultCallback& callback, CefRefPtr<CefDictionaryValue> dict) {
  callback(AsValue(dict ? dict : CefDictionaryValue::Create()), std::string());
}

CefRefPtr<CefDictionaryValue> Dict(const char* key, const std::string& text) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString(key, text);
  return dict;
}

CefRefPtr<CefDictionaryValue> ResultDict(bool result) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetBool("result", result);
  return dict;
}

// A new installation id from the system's random source; empty when it fails.
std::string NewId() {
  unsigned char bytes[18] = {};
  // Without this check, a failed source could pass off the zeroed buffer as an id shared by many
  // installations.
  if (!machine_id_store::RandomBytes(bytes, sizeof(bytes))) return std::string();
  return InstallationIdFromBytes(bytes);
}

// Returns the stored id, or makes and stores one on first use. A file that is missing, over the
// cap or without text counts as no id and is replaced.
void GetInstallationId(const ApiResultCallback& callback) {
  const std::filesystem::path file = DataFile("installation_id.txt");
  std::string id = ReadFileOr(file, std::string());
  if (id.empty()) {
    id = NewId();
    if (id.empty()) {
      callback(nullptr, "installation id could not be made");
      return;
    }
    // The result is not checked: if the write fails, the caller still gets this id, but the next
    // call makes a different one.
    WriteStateFile(file, id);
  }
  Reply(callback, Dict("id", id));
}

// Only osVersion is looked up; the other values are fixed. Each call runs the version command and
// waits for it to end. A command that can't run gives "", which becomes "unknown".
void GetCpuArchitecture(const ApiResultCallback& callback) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("architecture", "x86_64");
  dict->SetString("platform", "win");
  dict->SetString("osName", "Windows");
  dict->SetString("osVersion", VersionTextFromVerOutput(RunVersionCommand()));
  dict->SetString("osArchitecture", "64");
  Reply(callback, dict);
}

void GetStartupMetrics(const ApiResultCallback& callback) {
  // Read once, so that both durations below are the same number.
  const int ms = MillisecondsSinceStartupBegin();
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("browserProcessCreationDuration", ms);
  dict->SetInt("browserProcessUptime", ms);
  dict->SetInt("browserWindowDisplay", 0);
  Reply(callback, dict);
}

// Computed from a fixed 1280 by 800, not measured: a panel width of 400 gives 880 by 800. Without
// a shell both sides are 0.
void GetViewportSize(const ApiResultCallback& callback) {
  AppShell* shell = BrowserCore::Get().GetAppShell();
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("width", shell ? 1280 - shell->PanelWidth() : 0);
  dict->SetInt("height", shell ? 800 : 0);
  Reply(callback, dict);
}

void GetMemoryInfo(const ApiResultCallback& callback) {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is set before the call.
  status.dwLength = sizeof(status);
  const bool ok = GlobalMemoryStatusEx(&status);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // Bytes to units of 1024 * 1024: 8589934592 bytes gives 8192. A failed query is answered with
  // zeros, not with an error.
  dict->SetDouble("totalMB", ok ? static_cast<double>(status.ullTotalPhys) / 1048576.0 : 0.0);
  dict->SetDouble("availableMB", ok ? static_cast<double>(status.ullAvailPhys) / 1048576.0 : 0.0);
  Reply(callback, dict);
}

// The options dictionary is the second argument; missing keys keep the defaults.
void CaptureWithOptions(CefRefPtr<CefBrowser> browser, const CefRefPtr<CefListValue>& args,
                        ApiResultCallback callback) {
  std::string format = "jpeg";
  int quality = -1, resize_width = 0, resize_height = 0;
  if (args && args->GetSize() >= 2 && args->GetType(1) == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> options = args->GetDictionary(1);
    if (options->HasKey("format")) format = options->GetString("format").ToString();
    if (options->HasKey("quality")) quality = options->GetInt("quality");
    if (options->HasKey("resizeWidth")) resize_width = options->GetInt("resizeWidth");
    if (options->HasKey("resizeHeight")) resize_height = options->GetInt("resizeHeight");
  }
  CaptureTabWithOptions(browser, format, quality, resize_width, resize_height, std::move(callback));
}

// Checks the manifest of an already registered extension; no files are copied here. A bad id or
// manifest is still a successful reply, with the status in "result". An unknown id returns before
// either histogram is recorded.
void InstallExtension(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  const std::optional<std::filesystem::path> dir = RegisteredExtensionDirectory(ArgString(args));
  if (!dir) {
    Reply(callback, Dict("result", "InvalidId"));
    return;
  }
  const std::string status = ValidateExtensionManifest(*dir, nullptr);
  HistogramRecorder::Instance().Record(
      status == "Success" ? "extensions.install.success" : "extensions.install.invalid", 1);
  Reply(callback, Dict("result", status));
}

void UpdateExtensions(const CefRefPtr<CefListValue>& args, const ApiResultCallback& callback) {
  std::vector<std::string> ids;
  if (args && args->GetSize() > 0 && args->GetType(0) == VTYPE_LIST) {
    CefRefPtr<CefListValue> list = args->GetList(0);
    for (size_t i = 0; i < list->GetSize(); ++i) {
      // Entries that aren't strings are skipped without an error.
      if (list->GetType(i) == VTYPE_STRING) ids.push_back(list->GetString(i).ToString());
    }
  }
  // A missing list, an empty one and one without any strings all mean every id that
  // RegisteredExtensionIds returns.
  if (ids.empty()) ids = RegisteredExtensionIds(nullptr);
  for (const std::string& id : ids) {
    const std::optional<std::filesystem::path> dir = RegisteredExtensionDirectory(id);
    // Unlike in InstallExtension, an unknown id is counted as invalid here. The page sees no
    // status: the outcome goes only to the histograms, and the reply is empty.
    const std::string status = dir ? ValidateExtensionManifest(*dir, nullptr) : "InvalidId";
    HistogramRecorder::Instance().Record(
        status == "Success" ? "extensions.update.success" : "extensions.update.invalid", 1);
  }
  Reply(callback, nullptr);
}

}  // namespace

// Compares the name with one branch after another, and each match returns, so a call is answered
// by a single branch. The names must stay in step with kHandled, which IsSystemLongTail reads.
void HandleSystemLongTail(CefRefPtr<CefBrowser> browser, const std::string& function, CefRefPtr<CefListValue> args,
                          ApiResultCallback callback) {
  if (function == "getInstallationId") return GetInstallationId(callback);
  if (function == "bringWindowToTop") {
    // Posted rather than called: this already runs on the UI thread, so the task can't start
    // before the reply below has been made.
    CefPostTask(TID_UI, new TopTask());
    return Reply(callback, nullptr);
  }
  if (function == "startVoiceInput") {
    // The event is sent before the reply to the call that caused it.
    Emit(browser, "pavix.voiceAssistant.onStarted", nullptr);
    return Reply(callback, nullptr);
  }
  if (function == "getCPUArchitecture") return GetCpuArchitecture(callback);
  if (function == "getUserCountry") {
    return Reply(callback, Dict("id", UserCountryFromLocale(EnvironmentValue(L"LC_ALL"), EnvironmentValue(L"LANG"))));
  }
  if (function == "getBrowserPath") return Reply(callback, Dict("id", EnvironmentValue(L"_PAVIX_ARGV0").value_or("")));
  if (function == "isPavixDefaultBrowser") {
    // Only the exact text "true" counts. A missing file reads as "false", and so in effect does
    // "true" with a blank after it.
    return Reply(callback, ResultDict(ReadFileOr(DataFile("default_browser.txt"), "false") == "true"));
  }
  if (function == "setPavixAsDefaultBrowser") {
    // Only the flag: no registration with the system is made.
    WriteStateFile(DataFile("default_browser.txt"), "true");
    return Reply(callback, nullptr);
  }
  if (function == "isInDock" || function == "isInStartupApps") return Reply(callback, ResultDict(false));
  if (function == "updateExtensions") return UpdateExtensions(args, callback);
  if (function == "installExtension") return InstallExtension(args, callback);
  if (function == "getChannel") return Reply(callback, Dict("id", "demo"));
  if (function == "getStartupMetrics") return GetStartupMetrics(callback);
  if (function == "pong") return Reply(callback, nullptr);
  // The recorder's value goes to the callback as it is, without Reply's dictionary wrapping. A
  // missing name is looked up as "".
  if (function == "getHistogram") return callback(HistogramRecorder::Instance().GetHistogram(ArgString(args)), "");
  if (function == "getHistograms") return callback(HistogramRecorder::Instance().GetHistograms(ArgString(args)), "");
  if (function == "getVisualViewportSizeIncludingScrollbars") return GetViewportSize(callback);
  if (function == "getMemoryInfo") return GetMemoryInfo(callback);
  // The callback is moved away here, which is fine only because this branch returns at once.
  if (function == "captureTab") return CaptureWithOptions(browser, args, std::move(callback));
  // Reached only by a name that no branch above handles; the error text ends with that name.
  callback(nullptr, kUnhandledError + function);
}

}  // namespace pavix
