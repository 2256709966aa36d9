// A client of our libcef.dll built as any CEF application is: the distribution's headers, its
// libcef_dll_wrapper, the DLL's import library. Checks that the API hash check passes (and stops a
// client whose hash differs), and that strings, string lists, maps, multimaps and objects cross
// the boundary both ways with balanced reference counts.

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/base/cef_logging.h"
#include "include/cef_api_hash.h"
#include "include/cef_app.h"
#include "include/cef_parser.h"
#include "include/cef_version_info.h"
#include "include/internal/cef_string_list.h"
#include "include/internal/cef_string_map.h"
#include "include/internal/cef_string_multimap.h"
#include "include/internal/cef_time.h"
#include "include/test/cef_translator_test.h"

namespace {

// Drives the library's C functions and its wrapper classes from the client side and checks what
// comes back. Tests built on the fixture fix this client's API version first; those that need
// another version, or a process that ends, run their statements in a child process through
// EXPECT_EXIT or EXPECT_DEATH, so what happens there cannot reach the other tests. The string and
// container tests call the C functions directly and release what they allocate. The object tests
// go through CefTranslatorTest and read HasOneRef and destruction flags to see who still holds an
// object.
constexpr int kOtherVersion = CEF_API_VERSION_13300;
// With equal versions the tests of a second version would prove nothing: the hash would match and
// the client would not be stopped.
static_assert(kOtherVersion != CEF_API_VERSION);

// The first cef_api_hash() call fixes the library's API version for the process: every check of
// a fixture here starts with this client's version.
class LibcefClient : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on with a library
  // set to another version. Asking again with the same version, once per test, gives the same
  // hash.
  void SetUp() override { ASSERT_STREQ(cef_api_hash(CEF_API_VERSION, 0), CEF_API_HASH_PLATFORM); }
};

// --- API hash and version -------------------------------------------------------------------------

TEST_F(LibcefClient, ReportsTheVersionTheClientConfigured) {
  EXPECT_EQ(cef_api_version(), CEF_API_VERSION);
  // Entry 1 gives the same platform hash as entry 0 in SetUp, while entry 2 gives the commit hash.
  EXPECT_STREQ(cef_api_hash(CEF_API_VERSION, 1), CEF_API_HASH_PLATFORM);
  EXPECT_STREQ(cef_api_hash(CEF_API_VERSION, 2), CEF_COMMIT_HASH);
  EXPECT_STREQ(cef_version_full(), CEF_VERSION);
  // The argument is an index into the version numbers: 0 is the CEF major version, 6 the Chrome
  // build.
  EXPECT_EQ(cef_version_info(0), CEF_VERSION_MAJOR);
  EXPECT_EQ(cef_version_info(6), CHROME_VERSION_BUILD);
  cef_version_info_t info{};
  // The struct tells its own size, so this must be set before the library is asked to fill it.
  info.size = sizeof(info);
  cef_version_info_all(&info);
  EXPECT_EQ(info.cef_commit_number, CEF_COMMIT_NUMBER);
  EXPECT_EQ(info.chrome_version_major, CHROME_VERSION_MAJOR);
}

// SetUp has already fixed the version the wrapper will ask for, so the wrapper's comparison
// matches and the call returns. On a mismatch the process would end here instead, as
// WrongHashStopsTheClient shows.
TEST_F(LibcefClient, WrapperStartUpCheckPassesAndUnimplementedStartUpFailsSafely) {
  // The wrapper checks the hash before it calls in; -1 is the browser process's answer.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), nullptr, nullptr), -1);
}

