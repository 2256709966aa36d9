/*
 * Pins down the launch URL policy, the exact bytes of a frame, the recovery of DecodeQueue after
 * bad input, the command line rules and the mutex names. Most cases are tables whose rows are run
 * under a SCOPED_TRACE, so a failure names its row. Expected frames and names are written out
 * literally, so a change of format shows up here even when encoder and decoder still agree with
 * each other.
 */
#include "app/single_instance_protocol.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pavix::single_instance {
namespace {

// Only for URLs that the policy allows: value() throws when EncodeFrame returned nothing.
std::string Frame(const std::string& url) { return EncodeFrame(url).value(); }

TEST(LaunchUrlPolicy, AllowsAndRefuses) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"", true},
      {"https://example.com/", true},
      {"http://", true},
      {"chrome://", true},
      {"file://a", true},
      {"pavix://settings/", true},
      {"chrome://newtab", true},
      {"https://example.com/\xC3\xA9\xE2\x82\xAC", true},
      {"chrome:/newtab", false},
      {"FILE://a", false},
      {"Https://example.com", false},
      {"https://a\tb", false},
      {"https://a\x7F", false},
      {std::string("https://a\0b", 11), false},
      {"https://a\r\n", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
      {"pavix-extension://workspace/", false},
      {"example.com", false},
      {"about:blank", false},
      {" https://a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsAllowedLaunchUrl(c.url), c.allowed);
    // The encoder must refuse exactly what the policy refuses.
    EXPECT_EQ(EncodeFrame(c.url).has_value(), c.allowed);
  }
}

TEST(LaunchUrlPolicy, LengthLimitIs8192Bytes) {
  const std::string prefix = "https://";
  // 8 prefix bytes and 8184 letters make 8192; one more letter must tip it over.
  const std::string at_limit = prefix + std::string(8192 - prefix.size(), 'a');
  EXPECT_TRUE(IsAllowedLaunchUrl(at_limit));
  EXPECT_FALSE(IsAllowedLaunchUrl(at_limit + "a"));
}

TEST(LaunchFrame, EncodesAndDecodesBytes) {
  EXPECT_EQ(Frame(""), "PAVIX2-URL-V1\t\n");
  EXPECT_EQ(Frame("file://a"), "PAVIX2-URL-V1\t66696C653A2F2F61\n");
  // The encoder writes upper-case digits, but the decoder takes lower-case ones too.
  const auto lower = DecodeQueue("PAVIX2-URL-V1\t66696c653a2f2f61\n");
  EXPECT_EQ(lower.urls, std::vector<std::string>{"file://a"});
  EXPECT_EQ(lower.rejected, 0u);

  const std::string high_bytes = "https://x/\xFF\x80\xC3\xA9";
  const auto round = DecodeQueue(Frame(high_bytes) + Frame("") + Frame("chrome://newtab"));
  EXPECT_EQ(round.urls, (std::vector<std::string>{high_bytes, "", "chrome://newtab"}));
  EXPECT_EQ(round.rejected, 0u);

  const std::string longest = "https://" + std::string(8192 - 8, 'z');
  // The 15 bytes are the tag (13), the tab and the line feed, so the longest frame has 16399
  // bytes.
  EXPECT_EQ(Frame(longest).size(), 2 * longest.size() + 15);
  EXPECT_EQ(DecodeQueue(Frame(longest)).urls, std::vector<std::string>{longest});
}

