/*
 * Checks the floating module policy functions against exact expected results, so a change in
 * rounding, accepted characters or key order shows up as a failure. Accepted and refused inputs
 * are tested apart, and many refused ones differ from an accepted one in a single detail, which
 * points to the rule involved. SCOPED_TRACE names the current row, since all rows of a loop fail
 * at the same source position. The URL tests share two constant strings and change nothing.
 */
#include "app/floating_module_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace pavix::floating_module {
namespace {

// The rows reach different branches: 1600x1000 hits the 820 maximum, 1280x800 keeps the plain
// 0.915 share (732), 300x1000 is bound by its width, 1000x500 by the room between the margins
// (467), and a side below 1 gives the fixed 352x743. At 1x1 the width becomes (1 * 352 + 371) /
// 743 = 0.
TEST(ComputeDockWorkspacePlacement, Examples) {
  const struct {
    int w, h;
    int x, y, width, height;
  } cases[] = {
      {1600, 1000, 40, 45, 388, 820}, {1280, 800, 32, 36, 347, 732}, {300, 1000, 0, 45, 300, 633},
      {1000, 500, 25, 23, 221, 467},  {0, 800, 0, 0, 352, 743},      {1280, 0, 0, 0, 352, 743},
      {-5, -5, 0, 0, 352, 743},       {1, 1, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    DockWorkspacePlacement p = ComputeDockWorkspacePlacement(c.w, c.h);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
}

TEST(WindowPreference, ParsesValidTexts) {
  WindowPreference p = ParseWindowPreference("1,100,200,352,743,0,0,0,0");
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 200);
  EXPECT_EQ(p.width, 352);
  EXPECT_EQ(p.height, 743);
  EXPECT_FALSE(p.flag_a);
  EXPECT_FALSE(p.flag_b);

  p = ParseWindowPreference("1,100,200,440,929,0,1,352,743");
  EXPECT_TRUE(p.valid);
  EXPECT_TRUE(p.flag_b);
  EXPECT_EQ(p.width2, 352);
  EXPECT_EQ(p.height2, 743);

  // Blanks before a number and a plus sign are accepted, and the fourth text sits on the limits
  // themselves: -100000, 100000, 100 and 10000 are still in range.
  for (const char* text : {" 1,100,200,352,743,0,0,0,0", "1, 100,200,352,743,0,0,0,0",
                           "1,+100,200,352,743,0,0,0,0", "1,-100000,100000,100,10000,1,0,0,0",
                           "\t1,\n-5,10,352,743,0,0,0,0"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseWindowPreference(text).valid);
  }
}

// Several rows go one past a limit (99, 10001, 100001), others set only half of the second size,
// give the wrong number of fields or put a character where a comma must be.
TEST(WindowPreference, RefusesBadTexts) {
  // 4294967396 is 2^32 + 100, which a 32-bit wrap would turn into an acceptable 100, so it must be
  // refused as too large. "- 5" fails because digits must follow the sign directly.
  const char* bad[] = {
      "",
      "2,100,200,352,743,0,0,0,0",
      "1,100,200,99,743,0,0,0,0",
      "1,100,200,352,10001,0,0,0,0",
      "1,100,200,352,743,0,0,352,0",
      "1,100,200,352,743,0,0,0,743",
      "1,100,200,352,743,0,0,99,743",
      "1,100,200,352,743,2,0,0,0",
      "1,100,200,352,743,0,-1,0,0",
      "1,100001,0,352,743,0,0,0,0",
      "1,0,-100001,352,743,0,0,0,0",
      "1,100,200,352,743,0,0,0,0\n",
      "1,100,200,352,743,0,0,0,0 ",
      "1,100,200,352,743,0,0,0,0,5",
      "1,100,200,352,743,0,0,0",
      "1 ,100,200,352,743,0,0,0,0",
      "1,100,200,352,743,0,0,0,",
      "1,,200,352,743,0,0,0,0",
      "1;100;200;352;743;0;0;0;0",
      "1,0x10,200,352,743,0,0,0,0",
      "1,99999999999999999999,200,352,743,0,0,0,0",
      "1,4294967396,200,352,743,0,0,0,0",
      "1,- 5,200,352,743,0,0,0,0",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    WindowPreference p = ParseWindowPreference(text);
    EXPECT_FALSE(p.valid);
    // Numbers read before the failing one must not reach the result; a refused text gives the
    // defaults.
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height2, 0);
  }
  // Blanks before a number are accepted, so it is the length alone, 2 + 150 + 23 = 175 bytes, that
  // refuses this text.
  std::string long_text = "1," + std::string(150, ' ') + "100,200,352,743,0,0,0,0";
  EXPECT_GT(long_text.size(), 160u);
  EXPECT_FALSE(ParseWindowPreference(long_text).valid);
  // The explicit length 26 keeps the written NUL in the string. The nine numbers end after 25
  // bytes, and the byte left over is refused.
  EXPECT_FALSE(ParseWindowPreference(std::string("1,100,200,352,743,0,0,0,0\0", 26)).valid);
}

TEST(WindowPreference, SerializeRoundTrips) {
  WindowPreference p;
  p.x = -5;
  p.y = 10;
  p.width = 352;
  p.height = 743;
  // valid is still false here, which shows that the serializer does not consult it.
  EXPECT_EQ(SerializeWindowPreference(p), "1,-5,10,352,743,0,0,0,0");
  // From here every field differs from its default, so one lost on the way back would show.
  p.flag_a = true;
  p.flag_b = true;
  p.width2 = 702;
  p.height2 = 393;
  p.valid = true;
  std::string text = SerializeWindowPreference(p);
  EXPECT_EQ(text, "1,-5,10,352,743,1,1,702,393");
  WindowPreference back = ParseWindowPreference(text);
  EXPECT_TRUE(back.valid);
  EXPECT_EQ(back.x, p.x);
  EXPECT_EQ(back.y, p.y);
  EXPECT_EQ(back.width, p.width);
  EXPECT_EQ(back.height, p.height);
  EXPECT_EQ(back.flag_a, p.flag_a);
  EXPECT_EQ(back.flag_b, p.flag_b);
  EXPECT_EQ(back.width2, p.width2);
  EXPECT_EQ(back.height2, p.height2);
}

// Written out in full rather than built from kDefaultWorkspaceOrigin, so a change to the default
// origin or to the path makes the tests fail.
const std::string kPrefix = "https://workspace.pavix.example/workspace/?";
// The six social keys stand in canonical order, so appending "&presentation=floating" gives the
// expected result directly. The first "all" is the category value, which the replace calls below
// rely on.
const std::string kSocial =
    "mode=module&module=social&category=all&source=all&reading=dual&language=zh-Hans&sort=hot&density="
    "comfortable";

// The three chat inputs differ in pair order and a trailing '&', yet must give the same text.
TEST(BuildFloatingWorkspaceUrl, Canonicalises) {
  const std::string chat = kPrefix + "mode=module&module=chat&presentation=floating";
  EXPECT_EQ(BuildFloatingWorkspaceUrl("chat", kPrefix + "mode=module&module=chat",
                                      kDefaultWorkspaceOrigin), chat);
  EXPECT_EQ(BuildFloatingWorkspaceUrl("chat", kPrefix + "module=chat&mode=module",
                                      kDefaultWorkspaceOrigin), chat);
  EXPECT_EQ(BuildFloatingWorkspaceUrl("chat", kPrefix + "module=chat&mode=module&",
                                      kDefaultWorkspaceOrigin), chat);
  EXPECT_EQ(BuildFloatingWorkspaceUrl("identity", kPrefix + "mode=module&module=identity",
                                      kDefaultWorkspaceOrigin),
            kPrefix + "mode=module&module=identity&presentation=floating");
  EXPECT_EQ(BuildFloatingWorkspaceUrl("social", kPrefix + kSocial, kDefaultWorkspaceOrigin),
            kPrefix + kSocial + "&presentation=floating");
  // The input lists its keys in exact reverse, so the output order must come from the key list.
  // News-2 and s_1 show that capitals, digits, '-' and '_' pass unchanged.
  EXPECT_EQ(BuildFloatingWorkspaceUrl(
                "social", kPrefix +
                              "density=compact&sort=latest&language=ja&reading=original&source=s_1&"
                              "category=News-2&module=social&mode=module",
                kDefaultWorkspaceOrigin),
            kPrefix +
                "mode=module&module=social&category=News-2&source=s_1&reading=original&language=ja&sort="
                "latest&density=compact&presentation=floating");
  // The origin is the configured one.
  EXPECT_EQ(BuildFloatingWorkspaceUrl("chat", "https://ws.example/workspace/?mode=module&module=chat",
                                      "https://ws.example"),
            "https://ws.example/workspace/?mode=module&module=chat&presentation=floating");
}

// Rows such as x=1 add a well-formed pair and fail on the pair count, while "a=" and "=a" fail
// earlier, at the token check. The longer host fails because "/workspace/?" does not follow the
// origin directly.
TEST(BuildFloatingWorkspaceUrl, Refuses) {
  const struct {
    const char* what;
    const char* module;
    std::string url;
  } cases[] = {
      {"other module id", "email", kPrefix + "mode=module&module=chat"},
      {"module not allowed", "today", kPrefix + "mode=module&module=today"},
      {"presentation given", "chat", kPrefix + "mode=module&module=chat&presentation=floating"},
      {"wrong mode", "chat", kPrefix + "mode=page&module=chat"},
      {"no mode", "chat", kPrefix + "module=chat"},
      {"extra key", "chat", kPrefix + "mode=module&module=chat&x=1"},
      {"duplicate key", "chat", kPrefix + "mode=module&module=chat&module=chat"},
      {"leading &", "chat", kPrefix + "&mode=module&module=chat"},
      {"double &", "chat", kPrefix + "mode=module&&module=chat"},
      {"two trailing &", "chat", kPrefix + "mode=module&module=chat&&"},
      {"pair without =", "chat", kPrefix + "mode=module&module=chat&flag"},
      {"empty value", "chat", kPrefix + "mode=module&module=chat&a="},
      {"empty key", "chat", kPrefix + "mode=module&module=chat&=a"},
      {"second =", "chat", kPrefix + "mode=module&module=chat=x"},
      {"fragment", "chat", kPrefix + "mode=module&module=chat#x"},
      {"plus", "chat", kPrefix + "mode=module&module=chat&a=b+c"},
      {"percent", "chat", kPrefix + "mode=module&module=ch%61t"},
      {"empty query", "chat", kPrefix},
      {"only &", "chat", kPrefix + "&"},
      {"other origin", "chat", "https://evil.example/workspace/?mode=module&module=chat"},
      {"origin prefix trick", "chat", "https://workspace.pavix.example.evil.example/workspace/?mode=module&module=chat"},
      {"http", "chat", "http://workspace.pavix.example/workspace/?mode=module&module=chat"},
      {"other path", "chat", "https://workspace.pavix.example/other/?mode=module&module=chat"},
      {"too long", "chat", kPrefix + "mode=module&module=chat&pad=" + std::string(1024, 'a')},
      {"social language en", "social", kPrefix + std::string(kSocial).replace(kSocial.find("zh-Hans"), 7, "en")},
      {"social without density", "social", kPrefix + kSocial.substr(0, kSocial.find("&density"))},
      {"social extra key", "social", kPrefix + kSocial + "&x=1"},
      {"social encoded blank", "social", kPrefix + std::string(kSocial).replace(kSocial.find("all"), 3, "a%20b")},
      {"social presentation", "social", kPrefix + kSocial + "&presentation=floating"},
      {"social token too long", "social",
       kPrefix + std::string(kSocial).replace(kSocial.find("all"), 3, std::string(65, 'a'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildFloatingWorkspaceUrl(c.module, c.url, kDefaultWorkspaceOrigin), std::nullopt);
  }
}

TEST(IsFloatingWorkspaceUrl, OnlyTheCanonicalForm) {
  EXPECT_TRUE(IsFloatingWorkspaceUrl(kPrefix + "mode=module&module=chat&presentation=floating",
                                     kDefaultWorkspaceOrigin));
  EXPECT_TRUE(IsFloatingWorkspaceUrl(kPrefix + kSocial + "&presentation=floating", kDefaultWorkspaceOrigin));
  // This URL and the next one with a trailing '&' do parse; only the comparison with the canonical
  // text refuses them.
  EXPECT_FALSE(IsFloatingWorkspaceUrl(kPrefix + "module=chat&mode=module&presentation=floating",
                                      kDefaultWorkspaceOrigin));
  EXPECT_FALSE(IsFloatingWorkspaceUrl(kPrefix + "mode=module&module=chat&presentation=floating&",
                                      kDefaultWorkspaceOrigin));
  EXPECT_FALSE(IsFloatingWorkspaceUrl(kPrefix + "mode=module&module=today&presentation=floating",
                                      kDefaultWorkspaceOrigin));
  EXPECT_FALSE(IsFloatingWorkspaceUrl(kPrefix + "mode=module&module=chat", kDefaultWorkspaceOrigin));
  EXPECT_FALSE(IsFloatingWorkspaceUrl(kPrefix + "mode=module&module=chat&presentation=docked",
                                      kDefaultWorkspaceOrigin));
  // The same URL passes above, so the origin argument alone decides here.
  EXPECT_FALSE(IsFloatingWorkspaceUrl(kPrefix + "mode=module&module=chat&presentation=floating",
                                      "https://other.example"));
}

// Ids are compared whole and by case: "socials" begins with an allowed id and "chat " only adds a
// blank, yet neither passes.
TEST(IsAllowedModuleId, ExactIds) {
  for (const char* id : {"social", "email", "chat", "lomari", "identity"}) EXPECT_TRUE(IsAllowedModuleId(id));
  for (const char* id : {"", "Chat", "chat ", "today", "socials"}) EXPECT_FALSE(IsAllowedModuleId(id));
}

TEST(IsSupportedResizeEdge, ExactNames) {
  for (const char* edge : {"top", "left", "right", "bottom", "top-left", "top-right", "bottom-left",
                           "bottom-right"}) {
    // Streaming edge names the failing value, as these loops have no SCOPED_TRACE.
    EXPECT_TRUE(IsSupportedResizeEdge(edge)) << edge;
  }
  for (const char* edge : {"Top", "top-Left", "topleft", "", "top ", "center"}) {
    EXPECT_FALSE(IsSupportedResizeEdge(edge)) << edge;
  }
}

}  // namespace
}  // namespace pavix::floating_module
