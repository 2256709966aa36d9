/*
 * Starts real child processes through StdioProcess and checks what the parent side sees: the lines
 * read, the writes accepted, the running state and what Kill leaves behind. Most tests hand a
 * helper program a few command words, such as "write a\nb wait", and compare the lines it prints.
 * A read that is meant to block runs on a second thread through std::async, so the test can watch
 * it wait and then release it. The write timeout, the probe variables and the current folder
 * belong to the whole test process, so the tests that change them reset them.
 */
#include "mcp/stdio_process.h"

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/extensions/pavix_dxt.h"
#include "mcp/mcp_peers_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

using namespace std::chrono_literals;

std::string Peer(const std::string& args) { return mcp_test::PeerCommand(args); }

std::unique_ptr<StdioProcess> StartPeer(const std::string& args,
                                        const std::map<std::string, std::string>& env = {}) {
  auto process = CreateStdioProcess();
  // The ASSERT macros return without a value, which a function with a result cannot do. A failed
  // start is therefore recorded here and the caller still gets the process object.
  EXPECT_TRUE(process->Start(Peer(args), env));
  return process;
}

// Reads every line until the output ends.
std::vector<std::string> ReadAll(StdioProcess* process) {
  std::vector<std::string> lines;
  std::string line;
  while (process->ReadStdoutLine(&line)) lines.push_back(line);
  return lines;
}

// The doubled backslashes send the escapes as text, for the helper to turn into bytes. For a, CR,
// CR, LF, b, LF, rest, the first line keeps one CR and becomes "a\r", the second is "b", and
// "rest" is dropped because no LF follows it.
TEST(StdioProcessTest, SplitsLinesAtLfAndDropsOneCr) {
  struct Case {
    const char* written;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\\r\\n\\nb\\n", {"a", "", "b"}},
      {"x", {}},                          // no line end before the output ends: never returned
      {"a\\r\\r\\nb\\nrest", {"a\r", "b"}},
      {"\\r\\n\\n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // ReadAll returns only when the output ends, so the helper is told to exit after writing.
    auto process = StartPeer(std::string("write ") + c.written + " exit");
    EXPECT_EQ(ReadAll(process.get()), c.lines);
  }
}

TEST(StdioProcessTest, ReturnsALineLongerThanOneReadWhole) {
  auto process = StartPeer("repeat z 100000");
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  EXPECT_EQ(line, std::string(100000, 'z'));
  // The one line was returned, so it ended with LF. This second read then finds the end of the
  // output, not a leftover piece of the long line.
  EXPECT_FALSE(process->ReadStdoutLine(&line));
}

TEST(StdioProcessTest, KillReleasesABlockedReadAndEndsEverything) {
  // The "b" has no line end, so the second read has a byte but no whole line and must wait. After
  // Kill that unfinished line is not handed out either.
  auto process = StartPeer("write a\\nb wait");
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(process->IsRunning());
  auto blocked = std::async(std::launch::async, [&] {
    std::string next;
    return process->ReadStdoutLine(&next);
  });
  // Shows that the read is really waiting before Kill is called; otherwise its later return would
  // prove nothing.
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
  process->Kill();
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
  EXPECT_FALSE(process->IsRunning());
  EXPECT_FALSE(process->WriteStdin("x\n"));
  EXPECT_FALSE(process->ReadStdoutLine(&line));
  process->Kill();  // a second kill does nothing
}

TEST(StdioProcessTest, WritesReachTheChild) {
  auto process = StartPeer("cat");
  // An empty write counts as a success, not as a failure to write.
  EXPECT_TRUE(process->WriteStdin(""));
  // More than a pipe holds, read back on another thread while the write goes on.
  const std::string big(300000, 'q');
  // The helper echoes its input. With nobody reading, its output pipe would fill, it would stop
  // taking input, and the large write below would stall. The reader stops after three lines
  // because the helper stays alive and a fourth read would block.
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 3 && process->ReadStdoutLine(&line)) lines.push_back(line);
    return lines;
  });
  EXPECT_TRUE(process->WriteStdin("hello\n" + big + "\nworld\n"));
  EXPECT_EQ(reader.get(), (std::vector<std::string>{"hello", big, "world"}));
}

TEST(StdioProcessTest, AWriteTheChildDoesNotTakeFailsInTimeAndClosesTheInput) {
  SetStdioWriteTimeoutForTest(300);
  auto process = StartPeer("sleep");  // never reads its input
  EXPECT_TRUE(process->WriteStdin("fits in the pipe\n"));
  const auto begin = std::chrono::steady_clock::now();
  // The short write above succeeds with no reader because the pipe buffers it. These 4 MiB do not
  // fit, so the write must wait for the child and give up at the limit.
  EXPECT_FALSE(process->WriteStdin(std::string(4 * 1024 * 1024, 'w')));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  // Even a few bytes are refused now: the failed write closed the input, while the child itself
  // keeps running.
  EXPECT_FALSE(process->WriteStdin("after\n"));
  EXPECT_TRUE(process->IsRunning());
  // The limit is not tied to one process object, so the short value would otherwise carry over
  // into later tests.
  SetStdioWriteTimeoutForTest(0);
}

