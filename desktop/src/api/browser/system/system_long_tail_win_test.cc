// HandleSystemLongTail called directly, with the state files in a data root of the test's own.
#include "api/browser/system/system_long_tail_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "api/browser/profiles/profile_manager.h"
#include "api/browser/system/histogram_recorder.h"
#include "api/browser/system/system_long_tail.h"
#include "api/browser/system/system_namespaces.h"
#include "include/cef_parser.h"
#include "platform/utf8_path.h"
#include "testing/child_process_testing_win.h"
#include "testing/pavix_testing.h"

namespace pavix::system_long_tail {
namespace {

namespace fs = std::filesystem;

// Calls the system function handler in-process, without a browser, and checks the JSON or error
// text it passes to its callback. Call turns a JSON text into arguments through Args, runs one
// function and expects exactly one callback before it hands back an Answer. Count reads the
// histogram totals that some functions change as a side effect. The fixture points the data root
// at a fresh folder for each test and back to the shared one afterwards. The last test works from
// outside instead: it kills a child process that keeps rewriting the same two state files and
// checks what is left on disk.
struct Answer {
  int calls = 0;
  std::string value;  // JSON, "null" for none
  std::string error;
};

// Text that does not parse, or parses to something other than a list, becomes an empty list. A
// slip in a test's JSON therefore acts like a call without arguments and raises no error of its
// own.
CefRefPtr<CefListValue> Args(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  return value && value->GetType() == VTYPE_LIST ? value->GetList() : CefListValue::Create();
}

Answer Call(const std::string& function, const std::string& args = "[]") {
  Answer answer;
  // The callback writes into a local by reference, so the handler has to answer before it returns.
  // A null value is stored as the text "null", which lets error answers be compared as strings
  // too.
  HandleSystemLongTail(nullptr, function, Args(args), [&answer](CefRefPtr<CefValue> value, const std::string& error) {
    ++answer.calls;
    answer.value = value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : "null";
    answer.error = error;
  });
  // Catches a handler that never answers (0) as well as one that answers twice; in the second case
  // the Answer holds the later values.
  EXPECT_EQ(answer.calls, 1) << function;
  return answer;
}

int Count(const std::string& name) {
  // The lookup also accepts part of a name: asking for "longtail" can return "longtail.a".
  // Comparing the returned name keeps another histogram's count from being taken for this one, and
  // a name without records gives 0.
  CefRefPtr<CefDictionaryValue> h = HistogramRecorder::Instance().GetHistogram(name)->GetDictionary();
  return h->GetString("name").ToString() == name ? h->GetInt("count") : 0;
}

class SystemLongTailWin : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pavix::testing::MakeTempDir("longtail");
    // The variable is changed before the profile manager is reset, so whatever the manager looks
    // up after the reset already sees the new root.
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(root_).c_str());
    ProfileManager::Instance().ResetForTest();
    fs::create_directories(Data());
  }
  void TearDown() override {
    // The variable belongs to the whole process; without this, later tests would go on working in
    // this test's folder.
    pavix::testing::SetEnvForTest("PAVIX_TEST_DATA_ROOT", ::platform::PathToUtf8(pavix::testing::DataRoot()).c_str());
    ProfileManager::Instance().ResetForTest();
  }
  // The environment variable names the parent; the state files are expected one level down, in
  // this folder.
  fs::path Data() const { return root_ / "Pavix"; }

  fs::path root_;
};