// A plain TEST, because the fixture would fix this client's version before the other one could be
// asked for.
TEST(LibcefVersion, AnotherVersionLaterIsIgnored) {
  // The second request names CEF_API_VERSION but still gets the 13300 hash, and the version stays
  // as first set. The exit code carries the four comparisons out of the child process, and the
  // pattern is matched against its standard error.
  EXPECT_EXIT(
      {
        bool ok = std::strcmp(cef_api_hash(kOtherVersion, 0), CEF_API_HASH_13300) == 0 &&
                  cef_api_version() == kOtherVersion &&
                  std::strcmp(cef_api_hash(CEF_API_VERSION, 0), CEF_API_HASH_13300) == 0 &&
                  cef_api_version() == kOtherVersion;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "cannot be configured multiple times");
}

TEST(LibcefVersion, UnknownVersionGetsNoHashAndFixesNothing) {
  // The order of the && chain matters: cef_api_version() must be read as -1, meaning not yet
  // fixed, before the last call fixes a valid version. An unknown version yields an empty string,
  // not null.
  EXPECT_EXIT(
      {
        const char* unknown = cef_api_hash(12345, 0);
        bool ok = unknown && *unknown == '\0' && cef_api_version() == -1 &&
                  std::strcmp(cef_api_hash(CEF_API_VERSION, 0), CEF_API_HASH_PLATFORM) == 0;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "unsupported CEF API version 12345");
}

TEST(LibcefVersion, WrongHashStopsTheClient) {
  // The first call fixes the other version, so the wrapper inside CefExecuteProcess gets a hash
  // that differs from the one it was built with. If the process got past that check, the statement
  // would run to its end, which fails a death test, and the printed line would show how far it
  // came.
  EXPECT_DEATH(
      {
        cef_api_hash(kOtherVersion, 0);
        CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), nullptr, nullptr);
        std::fprintf(stderr, "went on after the hash check\n");
      },
      "API hashes for libcef and libcef_dll_wrapper do not match");
}

// A client's failed CHECK logs through the library, which must end the process.
TEST(LibcefLog, FatalEndsTheProcessOtherSeveritiesDoNot) {
  // getenv returns null for a variable that is not set, so the condition fails at run time. The
  // variable must stay unset wherever the test runs.
  EXPECT_DEATH(CHECK(std::getenv("PAVIX_NO_SUCH_VARIABLE")) << "checked here", "checked here");
  // Exit code 0 can only come from the explicit exit, so it shows that logging an error returned
  // to the caller.
  EXPECT_EXIT(
      {
        LOG(ERROR) << "only an error";
        std::exit(0);
      },
      testing::ExitedWithCode(0), "only an error");
}

// --- Stubs ----------------------------------------------------------------------------------------