TEST(StdioProcessTest, WriteEchoRoundTrip) {
  auto process = StartPeer("cat");
  // Two lines sent in one write must come back from two separate reads.
  ASSERT_TRUE(process->WriteStdin("one\ntwo\n"));
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  EXPECT_EQ(line, "two");
}

TEST(StdioProcessTest, EnvironmentIsTheBrowsersWithTheMapLaidOver) {
  pavix::testing::SetEnvForTest("PAVIX_PROBE_KEPT", "browser");
  pavix::testing::SetEnvForTest("PAVIX_PROBE_REPLACED", "browser");
  // The second case names the variable in lower case and must still replace the upper-case one,
  // since Windows ignores case in variable names. It also passes a UTF-8 value; that literal is
  // split because "\xbc" followed directly by "be" would be read as one longer hex escape.
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {"PAVIX_PROBE_KEPT=browser", "PAVIX_PROBE_REPLACED=browser", "PAVIX_PROBE_NEW unset"}},
      {{{"pavix_probe_replaced", "server"}, {"PAVIX_PROBE_NEW", "\xc3\xbc" "ber"}},
       {"PAVIX_PROBE_KEPT=browser", "PAVIX_PROBE_REPLACED=server", "PAVIX_PROBE_NEW=\xc3\xbc" "ber"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.size());
    auto process = StartPeer("env PAVIX_PROBE_KEPT PAVIX_PROBE_REPLACED PAVIX_PROBE_NEW", c.env);
    EXPECT_EQ(ReadAll(process.get()), c.lines);
  }
  // Children started later by this test process would inherit the probe variables if they stayed
  // set.
  pavix::testing::SetEnvForTest("PAVIX_PROBE_KEPT", nullptr);
  pavix::testing::SetEnvForTest("PAVIX_PROBE_REPLACED", nullptr);
}

TEST(StdioProcessTest, StartsInTheGivenWorkingDirectory) {
  // The folder name holds a space and non-ASCII letters, so a start that loses either on the way
  // to the system fails here.
  const std::filesystem::path folder =
      pavix::testing::MakeTempDir("pkg") / platform::Utf8ToPath("\xc3\xbc \xe6\x97\xa5");
  std::filesystem::create_directories(folder);
  auto process = CreateStdioProcess();
  ASSERT_TRUE(process->Start(Peer("cwd"), {}, platform::PathToUtf8(folder)));
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  // Compares the folders themselves and not their text, so another spelling of the same path
  // passes.
  EXPECT_TRUE(std::filesystem::equivalent(platform::Utf8ToPath(line), folder)) << line;
}

TEST(StdioProcessTest, TheSystemInterpreterRunsAndQuotedArgumentsStayLiteral) {
  // An interpreter of the package folder (or the current one) is never the one that runs.
  const std::filesystem::path folder = pavix::testing::MakeTempDir("pkg");
  // The decoy is the helper under the interpreter's name. It lies in both the current folder and
  // the child's working folder, and if it ran, the line "interpreter" would not come back.
  std::filesystem::copy_file(pavix::testing::ExecutableDir() / L"stdio_peer_testhelper_win.exe", folder / L"cmd.exe");
  const std::filesystem::path current = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  auto process = CreateStdioProcess();
  const bool started = process->Start("echo interpreter", {}, platform::PathToUtf8(folder));
  // Restored before the assertion, which could otherwise leave the test early with the current
  // folder still changed.
  std::filesystem::current_path(current);
  ASSERT_TRUE(started);
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  EXPECT_EQ(line, "interpreter");

  // Each argument reaches the program as one, whatever the interpreter would act on.
  const std::string hostile[] = {"a & echo INJECTED", "x|y", "<in >out", "q\"uote & echo INJECTED",
                                 "trail\\", "^caret", "(paren)", "!bang!", "two  spaces", "%PATH%", "%PATH",
                                 "100%", "a%PATH%b%PATH%c", "%%", "^", "&", "|", "\"", "!", "!PATH!",
                                 "\"%PATH%\"", "^%PATH^%", "%PATH^%", "\"&\" echo INJECTED", "%", "%OS%\\",
                                 "\\\"%PATH%\\\"", "%~dp0", "%*", "%1"};
  // The helper prints its argument count and then the argument, so "a & echo INJECTED" must give
  // "1" and that same text. If the interpreter acted on "&", the argument would be cut to its
  // first part; if it expanded "%PATH%", the second line would differ. A final backslash is a case
  // of its own because it could escape the closing quote.
  for (const std::string& arg : hostile) {
    SCOPED_TRACE(arg);
    auto child = CreateStdioProcess();
    const std::string command =
        dxt::ServerCommandLine(mcp_test::HelperPath(L"stdio_peer_testhelper_win.exe"), {"args", arg});
    ASSERT_TRUE(child->Start(command, {})) << command;
    std::vector<std::string> lines;
    while (child->ReadStdoutLine(&line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"1", arg}));
  }
}

