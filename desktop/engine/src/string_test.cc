/*
 * Checks how CefString converts between UTF-8, UTF-16 and wide text, how it compares and hashes,
 * and how it acts as a reference to a string field inside a C struct. The malformed inputs go
 * through the free functions and the class alike, so both have to agree on replacement and
 * rejection. The last test follows one counted object through copies, an upcast, a move and
 * resets, and reads a counter that its destructor raises.
 */
#include <string>

#include <gtest/gtest.h>

#include "include/cef_base.h"
#include "src/utf.h"

namespace {

TEST(CefStringTest, RoundTripsUtf8ThroughUtf16) {
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
  CefString s(text);
  // Length counts UTF-16 units: 1 + 1 + 1 + 2 + 1 = 6 for five characters.
  EXPECT_EQ(s.length(), 6u);  // the emoji takes a surrogate pair
  EXPECT_EQ(s.ToString(), text);
  std::string implicit = s;
  EXPECT_EQ(implicit, text);
  EXPECT_EQ(CefString(s.ToWString()).ToString(), text);
}

TEST(CefStringTest, InvalidUtf8IsReplacedOrRejectedExplicitly) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string replaced;
  };
  // A broken sequence gives one U+FFFD per longest valid start: E4 B8 gives one, but C0 AF gives
  // two because C0 can never begin a sequence.
  const Case cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence at end", "a\xE4\xB8", u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated then ascii", "\xE4\xB8x", u"\uFFFDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out;
    EXPECT_FALSE(engine::Utf8ToUtf16(c.in, &out, engine::InvalidText::kReplace));
    EXPECT_EQ(out, c.replaced);
    // out still holds the replaced text here, so the empty check proves that rejecting clears it.
    EXPECT_FALSE(engine::Utf8ToUtf16(c.in, &out, engine::InvalidText::kReject));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(engine::IsValidUtf8(c.in));
    CefString strict(u"kept");
    EXPECT_FALSE(strict.FromUtf8Strict(c.in));
    EXPECT_EQ(strict, CefString(u"kept"));
    EXPECT_EQ(CefString(c.in).str16(), c.replaced);
  }
}

TEST(CefStringTest, UnpairedSurrogatesToUtf8) {
  CefString lone(std::u16string(u"a") + char16_t(0xD800) + u"b");
  // The literal is split because b is a hex digit and would be read into the \xBD escape.
  EXPECT_EQ(lone.ToString(), "a\xEF\xBF\xBD" "b");
  std::string out = "untouched";
  EXPECT_FALSE(lone.ToUtf8Strict(&out));
  EXPECT_EQ(out, "untouched");
  CefString pair(u"\U0001F600");
  ASSERT_TRUE(pair.ToUtf8Strict(&out));
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(CefStringTest, ComparesAndConverts) {
  CefString a("abc");
  EXPECT_EQ(a, "abc");
  EXPECT_NE(a, CefString("abd"));
  EXPECT_LT(a, CefString("abd"));
  EXPECT_TRUE(CefString().empty());
  EXPECT_TRUE(CefString(static_cast<const char*>(nullptr)).empty());
  EXPECT_EQ(CefString(L"w\u00e9").ToString(), "w\xC3\xA9");
  // Equal strings must hash alike whichever encoding they were built from.
  EXPECT_EQ(std::hash<CefString>()(CefString("k")), std::hash<CefString>()(CefString(u"k")));
}

// Code written for the framework's C structs fills and reads their string fields through a
// CefString that refers to the field; a copy of such a string owns its text.
TEST(CefStringTest, ReferringToAStructFieldWritesThrough) {
  CefURLParts parts;
  CefString(&parts.host) = "example.com";
  EXPECT_EQ(CefString(&parts.host).ToString(), "example.com");
  CefString(&parts.host).FromASCII("b.example");
  EXPECT_EQ(CefString(&parts.host).ToString(), "b.example");
  CefString field(&parts.path);
  field = std::string("/x");
  field.FromWString(L"/y\u00e9");
  EXPECT_EQ(CefString(&parts.path).ToString(), "/y\xC3\xA9");
  CefString copy = field;
  copy = "/z";
  EXPECT_EQ(CefString(&parts.path).ToString(), "/y\xC3\xA9") << "a copy must not write into the field";
  field.clear();
  EXPECT_TRUE(CefString(&parts.path).empty());
  EXPECT_EQ(parts.path.str, nullptr);

  // Structs copy their strings deeply and free them at the end.
  CefURLParts other = parts;
  CefString(&parts.host) = "changed.example";
  EXPECT_EQ(CefString(&other.host).ToString(), "b.example");
  other = parts;
  EXPECT_EQ(CefString(&other.host).ToString(), "changed.example");
  const CefURLParts& same = other;
  // Self-assignment through a reference: freeing the old strings before copying would lose host
  // here.
  other = same;
  EXPECT_EQ(CefString(&other.host).ToString(), "changed.example");

  CefSettings settings;
  EXPECT_EQ(settings.size, sizeof(cef_settings_t));
  CefString(&settings.cache_path) = "C:\\data";
  settings.persist_session_cookies = 1;
  const CefSettings copied(settings);
  EXPECT_EQ(CefString(&copied.cache_path).ToString(), "C:\\data");
  EXPECT_EQ(copied.persist_session_cookies, 1);
}

class Counted : public CefBaseRefCounted {
 public:
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }

 private:
  int* deleted_;
  IMPLEMENT_REFCOUNTING(Counted);
};

TEST(CefRefPtrTest, CountsReferencesAndDeletesOnce) {
  int deleted = 0;
  {
    CefRefPtr<Counted> a(new Counted(&deleted));
    EXPECT_TRUE(a->HasOneRef());
    CefRefPtr<Counted> b = a;
    EXPECT_FALSE(a->HasOneRef());
    EXPECT_TRUE(a->HasAtLeastOneRef());
    // The upcast takes its own reference, so a, b and base now hold three; the move below passes
    // b's on without changing the count.
    CefRefPtr<CefBaseRefCounted> base = b;
    CefRefPtr<Counted> moved = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(moved, a);
    base = nullptr;
    moved.reset();
    EXPECT_TRUE(a->HasOneRef());
  }
  EXPECT_EQ(deleted, 1);
}

}  // namespace