TEST_F(SystemLongTailWin, InstallationIdIsMadeOnceAndKept) {
  const fs::path file = Data() / "installation_id.txt";
  const Answer first = Call("getInstallationId");
  std::smatch match;
  // Group 1 is the whole id: 32 lower-case hex digits, a hyphen and a decimal number without
  // leading zeros.
  const std::regex form(R"re(\{"id":"([0-9a-f]{32}-(0|[1-9][0-9]{0,4}))"\})re");
  ASSERT_TRUE(std::regex_match(first.value, match, form)) << first.value;
  const std::string id = match[1];
  // The pattern allows five digits, so up to 99999, and the upper limit needs its own check.
  // Offset 33 skips the 32 hex digits and the hyphen.
  EXPECT_LE(std::stoi(id.substr(33)), 65535);
  EXPECT_EQ(pavix::testing::ReadFileForTest(file), id + "\r\n");

  // The second call reads the file and does not write it again.
  const fs::file_time_type written = fs::last_write_time(file);
  // Setting the time back an hour makes a rewrite visible even if it happens within the same clock
  // tick as the first write.
  fs::last_write_time(file, written - std::chrono::hours(1));
  EXPECT_EQ(Call("getInstallationId").value, first.value);
  EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1));

  // Two installations never share an id.
  fs::remove(file);
  EXPECT_NE(Call("getInstallationId").value, first.value);

  struct Stored {
    std::string bytes;
    const char* id;  // nullptr: replaced by a new id
  };
  // Line ends at the end of the file are dropped and the rest is the id, whatever its form:
  // "abc\n\n\r\n" gives "abc", though no generated id looks like that. When nothing remains, a new
  // id is made and stored.
  const Stored stored[] = {
      {"abc\r\n", "abc"},
      {"abc\n\n\r\n", "abc"},
      {"a\nb\r\n", "a\\nb"},  // line ends inside stay part of it (JSON-escaped here)
      {"\r\n", nullptr},
      {"\n\n", nullptr},
      {"", nullptr},
      {std::string(kStateFileCap + 1, 'x'), nullptr},  // over the cap: treated as missing
  };
  for (const Stored& s : stored) {
    // Cut to 16 characters so that the entry over the cap does not flood the failure output.
    SCOPED_TRACE(s.bytes.substr(0, 16));
    pavix::testing::WriteFileForTest(file, s.bytes);
    const Answer answer = Call("getInstallationId");
    if (s.id) {
      EXPECT_EQ(answer.value, std::string(R"({"id":")") + s.id + "\"}");
      // An accepted id leaves the file byte for byte as it was, including extra line ends; the
      // file is not tidied up.
      EXPECT_EQ(pavix::testing::ReadFileForTest(file), s.bytes);
    } else {
      ASSERT_TRUE(std::regex_match(answer.value, match, form)) << answer.value;
      EXPECT_EQ(pavix::testing::ReadFileForTest(file), std::string(match[1]) + "\r\n");
    }
  }
}

TEST_F(SystemLongTailWin, DefaultBrowserFlag) {
  const fs::path file = Data() / "default_browser.txt";
  // No file has been written yet, and a missing file reads as false.
  EXPECT_EQ(Call("isPavixDefaultBrowser").value, R"({"result":false})");
  // After the line ends are dropped the text has to be exactly "true". "true \n" leaves "true "
  // with its space and reads as false, as do a leading space and capitals.
  const std::pair<std::string, bool> contents[] = {
      {"true\n", true}, {"true\r\n", true}, {"true", true},   {"TRUE\n", false},
      {"true \n", false}, {"", false},      {"false\n", false}, {" true", false},
  };
  for (const auto& [bytes, result] : contents) {
    pavix::testing::WriteFileForTest(file, bytes);
    EXPECT_EQ(Call("isPavixDefaultBrowser").value, result ? R"({"result":true})" : R"({"result":false})") << bytes;
  }
  // Removes the last table entry, so the content checked next can only come from the set call.
  fs::remove(file);
  EXPECT_EQ(Call("setPavixAsDefaultBrowser").value, "{}");
  EXPECT_EQ(pavix::testing::ReadFileForTest(file), "true\r\n");
  EXPECT_EQ(Call("isPavixDefaultBrowser").value, R"({"result":true})");

  // A file that cannot be written is ignored: the same answer, nothing else touched.
  fs::remove(file);
  // A directory under the file's name makes the write fail.
  fs::create_directories(file);
  EXPECT_EQ(Call("setPavixAsDefaultBrowser").value, "{}");
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(Call("isPavixDefaultBrowser").value, R"({"result":false})");
}

