/*
 * Decides which profile ids are acceptable, cleans display names, maps an id to its folder, and
 * writes and reads the pending deletions as one id per line. IsValidId is the gate for the rest:
 * ProfileDirectory asks it directly and both list functions through IsDeletableId, so no separator
 * or dot from an id reaches a path. The default profile's id is refused when the list is written
 * and again when it is read.
 */
#include "app/profile_policy.h"

namespace pavix::profile_policy {

namespace {

constexpr std::string_view kIdPrefix = "profile_";
// One byte more than the prefix, so "profile_" alone is too short.
constexpr size_t kMinIdBytes = 9;
constexpr size_t kMaxIdBytes = 64;

bool IsIdByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Bytes a lead byte announces for its character, 0 for a byte that cannot start one.
size_t AnnouncedLength(unsigned char c) {
  // ASCII and continuation bytes fall through to 0. SanitizeName takes printable ASCII before it
  // asks, so a 0 there means a byte to drop.
  if (c >= 0xC0 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF7) return 4;
  return 0;
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Without its empty last element, so "C:\x\" and "C:\x" name the same folder.
std::filesystem::path NormalRoot(const std::filesystem::path& root) {
  std::filesystem::path normal = root.lexically_normal();
  // A bare root such as "/" has an empty filename too, and the first condition leaves it as it is.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

}  // namespace

bool IsValidId(const std::string& id) {
  if (id.size() < kMinIdBytes || id.size() > kMaxIdBytes) return false;
  if (id.compare(0, kIdPrefix.size(), kIdPrefix) != 0) return false;
  for (const char c : id) {
    if (!IsIdByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsDeletableId(const std::string& id) { return IsValidId(id) && id != kDefaultProfileId; }

std::string SanitizeName(const std::string& name, const std::string& fallback) {
  std::string cleaned;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c <= 0x7E) {
      if (cleaned.size() + 1 > kMaxDisplayNameBytes) break;
      cleaned.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const size_t length = AnnouncedLength(c);
    if (length == 0) {  // control byte, DEL, lone continuation byte or 0xF8..0xFF
      ++i;
      continue;
    }
    // The announced length counts against the limit before the sequence is examined.
    if (cleaned.size() + length > kMaxDisplayNameBytes) break;
    // The length test comes first and keeps name[i + k] inside the string.
    bool whole = i + length <= name.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = IsContinuation(static_cast<unsigned char>(name[i + k]));
    }
    if (whole) {
      cleaned.append(name, i, length);
      i += length;
    } else {
      // Only the lead byte is skipped and the next byte is judged afresh, so "\xE2\x82" followed
      // by "a" still yields "a".
      ++i;
    }
  }
  // Trimming follows the length cut, so leading spaces use up the limit: 257 spaces and an "a"
  // give the fallback.
  const size_t first = cleaned.find_first_not_of(' ');
  if (first == std::string::npos) return fallback;
  const size_t last = cleaned.find_last_not_of(' ');
  return cleaned.substr(first, last - first + 1);
}

std::optional<std::filesystem::path> ProfileDirectory(const std::filesystem::path& root,
                                                      const std::string& id) {
  if (root.empty() || !IsValidId(id)) return std::nullopt;
  const std::filesystem::path normal_root = NormalRoot(root);
  // The id is plain ASCII, so building a path from it is the same on every platform.
  const std::filesystem::path result =
      (normal_root / (std::string(kProfileDirectoryPrefix) + id)).lexically_normal();
  // The result must sit directly below the root, compared after both were normalized.
  if (result.parent_path().compare(normal_root) != 0) return std::nullopt;
  return result;
}

std::string SerializePendingDeletionIds(const std::set<std::string>& ids) {
  std::string text;
  size_t written = 0;
  // The set's order decides which ids fit, and a refused id does not count towards the limit.
  for (const std::string& id : ids) {
    if (written == kMaxPendingDeletions) break;
    if (!IsDeletableId(id)) continue;
    text += id;
    text += '\n';
    ++written;
  }
  return text;
}

ParsedPendingDeletionIds ParsePendingDeletionIds(std::string_view text) {
  ParsedPendingDeletionIds parsed;
  size_t position = 0;
  while (position < text.size()) {
    const size_t end = text.find('\n', position);
    std::string_view line = end == std::string_view::npos ? text.substr(position)
                                                          : text.substr(position, end - position);
    // A last line without a newline is still read.
    position = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string id(line);
    // Blank lines fail here as well. The flag is set and reading goes on, so one bad line does not
    // cost the ids after it.
    if (!IsDeletableId(id) || parsed.ids.count(id) != 0 ||
        parsed.ids.size() >= kMaxPendingDeletions) {
      parsed.dropped_lines = true;
      continue;
    }
    parsed.ids.insert(id);
  }
  return parsed;
}

}  // namespace pavix::profile_policy
