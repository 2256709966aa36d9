/*
 * Turns launch URLs into text frames for a shared queue, reads such a queue back, and derives the
 * mutex name that stands for a user data directory. EncodeFrame and DecodeFrame both go through
 * IsAllowedLaunchUrl, so a URL refused by the policy can neither enter a frame nor leave
 * DecodeQueue. DecodeQueue cuts the text at line feeds, cuts each line again at each tag, and
 * turns a piece into one URL or one rejected count. The functions keep no state between calls.
 */
#include "app/single_instance_protocol.h"

#include <string_view>

namespace pavix::single_instance {

namespace {

constexpr std::string_view kTagAndTab{"PAVIX2-URL-V1\t"};
// One byte takes two digits, so 8192 URL bytes allow 16384 digits.
constexpr size_t kMaxPayloadDigits = 2 * kMaxLaunchUrlBytes;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One frame without its line feed, beginning with the tag and tab.
std::optional<std::string> DecodeFrame(std::string_view frame) {
  if (frame.size() < kTagAndTab.size() || frame.substr(0, kTagAndTab.size()) != kTagAndTab) {
    return std::nullopt;
  }
  const std::string_view digits = frame.substr(kTagAndTab.size());
  // The loop reads digits in pairs, so an odd count must be refused before digits[i + 1] is
  // touched.
  if (digits.size() % 2 != 0 || digits.size() > kMaxPayloadDigits) return std::nullopt;
  std::string url;
  url.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    url.push_back(static_cast<char>((high << 4) | low));
  }
  if (!IsAllowedLaunchUrl(url)) return std::nullopt;
  return url;
}

}  // namespace

bool IsAllowedLaunchUrl(const std::string& url) {
  // An empty URL is a valid launch without a page; its frame is the tag, the tab and the line
  // feed.
  if (url.empty()) return true;
  if (url.size() > kMaxLaunchUrlBytes) return false;
  for (const char c : url) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1F || byte == 0x7F) return false;
  }
  static constexpr std::string_view kPrefixes[] = {"https://", "http://", "file://", "pavix://",
                                                   "chrome://"};
  for (const auto prefix : kPrefixes) {
    if (std::string_view(url).substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::optional<std::string> EncodeFrame(const std::string& url) {
  if (!IsAllowedLaunchUrl(url)) return std::nullopt;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string frame;
  frame.reserve(kTagAndTab.size() + 2 * url.size() + 1);
  frame.append(kTagAndTab);
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    frame.push_back(kDigits[byte >> 4]);
    frame.push_back(kDigits[byte & 0x0F]);
  }
  frame.push_back('\n');
  return frame;
}

DecodedLaunches DecodeQueue(const std::string& queue) {
  DecodedLaunches result;
  if (queue.size() > kMaxQueueBytes) {
    result.rejected = 1;
    return result;
  }
  const std::string_view all(queue);
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) {
      // An unterminated tail counts once, whatever it holds.
      ++result.rejected;
      break;
    }
    const std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) {
      ++result.rejected;
      continue;
    }
    // The tag cannot occur inside a payload of hex digits, so each occurrence starts a new frame: a
    // frame cut short by a failed write and glued to the next one costs only itself.
    size_t start = 0;
    while (start < line.size()) {
      // Searching from start + 1 steps past the tag that opens the current piece; "junk" before a
      // tag becomes a piece of its own.
      size_t next = line.find(kTagAndTab, start + 1);
      if (next == std::string_view::npos) next = line.size();
      if (auto url = DecodeFrame(line.substr(start, next - start))) {
        result.urls.push_back(std::move(*url));
      } else {
        ++result.rejected;
      }
      start = next;
    }
  }
  return result;
}

std::string LaunchUrlFromArgv(const std::vector<std::string>& argv) {
  static constexpr std::string_view kWithValue{"--url="};
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (std::string_view(arg).substr(0, kWithValue.size()) == kWithValue) {
      return arg.substr(kWithValue.size());
    }
    // The next argument is taken as it stands, even if it looks like a switch.
    if (arg == "--url") return i + 1 < argv.size() ? argv[i + 1] : std::string();
  }
  return std::string();
}

uint64_t UserDataDirHash(const std::string& userDataDir) {
  uint64_t hash = 0x14650FB0739D0383ULL;
  for (const char c : userDataDir) {
    hash ^= static_cast<unsigned char>(c);
    // Unsigned multiplication wraps modulo 2^64, and an empty directory string returns the
    // starting value.
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

std::string MutexNameFor(const std::string& userDataDir) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint64_t hash = UserDataDirHash(userDataDir);
  std::string digits;
  // The loop body runs once even for a zero hash, which gives "0"; low digits come first, hence
  // the insertion at the front.
  do {
    digits.insert(digits.begin(), kDigits[hash & 0x0F]);
    hash >>= 4;
  } while (hash != 0);
  return std::string(kMutexNamePrefix) + digits;
}

}  // namespace pavix::single_instance