TEST_F(LibcefClient, StubFailsSafelyAndSaysSoOnce) {
  // The message is logged once per process, so the first CefGetMimeType call of the process has to
  // fall inside this capture. A call made earlier by another test would use the message up.
  testing::internal::CaptureStderr();
  CefString first = CefGetMimeType("html");
  CefString second = CefGetMimeType("png");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  const std::string line = "not implemented: CefGetMimeType";
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  // The search resumes one character after the first match, so a second message from the "png"
  // call would be found and fail the test.
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

// --- Strings --------------------------------------------------------------------------------------

TEST_F(LibcefClient, StringsCrossBothWays) {
  CefRefPtr<CefTranslatorTest> t = CefTranslatorTest::Create();
  ASSERT_TRUE(t);
  // (The wrapper refuses an empty string here.)
  const char* cases[] = {"plain ascii", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87",
                         "emoji \xf0\x9f\x98\x80 outside the BMP"};
  // The strings travel as UTF-16, so the cases cover one unit per byte, several bytes per unit,
  // and a surrogate pair: the emoji's four bytes become two units. The target of GetStringByRef
  // starts with other text to show that it is replaced, not appended to.
  for (const char* utf8 : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_TRUE(t->SetString(utf8));
    EXPECT_EQ(t->GetString().ToString(), utf8);
    CefString by_ref("to be replaced");
    t->GetStringByRef(by_ref);
    EXPECT_EQ(by_ref.ToString(), utf8);
  }
}

TEST_F(LibcefClient, StringConversions) {
  // utf16 is the expected output even when valid is false: a failed conversion still writes its
  // result, with U+FFFD in place of what it could not read.
  struct Case {
    const char* utf8;
    std::u16string utf16;
    bool valid;
  };
  // The number of replacements is part of the check: c0 af gives two and ed a0 80 gives three, one
  // for each byte, but the unfinished e4 b8 gives one. The literal "a\xff" "b" is split because b
  // is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"\xc3\xa9\xe4\xb8\xad", u"\u00e9\u4e2d", true},
      {"\xf0\x9f\x98\x80", u"\U0001F600", true},
      {"a\xff" "b", u"a\ufffd" "b", false},          // not UTF-8
      {"\xc0\xaf", u"\ufffd\ufffd", false},          // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd", false},  // a surrogate
      {"\xe4\xb8", u"\ufffd", false},                // cut short: one sequence, one replacement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    cef_string_utf16_t utf16{};
    EXPECT_EQ(cef_string_utf8_to_utf16(c.utf8, std::strlen(c.utf8), &utf16), c.valid ? 1 : 0);
    // The empty case may leave str null, so an empty literal stands in. The length is passed
    // explicitly and does not rely on a terminator.
    EXPECT_EQ(std::u16string(utf16.str ? utf16.str : u"", utf16.length), c.utf16);
    // Only valid input can be compared after the way back: the replacement for ff would return as
    // ef bf bd, not as the original byte.
    if (c.valid) {
      cef_string_utf8_t back{};
      EXPECT_EQ(cef_string_utf16_to_utf8(utf16.str, utf16.length, &back), 1);
      EXPECT_EQ(std::string(back.str ? back.str : "", back.length), c.utf8);
      cef_string_utf8_clear(&back);
    }
    // Clearing releases the characters and resets the struct, so no pointer to freed memory stays
    // behind.
    cef_string_utf16_clear(&utf16);
    EXPECT_EQ(utf16.str, nullptr);
  }
  // An unpaired surrogate cannot become UTF-8.
  cef_string_utf8_t out{};
  // Returns 0 for the lone d800 but still writes output: "a" and then the three bytes of U+FFFD,
  // four bytes in all.
  EXPECT_EQ(cef_string_utf16_to_utf8(u"a\xd800", 2, &out), 0);
  EXPECT_EQ(std::string(out.str, out.length), "a\xef\xbf\xbd");
  cef_string_utf8_clear(&out);
  // Bytes past ASCII are taken as they are, never sign-extended.
  cef_string_utf16_t widened{};
  // As a signed char e9 is -23, which sign extension would turn into U+FFE9. The expected unit is
  // U+00E9.
  EXPECT_EQ(cef_string_ascii_to_utf16("a\xe9", 2, &widened), 1);
  EXPECT_EQ(std::u16string(widened.str, widened.length), u"a\u00e9");
  cef_string_utf16_clear(&widened);
}

