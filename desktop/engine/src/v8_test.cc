/*
 * Exercises the script value model through its public interface: number kinds, object members,
 * context entry, function calls, interceptors, process messages and JSON. Most tests share a
 * fixture that records live-object counts, makes a context, and on teardown releases the contexts
 * and compares the counts again. Objects, arrays and functions can be made only while a context is
 * entered, so such code runs inside InContext or between a matched Enter and Exit. Calls go from
 * CallFunction or ExecuteFunction to a native handler, and a recording handler keeps the
 * arguments, receiver and contexts it saw for later checks.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "include/engine_testing.h"
#include "include/engine_page_testing.h"

namespace {

using engine::testing::CallFunction;
using engine::testing::NewFunction;
using engine::testing::RecordingHandler;

// Every test ends with its contexts released and no script value left behind.
class V8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the fixture's own context exists, so a context_ that outlives teardown shows
    // up as a difference.
    base_ = engine::testing::LiveV8Counts();
    context_ = engine::testing::CreateStandaloneContext();
  }
  void TearDown() override {
    // A context still entered ends teardown here, before anything is released or counted.
    ASSERT_FALSE(CefV8Context::InContext());
    for (auto& c : contexts_) engine::testing::ReleaseContext(c);
    // Releasing invalidates a context but does not destroy the object while a reference remains.
    // The fixture drops its own references here and below so that the counts can return to the
    // baseline.
    contexts_.clear();
    engine::testing::ReleaseContext(context_);
    context_ = nullptr;
    engine::testing::V8Counts now = engine::testing::LiveV8Counts();
    EXPECT_EQ(now.contexts, base_.contexts);
    EXPECT_EQ(now.values, base_.values);
    EXPECT_EQ(now.objects, base_.objects);
  }

  // The fixture keeps a reference so that TearDown can release the context. The one returned
  // belongs to the test, whose locals are gone before TearDown runs.
  CefRefPtr<CefV8Context> NewContext() {
    contexts_.push_back(engine::testing::CreateStandaloneContext());
    return contexts_.back();
  }

  // Runs |body| with |context_| entered.
  template <typename F>
  void InContext(F body) {
    // A fatal assertion returns from the enclosing function only. If Enter fails, |body| is
    // skipped but the test goes on; if an assertion inside a lambda |body| fails, control comes
    // back here and Exit still runs.
    ASSERT_TRUE(context_->Enter());
    body();
    ASSERT_TRUE(context_->Exit());
  }

  engine::testing::V8Counts base_;
  CefRefPtr<CefV8Context> context_;
  std::vector<CefRefPtr<CefV8Context>> contexts_;
};

struct NumberCase {
  const char* label;
  // A factory rather than a value, so that each use gets a fresh value that has not yet been
  // through the model. As a plain function pointer it accepts only lambdas without captures.
  CefRefPtr<CefV8Value> (*make)();
  bool is_int;
  bool is_double;
  int32_t as_int;
  uint32_t as_uint;
  double as_double;
};

// IsUInt is checked against |is_int| as well, because the two answers go together: -1 counts as
// unsigned too and reads as 4294967295. Values that are not integers are expected to read as 0
// from both integer getters.
void ExpectNumber(CefRefPtr<CefV8Value> v, const NumberCase& c) {
  ASSERT_TRUE(v);
  EXPECT_EQ(v->IsInt(), c.is_int);
  EXPECT_EQ(v->IsUInt(), c.is_int);
  EXPECT_EQ(v->IsDouble(), c.is_double);
  EXPECT_EQ(v->GetIntValue(), c.as_int);
  EXPECT_EQ(v->GetUIntValue(), c.as_uint);
  // NaN compares unequal to itself, so it needs a test of its own.
  if (std::isnan(c.as_double)) {
    EXPECT_TRUE(std::isnan(v->GetDoubleValue()));
  } else {
    EXPECT_EQ(v->GetDoubleValue(), c.as_double);
  }
}

TEST_F(V8Test, NumbersKeepTheirKindUntilTheyPassThroughTheModel) {
  // For the expected column only. The factory in the NaN row calls quiet_NaN itself, since
  // capturing this local would stop the lambda from converting to a function pointer.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // As created.
  const NumberCase created[] = {
      {"int 5", [] { return CefV8Value::CreateInt(5); }, true, true, 5, 5u, 5},
      {"int -1", [] { return CefV8Value::CreateInt(-1); }, true, true, -1, 4294967295u, -1},
      {"uint 2^31", [] { return CefV8Value::CreateUInt(2147483648u); }, true, true, INT32_MIN, 2147483648u, 2147483648.0},
      {"double 3.0", [] { return CefV8Value::CreateDouble(3.0); }, false, true, 0, 0u, 3.0},
      {"double 4294967296", [] { return CefV8Value::CreateDouble(4294967296.0); }, false, true, 0, 0u, 4294967296.0},
  };
  // Before any passage the creating call decides the kind: CreateDouble(3.0) is not an int and
  // GetIntValue gives 0. Integer readings wrap modulo 2^32, so the unsigned 2147483648 reads as
  // INT32_MIN when signed.
  for (const NumberCase& c : created) {
    SCOPED_TRACE(c.label);
    ExpectNumber(c.make(), c);
  }
  // Read back from an array, as a handler argument and as a function's result.
  const NumberCase passed[] = {
      {"double 3.0", [] { return CefV8Value::CreateDouble(3.0); }, true, true, 3, 3u, 3.0},
      {"double 2^31-1", [] { return CefV8Value::CreateDouble(2147483647.0); }, true, true, INT32_MAX, 2147483647u, 2147483647.0},
      {"double 2^31", [] { return CefV8Value::CreateDouble(2147483648.0); }, true, true, INT32_MIN, 2147483648u, 2147483648.0},
      {"int 2^31 as uint", [] { return CefV8Value::CreateUInt(2147483648u); }, true, true, INT32_MIN, 2147483648u, 2147483648.0},
      {"double 2^32-1", [] { return CefV8Value::CreateDouble(4294967295.0); }, true, true, -1, 4294967295u, 4294967295.0},
      {"double 2^32", [] { return CefV8Value::CreateDouble(4294967296.0); }, false, true, 0, 0u, 4294967296.0},
      {"double -2^31", [] { return CefV8Value::CreateDouble(-2147483648.0); }, true, true, INT32_MIN, 2147483648u, -2147483648.0},
      {"double -2^31-1", [] { return CefV8Value::CreateDouble(-2147483649.0); }, false, true, 0, 0u, -2147483649.0},
      {"uint 7", [] { return CefV8Value::CreateUInt(7); }, true, true, 7, 7u, 7.0},
      {"double 3.5", [] { return CefV8Value::CreateDouble(3.5); }, false, true, 0, 0u, 3.5},
      {"double -0", [] { return CefV8Value::CreateDouble(-0.0); }, false, true, 0, 0u, -0.0},
      {"NaN", [] { return CefV8Value::CreateDouble(std::numeric_limits<double>::quiet_NaN()); }, false, true, 0, 0u, nan},
  };
  CefRefPtr<RecordingHandler> echo = new RecordingHandler();
  CefRefPtr<CefV8Value> fn = NewFunction(context_, "echo", echo);
  InContext([&] {
    // After a passage the number itself decides. Whole numbers from -2^31 to 2^32-1 become
    // integers, whatever created them: 4294967295.0 reads as int -1 and uint 4294967295, while
    // 4294967296.0 stays a double and reads as 0. Fractions, NaN and -0.0 stay doubles too; -0.0
    // could not keep its sign as an integer.
    for (const NumberCase& c : passed) {
      SCOPED_TRACE(c.label);
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
      ASSERT_TRUE(array->SetValue(0, c.make()));
      ExpectNumber(array->GetValue(0), c);

      echo->clear();
      // The result, the argument and the array element are three separate values, so one route
      // cannot pass because another has already changed the kind.
      echo->set_result(c.make());
      CefRefPtr<CefV8Value> result = fn->ExecuteFunction(nullptr, {c.make()});
      ASSERT_EQ(echo->calls().size(), 1u);
      ExpectNumber(echo->calls()[0].arguments[0], c);
      ExpectNumber(result, c);
    }
    // Drops the result and the recorded arguments and contexts, so that the handler holds no
    // script references, however long the function keeps the handler alive.
    echo->set_result(nullptr);
    echo->clear();
  });
}

TEST_F(V8Test, KindsAnswerTheirOwnTestsOnly) {
  InContext([&] {
    struct Case {
      const char* label;
      CefRefPtr<CefV8Value> value;
      bool undef, null, boolean, string, date, object, array, function;
    };
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    // The order matters: the checks after the loop pick rows by index, such as 2 for the bool and
    // 7 for the function.
    const Case cases[] = {
        {"undefined", CefV8Value::CreateUndefined(), true, false, false, false, false, false, false, false},
        {"null", CefV8Value::CreateNull(), false, true, false, false, false, false, false, false},
        {"bool", CefV8Value::CreateBool(true), false, false, true, false, false, false, false, false},
        {"string", CefV8Value::CreateString("x"), false, false, false, true, false, false, false, false},
        {"date", CefV8Value::CreateDate(CefBaseTime(cef_basetime_t{13000000000000000})), false, false, false, false, true, false, false,
         false},
        {"object", CefV8Value::CreateObject(nullptr, nullptr), false, false, false, false, false, true, false, false},
        {"array", CefV8Value::CreateArray(2), false, false, false, false, false, true, true, false},
        {"function", CefV8Value::CreateFunction("f", handler), false, false, false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      ASSERT_TRUE(c.value);
      EXPECT_TRUE(c.value->IsValid());
      EXPECT_EQ(c.value->IsUndefined(), c.undef);
      EXPECT_EQ(c.value->IsNull(), c.null);
      EXPECT_EQ(c.value->IsBool(), c.boolean);
      EXPECT_EQ(c.value->IsString(), c.string);
      EXPECT_EQ(c.value->IsDate(), c.date);
      // The object answer overlaps with two others: arrays and functions are objects as well,
      // whereas a date is not.
      EXPECT_EQ(c.value->IsObject(), c.object);
      EXPECT_EQ(c.value->IsArray(), c.array);
      EXPECT_EQ(c.value->IsFunction(), c.function);
      // The table has no number in it, so one expectation serves all rows.
      EXPECT_FALSE(c.value->IsInt());
      EXPECT_FALSE(c.value->IsDouble());
    }
    EXPECT_TRUE(cases[2].value->GetBoolValue());
    EXPECT_EQ(cases[3].value->GetStringValue().ToString(), "x");
    EXPECT_EQ(cases[4].value->GetDateValue().val, 13000000000000000);
    EXPECT_EQ(cases[7].value->GetFunctionName().ToString(), "f");
    EXPECT_EQ(cases[7].value->GetFunctionHandler().get(), handler.get());
    EXPECT_EQ(cases[6].value->GetArrayLength(), 2);
    // A date stored and read back is still a date, not an object.
    CefRefPtr<CefV8Value> holder = CefV8Value::CreateObject(nullptr, nullptr);
    // Storing and reading back takes the date through the model, where numbers may change kind; a
    // date must not.
    holder->SetValue("when", cases[4].value, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_TRUE(holder->GetValue("when")->IsDate());
    EXPECT_FALSE(holder->GetValue("when")->IsObject());
    // Strings keep text outside the BMP.
    holder->SetValue("text", CefV8Value::CreateString(u"\u00e9\U0001F600"), V8_PROPERTY_ATTRIBUTE_NONE);
    // The second character needs a surrogate pair, so the text is three UTF-16 units long.
    // Comparing as UTF-16 would reveal a lost or split half.
    EXPECT_EQ(holder->GetValue("text")->GetStringValue().ToString16(), u"\u00e9\U0001F600");
  });
}

TEST_F(V8Test, ObjectsNeedACurrentContext) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler();
  // No context is entered yet, and creation reports that by returning null.
  EXPECT_FALSE(CefV8Value::CreateObject(nullptr, nullptr));
  EXPECT_FALSE(CefV8Value::CreateArray(1));
  EXPECT_FALSE(CefV8Value::CreateFunction("f", handler));
  EXPECT_TRUE(CefV8Value::CreateInt(1));  // plain values need none
  // A context is entered here, so the null handler is the sole reason for the refusal.
  InContext([&] { EXPECT_FALSE(CefV8Value::CreateFunction("f", nullptr)); });
}

TEST_F(V8Test, KeysComeIndicesFirstThenInInsertionOrder) {
  InContext([&] {
    CefRefPtr<CefV8Value> obj = CefV8Value::CreateObject(nullptr, nullptr);
    auto num = [](int v) { return CefV8Value::CreateInt(v); };
    EXPECT_TRUE(obj->SetValue("zeta", num(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_TRUE(obj->SetValue("alpha", num(2), V8_PROPERTY_ATTRIBUTE_NONE));
    // A name that is a canonical decimal number is an index, even when given as a string. It will
    // sort by value among the indices, not by time of insertion.
    EXPECT_TRUE(obj->SetValue("10", num(3), V8_PROPERTY_ATTRIBUTE_NONE));
    // DONTENUM keeps the member out of GetKeys but not out of HasValue or GetValue.
    EXPECT_TRUE(obj->SetValue("hidden", num(4), V8_PROPERTY_ATTRIBUTE_DONTENUM));
    EXPECT_TRUE(obj->SetValue(2, num(5)));
    EXPECT_TRUE(obj->SetValue("01", num(6), V8_PROPERTY_ATTRIBUTE_NONE));  // not an index
    EXPECT_TRUE(obj->SetValue("zeta", num(7), V8_PROPERTY_ATTRIBUTE_NONE));  // keeps its place

    std::vector<CefString> keys;
    ASSERT_TRUE(obj->GetKeys(keys));
    std::vector<std::string> got;
    for (const CefString& k : keys) got.push_back(k.ToString());
    // The indices come in numeric order, 2 before 10 although 10 was set first and would also sort
    // first as text. Names follow in insertion order: "zeta" stays first after its second write,
    // "01" counts as a name, and "hidden" is left out.
    EXPECT_EQ(got, (std::vector<std::string>{"2", "10", "zeta", "alpha", "01"}));

    EXPECT_TRUE(obj->HasValue("hidden"));
    EXPECT_EQ(obj->GetValue("hidden")->GetIntValue(), 4);
    EXPECT_EQ(obj->GetValue("zeta")->GetIntValue(), 7);
    // The member was set as "10" and is read as 10; the next line does the reverse for 2. Both
    // spellings reach the same member.
    EXPECT_EQ(obj->GetValue(10)->GetIntValue(), 3);
    EXPECT_EQ(obj->GetValue("2")->GetIntValue(), 5);
    EXPECT_TRUE(obj->HasValue(2));
    EXPECT_FALSE(obj->HasValue("missing"));
    EXPECT_TRUE(obj->GetValue("missing")->IsUndefined());

    // A function's own keys are its members (none unless set).
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    CefRefPtr<CefV8Value> fn = CefV8Value::CreateFunction("f", handler);
    // Emptied first so that the keys of |obj| cannot be mistaken for keys of the function.
    keys.clear();
    ASSERT_TRUE(fn->GetKeys(keys));
    EXPECT_TRUE(keys.empty());
  });
}

TEST_F(V8Test, AttributesGuardMembers) {
  InContext([&] {
    CefRefPtr<CefV8Value> obj = CefV8Value::CreateObject(nullptr, nullptr);
    auto num = [](int v) { return CefV8Value::CreateInt(v); };
    // Setting by name defines the member with the given attributes. DONTDELETE also makes it
    // non-configurable, so the later definition with value 2 fails and the value stays 1.
    ASSERT_TRUE(obj->SetValue("fixed", num(1),
                              static_cast<CefV8Value::PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                                  V8_PROPERTY_ATTRIBUTE_DONTDELETE)));
    EXPECT_FALSE(obj->SetValue("fixed", num(2), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_FALSE(obj->DeleteValue("fixed"));
    EXPECT_EQ(obj->GetValue("fixed")->GetIntValue(), 1);

    // Read-only but configurable: an assignment fails, a redefinition succeeds.
    ASSERT_TRUE(obj->SetValue("7", num(1), V8_PROPERTY_ATTRIBUTE_READONLY));
    // Setting by index takes no attributes and acts as an assignment, which read-only blocks.
    // Setting by name in the step after the read acts as a redefinition, which is allowed here
    // because DONTDELETE was not given.
    EXPECT_FALSE(obj->SetValue(7, num(2)));
    EXPECT_EQ(obj->GetValue(7)->GetIntValue(), 1);
    EXPECT_TRUE(obj->SetValue("7", num(3), V8_PROPERTY_ATTRIBUTE_NONE));
    // The redefinition also cleared read-only, so the kind of assignment that failed before now
    // works and leaves 4.
    EXPECT_TRUE(obj->SetValue(7, num(4)));
    EXPECT_EQ(obj->GetValue(7)->GetIntValue(), 4);

    ASSERT_TRUE(obj->SetValue("gone", num(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_TRUE(obj->DeleteValue("gone"));
    EXPECT_FALSE(obj->HasValue("gone"));
    // Deleting a member that does not exist counts as success, as in JavaScript.
    EXPECT_TRUE(obj->DeleteValue("never-there"));

    // Values that are not objects have no members.
    CefRefPtr<CefV8Value> text = CefV8Value::CreateString("s");
    EXPECT_FALSE(text->SetValue("a", num(1), V8_PROPERTY_ATTRIBUTE_NONE));
    // Null, not an undefined value: the read itself failed. A missing member of a real object
    // gives undefined instead.
    EXPECT_FALSE(text->GetValue("a"));
    std::vector<CefString> keys;
    EXPECT_FALSE(text->GetKeys(keys));
    // A null pointer is no script value and is refused; script null has to be made with
    // CreateNull.
    EXPECT_FALSE(obj->SetValue("null-value", nullptr, V8_PROPERTY_ATTRIBUTE_NONE));
  });
}

TEST_F(V8Test, ArraysHaveLengthAndHoles) {
  InContext([&] {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(3);
    EXPECT_EQ(array->GetArrayLength(), 3);
    // CreateArray(3) sets the length without creating elements, so a slot inside the length can be
    // absent and still read as undefined.
    EXPECT_FALSE(array->HasValue(1));
    EXPECT_TRUE(array->GetValue(1)->IsUndefined());
    EXPECT_TRUE(array->SetValue(5, CefV8Value::CreateString("five")));
    EXPECT_TRUE(array->SetValue(0, CefV8Value::CreateNull()));
    // Writing index 5 raises the length to 5 + 1 = 6, and writing index 0 leaves it there.
    EXPECT_EQ(array->GetArrayLength(), 6);
    EXPECT_EQ(array->GetValue("length")->GetIntValue(), 6);
    std::vector<CefString> keys;
    array->GetKeys(keys);
    // Holes and "length" are not listed, so just the two written slots appear. The fatal check
    // protects the indexing below.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].ToString(), "0");
    EXPECT_EQ(keys[1].ToString(), "5");
    EXPECT_TRUE(array->DeleteValue(5));
    EXPECT_EQ(array->GetArrayLength(), 6);  // deleting leaves a hole
    // A negative index is refused, while a negative length is taken as 0.
    EXPECT_FALSE(array->SetValue(-1, CefV8Value::CreateNull()));
    EXPECT_EQ(CefV8Value::CreateArray(-4)->GetArrayLength(), 0);
  });
}

TEST_F(V8Test, SameMeansTheSameObjectOrAnEqualPlainValue) {
  InContext([&] {
    EXPECT_TRUE(context_->GetGlobal()->IsSame(context_->GetGlobal()));
    CefRefPtr<CefV8Value> a = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<CefV8Value> b = CefV8Value::CreateObject(nullptr, nullptr);
    context_->GetGlobal()->SetValue("a", a, V8_PROPERTY_ATTRIBUTE_NONE);
    // A reference read back through a member still means the same object, so identity survives
    // storage.
    EXPECT_TRUE(context_->GetGlobal()->GetValue("a")->IsSame(a));
    EXPECT_FALSE(a->IsSame(b));
    // Plain values compare by content, so two separately made strings match, whereas the two empty
    // objects above do not.
    EXPECT_TRUE(CefV8Value::CreateString("x")->IsSame(CefV8Value::CreateString("x")));
    EXPECT_FALSE(CefV8Value::CreateString("x")->IsSame(CefV8Value::CreateString("y")));
    EXPECT_TRUE(CefV8Value::CreateNull()->IsSame(CefV8Value::CreateNull()));
    EXPECT_FALSE(CefV8Value::CreateNull()->IsSame(CefV8Value::CreateUndefined()));
    EXPECT_FALSE(a->IsSame(nullptr));
  });
}

TEST_F(V8Test, ContextsStackUpAndUnwindInOrder) {
  CefRefPtr<CefV8Context> other = NewContext();
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
  EXPECT_FALSE(CefV8Context::GetEnteredContext());
  ASSERT_TRUE(context_->Enter());
  ASSERT_TRUE(other->Enter());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(other));
  EXPECT_FALSE(context_->IsSame(other));
  // A refused Exit must leave the stack as it was: the inner context can still be exited next, and
  // |context_| is current again after that.
  EXPECT_FALSE(context_->Exit());  // not the innermost
  EXPECT_TRUE(other->Exit());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(context_));
  EXPECT_TRUE(context_->Exit());
  // One Enter allows one Exit; the second finds nothing to leave.
  EXPECT_FALSE(context_->Exit());
  EXPECT_FALSE(CefV8Context::InContext());
  EXPECT_FALSE(context_->GetFrame());  // standalone
}

TEST_F(V8Test, AFunctionRunsInItsOwnContext) {
  CefRefPtr<CefV8Context> page = NewContext();
  CefRefPtr<RecordingHandler> handler = new RecordingHandler();
  CefRefPtr<CefV8Value> fn = NewFunction(context_, "pavix.test.fn", handler);
  ASSERT_TRUE(fn);

  // Called by the script of another context: that one is entered, the function's own is current.
  engine::testing::ScriptResult r = CallFunction(page, fn, {CefV8Value::CreateInt(1)});
  ASSERT_FALSE(r.threw);
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(r.value->IsUndefined());
  ASSERT_EQ(handler->calls().size(), 1u);
  // A copy, so that these checks do not depend on how the record changes with later calls. Its
  // references end with the test, before teardown counts.
  const RecordingHandler::Call call = handler->calls()[0];
  EXPECT_EQ(call.name.ToString(), "pavix.test.fn");
  // |fn| was made in |context_| but called from |page|, so the two roles can be told apart:
  // current follows the function, entered follows the caller.
  EXPECT_TRUE(call.current->IsSame(context_));
  EXPECT_TRUE(call.entered->IsSame(page));
  EXPECT_TRUE(call.object->IsSame(page->GetGlobal()));  // no receiver: the caller's global object
  // The call must leave the context stack as empty as it found it.
  EXPECT_FALSE(CefV8Context::InContext());

  // A receiver given is the object the handler sees.
  ASSERT_TRUE(context_->Enter());
  // The context is entered just to make the object; CallFunction below is called with nothing
  // entered.
  CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(context_->Exit());
  r = CallFunction(context_, fn, {}, receiver);
  ASSERT_EQ(handler->calls().size(), 2u);
  EXPECT_TRUE(handler->calls()[1].object->IsSame(receiver));
  EXPECT_TRUE(handler->calls()[1].arguments.empty());

  // Outside any context ExecuteFunction cannot run; nor with a receiver that is no object.
  EXPECT_FALSE(fn->ExecuteFunction(nullptr, {}));
  // The receiver is a number, and the next call passes a null argument. Both are rejected before
  // the handler runs, which the unchanged count of 2 confirms.
  EXPECT_FALSE(CallFunction(context_, fn, {}, CefV8Value::CreateInt(1)).value);
  EXPECT_FALSE(CallFunction(context_, fn, {nullptr}).value);
  EXPECT_EQ(handler->calls().size(), 2u);
  // The recorded calls hold contexts, the receiver and the argument, so they are dropped before
  // teardown counts.
  handler->clear();
}

TEST_F(V8Test, AnExceptionSetByAHandlerReachesTheCaller) {
  CefRefPtr<RecordingHandler> thrower = new RecordingHandler();
  thrower->set_exception("pavix dock: unverified caller");
  CefRefPtr<CefV8Value> inner = NewFunction(context_, "inner", thrower);
  engine::testing::ScriptResult r = CallFunction(context_, inner, {});
  EXPECT_TRUE(r.threw);
  EXPECT_FALSE(r.value);
  // The text given to the handler comes back with an "Uncaught Error: " prefix, as if script had
  // thrown an Error.
  EXPECT_EQ(r.exception, "Uncaught Error: pavix dock: unverified caller");

  // A handler that calls a throwing function sees the exception on that function; whether its own
  // caller sees it too depends on rethrow.
  for (bool rethrow : {false, true}) {
    SCOPED_TRACE(rethrow ? "rethrow" : "caught");
    CefRefPtr<RecordingHandler> outer_handler = new RecordingHandler();
    bool inner_threw = false;
    std::string inner_message;
    // The lambda captures locals by reference. It runs only during the CallFunction below, while
    // they are still in scope.
    outer_handler->set_on_call([&](const RecordingHandler::Call&) {
      inner->SetRethrowExceptions(rethrow);
      // The result is null whether or not the exception is rethrown; the setting decides just what
      // the outer caller sees.
      EXPECT_FALSE(inner->ExecuteFunction(nullptr, {}));
      // The exception must be read before ClearException, and the message is fetched only if there
      // is one.
      inner_threw = inner->HasException();
      if (inner_threw) inner_message = inner->GetException()->GetMessage().ToString();
      // |inner| is shared by both rounds, so its exception and rethrow setting are reset. Clearing
      // does not call back an exception already passed on: with rethrow on, |r.threw| is still
      // true below.
      inner->ClearException();
      inner->SetRethrowExceptions(false);
    });
    // This result reaches the caller in the caught round, where the outer function ends normally
    // with 1.
    outer_handler->set_result(CefV8Value::CreateInt(1));
    CefRefPtr<CefV8Value> outer = NewFunction(context_, "outer", outer_handler);
    r = CallFunction(context_, outer, {});
    EXPECT_TRUE(inner_threw);
    EXPECT_EQ(inner_message, "Uncaught Error: pavix dock: unverified caller");
    EXPECT_EQ(r.threw, rethrow);
    if (rethrow) {
      EXPECT_EQ(r.exception, "Uncaught Error: pavix dock: unverified caller");
    } else {
      ASSERT_TRUE(r.value);
      EXPECT_EQ(r.value->GetIntValue(), 1);
    }
  }

  // A handler that declines the call makes it return undefined, whatever it set.
  class Declining : public CefV8Handler {
   public:
    // Fills both outputs and then returns false, so that the return value alone is seen to decide:
    // neither the 5 nor the exception gets out.
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) override {
      retval = CefV8Value::CreateInt(5);
      exception = "ignored";
      return false;
    }
    IMPLEMENT_REFCOUNTING(Declining);
  };
  r = CallFunction(context_, NewFunction(context_, "declines", new Declining()), {});
  EXPECT_FALSE(r.threw);
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(r.value->IsUndefined());
}

// A handler whose destruction is observed.
class CountedHandler : public CefV8Handler {
 public:
  // The counter is borrowed and must outlive the handler, whose destructor writes to it.
  explicit CountedHandler(int* alive) : alive_(alive) { ++*alive_; }
  ~CountedHandler() override { --*alive_; }
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    // Keeps what it is given, as a page API handler keeps callbacks.
    kept_.insert(kept_.end(), arguments.begin(), arguments.end());
    // A strong reference to the context the function belongs to. With the kept arguments it lets a
    // handler hold the very objects that hold it.
    context_ = CefV8Context::GetCurrentContext();
    return true;
  }

 private:
  int* alive_;
  CefV8ValueList kept_;
  CefRefPtr<CefV8Context> context_;
  IMPLEMENT_REFCOUNTING(CountedHandler);
};

TEST_F(V8Test, ReleasingAContextEmptiesItsObjectsAndFreesHandlerCycles) {
  // Declared first, so it is destroyed last and is still there for the handler's destructor.
  int alive = 0;
  CefRefPtr<CefV8Context> page = NewContext();
  {
    // The block ends the test's own references to the function and the object, leaving those held
    // by the context's objects and by the handler itself.
    CefRefPtr<CefV8Value> fn = NewFunction(page, "keeper", new CountedHandler(&alive));
    ASSERT_TRUE(page->Enter());
    // An object that refers to itself is a second cycle, this one without a handler of its own.
    CefRefPtr<CefV8Value> self_ref = CefV8Value::CreateObject(nullptr, nullptr);
    self_ref->SetValue("me", self_ref, V8_PROPERTY_ATTRIBUTE_NONE);
    // Stored on the global object so that the function can be fetched again after the block.
    page->GetGlobal()->SetValue("fn", fn, V8_PROPERTY_ATTRIBUTE_DONTENUM);
    ASSERT_TRUE(page->Exit());
    // The handler keeps its own function and the context: a cycle through the handler.
    ASSERT_FALSE(CallFunction(page, fn, {fn, self_ref}).threw);
  }
  EXPECT_EQ(alive, 1);
  // Both references are taken while the context is valid and kept across the release, to see how
  // old references behave afterwards.
  CefRefPtr<CefV8Value> global = page->GetGlobal();
  CefRefPtr<CefV8Value> fn = global->GetValue("fn");
  engine::testing::ReleaseContext(page);
  // The release broke the cycle: the handler is destroyed although |fn| is still referenced here.
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(page->IsValid());
  EXPECT_FALSE(page->GetGlobal());
  EXPECT_FALSE(page->Enter());
  // The reference itself survives, but it is invalid and no longer answers to its old kind.
  EXPECT_FALSE(fn->IsValid());
  EXPECT_FALSE(fn->IsFunction());
  // Null, where a live object without the member would give undefined.
  EXPECT_FALSE(global->GetValue("fn"));
  EXPECT_FALSE(CallFunction(page, fn, {}).value);
  // A plain value belongs to no context, so the release does not affect it.
  EXPECT_TRUE(CefV8Value::CreateInt(1)->IsValid());
  engine::testing::ReleaseContext(page);  // twice is harmless
  // Objects of the released context are refused elsewhere.
  InContext([&] {
    EXPECT_FALSE(context_->GetGlobal()->SetValue("old", fn, V8_PROPERTY_ATTRIBUTE_NONE));
  });
}

TEST_F(V8Test, InterceptorIsAskedFirst) {
  class Interceptor : public CefV8Interceptor {
   public:
    // Returning true means the interceptor supplied the value; false sends the read on to the
    // ordinary members. For "bad" it returns false but sets an exception, which is enough to make
    // the read fail.
    bool Get(const CefString& name, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override {
      if (name.ToString() == "bad") exception = "no";
      if (name.ToString() != "magic") return false;
      retval = CefV8Value::CreateInt(42);
      return true;
    }
    // Handles each index with twice its number, so GetValue(4) gives 8 although no element was
    // stored.
    bool Get(int index, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval, CefString&) override {
      retval = CefV8Value::CreateInt(index * 2);
      return true;
    }
    // Returning true claims the write, and the object then stores nothing itself.
    bool Set(const CefString& name, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>,
             CefString&) override {
      return name.ToString() == "swallowed";
    }
    bool Set(int, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>, CefString&) override { return false; }
    IMPLEMENT_REFCOUNTING(Interceptor);
  };
  InContext([&] {
    CefRefPtr<CefV8Value> obj = CefV8Value::CreateObject(nullptr, new Interceptor());
    EXPECT_EQ(obj->GetValue("magic")->GetIntValue(), 42);
    EXPECT_EQ(obj->GetValue(4)->GetIntValue(), 8);
    EXPECT_TRUE(obj->SetValue("swallowed", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    // The write reported success but left no member, since the interceptor took it.
    EXPECT_FALSE(obj->HasValue("swallowed"));
    EXPECT_TRUE(obj->SetValue("kept", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
    // Both the write and this read are declined by the interceptor and fall through to the
    // ordinary member.
    EXPECT_EQ(obj->GetValue("kept")->GetIntValue(), 2);
    // The exception turns the read into null and stays on the object, where HasException finds it.
    EXPECT_FALSE(obj->GetValue("bad"));
    EXPECT_TRUE(obj->HasException());
  });
}

TEST_F(V8Test, LookUpFollowsADottedPath) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler();
  InContext([&] {
    CefRefPtr<CefV8Value> chrome = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<CefV8Value> pavix = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<CefV8Value> mcp = CefV8Value::CreateObject(nullptr, nullptr);
    // The function's name leaves out "chrome", so the name check below shows that it comes from
    // the function and not from the path looked up.
    mcp->SetValue("getTools", CefV8Value::CreateFunction("pavix.mcp.getTools", handler), V8_PROPERTY_ATTRIBUTE_NONE);
    pavix->SetValue("mcp", mcp, V8_PROPERTY_ATTRIBUTE_NONE);
    chrome->SetValue("pavix", pavix, V8_PROPERTY_ATTRIBUTE_NONE);
    chrome->SetValue("n", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
    context_->GetGlobal()->SetValue("chrome", chrome, V8_PROPERTY_ATTRIBUTE_DONTENUM);
  });
  // Runs after InContext has exited: the lookup is given its context and needs none entered by the
  // caller.
  CefRefPtr<CefV8Value> fn = engine::testing::LookUp(context_, "chrome.pavix.mcp.getTools");
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->GetFunctionName().ToString(), "pavix.mcp.getTools");
  // A missing last part gives null, not an undefined value.
  EXPECT_FALSE(engine::testing::LookUp(context_, "chrome.pavix.nothing"));
  // "n" exists but is a number, so the path cannot go any deeper and the result is null.
  EXPECT_FALSE(engine::testing::LookUp(context_, "chrome.n.deeper"));
  EXPECT_TRUE(engine::testing::LookUp(context_, "chrome.n")->IsInt());
}

TEST(ProcessMessageTest, CopiesAreIndependent) {
  // A message needs a name; an empty one gives null.
  EXPECT_FALSE(CefProcessMessage::Create(""));
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("pavix.api.call");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->GetName().ToString(), "pavix.api.call");
  CefRefPtr<CefListValue> args = msg->GetArgumentList();
  // Both calls refer to one list, so writes through |args| change the message itself.
  EXPECT_TRUE(args->IsSame(msg->GetArgumentList()));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("a", 1);
  args->SetString(0, "frame");
  args->SetDictionary(1, dict);
  EXPECT_FALSE(dict->IsValid());  // moved into the message's list

  // Copied before the edits below, which change an element, a nested dictionary and the list's
  // size. The copy must keep "frame", 1 and two elements, so the copying has to reach nested
  // values.
  CefRefPtr<CefProcessMessage> copy = msg->Copy();
  args->SetString(0, "changed");
  args->GetDictionary(1)->SetInt("a", 2);
  args->SetSize(5);
  EXPECT_EQ(copy->GetName().ToString(), "pavix.api.call");
  ASSERT_EQ(copy->GetArgumentList()->GetSize(), 2u);
  EXPECT_EQ(copy->GetArgumentList()->GetString(0).ToString(), "frame");
  EXPECT_EQ(copy->GetArgumentList()->GetDictionary(1)->GetInt("a"), 1);
}

TEST(V8JsonTest, ValuesComeFromJsonAndGoBackWithMarks) {
  CefRefPtr<CefV8Context> context = engine::testing::CreateStandaloneContext();
  // This test has no fixture, so it enters, exits and releases its own context. It stays entered
  // to the end because objects are also made directly below.
  ASSERT_TRUE(context->Enter());
  struct Case {
    const char* json;
    const char* back;
  } cases[] = {
      {R"({"b":[1,2.5,null,"x\"y"],"a":{"t":true,"f":false}})", R"({"a":{"f":false,"t":true},"b":[1,2.5,null,"x\"y"]})"},
      {"4294967296", "4294967296"},
      {"-0.125", "-0.125"},
      {"[]", "[]"},
      {R"("\u00e9")", "\"\u00E9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    CefRefPtr<CefV8Value> v = engine::testing::V8FromJson(context, c.json);
    ASSERT_TRUE(v);
    std::string back = engine::testing::V8ToJson(v);
    // The escaped input is checked by the decoded text, as the UTF-8 bytes C3 A9; its written form
    // is not compared.
    if (std::string(c.json) == R"("\u00e9")") {
      EXPECT_EQ(v->GetStringValue().ToString(), "\xC3\xA9");
    } else {
      // In the first case the members come back sorted, "a" before "b" and "f" before "t". The
      // sorting belongs to reading, because the object written below keeps its insertion order.
      EXPECT_EQ(back, c.back);
    }
  }
  // Malformed text gives null rather than a partial value.
  EXPECT_FALSE(engine::testing::V8FromJson(context, "{"));
  CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr, nullptr);
  o->SetValue("z", CefV8Value::CreateUndefined(), V8_PROPERTY_ATTRIBUTE_NONE);
  o->SetValue("f", CefV8Value::CreateFunction("pavix.f", new engine::testing::RecordingHandler), V8_PROPERTY_ATTRIBUTE_NONE);
  o->SetValue("d", CefV8Value::CreateDate(CefBaseTime(cef_basetime_t{5})), V8_PROPERTY_ATTRIBUTE_NONE);
  o->SetValue("n", CefV8Value::CreateDouble(3.0), V8_PROPERTY_ATTRIBUTE_NONE);
  // Kinds that JSON lacks are written as one-member objects with a "$" mark: the function by its
  // name, the date by its raw time value 5. The double 3.0 is written as 3.
  EXPECT_EQ(engine::testing::V8ToJson(o), R"({"z":{"$undefined":true},"f":{"$function":"pavix.f"},"d":{"$date":5},"n":3})");
  context->Exit();
  engine::testing::ReleaseContext(context);
}

}  // namespace
