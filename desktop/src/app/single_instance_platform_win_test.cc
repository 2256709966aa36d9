/*
 * Tests the directory claim, the URL queue and the takeover, first inside one process and then
 * with real helper processes. One process can play both primary and later launch, because creating
 * a mutex name that is already open reports it as existing even to its own creator. The process
 * tests give each group of helpers a data root and an out folder. There the owner announces itself
 * in a file named after its pid, runs until a stop file appears, and leaves a log of the URLs it
 * received.
 */
#include "app/single_instance_platform.h"

#include <windows.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/single_instance_router.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix::single_instance {
namespace {

namespace fs = std::filesystem;
using pavix::testing::MakeTempDir;
using pavix::testing::ReadFileForTest;
using pavix::testing::WriteFileForTest;

std::string Utf8(const fs::path& p) { return ::platform::PathToUtf8(p); }

// Gives up whatever claim a test made, so the next test starts clean.
class SingleInstanceTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops early does not leave its claim to the
  // next one.
  void TearDown() override { ResetForwardingForTest(); }
};

TEST_F(SingleInstanceTest, PrimaryThenForwardThenConsume) {
  // Neither "nested" nor "Pavix" exists yet, so the claim has to create two levels.
  const fs::path dir = MakeTempDir("claim") / "nested" / "Pavix";
  const std::string data = Utf8(dir);
  std::string error;
  // The primary's own URL is never queued: the file contents checked below hold only the two later
  // launches.
  ASSERT_EQ(ClaimOrForward(data, "https://first/", &error), kClaimPrimary) << error;
  EXPECT_TRUE(fs::is_directory(dir));
  const fs::path queue = dir / "single-instance.queue";
  ASSERT_TRUE(fs::exists(queue));
  const DWORD attributes = GetFileAttributesW(queue.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);

  // Another claim on the same directory (here from the same process) finds the mutex and queues.
  EXPECT_EQ(ClaimOrForward(data, "https://a/", &error), kClaimForwarded) << error;
  EXPECT_EQ(ClaimOrForward(data, "", &error), kClaimForwarded) << error;
  // Each frame is the marker, a tab, the URL in upper-case hex and a newline. The 10 characters of
  // the first URL become 20 digits, and the empty URL leaves nothing between tab and newline.
  EXPECT_EQ(ReadFileForTest(queue), "PAVIX2-URL-V1\t68747470733A2F2F612F\nPAVIX2-URL-V1\t\n");

  DecodedLaunches got = platform::ConsumeForwardedLaunches(&error);
  EXPECT_EQ(got.urls, (std::vector<std::string>{"https://a/", ""}));
  EXPECT_EQ(got.rejected, 0u);
  EXPECT_EQ(fs::file_size(queue), 0u);
  // The first call emptied the file, so a second one finds nothing and reports no error.
  got = platform::ConsumeForwardedLaunches(&error);
  EXPECT_TRUE(got.urls.empty());
  EXPECT_TRUE(error.empty()) << error;
}

TEST_F(SingleInstanceTest, RejectedUrlCreatesNothing) {
  const fs::path dir = MakeTempDir("rejected") / "Pavix";
  std::string error;
  EXPECT_EQ(ClaimOrForward(Utf8(dir), "javascript:alert(1)", &error), kClaimRejected);
  EXPECT_EQ(error, "launch URL was rejected by the forwarding policy");
  EXPECT_FALSE(fs::exists(dir));
  // A null error pointer is allowed; only the reason is lost.
  EXPECT_EQ(ClaimOrForward(Utf8(dir), "about:blank", nullptr), kClaimRejected);
}

