/*
 * Tests the cookie store mostly with a fixed time passed in, so that expiry and order do not
 * depend on the clock. Tables cover acceptance, matching and date parsing. Longer tests follow one
 * store through replacement, expiry and eviction, or write a file and read it with a second store.
 * The file test takes the real time, because loading and flushing ask the system clock themselves.
 */
#include "src/cookie_store.h"

#include <gtest/gtest.h>

#include "testing/pavix_testing.h"

namespace engine_internal {
namespace {

constexpr int64_t kNow = 1800000000;  // 2027-01-15

TEST(CookieStoreTest, WhichCookiesAreKeptAndSent) {
  // One header set from |set_url| and one request to |get_url|. |accepted| is the result of
  // setting, |sent| the whole Cookie header. The two are independent: a deletion is accepted yet
  // sends nothing, and a host-only cookie is accepted but not sent to a subdomain.
  struct Case {
    const char* what;
    const char* set_url;
    const char* header;
    bool accepted;
    const char* get_url;
    const char* sent;
  };
  const Case cases[] = {
      {"plain", "http://a.test/", "id=1", true, "http://a.test/other", "id=1"},
      {"host-only stays on its host", "http://a.test/", "id=1", true, "http://sub.a.test/", ""},
      {"domain cookie reaches subdomains", "http://www.a.test/", "id=1; Domain=.A.test", true,
       "http://deep.sub.a.test/", "id=1"},
      {"foreign domain refused", "http://a.test/", "id=1; Domain=b.test", false, "http://b.test/", ""},
      {"parent of a lookalike refused", "http://evila.test/", "id=1; Domain=a.test", false, "http://a.test/", ""},
      {"top-level domain refused", "http://a.test/", "id=1; Domain=test", false, "http://a.test/", ""},
      {"ip host with its own address", "http://10.0.0.1/", "id=1; Domain=10.0.0.1", true, "http://10.0.0.1/", "id=1"},
      {"ip host is no parent domain", "http://10.0.0.1/", "id=1; Domain=0.0.1", false, "http://10.0.0.1/", ""},
      {"default path is the directory", "http://a.test/dir/page", "id=1", true, "http://a.test/dir/x", "id=1"},
      {"default path excludes siblings", "http://a.test/dir/page", "id=1", true, "http://a.test/dirt", ""},
      {"explicit path", "http://a.test/", "id=1; Path=/p", true, "http://a.test/p/q", "id=1"},
      {"path is a prefix at a slash only", "http://a.test/", "id=1; Path=/p", true, "http://a.test/pq", ""},
      {"relative path falls back", "http://a.test/d/e", "id=1; Path=rel", true, "http://a.test/d/", "id=1"},
      {"secure over https", "https://a.test/", "id=1; Secure", true, "https://a.test/", "id=1"},
      {"secure never over http", "https://a.test/", "id=1; Secure", true, "http://a.test/", ""},
      {"secure cannot be set over http", "http://a.test/", "id=1; Secure", false, "https://a.test/", ""},
      {"max-age in the future", "http://a.test/", "id=1; Max-Age=60", true, "http://a.test/", "id=1"},
      {"max-age zero deletes", "http://a.test/", "id=1; Max-Age=0", true, "http://a.test/", ""},
      {"expired date", "http://a.test/", "id=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true, "http://a.test/", ""},
      {"max-age wins over expires", "http://a.test/", "id=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60",
       true, "http://a.test/", "id=1"},
      {"control character refused", "http://a.test/", "id=a\x01b", false, "http://a.test/", ""},
      // Nameless cookies: with or without '=', the text is the value.
      {"bare value is a nameless cookie", "http://a.test/", "justtext", true, "http://a.test/", "justtext"},
      {"empty name keeps the value", "http://a.test/", "=bare", true, "http://a.test/", "bare"},
      {"bare value with attributes", "http://a.test/", " bare ; Path=/p", true, "http://a.test/p", "bare"},
      {"nothing at all refused", "http://a.test/", "", false, "http://a.test/", ""},
      {"lone equals sign refused", "http://a.test/", " = ; Path=/", false, "http://a.test/", ""},
      // Repeated Domain attributes: the last one counts; an empty one leaves the cookie host-only.
      {"empty domain is host-only", "http://www.a.test/", "id=1; Domain=", true, "http://sub.www.a.test/", ""},
      {"empty domain keeps the host", "http://www.a.test/", "id=1; Domain=", true, "http://www.a.test/", "id=1"},
      {"earlier domain does not come back", "http://www.a.test/", "id=1; Domain=a.test; Domain=", true,
       "http://other.a.test/", ""},
      {"last domain wins", "http://www.a.test/", "id=1; Domain=b.test; Domain=a.test", true,
       "http://other.a.test/", "id=1"},
      {"international domain in its ascii form", "http://www.xn--fa-hia.example/", "id=1; Domain=FA\xC3\x9F.example",
       true, "http://xn--fa-hia.example/", "id=1"},
      {"invalid international domain refused", "http://www.xn--fa-hia.example/", "id=1; Domain=xn--zz-.example",
       false, "http://www.xn--fa-hia.example/", ""},
      {"last foreign domain refuses", "http://www.a.test/", "id=1; Domain=a.test; Domain=b.test", false,
       "http://www.a.test/", ""},
      {"not an http url", "file:///c/", "id=1", false, "http://a.test/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new memory-only store for each case, so no cookie leaks into the next.
    CookieStore store({}, false);
    EXPECT_EQ(store.SetFromHeader(c.set_url, c.header, kNow), c.accepted);
    EXPECT_EQ(store.CookieHeaderAt(c.get_url, kNow), c.sent);
  }
}

TEST(CookieStoreTest, ReplacingExpiringAndOrdering) {
  CookieStore store({}, false);
  // The four cookies are set in the same second, so their order rests on the creation counter: a,
  // b, c, short.
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "a=1; Path=/", kNow));
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "b=2; Path=/deep/er", kNow));
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "c=3; Path=/", kNow));
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "short=4; Path=/; Max-Age=10", kNow));
  // Longer paths first, then older first; a replaced cookie keeps its place.
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "a=changed; Path=/", kNow + 1));
  // b comes first for its longer path, and a stays ahead of c although it was set again later.
  EXPECT_EQ(store.CookieHeaderAt("http://a.test/deep/er/x", kNow), "b=2; a=changed; c=3; short=4");
  // short ended at kNow + 10, and b's path "/deep/er" does not cover "/".
  EXPECT_EQ(store.CookieHeaderAt("http://a.test/", kNow + 11), "a=changed; c=3");
  // A negative Max-Age deletes the stored cookie, and the new value is never kept.
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "c=gone; Path=/; Max-Age=-1", kNow));
  EXPECT_EQ(store.CookieHeaderAt("http://a.test/", kNow), "a=changed; short=4");

  // Plain http cannot replace a Secure cookie.
  ASSERT_TRUE(store.SetFromHeader("https://a.test/", "s=secret; Secure; Path=/", kNow));
  EXPECT_FALSE(store.SetFromHeader("http://a.test/", "s=overwritten; Path=/", kNow));
  // s keeps its value after the refused overwrite, and comes last as the newest of three equal
  // paths.
  EXPECT_EQ(store.CookieHeaderAt("https://a.test/", kNow), "a=changed; short=4; s=secret");

  // Expiry is capped at 400 days.
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "long=1; Max-Age=999999999999", kNow));
  // The twelve digits are still parsed as a number and then cut to 34560000 seconds. The loop has
  // to go through the stored copies because the header does not show the expiry.
  for (const auto& c : store.Cookies()) {
    if (c.name == "long") {
      EXPECT_EQ(c.expiry, kNow + 400LL * 24 * 3600);
    }
  }
}

