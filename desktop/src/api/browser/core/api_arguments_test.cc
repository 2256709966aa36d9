/*
 * Checks the argument readers against lists parsed from JSON, the way page calls deliver them, and
 * then the omnibox and title mirrors and the submit hook of page_services. Output variables start
 * with marker values, so a reader that writes on failure, or forgets to write, is noticed. The
 * mirror and hook tests change state that outlives them and therefore put it back at their end.
 */
#include "api/browser/core/api_arguments.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/core/page_services.h"
#include "include/cef_parser.h"

namespace pavix {
namespace {

// A call's argument list written as JSON.
CefRefPtr<CefListValue> Args(const std::string& json) {
  // Strict parsing, so a typing error in a test's JSON is reported with its text. The empty list
  // returned then lets the test go on without a null pointer.
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  EXPECT_TRUE(value && value->GetType() == VTYPE_LIST) << json;
  return value ? value->GetList() : CefListValue::Create();
}

TEST(ApiArgumentsTest, MissingArgumentsGiveTheFallbacks) {
  // Runs the same checks on an empty list and on a null one, which have to behave alike.
  for (CefRefPtr<CefListValue> args : {CefListValue::Create(), CefRefPtr<CefListValue>()}) {
    // Starts as true so that the check proves ArgBool wrote false and did not just leave it alone.
    bool present = true;
    EXPECT_FALSE(ArgBool(args, 0, &present));
    EXPECT_FALSE(present);
    EXPECT_EQ(ArgInt(args, 0), 0);
    EXPECT_EQ(ArgString(args, 3), "");
    int i = 5;
    std::string s = "kept";
    std::vector<int> list = {9};
    EXPECT_FALSE(ArgExactInt(args, 0, &i));
    EXPECT_FALSE(ArgExactString(args, 0, &s));
    EXPECT_FALSE(ArgExactIntList(args, 0, &list));
    EXPECT_EQ(i, 5);
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(list, std::vector<int>{9});
  }
}

TEST(ApiArgumentsTest, ReadersTakeOnlyTheirOwnType) {
  // The indexes used below follow this order: 0 is the double, 1 the int, 2 the text "true", 3 the
  // bool, 4 the empty text, 5 null and 6 a list.
  CefRefPtr<CefListValue> args = Args(R"([3.0, 3, "true", true, "", null, [1]])");
  int out = -1;
  EXPECT_EQ(ArgInt(args, 0), 0);  // a double is never an int
  EXPECT_FALSE(ArgExactInt(args, 0, &out));
  EXPECT_TRUE(ArgExactInt(args, 1, &out));
  EXPECT_EQ(out, 3);

  bool present = true;
  EXPECT_FALSE(ArgBool(args, 2, &present));
  EXPECT_FALSE(present);
  EXPECT_TRUE(ArgBool(args, 3, &present));
  EXPECT_TRUE(present);
  EXPECT_FALSE(ArgBool(args, 1, nullptr));

  std::string text = "kept";
  EXPECT_TRUE(ArgExactString(args, 4, &text));
  // The empty text is a real string and overwrites the marker, unlike the null at index 5.
  EXPECT_EQ(text, "");
  EXPECT_FALSE(ArgExactString(args, 5, &text));
  EXPECT_EQ(ArgString(args, 1), "");
  EXPECT_EQ(ArgString(args, 2), "true");
  EXPECT_EQ(ArgString(args, 6), "");
}

TEST(ApiArgumentsTest, IntFromStringReadsTheLeadingNumberAndSaturates) {
  struct Case {
    const char* text;
    int value;
  };
  // The pairs around both int limits show that the limit itself is read exactly and the next
  // number is held at it. The last row has many digits but a small value, so leading zeros must
  // not saturate it.
  const Case cases[] = {
      {" -42abc", -42},
      {"", 0},
      {"abc", 0},
      {"+7", 7},
      {"\t\n 12 34", 12},
      {"-", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999999999", INT_MAX},
      {"-00000000000000000000000000000001", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, c.text);
    EXPECT_EQ(ArgInt(args, 0), c.value);
  }
  EXPECT_EQ(ArgInt(Args("[2147483647]"), 0), INT_MAX);
  EXPECT_EQ(ArgInt(Args("[2147483648]"), 0), 0);  // beyond 32 bits the parser gives a double
}

TEST(ApiArgumentsTest, IntListIsAllOrNothing) {
  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {"[[1, 2, 3]]", true}, {"[[]]", false},       {"[[1, \"2\"]]", false},
      {"[[1, 2.5]]", false}, {"[\"1,2\"]", false}, {"[{\"a\": 1}]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<int> out = {7};
    EXPECT_EQ(ArgExactIntList(Args(c.json), 0, &out), c.ok);
    // On failure the marker 7 has to survive, even for [1, "2"], where the first element was
    // already read.
    EXPECT_EQ(out, c.ok ? std::vector<int>({1, 2, 3}) : std::vector<int>{7});
  }
}

TEST(ApiArgumentsTest, AsValueSharesTheDictionary) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  CefRefPtr<CefValue> value = AsValue(dict);
  // Set after the wrapping, so it can be seen through the value only if both share one dictionary.
  dict->SetInt("late", 1);
  ASSERT_EQ(value->GetType(), VTYPE_DICTIONARY);
  EXPECT_EQ(value->GetDictionary()->GetInt("late"), 1);
}

TEST(PageMirrorsTest, TheLastNoteWins) {
  NoteOmniboxMirror("first");
  NoteOmniboxMirror("https://second.example/");
  NoteShellTitle("Title");
  EXPECT_STREQ(GetOmniboxMirrorForTest(), "https://second.example/");
  EXPECT_STREQ(GetShellTitleForTest(), "Title");
  // Empties both mirrors again, so the texts noted here do not reach a later test.
  NoteOmniboxMirror("");
  NoteShellTitle("");
  EXPECT_STREQ(GetOmniboxMirrorForTest(), "");
}

// Never called; only its address is compared.
void RecordSubmit(const char*) {}

TEST(PageMirrorsTest, OmniboxHookIsReplaceableAndRemovable) {
  // The installed hook is saved and put back at the end, since it stays in place beyond this test.
  OmniboxSubmitFunction before = OmniboxSubmitForTest();
  SetOmniboxSubmitForTest(&RecordSubmit);
  EXPECT_EQ(OmniboxSubmitForTest(), &RecordSubmit);
  SetOmniboxSubmitForTest(nullptr);
  EXPECT_EQ(OmniboxSubmitForTest(), nullptr);
  SetOmniboxSubmitForTest(before);
}

}  // namespace
}  // namespace pavix