TEST_F(SingleInstanceTest, DirectoryThatCannotBeCreatedFails) {
  const fs::path file = MakeTempDir("blocked") / "file";
  WriteFileForTest(file, "x");
  std::string error;
  // The parent is a plain file, so "already exists" must not be taken for success when the
  // directories are created.
  EXPECT_EQ(ClaimOrForward(Utf8(file / "Pavix"), "", &error), kClaimFailed);
  EXPECT_FALSE(error.empty());
  // The byte 0xFF never occurs in UTF-8, so the path fails conversion before any directory is
  // made.
  EXPECT_EQ(ClaimOrForward(std::string("C:\\bad\xFF"), "", &error), kClaimFailed);
}

TEST_F(SingleInstanceTest, NewPrimaryDiscardsLeftoversAndReleaseFreesTheClaim) {
  const fs::path dir = MakeTempDir("leftover");
  const std::string data = Utf8(dir);
  // A valid frame from before any claim: the new primary must drop it rather than open it.
  WriteFileForTest(dir / "single-instance.queue", EncodeFrame("https://stale/").value());
  std::string error;
  ASSERT_EQ(ClaimOrForward(data, "", &error), kClaimPrimary) << error;
  EXPECT_EQ(fs::file_size(dir / "single-instance.queue"), 0u);

  ASSERT_EQ(ClaimOrForward(data, "https://late/", &error), kClaimForwarded);
  // Frees the name but leaves the "late" frame in the file.
  platform::Release();
  // Without a claim nothing is read.
  EXPECT_TRUE(platform::ConsumeForwardedLaunches(&error).urls.empty());
  // Consuming without a claim is an empty result, not an error.
  EXPECT_TRUE(error.empty());
  // The frame for the released primary is dropped by the next one.
  ASSERT_EQ(ClaimOrForward(data, "", &error), kClaimPrimary) << error;
  EXPECT_EQ(fs::file_size(dir / "single-instance.queue"), 0u);
}

TEST_F(SingleInstanceTest, AForwardedLaunchWaitsUntilTakenOrStartsWhenThePrimaryEndsWithoutIt) {
  const fs::path dir = MakeTempDir("await");
  const std::string data = Utf8(dir);
  const fs::path queue = dir / "single-instance.queue";
  std::string error;
  ASSERT_EQ(ClaimOrForward(data, "", &error), kClaimPrimary) << error;

  // Taken by the running primary: the launch is done.
  ASSERT_EQ(ClaimOrForward(data, "https://taken/", &error), kClaimForwarded);
  ASSERT_EQ(platform::ConsumeForwardedLaunches(&error).urls, std::vector<std::string>{"https://taken/"});
  // The frame is already gone, so the first check returns and the 60 seconds are never used.
  EXPECT_EQ(platform::AwaitForwardedLaunch(data, "https://taken/", 60000, &error), kClaimForwarded) << error;

  // Left in the queue by a primary that does not end: the wait is bounded and the frame stays.
  ASSERT_EQ(ClaimOrForward(data, "https://mine/", &error), kClaimForwarded);
  ASSERT_EQ(ClaimOrForward(data, "https://other/", &error), kClaimForwarded);
  // The claim is still held by this process, so the wait polls until its 300 ms are over and then
  // reports the launch as forwarded.
  EXPECT_EQ(platform::AwaitForwardedLaunch(data, "https://mine/", 300, &error), kClaimForwarded) << error;
  EXPECT_EQ(ReadFileForTest(queue), EncodeFrame("https://mine/").value() + EncodeFrame("https://other/").value());

  // The primary ends without taking them: this launch becomes the primary, its own frame leaves the
  // queue and the other launch's frame is kept for it.
  platform::Release();
  // After Release no handle keeps the mutex name alive, so the first check finds the frame without
  // a primary and takes over.
  EXPECT_EQ(platform::AwaitForwardedLaunch(data, "https://mine/", 60000, &error), kClaimPrimary) << error;
  EXPECT_EQ(ClaimOrForward(data, "https://third/", &error), kClaimForwarded) << "the claim is held";
  // The kept frame comes before the one queued after the takeover, so the launch order survives
  // the rewrite of the file.
  EXPECT_EQ(platform::ConsumeForwardedLaunches(&error).urls,
            (std::vector<std::string>{"https://other/", "https://third/"}));
}