TEST_F(LibcefClient, StringSetCompareAndCase) {
  cef_string_utf16_t s{};
  ASSERT_EQ(cef_string_utf16_set(u"Mixed Case", 10, &s, 1), 1);
  // Set from its own characters: copied before the old ones are released.
  ASSERT_EQ(cef_string_utf16_set(s.str + 6, 4, &s, 1), 1);
  // Offset 6 skips "Mixed " and the four units after it are "Case".
  EXPECT_EQ(std::u16string(s.str, s.length), u"Case");
  cef_string_utf16_t upper{}, lower{};
  EXPECT_EQ(cef_string_utf16_to_upper(s.str, s.length, &upper), 1);
  EXPECT_EQ(cef_string_utf16_to_lower(u"\u00c9T\u00c9", 3, &lower), 1);
  EXPECT_EQ(std::u16string(upper.str, upper.length), u"CASE");
  EXPECT_EQ(std::u16string(lower.str, lower.length), u"\u00e9t\u00e9");
  // Both start with C, then A (0x41) is compared with a (0x61), so the upper-case string sorts
  // first.
  EXPECT_LT(cef_string_utf16_cmp(&upper, &s), 0);
  EXPECT_GT(cef_string_utf16_cmp(&s, &upper), 0);
  EXPECT_EQ(cef_string_utf16_cmp(&s, &s), 0);
  cef_string_utf16_t prefix{};
  cef_string_utf16_set(u"Cas", 3, &prefix, 0);  // refers to the literal, owns nothing
  EXPECT_EQ(prefix.dtor, nullptr);
  // Equal up to the end of the shorter string, so "Cas" sorts before "Case".
  EXPECT_LT(cef_string_utf16_cmp(&prefix, &s), 0);
  // prefix can go through the same loop: with no dtor there is nothing to release, and the literal
  // is left alone.
  for (cef_string_utf16_t* str : {&s, &upper, &lower, &prefix}) cef_string_utf16_clear(str);

  // Here the struct itself is on the heap too. The matching free function releases the characters
  // and then the struct, so no separate clear is needed.
  cef_string_userfree_utf16_t userfree = cef_string_userfree_utf16_alloc();
  ASSERT_NE(userfree, nullptr);
  cef_string_utf16_set(u"owned", 5, userfree, 1);
  cef_string_userfree_utf16_free(userfree);
}

// --- String lists, maps and multimaps ---------------------------------------------------------------

TEST_F(LibcefClient, StringListsMapsAndMultimapsCrossBothWays) {
  CefRefPtr<CefTranslatorTest> t = CefTranslatorTest::Create();
  ASSERT_TRUE(t);

  // An empty element, a non-ASCII one and a duplicate must all survive, in this order.
  const std::vector<CefString> list = {"one", "", "dr\xc3\xb6i", "one"};
  EXPECT_TRUE(t->SetStringList(list));
  // The old element must be gone afterwards, or the comparison with list would fail.
  std::vector<CefString> list_out = {"stale"};
  EXPECT_TRUE(t->GetStringListByRef(list_out));
  EXPECT_EQ(list_out, list);

  // An empty key is a key like others. The entries are given out of order and compared in the
  // map's sorted order.
  const std::map<CefString, CefString> map = {{"b", "2"}, {"a", "1"}, {"", "empty key"}};
  EXPECT_TRUE(t->SetStringMap(map));
  std::map<CefString, CefString> map_out;
  EXPECT_TRUE(t->GetStringMapByRef(map_out));
  EXPECT_EQ(map_out, map);

  // Equal keys keep their order of insertion, and multimap equality compares in order, so "first"
  // and "second" coming back swapped would fail.
  const std::multimap<CefString, CefString> multimap = {{"k", "first"}, {"j", "x"}, {"k", "second"}};
  EXPECT_TRUE(t->SetStringMultimap(multimap));
  std::multimap<CefString, CefString> multimap_out;
  EXPECT_TRUE(t->GetStringMultimapByRef(multimap_out));
  EXPECT_EQ(multimap_out, multimap);
  EXPECT_TRUE(t->HasOneRef());
}

