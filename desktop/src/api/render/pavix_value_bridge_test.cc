/*
 * Exercises both directions of the value conversion inside a real script context. A table of page
 * values is sent across and back, with the message form written out by Describe and the page form
 * by JSON. Further tests build browser values directly, push nesting and member counts past their
 * limits, and convert with no context entered. The limit tests rely on the exact values of the
 * constants in the header only through |bound|.
 */
#include "api/render/pavix_value_bridge.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "include/engine_testing.h"
#include "include/engine_page_testing.h"

namespace {

using engine::testing::V8FromJson;
using engine::testing::V8ToJson;

// The CEF value with its types spelled out, so an int and a double of one value differ.
std::string Describe(const CefRefPtr<CefValue>& v) {
  // "none" is a missing reference and "null" a value that holds null; the bridge treats the two
  // differently.
  if (!v) return "none";
  std::ostringstream out;
  switch (v->GetType()) {
    case VTYPE_NULL:
      return "null";
    case VTYPE_BOOL:
      return v->GetBool() ? "true" : "false";
    case VTYPE_INT:
      return "i" + std::to_string(v->GetInt());
    case VTYPE_DOUBLE: {
      const double d = v->GetDouble();
      if (std::isnan(d)) return "dNaN";
      // -0 == 0 is true, so only the sign bit tells them apart.
      if (d == 0 && std::signbit(d)) return "d-0";
      // 17 digits tell any two doubles apart. With the default of 6, 4294967296 would print as
      // 4.29497e+09.
      out.precision(17);
      out << "d" << d;
      return out.str();
    }
    case VTYPE_STRING:
      return "'" + v->GetString().ToString() + "'";
    case VTYPE_LIST: {
      std::string s = "[";
      CefRefPtr<CefListValue> list = v->GetList();
      for (size_t i = 0; i < list->GetSize(); ++i) s += (i ? "," : "") + Describe(list->GetValue(i));
      return s + "]";
    }
    case VTYPE_DICTIONARY: {
      std::string s = "{";
      CefRefPtr<CefDictionaryValue> dict = v->GetDictionary();
      CefDictionaryValue::KeyList keys;
      dict->GetKeys(keys);
      // Keys are written in the order the dictionary returns them. The expected text in the table
      // has "f" before "when" although the page object gets them the other way round.
      for (size_t i = 0; i < keys.size(); ++i) s += (i ? "," : "") + keys[i].ToString() + ":" + Describe(dict->GetValue(keys[i]));
      return s + "}";
    }
    default:
      return "other";
  }
}

// Keeps a context entered for the whole test body, because creating script objects and converting
// back both need one.
class ValueBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = engine::testing::CreateStandaloneContext();
    ASSERT_TRUE(context_);
    // A fatal check: without an entered context CefValueToV8 turns everything into null, and the
    // tests would fail for the wrong reason.
    ASSERT_TRUE(context_->Enter());
  }
  void TearDown() override {
    // The context is left before it is released, the reverse of SetUp.
    EXPECT_TRUE(context_->Exit());
    engine::testing::ReleaseContext(context_);
  }
  CefRefPtr<CefV8Context> context_;
};

// Wraps from the inside out: two levels round x give [[x]], and zero levels return |inner| itself.
CefRefPtr<CefV8Value> Nested(int levels, CefRefPtr<CefV8Value> inner) {
  for (int i = 0; i < levels; ++i) {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
    array->SetValue(0, inner);
    inner = array;
  }
  return inner;
}