TEST_F(SingleInstanceTest, QueueIsBoundedToOneMebibyte) {
  const fs::path dir = MakeTempDir("bounded");
  const std::string data = Utf8(dir);
  const fs::path queue = dir / "single-instance.queue";
  std::string error;
  ASSERT_EQ(ClaimOrForward(data, "", &error), kClaimPrimary) << error;

  // A frame takes 13 marker characters, a tab, two digits per URL byte and a newline, so 280 bytes
  // give 15 + 560 = 575. With 1048001 bytes of filler that makes exactly 1048576, the cap. One
  // more URL byte gives 577 and passes the cap by 2.
  const std::string filler(1048001, '\n');
  const std::string url280 = "https://" + std::string(280 - 8, 'a');
  const std::string url281 = url280 + "a";
  ASSERT_EQ(EncodeFrame(url280)->size(), 575u);

  WriteFileForTest(queue, filler);
  EXPECT_EQ(ClaimOrForward(data, url280, &error), kClaimForwarded) << error;
  EXPECT_EQ(fs::file_size(queue), 1048576u);

  WriteFileForTest(queue, filler);
  error.clear();
  EXPECT_EQ(ClaimOrForward(data, url281, &error), kClaimFailed);
  EXPECT_EQ(error, "single-instance queue exceeded its bounded size");
  // The refused launch wrote nothing, not even part of its frame.
  EXPECT_EQ(fs::file_size(queue), 1048001u);

  // A queue over the cap is not read, but it is emptied.
  WriteFileForTest(queue, std::string(1048577, '\n'));
  error.clear();
  DecodedLaunches got = platform::ConsumeForwardedLaunches(&error);
  EXPECT_EQ(error, "single-instance queue exceeded its bounded size");
  EXPECT_TRUE(got.urls.empty());
  // Emptying makes room again; otherwise the queue would stay over the cap and refuse each new
  // frame.
  EXPECT_EQ(fs::file_size(queue), 0u);

  // At the cap it is read whole.
  WriteFileForTest(queue, std::string(1048576 - 575, '\n') + *EncodeFrame(url280));
  error.clear();
  got = platform::ConsumeForwardedLaunches(&error);
  EXPECT_TRUE(error.empty()) << error;
  // The blank filler lines yield no URLs.
  EXPECT_EQ(got.urls, std::vector<std::string>{url280});
}

// --- Real processes -------------------------------------------------------------------------------

struct Launch {
  // Owned by the test, which must close it; null when the process could not be started.
  HANDLE process = nullptr;
  DWORD pid = 0;
  fs::path stderr_path;
};

// Starts the helper with data root and out folder in its environment and stderr in a file.
Launch StartHelper(const fs::path& data_root, const fs::path& out, const std::wstring& args) {
  // Numbers the stderr files, so helpers sharing an out folder do not overwrite each other's.
  static int counter = 0;
  Launch launch;
  launch.stderr_path = out / ("stderr." + std::to_string(++counter));
  // The handle must be inheritable, and CreateProcessW must be told to inherit handles, for the
  // helper to write to it.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE err = CreateFileW(launch.stderr_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);

  // Set in the test process itself: the helper gets a copy because no environment block is passed
  // below. Each start therefore sets both variables anew.
  SetEnvironmentVariableW(L"PAVIX_TEST_DATA_ROOT", data_root.c_str());
  SetEnvironmentVariableW(L"PAVIX_TEST_SI_OUT", out.c_str());
  const fs::path exe = pavix::testing::ExecutableDir() / "single_instance_testhelper_win.exe";
  // CreateProcessW may write to the command line, so it needs a modifiable string. The arguments
  // are added as they are, and a caller quotes those that contain spaces.
  std::wstring command = L"\"" + exe.wstring() + L"\" " + args;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = err;
  startup.hStdError = err;
  PROCESS_INFORMATION info = {};
  const BOOL ok = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  EXPECT_TRUE(ok) << GetLastError();
  // The helper has its own inherited handle, so this one is no longer needed.
  CloseHandle(err);
  if (ok) {
    CloseHandle(info.hThread);
    launch.process = info.hProcess;
    launch.pid = info.dwProcessId;
  }
  return launch;
}