TEST_F(LibcefClient, StringContainersRefuseWhatTheyDoNotHold) {
  CefString key("k"), value("v"), out;
  cef_string_list_t list = cef_string_list_alloc();
  cef_string_list_append(list, value.GetStruct());
  EXPECT_EQ(cef_string_list_size(list), 1u);
  // The list has one element, so index 1 is the first one past the end.
  EXPECT_EQ(cef_string_list_value(list, 1, out.GetWritableStruct()), 0);
  // The copy owns its strings: clearing the source leaves it with one element, and both lists need
  // their own free.
  cef_string_list_t copy = cef_string_list_copy(list);
  cef_string_list_clear(list);
  EXPECT_EQ(cef_string_list_size(copy), 1u);
  EXPECT_EQ(cef_string_list_value(copy, 0, out.GetWritableStruct()), 1);
  EXPECT_EQ(out.ToString(), "v");
  cef_string_list_free(list);
  cef_string_list_free(copy);

  cef_string_map_t map = cef_string_map_alloc();
  EXPECT_EQ(cef_string_map_append(map, key.GetStruct(), value.GetStruct()), 1);
  CefString other("not kept");
  cef_string_map_append(map, key.GetStruct(), other.GetStruct());  // a map keeps the first
  EXPECT_EQ(cef_string_map_size(map), 1u);
  EXPECT_EQ(cef_string_map_find(map, key.GetStruct(), out.GetWritableStruct()), 1);
  EXPECT_EQ(out.ToString(), "v");
  // "v" is stored as a value, not as a key, so the lookup finds nothing.
  EXPECT_EQ(cef_string_map_find(map, value.GetStruct(), out.GetWritableStruct()), 0);
  EXPECT_EQ(cef_string_map_key(map, 1, out.GetWritableStruct()), 0);
  cef_string_map_free(map);

  cef_string_multimap_t multimap = cef_string_multimap_alloc();
  cef_string_multimap_append(multimap, key.GetStruct(), value.GetStruct());
  cef_string_multimap_append(multimap, key.GetStruct(), other.GetStruct());
  // Unlike the map above, the multimap keeps both values of one key.
  EXPECT_EQ(cef_string_multimap_find_count(multimap, key.GetStruct()), 2u);
  // The index counts within the values of this key: 0 is "v", 1 is "not kept", and 2 is past the
  // end. cef_string_multimap_value below counts over the whole multimap.
  EXPECT_EQ(cef_string_multimap_enumerate(multimap, key.GetStruct(), 1, out.GetWritableStruct()), 1);
  EXPECT_EQ(out.ToString(), "not kept");
  EXPECT_EQ(cef_string_multimap_enumerate(multimap, key.GetStruct(), 2, out.GetWritableStruct()), 0);
  EXPECT_EQ(cef_string_multimap_value(multimap, 2, out.GetWritableStruct()), 0);
  cef_string_multimap_free(multimap);
}

// --- Objects --------------------------------------------------------------------------------------

// A client-side object that says when the library calls it and when it is destroyed.
class Client : public CefTranslatorTestRefPtrClient {
 public:
  // destroyed may be null. Otherwise it must outlive the object, since the destructor writes
  // through it.
  Client(int value, bool* destroyed) : value_(value), destroyed_(destroyed) {}
  ~Client() override {
    if (destroyed_) *destroyed_ = true;
  }
  int GetValue() override {
    ++calls;
    return value_;
  }
  int calls = 0;

 private:
  int value_;
  bool* destroyed_;
  IMPLEMENT_REFCOUNTING(Client);
};

// Has no reference count: a CefOwnPtr owns it and deletes it, so the flag tells when the last
// owner let go. Unlike in Client, destroyed must not be null.
class ScopedClient : public CefTranslatorTestScopedClient {
 public:
  ScopedClient(int value, bool* destroyed) : value_(value), destroyed_(destroyed) {}
  ~ScopedClient() override { *destroyed_ = true; }
  int GetValue() override { return value_; }

 private:
  int value_;
  bool* destroyed_;
};