TEST(StdioProcessTest, RefusesWhatCannotBeSpawned) {
  // In turn: a name containing "=", which separates name from value; an empty name; a value with a
  // NUL, which ends an entry in the environment block; and a value that is not UTF-8. The explicit
  // length 3 keeps the NUL inside the string.
  const std::map<std::string, std::string> bad_envs[] = {
      {{"A=B", "x"}}, {{"", "x"}}, {{"A", std::string("x\0y", 3)}}, {{"A", "\xff"}}};
  for (const auto& env : bad_envs) {
    auto process = CreateStdioProcess();
    EXPECT_FALSE(process->Start(Peer("sleep"), env));
    EXPECT_FALSE(process->IsRunning());
    std::string line;
    // After a refused start a read returns false at once and does not wait for output.
    EXPECT_FALSE(process->ReadStdoutLine(&line));
  }
  auto process = CreateStdioProcess();
  // The byte C3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the command text is
  // invalid.
  EXPECT_FALSE(process->Start(std::string("\xc3("), {}));
  EXPECT_FALSE(CreateStdioProcess()->Start(Peer("cwd"), {}, "\xff"));
}

// Another process must neither guess where the pipes are nor open them: a random name, and an
// access list with one entry, for this user.
TEST(StdioProcessTest, PipesHaveUnguessableNamesAndOnlyTheUserMayOpenThem) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The call writes the TOKEN_USER structure and, behind it, the SID its pointer refers to. The
  // buffer must be aligned for the structure, have room for both, and outlive the use of the
  // pointer.
  alignas(TOKEN_USER) unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof(user), &size));
  CloseHandle(token);
  wchar_t* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
  // All rights for this user; Windows stores the generic right as the file rights it maps to.
  const std::string user_sid = platform::WideToUtf8(sid);
  // "D:P" is an access list that takes no entries from a parent, and "A" allows access. GA and FA
  // are the generic and the file spelling of full rights, so either one is accepted.
  const std::set<std::string> owner_only = {"D:P(A;;GA;;;" + user_sid + ")", "D:P(A;;FA;;;" + user_sid + ")"};
  LocalFree(sid);

  std::set<std::string> names;
  for (int round = 0; round < 2; ++round) {
    // The temporary process lives until the end of this whole statement, so the raw pointer stays
    // valid while ReadAll runs.
    const std::vector<std::string> lines = ReadAll(StartPeer("pipes").get());
    ASSERT_EQ(lines.size(), 4u);
    for (int end = 0; end < 2; ++end) {
      const std::string& name = lines[2 * end];
      SCOPED_TRACE(name);
      ASSERT_EQ(name.rfind("\\pavix-stdio-", 0), 0u);
      // The prefix checked above is 13 characters long; what remains must be 32 lower-case hex
      // digits.
      const std::string random = name.substr(13);
      EXPECT_EQ(random.size(), 32u);
      EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos);
      names.insert(random);
      EXPECT_EQ(owner_only.count(lines[2 * end + 1]), 1u) << lines[2 * end + 1];
    }
  }
  // Two runs with two pipes each give four names. A repeat within a run or between runs would make
  // the set smaller.
  EXPECT_EQ(names.size(), 4u);
}

TEST(StdioProcessTest, AMissingCommandStartsTheInterpreterWhoseOutputEnds) {
  auto process = CreateStdioProcess();
  // The start succeeds because the interpreter itself exists. The missing program shows only as
  // output that ends without a line on it.
  ASSERT_TRUE(process->Start("pavix_no_such_program_here", {}));
  EXPECT_TRUE(ReadAll(process.get()).empty());
}

TEST(StdioProcessTest, KillOfAnEndedChildClosesEverything) {
  auto process = StartPeer("write done\\n exit");
  EXPECT_EQ(ReadAll(process.get()), std::vector<std::string>{"done"});
  // The output can end a moment before the process does, so this polls for up to 200 times 10 ms,
  // about two seconds.
  for (int i = 0; i < 200 && process->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process->IsRunning());
  EXPECT_FALSE(process->WriteStdin("late\n"));
  process->Kill();
  EXPECT_FALSE(process->IsRunning());
}

