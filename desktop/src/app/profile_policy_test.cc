/*
 * Checks the profile rules against tables of inputs and expected results, one table each for ids,
 * names and the parsed deletion list. The deletion list is also written and read back to show that
 * the two directions agree. Paths are built from relative pieces, so nothing depends on the
 * machine's folders.
 */
#include "app/profile_policy.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace pavix::profile_policy;

// "profile_" has 8 bytes, so 56 more reach the limit of 64 and 57 exceed it. "profile_default7" is
// deletable because the default id is compared as a whole, not as a prefix. The string with the
// zero byte is given its length of 10, since the literal would otherwise end at that byte.
TEST(ProfilePolicy, IdRules) {
  const struct {
    std::string id;
    bool valid;
    bool deletable;
  } cases[] = {
      {"profile_default", true, false},
      {"profile_default7", true, true},
      {"profile_1", true, true},
      {"profile_12345", true, true},
      {"profile_", false, false},
      {"profile", false, false},
      {"", false, false},
      {"profile_" + std::string(56, 'a'), true, true},   // 64 bytes
      {"profile_" + std::string(57, 'a'), false, false},  // 65 bytes
      {"profile_A-b_C9", true, true},
      {"Profile_1", false, false},
      {"PROFILE_1", false, false},
      {"profile_1.2", false, false},
      {"profile_a b", false, false},
      {"profile_\xC3\xA9", false, false},
      {"profile_1\n", false, false},
      {std::string("profile_1\0", 10), false, false},
      {"xprofile_1", false, false},
      {"profile_../x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsValidId(c.id), c.valid);
    EXPECT_EQ(IsDeletableId(c.id), c.deletable);
  }
}

// Some literals are split, as in "a\x80" "b", because a hex escape would swallow a following hex
// digit. In the last case 0xF0 announces four bytes and 254 + 4 exceeds 256, so the scan stops and
// "bc" is lost although it would fit.
TEST(ProfilePolicy, SanitizeName) {
  // One byte of room is left, so a two-byte character is refused whole; after 254 letters the same
  // character just fits.
  const std::string letters255(255, 'a');
  const struct {
    std::string name;
    std::string fallback;
    std::string expected;
  } cases[] = {
      {"  Work  ", "Profile", "Work"},
      {"\t\n", "Profile", "Profile"},
      {"a\tb", "Profile", "ab"},
      {"", "  fallback\t", "  fallback\t"},  // the fallback is not cleaned
      {std::string(300, 'x'), "P", std::string(256, 'x')},
      {letters255 + "\xC3\xA9", "P", letters255},
      {std::string(254, 'a') + "\xC3\xA9", "P", std::string(254, 'a') + "\xC3\xA9"},
      {std::string(257, ' ') + "a", "P", "P"},
      {"a\x80" "b", "P", "ab"},
      {"\xE2\x82" "a", "P", "a"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "P", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\x7F" "b\x1F" "c", "P", "abc"},
      {"a\xF8\xFF" "b", "P", "ab"},
      {"x\xC3", "P", "x"},  // cut off by the end of the name
      // Only the structure is tested: an overlong form passes.
      {"\xC0\x80", "P", "\xC0\x80"},
      // A broken sequence that would not fit ends the scan.
      {std::string(254, 'a') + "\xF0" "bc", "P", std::string(254, 'a')},
  };
  for (const auto& c : cases) {
    // Long names are traced by their size to keep the failure message readable.
    SCOPED_TRACE(c.name.size() < 40 ? c.name : std::to_string(c.name.size()) + " bytes");
    EXPECT_EQ(SanitizeName(c.name, c.fallback), c.expected);
  }
}

TEST(ProfilePolicy, ProfileDirectory) {
  const fs::path root = fs::path("data") / "Pavix";
  EXPECT_EQ(ProfileDirectory(fs::path(), "profile_1"), std::nullopt);
  EXPECT_EQ(ProfileDirectory(root, "profile_"), std::nullopt);
  // The slash fails the id rule before a path is built.
  EXPECT_EQ(ProfileDirectory(root, "profile_1/.."), std::nullopt);

  auto dir = ProfileDirectory(root, "profile_7");
  // Stops the test before an empty optional is dereferenced.
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, root / "PavixProfile-profile_7");

  // The "x/.." pair, the "." and the trailing separator all vanish, leaving the same folder as
  // root.
  dir = ProfileDirectory(fs::path("data") / "x" / ".." / "Pavix" / "." / "", "profile_default");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, root / "PavixProfile-profile_default");
  EXPECT_EQ(dir->parent_path(), root);
}

TEST(ProfilePolicy, SerializePendingDeletionIds) {
  EXPECT_EQ(SerializePendingDeletionIds({}), "");
  // The order is that of strings, so profile_10 precedes profile_2; the default and the malformed
  // id are left out.
  EXPECT_EQ(SerializePendingDeletionIds({"profile_2", "profile_10", "profile_default", "bad"}),
            "profile_10\nprofile_2\n");

  std::set<std::string> many;
  // Numbers from 100 all have three digits, so string order equals numeric order and the 64
  // written are 100 to 163.
  for (int i = 0; i < 70; ++i) many.insert("profile_" + std::to_string(100 + i));
  const std::string text = SerializePendingDeletionIds(many);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 64);
  EXPECT_EQ(text.substr(0, 12), "profile_100\n");

  // Round trip through the reader.
  const auto parsed = ParsePendingDeletionIds(text);
  EXPECT_FALSE(parsed.dropped_lines);
  EXPECT_EQ(parsed.ids.size(), 64u);
  EXPECT_EQ(SerializePendingDeletionIds(parsed.ids), text);
}

// The flag reports duplicates, blank lines and the default id as well as malformed text, while a
// missing final newline is no loss.
TEST(ProfilePolicy, ParsePendingDeletionIds) {
  const struct {
    std::string text;
    std::set<std::string> ids;
    bool dropped;
  } cases[] = {
      {"", {}, false},
      {"profile_3", {"profile_3"}, false},
      {"profile_3\n", {"profile_3"}, false},
      {"profile_3\r\nprofile_3\nnot an id\n", {"profile_3"}, true},
      {"profile_4\n\nprofile_5\n", {"profile_4", "profile_5"}, true},
      {"profile_default\n", {}, true},
      {"profile_4\r\r\n", {}, true},  // only one carriage return is removed
      {"\n", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParsePendingDeletionIds(c.text);
    EXPECT_EQ(parsed.ids, c.ids);
    EXPECT_EQ(parsed.dropped_lines, c.dropped);
  }

  // 65 distinct ids: the first 64 in file order win, not the 64 smallest.
  std::string text;
  // Counting down puts profile_1 last, after 64 ids have been taken. Keeping the smallest strings
  // instead would retain it.
  for (int i = 65; i >= 1; --i) text += "profile_" + std::to_string(i) + "\n";
  const auto parsed = ParsePendingDeletionIds(text);
  EXPECT_TRUE(parsed.dropped_lines);
  EXPECT_EQ(parsed.ids.size(), 64u);
  EXPECT_EQ(parsed.ids.count("profile_1"), 0u);
  EXPECT_EQ(parsed.ids.count("profile_65"), 1u);
}

}  // namespace