TEST_F(LibcefClient, LibraryObjectsHandedOut) {
  CefRefPtr<CefTranslatorTest> t = CefTranslatorTest::Create();
  CefRefPtr<CefTranslatorTestRefPtrLibrary> lib = t->GetRefPtrLibrary(5);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->GetValue(), 5);
  EXPECT_TRUE(lib->HasOneRef());

  // Through the library and back: the same object, one more reference while both are held.
  CefRefPtr<CefTranslatorTestRefPtrLibrary> back = t->SetRefPtrLibraryAndReturn(lib);
  ASSERT_TRUE(back);
  // The value is written through one pointer and read through the other, which proves that both
  // reach one object.
  lib->SetValue(9);
  EXPECT_EQ(back->GetValue(), 9);
  EXPECT_EQ(t->SetRefPtrLibrary(lib), 9);
  EXPECT_FALSE(lib->HasOneRef());
  back = nullptr;
  EXPECT_TRUE(lib->HasOneRef());

  CefRefPtr<CefTranslatorTestRefPtrLibraryChild> child = CefTranslatorTestRefPtrLibraryChild::Create(6, 7);
  EXPECT_EQ(t->SetChildRefPtrLibrary(child), 6);
  // The parent pointer is another reference to the child's object, so it reads 6 and must be
  // dropped before child can be the sole holder.
  CefRefPtr<CefTranslatorTestRefPtrLibrary> parent = t->SetChildRefPtrLibraryAndReturnParent(child);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->GetValue(), 6);
  EXPECT_EQ(child->GetOtherValue(), 7);
  parent = nullptr;
  EXPECT_TRUE(child->HasOneRef());

  std::vector<CefRefPtr<CefTranslatorTestRefPtrLibrary>> list;
  EXPECT_TRUE(t->GetRefPtrLibraryListByRef(list, 3, 4));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->GetValue(), 3);
  EXPECT_EQ(list[1]->GetValue(), 4);
  EXPECT_TRUE(t->SetRefPtrLibraryList(list, 3, 4));
  // The same two objects with the expected values swapped: the order counts.
  EXPECT_FALSE(t->SetRefPtrLibraryList(list, 4, 3));
  for (const auto& item : list) EXPECT_TRUE(item->HasOneRef());

  CefOwnPtr<CefTranslatorTestScopedLibrary> owned = t->GetOwnPtrLibrary(8);
  ASSERT_TRUE(owned);
  // A raw pointer only lends the object, so owned still holds it and can be moved in the next
  // step.
  EXPECT_EQ(t->SetRawPtrLibrary(owned.get()), 8);
  owned = t->SetOwnPtrLibraryAndReturn(std::move(owned));
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->GetValue(), 8);
  // The final move gives the object away, so owned is empty from here on.
  EXPECT_EQ(t->SetOwnPtrLibrary(std::move(owned)), 8);
  EXPECT_TRUE(t->HasOneRef());
}

TEST_F(LibcefClient, ClientObjectsPassedInAndCalledBack) {
  CefRefPtr<CefTranslatorTest> t = CefTranslatorTest::Create();
  bool destroyed = false;
  CefRefPtr<Client> client = new Client(11, &destroyed);
  EXPECT_EQ(t->SetRefPtrClient(client), 11);
  // The library reads 11 by calling GetValue on the client's object, exactly once.
  EXPECT_EQ(client->calls, 1);
  EXPECT_TRUE(client->HasOneRef());

  // Back through the library: the client's own object again, not a copy.
  CefRefPtr<CefTranslatorTestRefPtrClient> back = t->SetRefPtrClientAndReturn(client);
  EXPECT_EQ(back.get(), client.get());
  back = nullptr;
  EXPECT_TRUE(client->HasOneRef());
  // This drops the last reference, so the object is deleted at once if the library kept none.
  client = nullptr;
  EXPECT_TRUE(destroyed);

  bool scoped_destroyed = false;
  CefOwnPtr<CefTranslatorTestScopedClient> scoped = std::make_unique<ScopedClient>(12, &scoped_destroyed);
  EXPECT_EQ(t->SetRawPtrClient(scoped.get()), 12);
  scoped = t->SetOwnPtrClientAndReturn(std::move(scoped));
  ASSERT_TRUE(scoped);
  // The object went into the library and came out again by moves, with no deletion on the way.
  EXPECT_FALSE(scoped_destroyed);
  EXPECT_EQ(t->SetOwnPtrClient(std::move(scoped)), 12);
  EXPECT_TRUE(scoped_destroyed);  // ownership went to the library, which is done with it
}

