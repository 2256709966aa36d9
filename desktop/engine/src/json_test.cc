/*
 * Pins down what CefParseJSON accepts and the exact text CefWriteJSON gives back. Tables of inputs
 * go through two small helpers, ParseBytes and Write, where a null reference means refused input
 * and an empty string means a value that cannot be written. Other tests build values by hand, or
 * reach into engine slots, to get at states that parsing does not produce, such as invalid UTF-8
 * or nesting past the limit. The last test follows parsed containers through growth, removal,
 * moves and copies after their document is gone. The tests share no state, so they can run in any
 * order.
 */
#include <string>

#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "src/json_internal.h"
#include "src/utf.h"

namespace {

// An empty result can only mean failure, since even an empty string value writes as two quotes.
// CefWriteJSON returns empty text for a null reference and for a value its counting walk rejects.
std::string Write(CefRefPtr<CefValue> v) { return CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(); }

// Passes the length explicitly, so the text does not depend on a terminating zero. The default is
// the strict grammar; a test that wants trailing commas has to ask for them.
CefRefPtr<CefValue> ParseBytes(const std::string& text, int options = JSON_PARSER_RFC) {
  return CefParseJSON(text.data(), text.size(), static_cast<cef_json_parser_options_t>(options));
}

// Valid documents: the type at the top and the compact text written back.
TEST(JsonTest, ParsesEveryTypeAndWritesCompactSortedText) {
  struct Case {
    const char* in;
    CefValueType type;
    const char* out;
  };
  // The integer rows sit on both sides of the 32-bit limits: 2147483647 stays an int, while
  // 2147483648 becomes a double and gains ".0". "-0" is an int and loses its sign, but "-0.0"
  // keeps it. 12345678901234567890 has no exact double, so the nearest one, 12345678901234567168,
  // is written. 1e-400 is too small for a double and reads as zero instead of failing.
  const Case cases[] = {
      {"null", VTYPE_NULL, "null"},
      {" true ", VTYPE_BOOL, "true"},
      {"false", VTYPE_BOOL, "false"},
      {"0", VTYPE_INT, "0"},
      {"-0", VTYPE_INT, "0"},
      {"42", VTYPE_INT, "42"},
      {"2147483647", VTYPE_INT, "2147483647"},
      {"-2147483648", VTYPE_INT, "-2147483648"},
      {"2147483648", VTYPE_DOUBLE, "2147483648.0"},
      {"-2147483649", VTYPE_DOUBLE, "-2147483649.0"},
      {"4294967296", VTYPE_DOUBLE, "4294967296.0"},
      {"12345678901234567890", VTYPE_DOUBLE, "12345678901234567168.0"},
      {"2.0", VTYPE_DOUBLE, "2.0"},
      {"-0.0", VTYPE_DOUBLE, "-0.0"},
      {"1e2", VTYPE_DOUBLE, "100.0"},
      {"1E-2", VTYPE_DOUBLE, "0.01"},
      {"0.1", VTYPE_DOUBLE, "0.1"},
      {"1.5e300", VTYPE_DOUBLE, "1.5e+300"},
      {"1e-400", VTYPE_DOUBLE, "0.0"},
      {"\"\"", VTYPE_STRING, "\"\""},
      {"[]", VTYPE_LIST, "[]"},
      {"{}", VTYPE_DICTIONARY, "{}"},
      {" \t\r\n[1 , 2.5 ,\"x\" ,null,true,{ }]\n", VTYPE_LIST, "[1,2.5,\"x\",null,true,{}]"},
      {R"({"b":1,"a":{"d":[],"c":null},"A":"x"})", VTYPE_DICTIONARY,
       R"({"A":"x","a":{"c":null,"d":[]},"b":1})"},
      {"\xEF\xBB\xBF{\"bom\":1}", VTYPE_DICTIONARY, R"({"bom":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    CefRefPtr<CefValue> v = ParseBytes(c.in);
    // An ASSERT, because the lines below dereference the value and a null one would crash the
    // whole run.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetType(), c.type);
    EXPECT_EQ(Write(v), c.out);
    // What the writer gives reads back as an equal value of the same types.
    CefRefPtr<CefValue> again = ParseBytes(c.out);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->IsEqual(v));
  }
}

// Overflow is refused here (1e400), unlike the underflow to zero in the test above. The tab and
// newline rows hold the raw control bytes, since the C++ compiler has already turned the escapes
// into them.
TEST(JsonTest, MalformedInputGivesNull) {
  const char* cases[] = {
      "",
      "   ",
      "nul",
      "True",
      "[1,2",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{a:1}",
      "{'a':1}",
      "[1,,2]",
      "[,]",
      "[,1]",
      "{,}",
      "01",
      "+1",
      "1.",
      ".5",
      "1e",
      "1e+",
      "-",
      "0x10",
      "NaN",
      "Infinity",
      "1e400",
      "-1e400",
      "\"abc",
      "\"a\\x41\"",
      "\"a\\u12\"",
      "\"tab\there\"",
      "\"nl\nhere\"",
      "1 2",
      "{} []",
      "[1]]",
      "// comment\n1",
      "/* c */ 1",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(ParseBytes(c));
    // The looser option must not rescue any of these, including the rows with misplaced commas
    // such as "[,]" and "[1,,2]".
    EXPECT_FALSE(ParseBytes(c, JSON_PARSER_ALLOW_TRAILING_COMMAS));
  }
}

TEST(JsonTest, TrailingCommasOnlyWithTheOption) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"[1,2,]", "[1,2]"},
      {"{\"a\":1,}", "{\"a\":1}"},
      {"{\"a\":[1,],\"b\":{\"c\":2,},}", "{\"a\":[1],\"b\":{\"c\":2}}"},
      {"[ 1 , ] ", "[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The strict parse must fail first; otherwise the row would not show that the option makes the
    // difference.
    EXPECT_FALSE(ParseBytes(c.in, JSON_PARSER_RFC));
    CefRefPtr<CefValue> v = ParseBytes(c.in, JSON_PARSER_ALLOW_TRAILING_COMMAS);
    ASSERT_TRUE(v);
    EXPECT_EQ(Write(v), c.out);
  }
  // Only one comma, and only after an element.
  EXPECT_FALSE(ParseBytes("[1,,]", JSON_PARSER_ALLOW_TRAILING_COMMAS));
  EXPECT_FALSE(ParseBytes("[,]", JSON_PARSER_ALLOW_TRAILING_COMMAS));
  EXPECT_FALSE(ParseBytes("{,}", JSON_PARSER_ALLOW_TRAILING_COMMAS));
}