TEST_F(SystemLongTailWin, EnvironmentReadings) {
  struct Setting {
    const wchar_t* lc_all;  // nullptr: unset
    const wchar_t* lang;
    const char* country;
  };
  // LC_ALL wins whenever it is set, even when empty: the third row gives US and not the DE of
  // LANG. The country is the text after the underscore up to a dot, so "de_DE.UTF-8" gives DE. An
  // "@" does not end it, and a value without an underscore falls back to US.
  const Setting settings[] = {
      {nullptr, L"de_DE.UTF-8", "DE"}, {L"fr_CA", L"de_DE.UTF-8", "CA"}, {L"", L"de_DE.UTF-8", "US"},
      {nullptr, nullptr, "US"},        {nullptr, L"C.UTF-8", "US"},       {nullptr, L"ca_ES@valencia", "ES@valencia"},
  };
  for (const Setting& s : settings) {
    // A null value removes the variable, so each row is independent of the row before and of the
    // machine's own settings.
    SetEnvironmentVariableW(L"LC_ALL", s.lc_all);
    SetEnvironmentVariableW(L"LANG", s.lang);
    EXPECT_EQ(Call("getUserCountry").value, std::string(R"({"id":")") + s.country + "\"}") << s.country;
  }
  SetEnvironmentVariableW(L"LC_ALL", nullptr);
  SetEnvironmentVariableW(L"LANG", nullptr);

  SetEnvironmentVariableW(L"_PAVIX_ARGV0", nullptr);
  // An unset variable is answered with an empty id, not with an error.
  EXPECT_EQ(Call("getBrowserPath").value, R"({"id":""})");
  SetEnvironmentVariableW(L"_PAVIX_ARGV0", L"C:\\Programme\\P\u00e4vix\\pavix.exe");
  // The path's one non-ASCII letter, U+00E4, must arrive as the UTF-8 bytes C3 A4. Backslashes are
  // doubled once for JSON and once more for the C++ literal.
  EXPECT_EQ(Call("getBrowserPath").value, "{\"id\":\"C:\\\\Programme\\\\P\xc3\xa4vix\\\\pavix.exe\"}");
  SetEnvironmentVariableW(L"_PAVIX_ARGV0", nullptr);
}