TEST_F(LibcefClient, ClientObjectsHeldByTheLibraryAreReleasedWithIt) {
  CefRefPtr<CefTranslatorTest> t = CefTranslatorTest::Create();
  bool destroyed[2] = {false, false};
  {
    std::vector<CefRefPtr<CefTranslatorTestRefPtrClient>> clients = {new Client(1, &destroyed[0]),
                                                                       new Client(2, &destroyed[1])};
    EXPECT_TRUE(t->SetRefPtrClientList(clients, 1, 2));
    std::vector<CefRefPtr<CefTranslatorTestRefPtrClient>> out;
    // Passed in reverse order, so the two checks below also catch swapped elements.
    EXPECT_TRUE(t->GetRefPtrClientListByRef(out, clients[1], clients[0]));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].get(), clients[1].get());
    EXPECT_EQ(out[1].get(), clients[0].get());
  }
  // The vectors of the block are gone, so what keeps both objects alive is the list stored by
  // SetRefPtrClientList.
  EXPECT_FALSE(destroyed[0] || destroyed[1]);
  EXPECT_TRUE(t->HasOneRef());
  // The check above shows this is the last reference. Dropping it destroys the translator object
  // and, with it, its client list.
  t = nullptr;
  EXPECT_TRUE(destroyed[0] && destroyed[1]);
}

// --- Time -----------------------------------------------------------------------------------------

TEST_F(LibcefClient, TimeConversions) {
  struct Case {
    time_t t;
    cef_time_t exploded;
  };
  // The fields run year, month, day of week (Sunday is 0), day of month, hour, minute, second,
  // millisecond. The cases are the epoch, a Thursday; a leap day; and the last second of a year.
  const Case cases[] = {
      {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {951782400, {2000, 2, 2, 29, 0, 0, 0, 0}},
      {1767225599, {2025, 12, 3, 31, 23, 59, 59, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    cef_time_t exploded{};
    ASSERT_EQ(cef_time_from_timet(c.t, &exploded), 1);
    // The struct is compared as a whole, so the day of the week is checked too.
    EXPECT_EQ(std::memcmp(&exploded, &c.exploded, sizeof(exploded)), 0);
    // Starts at a value no case expects, so an output left unwritten would be noticed.
    time_t back = -1;
    ASSERT_EQ(cef_time_to_timet(&exploded, &back), 1);
    EXPECT_EQ(back, c.t);
    double seconds = 0;
    ASSERT_EQ(cef_time_to_doublet(&exploded, &seconds), 1);
    EXPECT_EQ(seconds, static_cast<double>(c.t));
    cef_basetime_t base{};
    ASSERT_EQ(cef_time_to_basetime(&exploded, &base), 1);
    cef_time_t again{};
    ASSERT_EQ(cef_time_from_basetime(base, &again), 1);
    EXPECT_EQ(std::memcmp(&again, &c.exploded, sizeof(again)), 0);
  }
  cef_time_t a{2020, 1, 3, 1, 0, 0, 0, 0}, b{2020, 1, 3, 1, 0, 0, 1, 500};
  long long delta = 0;
  EXPECT_EQ(cef_time_delta(&a, &b, &delta), 1);
  // b is one second and 500 milliseconds after a, and the difference is second minus first in
  // milliseconds.
  EXPECT_EQ(delta, 1500);
  // Month 13 does not exist: the conversion and the difference both refuse it by returning 0.
  cef_time_t bad{2020, 13, 0, 1, 0, 0, 0, 0};
  time_t ignored;
  EXPECT_EQ(cef_time_to_timet(&bad, &ignored), 0);
  EXPECT_EQ(cef_time_delta(&a, &bad, &delta), 0);
  cef_time_t unchanged{};
  // Neither NaN nor a number far beyond the range can be converted. They must be refused, not cast
  // to some date.
  for (double out_of_range : {std::nan(""), 1e300, -1e300}) {
    EXPECT_EQ(cef_time_from_doublet(out_of_range, &unchanged), 0);
  }
  EXPECT_EQ(cef_time_from_basetime(cef_basetime_t{INT64_MAX}, &unchanged), 0);
}

}  // namespace