// Every bad frame is counted and skipped; the good frames around it survive.
TEST(DecodeQueue, SkipsBadFramesAndKeepsTheRest) {
  const std::string a = Frame("https://a/");
  const std::string b = Frame("https://b/");
  // 16386 digits is two over the limit and still even, so the length check refuses it and not the
  // parity check.
  const std::string over_long_digits = "PAVIX2-URL-V1\t" + std::string(16386, '6') + "\n";
  // 14 bytes of tag and tab leave 6 digits, which decode to "htt" and fail the policy.
  const std::string truncated = a.substr(0, 20);  // cut short: no line feed
  struct Case {
    const char* name;
    std::string queue;
    std::vector<std::string> urls;
    size_t rejected;
  } cases[] = {
      {"empty queue", "", {}, 0},
      {"unterminated tail after a frame", a + "PAVIX2-URL-V1\t6869", {"https://a/"}, 1},
      {"unterminated tail of any length", a + std::string(5000, 'x'), {"https://a/"}, 1},
      {"truncated frame glued to the next", a + truncated + b, {"https://a/", "https://b/"}, 1},
      {"garbage glued before a frame", "junk" + b + a, {"https://b/", "https://a/"}, 1},
      {"odd digit count", "PAVIX2-URL-V1\t6\n" + a, {"https://a/"}, 1},
      {"too many digits", over_long_digits + a, {"https://a/"}, 1},
      {"non-hex digit", "PAVIX2-URL-V1\t6G\n" + b, {"https://b/"}, 1},
      {"carriage return", a.substr(0, a.size() - 1) + "\r\n" + b, {"https://b/"}, 1},
      {"wrong tag", "PAVIX3-URL-V1\t66696C653A2F2F61\n" + b, {"https://b/"}, 1},
      {"tag without tab", "PAVIX2-URL-V1\n" + b, {"https://b/"}, 1},
      {"lower-case tag", "pavix2-url-v1\t41\n" + b, {"https://b/"}, 1},
      {"empty line", "\n" + a + "\n" + b, {"https://a/", "https://b/"}, 2},
      {"URL outside the policy", "PAVIX2-URL-V1\t41\n" + a, {"https://a/"}, 1},
      {"control byte inside the URL", Frame("https://x").substr(0, 30) + "09\n" + a, {"https://a/"}, 1},
      {"several bad, good between", "x\n" + a + "y\n\n" + b + "PAVIX2", {"https://a/", "https://b/"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeQueue(c.queue);
    EXPECT_EQ(decoded.urls, c.urls);
    EXPECT_EQ(decoded.rejected, c.rejected);
  }
}

TEST(DecodeQueue, OversizedQueueYieldsNothing) {
  std::string queue;
  const std::string a = Frame("https://a/");
  while (queue.size() <= kMaxQueueBytes) queue += a;
  const auto decoded = DecodeQueue(queue);
  EXPECT_TRUE(decoded.urls.empty());
  // An oversized queue counts as one rejection however many frames it holds.
  EXPECT_EQ(decoded.rejected, 1u);

  // At exactly the cap every frame is read.
  std::string full(kMaxQueueBytes - a.size(), '\n');
  full += a;
  const auto at_cap = DecodeQueue(full);
  EXPECT_EQ(at_cap.urls, std::vector<std::string>{"https://a/"});
  // The filler is one empty line per byte, and each counts as rejected.
  EXPECT_EQ(at_cap.rejected, kMaxQueueBytes - a.size());
}

// The first argument is the program path and is skipped, so {"--url=self"} yields nothing. A value
// is not checked against the policy here, which is why "a" comes back.
TEST(LaunchUrlFromArgv, FirstUrlSwitchWins) {
  struct Case {
    std::vector<std::string> argv;
    std::string url;
  } cases[] = {
      {{"prog", "--url", "file://a"}, "file://a"},
      {{"prog", "--url=file://a"}, "file://a"},
      {{"prog", "--url"}, ""},
      {{"prog", "--url="}, ""},
      {{"prog", "--url=a", "--url=b"}, "a"},
      {{"prog", "--url", "--url=b"}, "--url=b"},
      {{"prog", "--other", "--url=x"}, "x"},
      {{"--url=self"}, ""},
      {{"prog", "--URL=x", "-url=x", "/url=x", "---url=x"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    EXPECT_EQ(LaunchUrlFromArgv(c.argv), c.url);
  }
}

TEST(MutexName, HashOfTheExactDirectoryString) {
  EXPECT_EQ(MutexNameFor(""), "Local\\Pavix.SingleInstance.14650FB0739D0383");
  EXPECT_EQ(MutexNameFor("abc"), "Local\\Pavix.SingleInstance.E16801510DB89EFD");
  // This hash has a leading zero digit, so the name ends in 15 digits and not 16.
  EXPECT_EQ(MutexNameFor("daa"), "Local\\Pavix.SingleInstance.CBACC5126437817");
  // Slashes and letter case are hashed as given, so two spellings of one directory get different
  // mutexes.
  EXPECT_NE(MutexNameFor("C:\\Users\\a\\Pavix"), MutexNameFor("C:/Users/a/Pavix"));
  EXPECT_NE(MutexNameFor("C:\\Users\\a\\Pavix"), MutexNameFor("c:\\users\\a\\pavix"));
}

}  // namespace
}  // namespace pavix::single_instance