TEST_F(ValueBridgeTest, PageValuesCrossWithTheirKindAndComeBackAsThePageSawThem) {
  struct Case {
    const char* name;
    // Called inside the loop, so a value is built under the trace of its own case.
    std::function<CefRefPtr<CefV8Value>()> make;
    std::string sent;      // what the browser receives
    // Written as JSON, which is coarser than |sent|: NaN crosses as a double but prints as null,
    // and -0 prints as 0.
    std::string returned;  // the page value the browser's copy turns back into
  };
  const Case cases[] = {
      {"undefined", [] { return CefV8Value::CreateUndefined(); }, "null", "null"},
      {"null", [] { return CefV8Value::CreateNull(); }, "null", "null"},
      {"bool", [] { return CefV8Value::CreateBool(true); }, "true", "true"},
      {"int", [] { return CefV8Value::CreateInt(3); }, "i3", "3"},
      {"int min", [] { return CefV8Value::CreateInt(std::numeric_limits<int32_t>::min()); }, "i-2147483648",
       "-2147483648"},
      {"int max", [] { return CefV8Value::CreateInt(2147483647); }, "i2147483647", "2147483647"},
      // Past 2^31 - 1 a number is no int: it crosses as a double, never wrapped negative.
      {"uint 2^31", [] { return CefV8Value::CreateUInt(2147483648u); }, "d2147483648", "2147483648"},
      {"uint max", [] { return CefV8Value::CreateUInt(4294967295u); }, "d4294967295", "4294967295"},
      {"uint small", [] { return CefV8Value::CreateUInt(7u); }, "i7", "7"},
      {"2^32", [] { return CefV8Value::CreateDouble(4294967296.0); }, "d4294967296", "4294967296"},
      {"fraction", [] { return CefV8Value::CreateDouble(3.5); }, "d3.5", "3.5"},
      {"-0", [] { return CefV8Value::CreateDouble(-0.0); }, "d-0", "0"},
      {"NaN", [] { return CefV8Value::CreateDouble(std::nan("")); }, "dNaN", "null"},
      {"string", [] { return CefV8Value::CreateString("h\xC3\xA9"); }, "'h\xC3\xA9'", "\"h\xC3\xA9\""},
      {"date", [] { return CefV8Value::CreateDate(CefBaseTime(cef_basetime_t{13300000000000000})); }, "none", "null"},
      {"array with undefined and a hole",
       [] {
         // Length 4 with three members set leaves a hole at index 3. The hole and the undefined at
         // index 1 both cross as null, which keeps "x" at index 2.
         CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(4);
         a->SetValue(0, CefV8Value::CreateInt(1));
         a->SetValue(1, CefV8Value::CreateUndefined());
         a->SetValue(2, CefV8Value::CreateString("x"));
         return a;
       },
       "[i1,null,'x',null]", "[1,null,\"x\",null]"},
      {"nested object with a date and a function",
       [] {
         CefRefPtr<CefV8Value> o = V8FromJson(CefV8Context::GetCurrentContext(), R"({"a":{"b":[true,2.5]},"c":"d"})");
         // A date has no counterpart; as a member it becomes null, while the "date" case above
         // gives "none" at the top level.
         o->SetValue("when", CefV8Value::CreateDate(CefBaseTime(cef_basetime_t{1})), V8_PROPERTY_ATTRIBUTE_NONE);
         // A function passes the object test and has no enumerable keys of its own here, so it
         // crosses as an empty dictionary.
         o->SetValue("f", CefV8Value::CreateFunction("f", new engine::testing::RecordingHandler()),
                     V8_PROPERTY_ATTRIBUTE_NONE);
         // Not enumerable, so the key list leaves it out and the expected text has no "hidden".
         o->SetValue("hidden", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTENUM);
         return o;
       },
       "{a:{b:[true,d2.5]},c:'d',f:{},when:null}", R"({"a":{"b":[true,2.5]},"c":"d","f":{},"when":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefV8Value> page = c.make();
    ASSERT_TRUE(page);
    CefRefPtr<CefValue> sent = pavix::V8ToCefValue(page);
    EXPECT_EQ(Describe(sent), c.sent);
    // For the date case |sent| is a null reference, which this direction accepts and turns into
    // null.
    EXPECT_EQ(V8ToJson(pavix::CefValueToV8(sent)), c.returned);
  }
  EXPECT_EQ(Describe(pavix::V8ToCefValue(nullptr)), "none");
}

TEST_F(ValueBridgeTest, BrowserValuesBecomePageValues) {
  CefRefPtr<CefValue> binary = CefValue::Create();
  binary->SetBinary(CefBinaryValue::Create("ab", 2));
  EXPECT_EQ(V8ToJson(pavix::CefValueToV8(binary)), "null");
  EXPECT_EQ(V8ToJson(pavix::CefValueToV8(nullptr)), "null");
  EXPECT_EQ(V8ToJson(pavix::CefValueToV8(CefValue::Create())), "null");

  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetBool(0, true);
  list->SetDouble(1, 2.5);
  // Binary has no script form; inside a list it becomes null at its own index, so the length stays
  // 3.
  list->SetBinary(2, CefBinaryValue::Create("x", 1));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetList("k", list);
  dict->SetInt("n", -4);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  EXPECT_EQ(V8ToJson(pavix::CefValueToV8(value)), R"({"k":[true,2.5,null],"n":-4})");
}

TEST_F(ValueBridgeTest, NestingIsFollowedUpToTheBoundAndCutToNullPastIt) {
  const int bound = pavix::kValueBridgeMaxDepth;
  // |bound| arrays round the string still carry it; one more and the innermost array is null.
  CefRefPtr<CefValue> at = pavix::V8ToCefValue(Nested(bound, CefV8Value::CreateString("deep")));
  CefRefPtr<CefValue> inner = at;
  // Every step takes off one array. The arrays sit at depths 0 to 199 and the string at depth 200,
  // where the limit does not touch it.
  for (int i = 0; i < bound; ++i) inner = inner->GetList()->GetValue(0);
  EXPECT_EQ(Describe(inner), "'deep'");

  // With 201 arrays the innermost one is at depth 200, so it is replaced by null and its string is
  // lost.
  CefRefPtr<CefValue> past = pavix::V8ToCefValue(Nested(bound + 1, CefV8Value::CreateString("deep")));
  inner = past;
  for (int i = 0; i < bound; ++i) inner = inner->GetList()->GetValue(0);
  EXPECT_EQ(Describe(inner), "null");

  // The way back is bounded the same way.
  CefRefPtr<CefV8Value> back = pavix::CefValueToV8(past);
  // The same 200 steps now end on the null that the first conversion put there.
  for (int i = 0; i < bound; ++i) back = back->GetValue(0);
  EXPECT_TRUE(back->IsNull());
  back = pavix::CefValueToV8(at);
  for (int i = 0; i < bound; ++i) back = back->GetValue(0);
  EXPECT_EQ(V8ToJson(back), "\"deep\"");

  // A page object that holds itself ends as null at the bound instead of exhausting the stack.
  CefRefPtr<CefV8Value> self = CefV8Value::CreateObject(nullptr, nullptr);
  self->SetValue("me", self, V8_PROPERTY_ATTRIBUTE_NONE);
  CefRefPtr<CefValue> cut = pavix::V8ToCefValue(self);
  int depth = 0;
  // Counts the dictionaries on the way down: those at depths 0 to 199 were kept, so the loop ends
  // at 200 on a null.
  while (cut->GetType() == VTYPE_DICTIONARY) {
    cut = cut->GetDictionary()->GetValue("me");
    ++depth;
  }
  EXPECT_EQ(depth, bound);
  EXPECT_EQ(cut->GetType(), VTYPE_NULL);

  // Sharing one part many times over is cut off by the member budget, not followed 2^bound times.
  CefRefPtr<CefV8Value> shared = CefV8Value::CreateInt(1);
  // Each round makes a pair that holds the previous value twice, so 60 small arrays stand for 2^60
  // leaves. At 60 levels the depth limit of 200 does not help; only the budget ends the walk.
  for (int i = 0; i < 60; ++i) {
    CefRefPtr<CefV8Value> pair = CefV8Value::CreateArray(2);
    pair->SetValue(0, shared);
    pair->SetValue(1, shared);
    shared = pair;
  }
  CefRefPtr<CefValue> bounded = pavix::V8ToCefValue(shared);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->GetType(), VTYPE_LIST);

  // Once the budget is spent, a sparse array's length is no promise of members: the walk stops there
  // instead of adding 2^31 nulls, and an object's later members are left out.
  CefRefPtr<CefV8Value> sparse = CefV8Value::CreateArray(INT_MAX);
  // Index 0 takes one unit of the budget and its shared pairs use up the rest. The request for
  // index 1 then fails, which leaves a list of size 1.
  sparse->SetValue(0, shared);
  CefRefPtr<CefValue> stopped = pavix::V8ToCefValue(sparse);
  ASSERT_TRUE(stopped);
  ASSERT_EQ(stopped->GetType(), VTYPE_LIST);
  EXPECT_EQ(stopped->GetList()->GetSize(), 1u);
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  // "a" has to be set before "b": its value spends the budget, so the loop over the keys stops
  // when it reaches "b".
  object->SetValue("a", shared, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("b", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE);
  CefRefPtr<CefValue> partial = pavix::V8ToCefValue(object);
  ASSERT_TRUE(partial);
  ASSERT_EQ(partial->GetType(), VTYPE_DICTIONARY);
  EXPECT_TRUE(partial->GetDictionary()->HasKey("a"));
  EXPECT_FALSE(partial->GetDictionary()->HasKey("b"));
}

// Uses TEST and not the fixture, so nothing enters a context; the fixture leaves its own in
// TearDown.
TEST(ValueBridgeNoContextTest, WithoutAContextEveryValueBecomesNull) {
  CefRefPtr<CefValue> value = CefValue::Create();
  // An int that would convert to 1 inside a context, so a null result can come only from the
  // missing context.
  value->SetInt(1);
  CefRefPtr<CefV8Value> v = pavix::CefValueToV8(value);
  // The result is a real script null and not an empty reference, so callers can use it without a
  // check.
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->IsNull());
}

}  // namespace