// The raw bytes "ver" writes in the console code page of a few locales.
TEST_F(SystemLongTailWin, VersionTextFromConsoleCodePages) {
  struct Case {
    const char* locale;
    unsigned code_page;
    std::string bytes;
    const char* version;
  };
  // The same letter has different bytes on each side: A2 in code page 850 becomes C3 B3, and each
  // two-byte character of code page 936 becomes three bytes. The blank first line and the closing
  // line end must be gone from the result.
  const Case cases[] = {
      {"English", 437, "\r\nMicrosoft Windows [Version 10.0.22631.4317]\r\n", "Microsoft Windows [Version 10.0.22631.4317]"},
      {"Spanish", 850, "\r\nMicrosoft Windows [Versi\xa2n 10.0.19045.3570]\r\n",
       "Microsoft Windows [Versi\xc3\xb3n 10.0.19045.3570]"},
      {"Portuguese (Brazil)", 850, "\r\nMicrosoft Windows [vers\xc6o 10.0.19045.3570]\r\n",
       "Microsoft Windows [vers\xc3\xa3o 10.0.19045.3570]"},
      {"Chinese (Simplified)", 936, "\r\nMicrosoft Windows [\xb0\xe6\xb1\xbe 10.0.19045.3570]\r\n",
       "Microsoft Windows [\xe7\x89\x88\xe6\x9c\xac 10.0.19045.3570]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(VersionTextFromVerOutput(CodePageToUtf8(c.bytes, c.code_page)), c.version);
  }
}

TEST_F(SystemLongTailWin, FactsOfTheMachine) {
  const Answer cpu = Call("getCPUArchitecture");
  CefRefPtr<CefDictionaryValue> arch = CefParseJSON(cpu.value, JSON_PARSER_RFC)->GetDictionary();
  EXPECT_EQ(arch->GetString("architecture").ToString(), "x86_64");
  EXPECT_EQ(arch->GetString("platform").ToString(), "win");
  EXPECT_EQ(arch->GetString("osName").ToString(), "Windows");
  EXPECT_EQ(arch->GetString("osArchitecture").ToString(), "64");
  // The real command of this system (Wine's cmd here).
  EXPECT_EQ(arch->GetString("osVersion").ToString().rfind("Microsoft Windows ", 0), 0u) << cpu.value;

  const Answer memory = Call("getMemoryInfo");
  CefRefPtr<CefDictionaryValue> mb = CefParseJSON(memory.value, JSON_PARSER_RFC)->GetDictionary();
  MEMORYSTATUSEX status{};
  // Windows requires the structure's size to be filled in before the call, which fails otherwise.
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  // Total memory stays the same between the two readings, so it is compared exactly, in units of
  // 1048576 bytes with the fraction kept. Available memory changes all the time and is only
  // checked against bounds.
  EXPECT_DOUBLE_EQ(mb->GetDouble("totalMB"), static_cast<double>(status.ullTotalPhys) / 1048576.0);
  EXPECT_GT(mb->GetDouble("availableMB"), 0.0);
  EXPECT_LE(mb->GetDouble("availableMB"), mb->GetDouble("totalMB"));

  EXPECT_EQ(Call("isInDock").value, R"({"result":false})");
  EXPECT_EQ(Call("isInStartupApps").value, R"({"result":false})");
  EXPECT_EQ(Call("getChannel").value, R"({"id":"demo"})");
  EXPECT_EQ(Call("pong").value, "{}");

  // No window in this test: the viewport is empty and raising one does nothing.
  EXPECT_EQ(Call("getVisualViewportSizeIncludingScrollbars").value, R"({"height":0,"width":0})");
  EXPECT_EQ(Call("bringWindowToTop").value, "{}");

  // Sets the starting point the durations below are measured from.
  NoteStartupBegin();
  const Answer m1 = Call("getStartupMetrics");
  const Answer m2 = Call("getStartupMetrics");
  CefRefPtr<CefDictionaryValue> d1 = CefParseJSON(m1.value, JSON_PARSER_RFC)->GetDictionary();
  CefRefPtr<CefDictionaryValue> d2 = CefParseJSON(m2.value, JSON_PARSER_RFC)->GetDictionary();
  // Within one answer both durations are the same number; a later call may only report an equal or
  // larger uptime.
  EXPECT_EQ(d1->GetInt("browserProcessCreationDuration"), d1->GetInt("browserProcessUptime"));
  EXPECT_GE(d2->GetInt("browserProcessUptime"), d1->GetInt("browserProcessUptime"));
  EXPECT_EQ(d2->GetInt("browserWindowDisplay"), 0);
}

TEST_F(SystemLongTailWin, HistogramsAndTheOtherAnswers) {
  // Recorded in reverse order, so the answers below show that results are sorted by name and not
  // by time of recording.
  HistogramRecorder::Instance().Record("longtail.b", 3);
  HistogramRecorder::Instance().Record("longtail.a", 4);
  // Part of a name is enough, and the first match in name order is returned. One record of 4 gives
  // count 1 and sum 4, in a single bucket from 0 to the largest int.
  EXPECT_EQ(Call("getHistogram", R"(["longtail"])").value,
            R"({"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"longtail.a","sum":4})");
  // The expected text is read from the recorder, because earlier tests in this process may have
  // left other histograms. A missing name and a name that is not a string both act like the empty
  // name.
  const std::string first = CefWriteJSON(HistogramRecorder::Instance().GetHistogram(""), JSON_WRITER_DEFAULT);
  EXPECT_EQ(Call("getHistogram").value, first);
  EXPECT_EQ(Call("getHistogram", "[5]").value, first);
  EXPECT_EQ(Call("getHistogram", R"(["longtail.none"])").value, "{}");
  // The plural function returns every match as a list, and an empty list rather than {} when
  // nothing matches.
  CefRefPtr<CefListValue> list =
      CefParseJSON(Call("getHistograms", R"(["longtail."])").value, JSON_PARSER_RFC)->GetList();
  ASSERT_EQ(list->GetSize(), 2u);
  EXPECT_EQ(list->GetDictionary(0)->GetString("name").ToString(), "longtail.a");
  EXPECT_EQ(list->GetDictionary(1)->GetString("name").ToString(), "longtail.b");
  EXPECT_EQ(Call("getHistograms", R"(["longtail.none"])").value, "[]");

  EXPECT_EQ(Call("startVoiceInput").value, "{}");
  // The missing browser decides the answer, although the second argument has the wrong type as
  // well.
  const Answer capture = Call("captureTab", R"([0, "not a dictionary"])");
  EXPECT_EQ(capture.value, "null");
  EXPECT_EQ(capture.error, "no browser");
  // Names that are not served, the empty one included, still get their one callback, with the name
  // appended to the error.
  for (const char* name : {"getMachineId", "nope", ""}) {
    const Answer a = Call(name);
    EXPECT_EQ(a.value, "null");
    EXPECT_EQ(a.error, std::string("unhandled system function: ") + name);
  }
}