TEST(JsonTest, NestingDepthIsBounded) {
  // Opens and closes the given number of lists: nested(3) is "[[[]]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ParseBytes(nested(engine::json::kMaxDepth)));
  EXPECT_FALSE(ParseBytes(nested(engine::json::kMaxDepth + 1)));
  // Far past the limit, where a parser that recursed before checking the depth could run out of
  // stack.
  EXPECT_FALSE(ParseBytes(nested(100000)));
  std::string objects;
  // Only containers count towards the depth. The 1 sits inside kMaxDepth objects and is accepted,
  // because the writer compares the depth with the limit only when it enters a dictionary or list.
  for (int i = 0; i < engine::json::kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(engine::json::kMaxDepth, '}');
  CefRefPtr<CefValue> deepest = ParseBytes(objects);
  ASSERT_TRUE(deepest);
  // What parses at the limit also writes.
  EXPECT_EQ(Write(deepest), objects);
  EXPECT_FALSE(ParseBytes("{\"a\":" + objects + "}"));

  // A value built deeper than the limit does not write.
  CefRefPtr<CefListValue> top = CefListValue::Create();
  CefRefPtr<CefListValue> cur = top;
  // The top list is the first level and the loop adds kMaxDepth more, so the innermost is reached
  // at depth kMaxDepth, the first depth the writer rejects. Each new list is fetched back from its
  // parent, so that the next level is added to the stored one.
  for (int i = 1; i < engine::json::kMaxDepth + 1; ++i) {
    cur->SetList(0, CefListValue::Create());
    cur = cur->GetList(0);
  }
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetList(top);
  // The failure comes from the counting walk, before any text is allocated, so no partial text is
  // returned.
  EXPECT_EQ(Write(v), "");
}

TEST(JsonTest, EscapesAndNonAscii) {
  struct Case {
    const char* in;
    std::string utf8;  // the parsed string
    const char* out;   // written back
  };
  // Reading and writing are not mirror images: "\/" comes back as a plain slash, hex digits come
  // back in upper case, and "<" is escaped even though the input had it raw. U+2026 shares its
  // first two bytes, E2 80, with U+2028, so the writer must look beyond them before escaping. The
  // row with a zero byte gives its length, 8, because a plain literal would end at "nul".
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d", R"("a\"b\\c/d")"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {R"("\u0001\u001f")", "\x01\x1f", R"("\u0001\u001F")"},
      {R"("\u00e9\u4E2D")", "\xC3\xA9\xE4\xB8\xAD", "\"\xC3\xA9\xE4\xB8\xAD\""},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\"\xF0\x9F\x98\x80 raw\"", "\xF0\x9F\x98\x80 raw", "\"\xF0\x9F\x98\x80 raw\""},
      {R"("</script>")", "</script>", R"("\u003C/script>")"},
      {R"("\u2028\u2029")", "\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\"\xE2\x80\xA6\"", "\xE2\x80\xA6", "\"\xE2\x80\xA6\""},  // … stays raw
      {R"("nul\u0000byte")", std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"\"\x7f\"", "\x7f", "\"\x7f\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    CefRefPtr<CefValue> v = ParseBytes(c.in);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->GetType(), VTYPE_STRING);
    EXPECT_EQ(v->GetString().ToString(), c.utf8);
    EXPECT_EQ(Write(v), c.out);
  }
}

