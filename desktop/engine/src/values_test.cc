#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "include/cef_values.h"

namespace {

TEST(CefValuesTest, TypedGettersAndSettersOfADictionary) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetBool("b", true);
  d->SetInt("i", -7);
  d->SetDouble("d", 2.5);
  d->SetString("s", "text \xC3\xA9");
  d->SetNull("n");
  d->SetList("l", CefListValue::Create());
  d->SetDictionary("o", CefDictionaryValue::Create());
  const unsigned char bytes[] = {1, 2, 3};
  d->SetBinary("x", CefBinaryValue::Create(bytes, sizeof(bytes)));

  EXPECT_EQ(d->GetSize(), 8u);
  EXPECT_EQ(d->GetType("b"), VTYPE_BOOL);
  EXPECT_EQ(d->GetType("i"), VTYPE_INT);
  EXPECT_EQ(d->GetType("d"), VTYPE_DOUBLE);
  EXPECT_EQ(d->GetType("s"), VTYPE_STRING);
  EXPECT_EQ(d->GetType("n"), VTYPE_NULL);
  EXPECT_EQ(d->GetType("l"), VTYPE_LIST);
  EXPECT_EQ(d->GetType("o"), VTYPE_DICTIONARY);
  EXPECT_EQ(d->GetType("x"), VTYPE_BINARY);
  EXPECT_EQ(d->GetType("missing"), VTYPE_INVALID);
  EXPECT_FALSE(d->GetValue("missing"));
  EXPECT_TRUE(d->HasKey("n"));

  EXPECT_TRUE(d->GetBool("b"));
  EXPECT_EQ(d->GetInt("i"), -7);
  EXPECT_EQ(d->GetDouble("d"), 2.5);
  EXPECT_EQ(d->GetDouble("i"), -7.0);  // an int reads as a double
  EXPECT_EQ(d->GetInt("d"), 0);        // never the other way round
  EXPECT_EQ(d->GetString("s").ToString(), "text \xC3\xA9");
  EXPECT_EQ(d->GetString("i").ToString(), "");
  EXPECT_FALSE(d->GetBool("i"));
  EXPECT_FALSE(d->GetDictionary("l"));
  EXPECT_EQ(d->GetBinary("x")->GetSize(), 3u);

  // A setter replaces a value of any type.
  d->SetString("i", "now a string");
  EXPECT_EQ(d->GetType("i"), VTYPE_STRING);
  EXPECT_TRUE(d->Remove("i"));
  EXPECT_FALSE(d->Remove("i"));
  EXPECT_FALSE(d->HasKey("i"));
}

TEST(CefValuesTest, KeysComeInAscendingByteOrder) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  for (const char* k : {"b", "a.b", "B", "\xC3\xA9", "", "a"}) d->SetInt(k, 1);
  CefDictionaryValue::KeyList keys;
  d->GetKeys(keys);
  std::vector<std::string> got;
  for (const auto& k : keys) got.push_back(k.ToString());
  EXPECT_EQ(got, (std::vector<std::string>{"", "B", "a", "a.b", "b", "\xC3\xA9"}));
}

TEST(CefValuesTest, ListGrowsShrinksAndPadsWithNull) {
  CefRefPtr<CefListValue> l = CefListValue::Create();
  EXPECT_TRUE(l->SetInt(2, 9));
  ASSERT_EQ(l->GetSize(), 3u);
  EXPECT_EQ(l->GetType(0), VTYPE_NULL);
  EXPECT_EQ(l->GetType(1), VTYPE_NULL);
  EXPECT_EQ(l->GetInt(2), 9);
  EXPECT_EQ(l->GetType(3), VTYPE_INVALID);
  EXPECT_FALSE(l->GetValue(3));
  l->SetSize(1);
  EXPECT_EQ(l->GetSize(), 1u);
  l->SetSize(2);
  EXPECT_EQ(l->GetType(1), VTYPE_NULL);
  EXPECT_TRUE(l->Remove(0));
  EXPECT_FALSE(l->Remove(5));
  EXPECT_EQ(l->GetSize(), 1u);
}