TEST_F(SystemLongTailWin, ExtensionChecksCountTheirOutcomes) {
  const fs::path registry = Data() / "pavix_registered_extensions";
  pavix::testing::WriteFileForTest(registry / "good" / "manifest.json",
                                   R"({"name": "Good", "version": "1.0", "manifest_version": 3})");
  pavix::testing::WriteFileForTest(registry / "bad" / "manifest.json", R"({"name": "Bad"})");
  // A snapshot of the four totals; the defaulted comparison lets one check cover them all,
  // including those that must not move.
  struct Counts {
    int install_ok, install_bad, update_ok, update_bad;
    bool operator==(const Counts&) const = default;
  };
  const auto counts = [] {
    return Counts{Count("extensions.install.success"), Count("extensions.install.invalid"),
                  Count("extensions.update.success"), Count("extensions.update.invalid")};
  };
  // The recorder outlives a single test, so totals may not start at zero. The test adds the
  // expected growth to this first snapshot.
  Counts c = counts();
  EXPECT_EQ(Call("installExtension", R"(["good"])").value, R"({"result":"Success"})");
  EXPECT_EQ(Call("installExtension", R"(["bad"])").value, R"({"result":"InvalidManifest"})");
  EXPECT_EQ(Call("installExtension", R"(["missing"])").value, R"({"result":"InvalidManifest"})");
  c.install_ok += 1;
  // Both "bad", whose manifest lacks required fields, and "missing", which has no folder, count as
  // invalid.
  c.install_bad += 2;
  EXPECT_EQ(counts(), c);
  // An id no package folder can be formed for is answered and not counted.
  for (const char* args : {R"(["../good"])", R"(["a.b"])", "[]", "[7]", R"([""])"}) {
    EXPECT_EQ(Call("installExtension", args).value, R"({"result":"InvalidId"})") << args;
  }
  EXPECT_EQ(counts(), c);

  // Named ids (other entries skipped), an unsafe one counting as invalid.
  EXPECT_EQ(Call("updateExtensions", R"([["good", 5, "../x", "bad"]])").value, "{}");
  c.update_ok += 1;
  c.update_bad += 2;
  EXPECT_EQ(counts(), c);
  // None named: every registered id, in order.
  for (const char* args : {"[]", "[[]]", R"([[1, null]])", R"(["good"])"}) {
    EXPECT_EQ(Call("updateExtensions", args).value, "{}") << args;
    c.update_ok += 1;
    c.update_bad += 1;
    EXPECT_EQ(counts(), c) << args;
  }
  // With the registry folder gone there is nothing to check: the call still answers {} and no
  // total moves.
  fs::remove_all(registry);
  EXPECT_EQ(Call("updateExtensions").value, "{}");
  EXPECT_EQ(counts(), c);
}

}  // namespace
}  // namespace pavix::system_long_tail