TEST(JsonTest, InvalidUnicodeIsRefused) {
  const char* cases[] = {
      "\"\x80\"",              // lone continuation byte
      "\"\xC3\"",              // truncated
      "\"\xC0\xAF\"",          // overlong
      "\"\xED\xA0\x80\"",      // encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "[\"ok\",\"\xFF\"]",
      "{\"\xFE\":1}",
      R"("\ud800")",           // unpaired high surrogate escape
      R"("\udc00")",           // unpaired low surrogate escape
      R"("\ud800\u0041")",
      "\xC3\xA9",              // non-ASCII outside a string
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(ParseBytes(c));
  }
  // UTF-16 text with an unpaired surrogate is refused too.
  CefString bad(std::u16string(u"\"a") + char16_t(0xDC00) + u"\"");
  EXPECT_FALSE(CefParseJSON(bad, JSON_PARSER_RFC));
  // The UTF-16 entry point reads non-ASCII text.
  CefRefPtr<CefValue> v = CefParseJSON(CefString(u"{\"k\u00e9\":\"\u4e2d\U0001F600\"}"), JSON_PARSER_RFC);
  ASSERT_TRUE(v);
  // The expected string is three units long: one for U+4E2D and a surrogate pair for U+1F600.
  EXPECT_EQ(v->GetDictionary()->GetString(CefString(u"k\u00e9")).ToString16(), u"\u4e2d\U0001F600");
}