TEST(StdioProcessTest, KillEndsAGrandchildThatHoldsTheOutput) {
  auto process = StartPeer("grandchild");
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  ASSERT_EQ(line.rfind("started ", 0), 0u) << line;
  // "started " is 8 characters long, and the process id follows it.
  const DWORD pid = static_cast<DWORD>(std::stoul(line.substr(8)));
  // Opened while the grandchild is alive: the handle keeps referring to that process after it
  // ends, and SYNCHRONIZE is the right needed to wait on it.
  HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(grandchild, nullptr);
  // The interpreter and the helper end; the sleeping grandchild keeps the output open.
  for (int i = 0; i < 300 && process->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process->IsRunning());
  auto blocked = std::async(std::launch::async, [&] {
    std::string next;
    return process->ReadStdoutLine(&next);
  });
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
  const auto begin = std::chrono::steady_clock::now();
  process->Kill();
  EXPECT_EQ(blocked.wait_for(3s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  // A process handle becomes signaled when its process ends, so this shows that the grandchild is
  // gone and not merely cut off from the pipe.
  EXPECT_EQ(WaitForSingleObject(grandchild, 3000), WAIT_OBJECT_0);
  CloseHandle(grandchild);
}

// A holder of the output's write end that the job cannot end (here the test process itself, given
// a copy by the child) keeps the pipe open: Kill must still release the blocked read, and at once.
TEST(StdioProcessTest, KillReleasesAReadWhileAProcessOutsideTheJobHoldsTheOutput) {
  auto process = StartPeer("lend " + std::to_string(GetCurrentProcessId()));
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  ASSERT_EQ(line.rfind("lent ", 0), 0u) << line;
  // The number after "lent " is a handle value in this process's own table, so it can be used and
  // closed here directly.
  HANDLE lent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(line.substr(5))));
  auto blocked = std::async(std::launch::async, [&] {
    std::string next;
    return process->ReadStdoutLine(&next);
  });
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
  const auto begin = std::chrono::steady_clock::now();
  process->Kill();
  // Timed apart from the read's release, so a Kill that itself waits for the pipe to close is
  // caught.
  const auto kill_took = std::chrono::steady_clock::now() - begin;
  const bool released = blocked.wait_for(5s) == std::future_status::ready;
  // Closing the copy ends the output, so a read that was not released cannot hang the test.
  CloseHandle(lent);
  ASSERT_TRUE(released);
  EXPECT_FALSE(blocked.get());
  EXPECT_LT(kill_took, 1500ms);
  EXPECT_FALSE(process->ReadStdoutLine(&line));
}

TEST(StdioProcessTest, DestroyingAProcessEndsTheChild) {
  auto process = StartPeer("grandchild");
  std::string line;
  ASSERT_TRUE(process->ReadStdoutLine(&line));
  HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(line.substr(8))));
  ASSERT_NE(grandchild, nullptr);
  // Kill is not called: destroying the object alone must end the grandchild too.
  process.reset();
  EXPECT_EQ(WaitForSingleObject(grandchild, 3000), WAIT_OBJECT_0);
  CloseHandle(grandchild);
}

TEST(StdioProcessTest, TalksToTheRealServerThroughTheRelay) {
  const std::string command = mcp_test::RealServerCommand();
  ASSERT_FALSE(command.empty()) << "the mcp_peers fixture did not run";
  auto process = CreateStdioProcess();
  std::atomic<bool> done_reading{false};
  ASSERT_TRUE(process->Start(command, {}));
  ASSERT_TRUE(process->WriteStdin(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
      "\"2024-11-05\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}\n"));
  // A server that never answers fails the test instead of hanging it.
  auto watchdog = std::async(std::launch::async, [&] {
    for (int i = 0; i < 300 && !done_reading; ++i) std::this_thread::sleep_for(100ms);
    if (!done_reading) process->Kill();
  });
  std::string line, seen;
  bool answered = false;
  // Lines that do not carry the request's id are collected for the failure message and passed
  // over. The flag is tested first, so no further read is made once the answer is in.
  while (!answered && process->ReadStdoutLine(&line)) {
    seen += line + "\n";
    answered = line.find("\"id\":1") != std::string::npos;
  }
  done_reading = true;
  // The watchdog uses the process object and the flag by reference, so it must finish before the
  // test goes on.
  watchdog.get();
  ASSERT_TRUE(answered) << "lines read: " << seen;
  EXPECT_NE(line.find("\"protocolVersion\":\"2024-11-05\""), std::string::npos) << line;
  process->Kill();
}

}  // namespace
}  // namespace pavix