namespace pavix::system_long_tail {
namespace {

using pavix::testing::ReadChildLine;

// Starts the writing helper and returns once it has finished |rounds| rounds (it is then inside the next).
PROCESS_INFORMATION StartWriter(int rounds) {
  HANDLE read_end = nullptr;
  // The path is quoted because the folder may contain spaces.
  PROCESS_INFORMATION process = pavix::testing::StartWithOutputPipe(
      L"\"" + (pavix::testing::ExecutableDir() / "system_state_files_testhelper_win.exe").wstring() + L"\"", &read_end);
  const bool started = process.hProcess != nullptr;
  std::string line;
  // Waiting for "ready" keeps the child's start-up time out of the delay the caller adds. If the
  // start failed, the pipe is not read at all.
  EXPECT_TRUE(started && ReadChildLine(read_end, &line) && line.rfind("ready", 0) == 0) << line;
  for (int i = 0; i < rounds && started; ++i) EXPECT_TRUE(ReadChildLine(read_end, &line) && line.rfind("round", 0) == 0) << line;
  // Later lines go nowhere; the helper is killed long before a pipe buffer fills.
  CloseHandle(read_end);
  // The process and thread handles pass to the caller, which has to close them.
  return process;
}

TEST_F(SystemLongTailWin, KilledWhileWritingLeavesTheOldOrTheNewContent) {
  const fs::path id_file = Data() / "installation_id.txt";
  const fs::path flag_file = Data() / "default_browser.txt";
  // Covers the whole file with its line end, so an id cut short anywhere does not match.
  const std::regex new_id(R"re([0-9a-f]{32}-(0|[1-9][0-9]{0,4})\r\n)re");
  // The fixed seed repeats the same delays in every run, though the exact moment of a kill still
  // depends on scheduling.
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_ms(0, 20);
  std::uniform_int_distribution<int> rounds_first(0, 2);
  int old_seen = 0, new_seen = 0;
  // Gives both files valid old content, so a kill before the helper's first write also finds an
  // accepted state.
  pavix::testing::WriteFileForTest(id_file, "\r\n");
  pavix::testing::WriteFileForTest(flag_file, "false\r\n");
  // The files are not reset between kills; each helper starts from what the last one left, and
  // either content is accepted.
  for (int kill = 0; kill < 60; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const PROCESS_INFORMATION process = StartWriter(rounds_first(random));
    ASSERT_NE(process.hProcess, nullptr);
    Sleep(static_cast<DWORD>(delay_ms(random)));
    // The helper itself ends with 0 or 1, so exit code 9 proves that the kill ended it.
    TerminateProcess(process.hProcess, 9);
    // TerminateProcess does not wait for the end. Without this wait the exit code could still read
    // as running, and the files could be read too early.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(exit_code, 9u) << "the helper ended before it was killed";

    const std::string id = pavix::testing::ReadFileForTest(id_file);
    const std::string flag = pavix::testing::ReadFileForTest(flag_file);
    ASSERT_TRUE(id == "\r\n" || std::regex_match(id, new_id)) << "installation_id.txt: [" << id << "]";
    ASSERT_TRUE(flag == "false\r\n" || flag == "true\r\n") << "default_browser.txt: [" << flag << "]";
    (id == "\r\n" ? old_seen : new_seen)++;
  }
  // Reported but not checked, since chance decides which content a kill leaves behind.
  RecordProperty("old_seen", old_seen);
  RecordProperty("new_seen", new_seen);
}

}  // namespace
}  // namespace pavix::system_long_tail