// The text is written as UTF-16 directly, in blocks of clean bytes: special bytes at the edges of
// those blocks and in the tail, and invalid UTF-8 in a string (only engine code can put it there),
// give the UTF-8 text taken to UTF-16 with U+FFFD for each maximal invalid part.
TEST(JsonTest, WritesUtf16WhereverSpecialBytesFall) {
  // Widens byte by byte, which is right for ASCII only.
  auto wide = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
  // The lengths match the writer's steps of sixteen and eight bytes. After a15 a special byte is
  // the last of a sixteen-byte block, after a16 it is the first byte past one, and a7 + "<" + a7
  // is 15 bytes, too short for the wide step, with "<" ending the first eight.
  const std::string a7(7, 'a'), a15(15, 'a'), a16(16, 'a');
  const std::u16string w7 = wide(a7), w15 = wide(a15), w16 = wide(a16);
  struct Case {
    std::string raw;
    std::u16string out;  // without the quotes
  };
  // The number of U+FFFD depends on where a sequence breaks. E4 B8 at the end is a valid start cut
  // short and gives one; C0 AF gives two and ED A0 80 three, as no byte there can begin or
  // continue a valid sequence. In the row with E2 80 before a quote, the quote must not be
  // swallowed: it is still escaped.
  const Case cases[] = {
      {a16 + a16, w16 + w16},
      {a15 + "\"" + a16, w15 + u"\\\"" + w16},
      {a16 + "\n", w16 + u"\\n"},
      {a7 + "<" + a7, w7 + u"\\u003C" + w7},
      {"\x01\x1F\x7F" + a16, u"\\u0001\\u001F\x7F" + w16},
      {a16 + "\xC3\xA9" + a15, w16 + u"\u00E9" + w15},
      {a15 + "\xF0\x9F\x98\x80" + a16, w15 + u"\U0001F600" + w16},
      {a16 + "\xE2\x80\xA8x\xE2\x80\xA9", w16 + u"\\u2028x\\u2029"},
      // Six units from eighteen bytes, at the very end of the text.
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", u"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D"},
      {a16 + "\xFF" + a7, w16 + u"\uFFFD" + w7},
      {a15 + "\xE4\xB8", w15 + u"\uFFFD"},
      {"\xE2\x80\"" + a16, u"\uFFFD\\\"" + w16},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
  };
  CefRefPtr<CefListValue> all = CefListValue::Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    CefRefPtr<CefValue> v = CefValue::Create();
    // Stores the raw bytes in the slot directly, without a CefString in between that would convert
    // them to UTF-16.
    engine::values::Impl(v.get())->slot().SetString(c.raw);
    CefString text = CefWriteJSON(v, JSON_WRITER_DEFAULT);
    EXPECT_EQ(text.ToString16(), u"\"" + c.out + u"\"");
    // The buffer is one unit longer than the text and ends in a zero that the length leaves out.
    EXPECT_EQ(text.c_str()[text.length()], 0);
    all->SetValue(all->GetSize(), v);
  }
  // All of them in one document: the same as the UTF-8 writer's text.
  CefRefPtr<CefValue> doc = CefValue::Create();
  doc->SetList(all);
  std::string utf8;
  // This writer copies invalid bytes through unchanged, so the replacement happens in the
  // conversion below. The two escaping routines are separate code, and a change to one has to be
  // matched in the other.
  ASSERT_TRUE(engine::json::Write(engine::values::Impl(doc.get())->slot(), &utf8));
  std::u16string expected;
  engine::Utf8ToUtf16(utf8, &expected, engine::InvalidText::kReplace);
  EXPECT_EQ(CefWriteJSON(doc, JSON_WRITER_DEFAULT).ToString16(), expected);
}

TEST(JsonTest, LastDuplicateKeyWins) {
  CefRefPtr<CefValue> v =
      ParseBytes(R"({"a":1,"b":2,"a":{"x":1},"c":3,"a":"last","b":[2]})");
  ASSERT_TRUE(v);
  // The value of "a" changes type twice on the way, from int to dictionary to string, and nothing
  // of the earlier ones may remain.
  EXPECT_EQ(Write(v), R"({"a":"last","b":[2],"c":3})");
  EXPECT_EQ(v->GetDictionary()->GetSize(), 3u);
}