// Dictionaries, lists and binaries put into a container are shared, scalars are copied.
TEST(CefValuesTest, ContainersAreSharedNotCopied) {
  CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
  CefRefPtr<CefValue> wrapped = CefValue::Create();
  wrapped->SetDictionary(child);
  child->SetInt("later", 1);  // a change after wrapping is seen through the wrapper
  EXPECT_EQ(wrapped->GetDictionary()->GetInt("later"), 1);
  EXPECT_TRUE(wrapped->GetDictionary()->IsSame(child));

  CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
  parent->SetDictionary("c", child);
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetDictionary(0, child);
  child->SetString("after", "x");
  EXPECT_EQ(parent->GetDictionary("c")->GetString("after"), "x");
  EXPECT_EQ(list->GetDictionary(0)->GetString("after"), "x");
  parent->GetDictionary("c")->SetBool("through-parent", true);
  EXPECT_TRUE(child->GetBool("through-parent"));

  // SetValue of a value holding a container shares it too.
  CefRefPtr<CefDictionaryValue> other = CefDictionaryValue::Create();
  other->SetValue("w", wrapped);
  EXPECT_TRUE(other->GetDictionary("w")->IsSame(child));

  // GetValue wraps the shared container; a scalar read through GetValue is a copy.
  parent->SetInt("n", 1);
  CefRefPtr<CefValue> n = parent->GetValue("n");
  n->SetInt(2);
  EXPECT_EQ(parent->GetInt("n"), 1);
  parent->GetValue("c")->GetDictionary()->SetInt("via-value", 3);
  EXPECT_EQ(child->GetInt("via-value"), 3);
  EXPECT_TRUE(parent->GetValue("c")->IsSame(wrapped));
  EXPECT_FALSE(parent->GetValue("n")->IsSame(n));
}

TEST(CefValuesTest, CopyIsDeepAndIndependent) {
  CefRefPtr<CefValue> v = CefParseJSON(R"({"a":{"b":[1,{"c":2}]},"s":"t"})", JSON_PARSER_RFC);
  ASSERT_TRUE(v);
  CefRefPtr<CefValue> copy = v->Copy();
  EXPECT_TRUE(copy->IsEqual(v));
  EXPECT_FALSE(copy->IsSame(v));
  copy->GetDictionary()->GetDictionary("a")->GetList("b")->GetDictionary(1)->SetInt("c", 3);
  EXPECT_EQ(v->GetDictionary()->GetDictionary("a")->GetList("b")->GetDictionary(1)->GetInt("c"), 2);
  EXPECT_FALSE(copy->IsEqual(v));

  CefRefPtr<CefListValue> l = v->GetDictionary()->GetDictionary("a")->GetList("b");
  CefRefPtr<CefListValue> lcopy = l->Copy();
  EXPECT_TRUE(lcopy->IsEqual(l));
  lcopy->SetInt(0, 5);
  EXPECT_EQ(l->GetInt(0), 1);
}

TEST(CefValuesTest, CopyCanLeaveOutEmptyChildren) {
  CefRefPtr<CefValue> v = CefParseJSON(
      R"({"e":{},"l":[],"n":null,"nest":{"inner":{}},"keep":{"x":[[],1]},"s":""})",
      JSON_PARSER_RFC);
  ASSERT_TRUE(v);
  EXPECT_EQ(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(),
            R"({"e":{},"keep":{"x":[[],1]},"l":[],"n":null,"nest":{"inner":{}},"s":""})");
  CefRefPtr<CefValue> all = CefValue::Create();
  all->SetDictionary(v->GetDictionary()->Copy(false));
  EXPECT_TRUE(all->IsEqual(v));
  CefRefPtr<CefValue> pruned = CefValue::Create();
  pruned->SetDictionary(v->GetDictionary()->Copy(true));
  EXPECT_EQ(CefWriteJSON(pruned, JSON_WRITER_DEFAULT).ToString(), R"({"keep":{"x":[1]},"n":null,"s":""})");
}