// The exit code, or STILL_ACTIVE when the process has not ended within the time.
DWORD WaitExit(const Launch& launch, DWORD milliseconds) {
  // A wait of 0 milliseconds makes this a poll.
  if (WaitForSingleObject(launch.process, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(launch.process, &code);
  return code;
}

bool WaitForFile(const fs::path& path) {
  // Gives up after 1000 rounds of 10 ms, about ten seconds at the least.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return true;
    Sleep(10);
  }
  return false;
}

std::vector<fs::path> FilesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    if (name.rfind(prefix, 0) == 0 && name.find(".tmp") == std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

struct Received {
  std::vector<std::string> urls;
  std::string rest;  // log lines of the owner
};

// Stops the owner and returns what it received.
Received StopOwner(const Launch& owner, const fs::path& out) {
  WriteFileForTest(out / "stop", "");
  // The log is read only after the owner has ended, so nothing can still be added to it.
  EXPECT_EQ(WaitExit(owner, 20000), 0u);
  CloseHandle(owner.process);
  std::istringstream in(ReadFileForTest(out / ("received." + std::to_string(owner.pid))));
  Received received;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("url ", 0) == 0) {
      // Cuts off the four characters of "url "; a launch without a URL leaves an empty string,
      // which still counts as received.
      received.urls.push_back(line.substr(4));
    } else {
      received.rest += line + "\n";
    }
  }
  return received;
}

TEST_F(SingleInstanceTest, EightLaunchesAtOnceGiveOneOwner) {
  const fs::path root = MakeTempDir("race");
  const fs::path out = MakeTempDir("race-out");
  std::vector<Launch> launches;
  // Started without waiting in between, so the helpers compete for the same directory and any of
  // them may win.
  for (int i = 0; i < 8; ++i) {
    launches.push_back(StartHelper(root, out, L"--url=https://race.example/" + std::to_wstring(i)));
  }
  // Seven launches end by themselves; the owner runs until it is told to stop.
  std::vector<bool> ended(8, false);
  int ended_count = 0;
  for (int round = 0; round < 2000 && ended_count < 7; ++round) {
    for (int i = 0; i < 8; ++i) {
      // Helpers already counted are skipped, so ended_count reaches 7 only after seven different
      // processes have ended.
      if (ended[i] || WaitForSingleObject(launches[i].process, 0) != WAIT_OBJECT_0) continue;
      ended[i] = true;
      ++ended_count;
      EXPECT_EQ(WaitExit(launches[i], 0), 0u) << ReadFileForTest(launches[i].stderr_path);
    }
    Sleep(10);
  }
  Sleep(200);  // a second owner would still be running now
  int owner_index = -1;
  for (int i = 0; i < 8; ++i) {
    // The one still running is the owner. Its handle stays open for StopOwner, while the others
    // are closed here.
    if (WaitExit(launches[i], 0) == STILL_ACTIVE) {
      EXPECT_EQ(owner_index, -1) << "a second launch kept running";
      owner_index = i;
    } else {
      CloseHandle(launches[i].process);
    }
  }
  ASSERT_NE(owner_index, -1);
  ASSERT_EQ(FilesStartingWith(out, "owner.").size(), 1u);
  ASSERT_TRUE(fs::exists(out / ("owner." + std::to_string(launches[owner_index].pid))));
  // The owner file holds the claimed directory, which is "Pavix" below the data root.
  EXPECT_EQ(ReadFileForTest(out / ("owner." + std::to_string(launches[owner_index].pid))),
            Utf8(root / "Pavix"));

  const Received received = StopOwner(launches[owner_index], out);
  EXPECT_EQ(received.rest, "");
  // The order in which racing launches queue is not fixed, so the URLs are compared as multisets.
  // The owner's own URL is left out because it never enters the queue.
  std::multiset<std::string> got(received.urls.begin(), received.urls.end());
  std::multiset<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    if (i != owner_index) expected.insert("https://race.example/" + std::to_string(i));
  }
  EXPECT_EQ(got, expected);
}