// The writer does not sort: it walks the dictionary's entries in the order they are held. "Z"
// (0x5A) comes before the lower-case keys and "é" (0xC3 0xA9) after them.
TEST(JsonTest, WriterSortsKeysByBytesAndKeepsDoubles) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetDouble("two", 2.0);
  d->SetDouble("neg", -3.0);
  d->SetDouble("half", 0.5);
  d->SetDouble("big", 1e21);
  d->SetDouble("small", 1e-7);
  d->SetDouble("nan", std::numeric_limits<double>::quiet_NaN());
  d->SetDouble("inf", std::numeric_limits<double>::infinity());
  d->SetInt("int", 2);
  d->SetString("\xC3\xA9", "e");
  d->SetString("Z", "z");
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDictionary(d);
  std::string text = Write(v);
  // ".0" is added only when the number has no point or exponent: -3 becomes -3.0, but 1e+21 stays
  // as it is. NaN and infinity have no JSON form and become null, so they do not read back as
  // doubles.
  EXPECT_EQ(text,
            "{\"Z\":\"z\",\"big\":1e+21,\"half\":0.5,\"inf\":null,\"int\":2,\"nan\":null,"
            "\"neg\":-3.0,\"small\":1e-07,\"two\":2.0,\"\xC3\xA9\":\"e\"}");
  CefRefPtr<CefValue> back = ParseBytes(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetDictionary()->GetType("two"), VTYPE_DOUBLE);
  EXPECT_EQ(back->GetDictionary()->GetType("big"), VTYPE_DOUBLE);
  EXPECT_EQ(back->GetDictionary()->GetType("int"), VTYPE_INT);
  EXPECT_EQ(back->GetDictionary()->GetDouble("small"), 1e-7);
}

TEST(JsonTest, ShortestDoublesRoundTripExactly) {
  // Includes the smallest and largest positive finite doubles. The last literal, 2^53 + 1, is
  // rounded to 9007199254740992 by the compiler, and that is the value that must come back.
  const double cases[] = {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, -2.5e-8, 9007199254740993.0};
  for (double d : cases) {
    SCOPED_TRACE(d);
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetDouble(d);
    CefRefPtr<CefValue> back = ParseBytes(Write(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetType(), VTYPE_DOUBLE);
    // Exact equality is intended: a single lost bit is a failure.
    EXPECT_EQ(back->GetDouble(), d);
  }
}

TEST(JsonTest, BinaryValuesDoNotWrite) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetBinary("b", CefBinaryValue::Create("x", 1));
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDictionary(d);
  // One binary entry makes the whole dictionary unwritable; it is neither skipped nor written as
  // null.
  EXPECT_EQ(Write(v), "");
  EXPECT_EQ(Write(nullptr), "");
}

TEST(JsonTest, ErrorMessageNamesThePlace) {
  CefString error;
  EXPECT_FALSE(CefParseJSONAndReturnError("{\n  \"a\": tru\n}", JSON_PARSER_RFC, error));
  // Lines and columns count from 1, and the column is where the bad token starts: two spaces, "a"
  // in quotes, the colon and a space fill columns 1 to 7, so "tru" begins at 8.
  EXPECT_EQ(error.ToString(), "Line: 2, column: 8, unexpected token");
  EXPECT_TRUE(CefParseJSONAndReturnError("[1]", JSON_PARSER_RFC, error));
}

TEST(JsonTest, ListsAndNullsSurviveAReadAndWriteBack) {
  // Already compact and in key order, so the output can be compared with the input itself.
  const std::string text = R"({"a":[1,null,[2.5,"x"],{"n":null}],"k":"v","n":null})";
  CefRefPtr<CefValue> v = ParseBytes(text, JSON_PARSER_ALLOW_TRAILING_COMMAS);
  ASSERT_TRUE(v);
  CefRefPtr<CefValue> wrapped = CefValue::Create();
  // Copies the dictionary so that the wrapper gets one of its own; false asks for empty children
  // to be kept.
  wrapped->SetDictionary(v->GetDictionary()->Copy(false));
  EXPECT_EQ(Write(wrapped), text);
}

}  // namespace