TEST(CefValuesTest, EqualityIsTypedAndDeep) {
  auto parse = [](const char* text) { return CefParseJSON(text, JSON_PARSER_RFC); };
  EXPECT_TRUE(parse(R"({"a":[1,"x",null]})")->IsEqual(parse(R"({"a":[1,"x",null]})")));
  EXPECT_FALSE(parse("1")->IsEqual(parse("1.0")));
  EXPECT_FALSE(parse("[1]")->IsEqual(parse("[1,2]")));
  EXPECT_FALSE(parse(R"({"a":1})")->IsEqual(parse(R"({"b":1})")));
  const unsigned char a[] = {1, 2};
  const unsigned char b[] = {1, 3};
  EXPECT_TRUE(CefBinaryValue::Create(a, 2)->IsEqual(CefBinaryValue::Create(a, 2)));
  EXPECT_FALSE(CefBinaryValue::Create(a, 2)->IsEqual(CefBinaryValue::Create(b, 2)));
}

TEST(CefValuesTest, CyclesAreRefused) {
  CefRefPtr<CefDictionaryValue> a = CefDictionaryValue::Create();
  EXPECT_FALSE(a->SetDictionary("self", a));
  CefRefPtr<CefDictionaryValue> b = CefDictionaryValue::Create();
  CefRefPtr<CefListValue> l = CefListValue::Create();
  ASSERT_TRUE(a->SetDictionary("b", b));
  ASSERT_TRUE(b->SetList("l", l));
  EXPECT_FALSE(l->SetDictionary(0, a));  // a -> b -> l -> a
  CefRefPtr<CefValue> wrapped = CefValue::Create();
  wrapped->SetDictionary(a);
  EXPECT_FALSE(l->SetValue(0, wrapped));
  EXPECT_EQ(l->GetSize(), 0u);
  // Sharing without a cycle is fine: the same child in two places.
  EXPECT_TRUE(a->SetList("l-again", l));
  EXPECT_EQ(CefWriteJSON(wrapped, JSON_WRITER_DEFAULT).ToString(), R"({"b":{"l":[]},"l-again":[]})");
}

TEST(CefValuesTest, ReleasingTheLastHolderFreesNestedValues) {
  CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
  {
    CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
    parent->SetDictionary("c", child);
    EXPECT_FALSE(child->HasOneRef());
  }
  EXPECT_TRUE(child->HasOneRef());
  CefRefPtr<CefListValue> l = CefListValue::Create();
  l->SetDictionary(0, child);
  l->SetSize(0);
  EXPECT_TRUE(child->HasOneRef());
}

TEST(CefValuesTest, BinaryDataReads) {
  const unsigned char bytes[] = {10, 20, 30, 40};
  CefRefPtr<CefBinaryValue> b = CefBinaryValue::Create(bytes, sizeof(bytes));
  unsigned char out[8] = {};
  EXPECT_EQ(b->GetData(out, 2, 1), 2u);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[1], 30);
  EXPECT_EQ(b->GetData(out, 8, 3), 1u);
  EXPECT_EQ(b->GetData(out, 8, 4), 0u);
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetBinary(b);
  EXPECT_EQ(v->GetType(), VTYPE_BINARY);
  EXPECT_TRUE(v->GetBinary()->IsSame(b));
  EXPECT_FALSE(v->Copy()->GetBinary()->IsSame(b));
  EXPECT_TRUE(v->Copy()->GetBinary()->IsEqual(b));
}

TEST(CefValuesTest, NewValueIsNullAndNullArgumentsAreRefused) {
  CefRefPtr<CefValue> v = CefValue::Create();
  EXPECT_EQ(v->GetType(), VTYPE_NULL);
  EXPECT_FALSE(v->SetDictionary(nullptr));
  EXPECT_EQ(v->GetType(), VTYPE_NULL);
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  EXPECT_FALSE(d->SetValue("k", nullptr));
  EXPECT_FALSE(d->SetList("k", nullptr));
  EXPECT_FALSE(d->HasKey("k"));
}

}  // namespace