TEST_F(SingleInstanceTest, OwnerReceivesLaunchesInOrderAndOtherDirectoriesHaveTheirOwn) {
  const fs::path root_a = MakeTempDir("order-a");
  const fs::path out_a = MakeTempDir("order-a-out");
  const fs::path root_b = MakeTempDir("order-b");
  const fs::path out_b = MakeTempDir("order-b-out");

  const Launch owner_a = StartHelper(root_a, out_a, L"--url=https://owner/");
  // Without this wait the next helper for the same root could win the claim instead.
  ASSERT_TRUE(WaitForFile(out_a / ("owner." + std::to_string(owner_a.pid))));
  const Launch owner_b = StartHelper(root_b, out_b, L"");
  ASSERT_TRUE(WaitForFile(out_b / ("owner." + std::to_string(owner_b.pid))));

  // Covers both spellings of the switch, no URL at all, an unrelated switch before it, the other
  // accepted schemes and a quoted argument with a space.
  const std::vector<std::wstring> args_a = {
      L"--url=https://one/", L"--url https://two/", L"", L"--other --url=http://four/?q=%20x",
      L"--url=file:///C:/five.txt", L"--url=chrome://newtab/", L"\"--url=https://seven/a b\""};
  const std::vector<std::string> expected_a = {"https://one/",          "https://two/", "",
                                               "http://four/?q=%20x",   "file:///C:/five.txt",
                                               "chrome://newtab/",      "https://seven/a b"};
  for (size_t i = 0; i < args_a.size(); ++i) {
    const Launch launch = StartHelper(root_a, out_a, args_a[i]);
    // Each launch has to end before the next one starts, which makes the expected order certain.
    EXPECT_EQ(WaitExit(launch, 20000), 0u) << ReadFileForTest(launch.stderr_path);
    CloseHandle(launch.process);
    // A launch for the second root in the middle of the series must reach only that root's owner.
    if (i == 2) {
      const Launch to_b = StartHelper(root_b, out_b, L"--url=pavix://settings/");
      EXPECT_EQ(WaitExit(to_b, 20000), 0u);
      CloseHandle(to_b.process);
    }
  }

  // A refused URL ends the launch with exit code 1 and the failure line on stderr; nothing is queued.
  const Launch refused = StartHelper(root_a, out_a, L"--url=data:text/html,hi");
  EXPECT_EQ(WaitExit(refused, 20000), 1u);
  CloseHandle(refused.process);
  std::string line = ReadFileForTest(refused.stderr_path);
  // Turns a closing CR LF into a single LF by removing just the CR, so the comparison holds for
  // either line ending.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.erase(line.size() - 2, 1);
  EXPECT_EQ(line, "Pavix single-instance failure: launch URL was rejected by the forwarding policy\n");

  const Received a = StopOwner(owner_a, out_a);
  EXPECT_EQ(a.urls, expected_a);
  EXPECT_EQ(a.rest, "");
  const Received b = StopOwner(owner_b, out_b);
  EXPECT_EQ(b.urls, std::vector<std::string>{"pavix://settings/"});

  // Once the owner has ended, the next launch owns the directory again.
  const Launch next = StartHelper(root_a, out_a, L"");
  EXPECT_TRUE(WaitForFile(out_a / ("owner." + std::to_string(next.pid))));
  StopOwner(next, out_a);
}

}  // namespace
}  // namespace pavix::single_instance