namespace {

// Parsed lists and dictionaries keep their elements, long strings and long keys in their own
// memory block until they grow; they must behave like any other container afterwards, and
// children must outlive the document they came from, also when moved into another container.
TEST(JsonTest, ParsedContainersCanBeChangedAndOutliveTheirDocument) {
  // In esc the backslash and the n are two characters of JSON text, so its 24 characters decode to
  // 23 and the parser cannot use the source bytes as they stand.
  const std::string s14(14, 'a'), s15(15, 'b'), esc = "x\\ny" + std::string(20, 'z');
  const std::string long_key = "pavix.a.rather.long.preference.key";
  const std::string text = "{\"list\":[\"" + s14 + "\",\"" + s15 + "\",\"" + esc +
                           "\",1],\"dict\":{\"k\":\"" + s15 + "\",\"" + long_key + "\":1,\"" + esc +
                           "\":2,\"m\":\"" + esc + "\",\"" + long_key + "\":3},\"s\":\"" + s15 + "\"}";
  CefRefPtr<CefValue> root = ParseBytes(text);
  ASSERT_TRUE(root);
  CefRefPtr<CefListValue> list = root->GetDictionary()->GetList("list");
  CefRefPtr<CefDictionaryValue> dict = root->GetDictionary()->GetDictionary("dict");
  const std::string unescaped = "x\ny" + std::string(20, 'z');
  EXPECT_EQ(list->GetString(0).ToString(), s14);
  EXPECT_EQ(list->GetString(1).ToString(), s15);
  EXPECT_EQ(list->GetString(2).ToString(), unescaped);
  EXPECT_EQ(dict->GetString("m").ToString(), unescaped);
  EXPECT_EQ(dict->GetInt(long_key), 3);
  EXPECT_EQ(dict->GetInt(unescaped), 2);
  // Five members are written but long_key appears twice, leaving four.
  EXPECT_EQ(dict->GetSize(), 4u);

  // Drop the document: the children stay whole.
  root = nullptr;
  EXPECT_EQ(list->GetString(1).ToString(), s15);

  // Grow past the parsed room, remove from the middle, overwrite a parsed string.
  for (int i = 0; i < 40; ++i) {
    // Setting at the index equal to the size appends, which takes the list from 4 elements to 44.
    list->SetString(list->GetSize(), "appended string number " + std::to_string(i));
  }
  // Removing s14 shifts the rest down, so the next line overwrites s15 and the unescaped string
  // ends up at index 1.
  EXPECT_TRUE(list->Remove(0));
  list->SetInt(0, 7);
  EXPECT_EQ(list->GetString(1).ToString(), unescaped);
  EXPECT_EQ(list->GetString(list->GetSize() - 1).ToString(), "appended string number 39");
  for (int i = 0; i < 40; ++i) dict->SetString("n" + std::to_string(i), s15 + std::to_string(i));
  EXPECT_TRUE(dict->Remove("k"));
  EXPECT_EQ(dict->GetString("m").ToString(), unescaped);
  EXPECT_EQ(dict->GetString("n39").ToString(), s15 + "39");
  EXPECT_EQ(dict->GetInt(long_key), 3);

  // Moved into another dictionary (nothing else holds it): the keys and strings go along.
  CefRefPtr<CefDictionaryValue> parsed =
      ParseBytes("{\"" + long_key + "\":\"" + s15 + "\",\"" + esc + "\":[1]}")->GetDictionary();
  CefRefPtr<CefDictionaryValue> holder = CefDictionaryValue::Create();
  ASSERT_TRUE(holder->SetDictionary("moved", parsed));
  // The holder has taken the contents over, so the old reference is dead and the dictionary must
  // be fetched again from the holder.
  EXPECT_FALSE(parsed->IsValid());
  parsed = nullptr;
  CefRefPtr<CefDictionaryValue> moved = holder->GetDictionary("moved");
  CefDictionaryValue::KeyList keys;
  moved->GetKeys(keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ToString(), long_key);
  EXPECT_EQ(keys[1].ToString(), unescaped);
  EXPECT_EQ(moved->GetString(long_key).ToString(), s15);

  // A copy owns its text: it survives the original.
  CefRefPtr<CefListValue> copy = list->Copy();
  list = nullptr;
  dict = nullptr;
  EXPECT_EQ(copy->GetType(0), VTYPE_INT);
  EXPECT_EQ(copy->GetString(1).ToString(), unescaped);
  // Four parsed elements plus 40 appended, less the one removed.
  EXPECT_EQ(copy->GetSize(), 43u);
}

}  // namespace