TEST(CookieStoreTest, OldestCookiesOfADomainGiveWay) {
  CookieStore store({}, false);
  for (int i = 0; i < 200; ++i) {
    // No Max-Age, so these are session cookies and none can expire during the test; each is one
    // second newer than the one before.
    ASSERT_TRUE(store.SetFromHeader("http://a.test/", "c" + std::to_string(i) + "=1", kNow + i));
  }
  auto cookies = store.Cookies();
  // 200 cookies against a limit of 180: the 20 oldest, c0 to c19, are gone, and c20 is the oldest
  // left.
  EXPECT_EQ(cookies.size(), 180u);
  // The '=' in the search matters, since c190 to c199 are still there and also begin with "c19".
  EXPECT_EQ(store.CookieHeaderAt("http://a.test/", kNow + 300).find("c19="), std::string::npos);
  EXPECT_NE(store.CookieHeaderAt("http://a.test/", kNow + 300).find("c20="), std::string::npos);
}

TEST(CookieStoreTest, FlushWritesWhatALaterStoreReads) {
  const auto dir = pavix::testing::MakeTempDir("cookies");
  const auto file = dir / "Cookies";
  // Real time: with a fixed one, Flush or Load could find the cookies already expired.
  const int64_t now = CookieStore::NowSeconds();
  // Both rounds use the same file, so the second store first loads what the first round left.
  // Setting the cookies again replaces those and keeps their creation times.
  for (bool persist_session : {false, true}) {
    SCOPED_TRACE(persist_session);
    {
      // The inner scope ends this store before the next one reads the file, so what is found there
      // came through the disk.
      CookieStore store(file, persist_session);
      ASSERT_TRUE(store.SetFromHeader("https://a.test/", "kept=1; Max-Age=3600; Secure; HttpOnly; SameSite=Lax", now));
      ASSERT_TRUE(store.SetFromHeader("http://a.test/", "session=2", now));
      ASSERT_TRUE(store.SetFromHeader("http://b.test/", "other=3; Domain=b.test; Path=/p; Max-Age=3600", now));
      std::string error;
      ASSERT_TRUE(store.Flush(&error)) << error;
    }
    CookieStore reread(file, persist_session);
    // The session cookie is in the file only if persisting was asked for; it follows kept because
    // it was created later.
    EXPECT_EQ(reread.CookieHeaderAt("https://a.test/", now), persist_session ? "kept=1; session=2" : "kept=1");
    // The domain cookie still reaches a subdomain after the reload, so the host-only flag and the
    // path survived too.
    EXPECT_EQ(reread.CookieHeaderAt("http://x.b.test/p", now), "other=3");
    for (const auto& c : reread.Cookies()) {
      if (c.name == "kept") {
        EXPECT_TRUE(c.secure);
        EXPECT_TRUE(c.http_only);
        // Given as "Lax" and stored in lower case.
        EXPECT_EQ(c.same_site, "lax");
      }
    }
    // New cookies still sort after the ones read back.
    ASSERT_TRUE(reread.SetFromHeader("https://a.test/", "newer=4", now));
    // newer is set with the same |now| as kept. It sorts second because Load restored the last
    // creation value; without that both could have the same one.
    EXPECT_EQ(reread.CookieHeaderAt("https://a.test/", now).substr(0, 7), "kept=1;");
  }

  // Damaged lines are skipped, the rest is read.
  pavix::testing::WriteFileForTest(file, "cookies 1\nbroken\na.test\t1\t/\t0\t0\t-\t5\t0\tok\tyes\n"
                                         "a.test\t1\tnopath\t0\t0\t-\t6\t0\tbad\tno\n");
  // "broken" has too few fields, and "nopath" does not begin with a slash, so one cookie is left.
  // Its expiry of 0 marks a session cookie.
  EXPECT_EQ(CookieStore(file, true).CookieHeaderAt("http://a.test/", now), "ok=yes");
  // A file of another format is ignored.
  pavix::testing::WriteFileForTest(file, "something else\n");
  EXPECT_TRUE(CookieStore(file, true).Cookies().empty());

  // A flush that cannot write says so and keeps the cookies.
  const auto blocked = dir / "blocked";
  // A directory under the name of the temporary file makes opening that file fail, which forces
  // the error path on any platform.
  std::filesystem::create_directories(blocked / "Cookies.tmp");
  CookieStore store(blocked / "Cookies", false);
  ASSERT_TRUE(store.SetFromHeader("http://a.test/", "x=1; Max-Age=60", now));
  std::string error;
  EXPECT_FALSE(store.Flush(&error));
  EXPECT_FALSE(error.empty());
  // The failed flush leaves the cookies in memory as they were.
  EXPECT_EQ(store.CookieHeaderAt("http://a.test/", now), "x=1");
}

TEST(CookieStoreTest, ParsesCookieDates) {
  // The same moment in three notations must give the same number. For 21 October 2015 that is
  // 16729 days * 86400 + 26880 seconds = 1445412480. The refused texts have an impossible day or
  // hour, or lack the day, the time or everything.
  const struct {
    const char* text;
    int64_t expected;  // -1: no date
  } cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
      {"Wednesday, 21-Oct-15 07:28:00 GMT", 1445412480},
      {"Wed Oct 21 07:28:00 2015", 1445412480},
      {"21 oct 1999 1:2:3", 940467723},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Feb 30 2020 00:00:00", -1},
      {"Oct 2015 07:28:00", -1},
      {"21 Oct 2015", -1},
      {"25:00:00 21 Oct 2015", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    int64_t t = -1;
    bool ok = ParseCookieDate(c.text, &t);
    // Zero is a valid result, the start of 1970, so only negative values stand for no date.
    EXPECT_EQ(ok, c.expected >= 0) << c.text;
    if (ok) {
      EXPECT_EQ(t, c.expected) << c.text;
    }
  }
}

}  // namespace
}  // namespace engine_internal
