/*
 * Exercises the dictionary, list, binary and generic value objects through the public CEF
 * interfaces, reaching through engine::values::Impl only for a list's storage address and for
 * MakeReadOnly. Ownership decides many of the results: a container's typed setters move an unowned
 * container in and copy an owned one, while CefValue's setters and SetValue share it. A move
 * invalidates the caller's reference, so tests fetch the child from its parent again before using
 * it. JSON text supplies nested inputs and lists whose first elements and long strings sit in the
 * container's own block.
 */
#include <gtest/gtest.h>

#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "src/values_impl.h"

namespace {

// One key per value type, so each typed getter can be tried against both its own type and a
// foreign one. A getter of the wrong type gives that type's empty result (false, 0, empty string,
// null pointer) rather than converting, except that an int can be read as a double.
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
  // A missing key reports VTYPE_INVALID, while "n", which is present and holds null, reports
  // VTYPE_NULL and counts for HasKey.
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
  // The stored int is -7, so false here means there is no conversion by truth value.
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

// Keys order by unsigned byte, a prefix before the longer key: "B" (0x42), "a" (0x61), "a.b", "b"
// (0x62), then the two-byte UTF-8 key starting with 0xC3. With signed chars that last key would
// sort ahead of the letters. The dot in "a.b" is plain text, not a path.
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
  // Setting past the end grows the list: index 2 on an empty list gives three slots, the first two
  // null.
  EXPECT_TRUE(l->SetInt(2, 9));
  ASSERT_EQ(l->GetSize(), 3u);
  EXPECT_EQ(l->GetType(0), VTYPE_NULL);
  EXPECT_EQ(l->GetType(1), VTYPE_NULL);
  EXPECT_EQ(l->GetInt(2), 9);
  // Reading past the end neither grows the list nor fails; it reports an invalid type and a null
  // value.
  EXPECT_EQ(l->GetType(3), VTYPE_INVALID);
  EXPECT_FALSE(l->GetValue(3));
  l->SetSize(1);
  EXPECT_EQ(l->GetSize(), 1u);
  l->SetSize(2);
  EXPECT_EQ(l->GetType(1), VTYPE_NULL);
  // Removing index 0 closes the gap, taking the size from 2 to 1. Index 5 is out of range, so that
  // call is refused and the size stays 1.
  EXPECT_TRUE(l->Remove(0));
  EXPECT_FALSE(l->Remove(5));
  EXPECT_EQ(l->GetSize(), 1u);
}

// Rows appended one at a time at the end (SetX(GetSize(), ...)), to a new list and to one the
// parser made in its own block: every row reads back, and the storage grows by doubling rather than
// moving all rows on each append.
TEST(CefValuesTest, AppendingAtTheEndKeepsRowsAndGrowsGeometrically) {
  constexpr int kRows = 10000;
  CefRefPtr<CefValue> parsed = CefParseJSON("[\"a string longer than fourteen bytes\", 1]", JSON_PARSER_RFC);
  ASSERT_TRUE(parsed);
  struct Case {
    const char* name;
    CefRefPtr<CefListValue> list;
  } cases[] = {{"new", CefListValue::Create()}, {"parsed", parsed->GetList()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefListValue> list = c.list;
    // 0 for the new list and 2 for the parsed one; row i therefore lives at index first + i in
    // both.
    const size_t first = list->GetSize();
    int moves = 0;
    // The address of the first element changes when the store moves to a bigger block, so
    // comparing it after each append counts the moves. An empty new list has no storage yet, so
    // its first allocation counts as one too.
    const void* storage = engine::values::Impl(list.get())->items().begin();
    for (int i = 0; i < kRows; ++i) {
      // Three kinds of payload take turns, so a move of the storage has to carry inline scalars,
      // strings in their own heap block and counted container references.
      switch (i % 3) {
        case 0: list->SetInt(list->GetSize(), i); break;
        case 1: list->SetString(list->GetSize(), "row " + std::to_string(i) + " with a title past the inline size"); break;
        default: {
          CefRefPtr<CefDictionaryValue> row = CefDictionaryValue::Create();
          row->SetInt("n", i);
          list->SetDictionary(list->GetSize(), row);
        }
      }
      const void* now = engine::values::Impl(list.get())->items().begin();
      moves += now != storage;
      storage = now;
    }
    ASSERT_EQ(list->GetSize(), first + kRows);
    // Doubling from nothing gives capacities 1, 2, 4 and so on to 16384, which is 15 moves; from
    // the parsed list's 2 it gives 4 to 16384, which is 13. Growing by one slot each time would
    // move about 10000 times.
    EXPECT_LE(moves, 20);  // about log2(10000) doublings
    if (first) {
      // These 35 bytes were placed in the parsed list's own block. The slots have since moved to
      // the heap, but the text has not, so that block must live as long as the list does.
      EXPECT_EQ(list->GetString(0).ToString(), "a string longer than fourteen bytes");
    }
    for (int i = 0; i < kRows; ++i) {
      size_t at = first + static_cast<size_t>(i);
      switch (i % 3) {
        case 0: ASSERT_EQ(list->GetInt(at), i); break;
        case 1: ASSERT_EQ(list->GetString(at).ToString(), "row " + std::to_string(i) + " with a title past the inline size"); break;
        default: ASSERT_EQ(list->GetDictionary(at)->GetInt("n"), i);
      }
    }
  }
}

// A CefValue keeps a reference to the container it is given; scalars are copied.
TEST(CefValuesTest, CefValueSharesItsContainer) {
  CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
  CefRefPtr<CefValue> wrapped = CefValue::Create();
  // Unlike a dictionary's or list's setter, this one does not move an unowned container: child
  // stays valid and is the very object the wrapper holds.
  wrapped->SetDictionary(child);
  child->SetInt("later", 1);  // a change after wrapping is seen through the wrapper
  EXPECT_EQ(wrapped->GetDictionary()->GetInt("later"), 1);
  EXPECT_TRUE(wrapped->GetDictionary()->IsSame(child));
  // The wrapper's slot counts as a holder, so from here on a typed setter given child would copy
  // it.
  EXPECT_TRUE(child->IsOwned());

  // SetValue of a value holding a container shares it too.
  CefRefPtr<CefDictionaryValue> other = CefDictionaryValue::Create();
  other->SetValue("w", wrapped);
  EXPECT_TRUE(other->GetDictionary("w")->IsSame(child));

  // GetValue wraps the container's own child; a scalar read through GetValue is a copy.
  other->SetInt("n", 1);
  CefRefPtr<CefValue> n = other->GetValue("n");
  n->SetInt(2);
  EXPECT_EQ(other->GetInt("n"), 1);
  other->GetValue("w")->GetDictionary()->SetInt("via-value", 3);
  EXPECT_EQ(child->GetInt("via-value"), 3);
  // IsSame looks at the container held, not at the wrapper object, so a wrapper from GetValue
  // matches the one originally put in.
  EXPECT_TRUE(other->GetValue("w")->IsSame(wrapped));
  EXPECT_FALSE(other->GetValue("n")->IsSame(n));
}

// An unowned container put into a dictionary or list moves there: the caller's reference becomes
// invalid, so filling it afterwards changes nothing. An owned one is copied.
TEST(CefValuesTest, ContainersMoveWhenUnownedAndCopyWhenOwned) {
  CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
  CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
  child->SetInt("before", 1);
  ASSERT_TRUE(parent->SetDictionary("c", child));
  EXPECT_FALSE(child->IsValid());
  EXPECT_FALSE(child->SetString("after", "x"));
  // The contents went to a new dictionary inside parent; what the caller still holds is empty,
  // refuses setters and cannot be copied.
  EXPECT_FALSE(child->HasKey("before"));
  EXPECT_EQ(child->GetSize(), 0u);
  EXPECT_FALSE(child->Copy(false));
  EXPECT_FALSE(CefListValue::Create()->SetDictionary(0, child));  // an invalid one is refused
  CefRefPtr<CefDictionaryValue> inside = parent->GetDictionary("c");
  EXPECT_TRUE(inside->IsValid());
  EXPECT_TRUE(inside->IsOwned());
  EXPECT_EQ(inside->GetInt("before"), 1);
  EXPECT_FALSE(inside->HasKey("after"));
  inside->SetBool("through-parent", true);  // the parent's own child
  EXPECT_TRUE(parent->GetDictionary("c")->GetBool("through-parent"));

  // Put in a second place: a copy, and the reference stays valid.
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // inside already has parent as its holder, so the list receives a deep copy.
  ASSERT_TRUE(list->SetDictionary(0, inside));
  EXPECT_TRUE(inside->IsValid());
  EXPECT_FALSE(list->GetDictionary(0)->IsSame(inside));
  inside->SetInt("once", 1);
  EXPECT_FALSE(list->GetDictionary(0)->HasKey("once"));

  // A list moves the same way, with everything nested in it.
  CefRefPtr<CefListValue> items = CefListValue::Create();
  items->SetString(0, "a string longer than fits inline");
  CefRefPtr<CefDictionaryValue> nested = CefDictionaryValue::Create();
  nested->SetInt("k", 7);
  // This moves nested into items, and the next move takes it along, so it is read back through
  // parent further down.
  items->SetDictionary(1, nested);
  ASSERT_TRUE(parent->SetList("l", items));
  EXPECT_FALSE(items->IsValid());
  EXPECT_FALSE(items->SetInt(2, 1));
  EXPECT_EQ(items->GetSize(), 0u);
  EXPECT_EQ(parent->GetList("l")->GetString(0), "a string longer than fits inline");
  EXPECT_EQ(parent->GetList("l")->GetDictionary(1)->GetInt("k"), 7);

  // So does a binary.
  const unsigned char bytes[] = {1, 2, 3};
  CefRefPtr<CefBinaryValue> bin = CefBinaryValue::Create(bytes, sizeof(bytes));
  ASSERT_TRUE(list->SetBinary(1, bin));
  EXPECT_FALSE(bin->IsValid());
  EXPECT_EQ(bin->GetSize(), 0u);
  EXPECT_EQ(list->GetBinary(1)->GetSize(), 3u);
  // The binary fetched here is held by list, so parent gets a copy and the list's own stays valid.
  ASSERT_TRUE(parent->SetBinary("b", list->GetBinary(1)));
  EXPECT_TRUE(list->GetBinary(1)->IsValid());
  EXPECT_FALSE(parent->GetBinary("b")->IsSame(list->GetBinary(1)));

  // A container a CefValue holds is owned: copied.
  CefRefPtr<CefValue> parsed = CefParseJSON(R"({"x":[1,2]})", JSON_PARSER_RFC);
  ASSERT_TRUE(parent->SetDictionary("parsed", parsed->GetDictionary()));
  EXPECT_TRUE(parsed->GetDictionary()->IsValid());
  parsed->GetDictionary()->SetInt("y", 1);
  EXPECT_FALSE(parent->GetDictionary("parsed")->HasKey("y"));
  // Once its CefValue is gone, a parsed list is unowned and moves; its text outlives the old block.
  CefRefPtr<CefValue> text = CefParseJSON(R"(["a long string that is stored in the block"])",
                                          JSON_PARSER_RFC);
  CefRefPtr<CefListValue> parsed_list = text->GetList();
  // The CefValue was the only holder. Dropping it leaves parsed_list with a plain reference and no
  // holder, which makes the next SetList a move instead of a copy.
  text = nullptr;
  ASSERT_TRUE(parent->SetList("moved", parsed_list));
  EXPECT_FALSE(parsed_list->IsValid());
  // Releases the last reference to the old list, and with it the block that held the long text.
  // The read below would touch freed memory if the move had carried over the pointer instead of
  // copying the text.
  parsed_list = nullptr;
  EXPECT_EQ(parent->GetList("moved")->GetString(0), "a long string that is stored in the block");
}

TEST(CefValuesTest, ReadOnlyContainersRefuseChanges) {
  CefRefPtr<CefValue> v = CefParseJSON(R"({"a":{"b":[1]},"s":"t"})", JSON_PARSER_RFC);
  CefRefPtr<CefDictionaryValue> d = v->GetDictionary();
  // v still shares this dictionary, so writing v as JSON at the end shows whether any refused call
  // changed something, at any depth.
  engine::values::Impl(d.get())->MakeReadOnly();
  EXPECT_TRUE(d->IsReadOnly());
  EXPECT_TRUE(d->IsValid());
  EXPECT_FALSE(d->SetInt("s", 1));
  EXPECT_FALSE(d->Remove("s"));
  EXPECT_FALSE(d->Clear());
  EXPECT_FALSE(d->SetDictionary("n", CefDictionaryValue::Create()));
  EXPECT_FALSE(d->GetDictionary("a")->SetInt("c", 1));
  EXPECT_FALSE(d->GetDictionary("a")->GetList("b")->SetInt(0, 2));
  EXPECT_FALSE(d->GetDictionary("a")->GetList("b")->SetSize(0));
  EXPECT_EQ(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(), R"({"a":{"b":[1]},"s":"t"})");
  // A copy is writable.
  CefRefPtr<CefDictionaryValue> copy = d->Copy(false);
  EXPECT_FALSE(copy->IsReadOnly());
  // The read-only state is not carried into the copy, nor into the children copied with it.
  EXPECT_TRUE(copy->GetDictionary("a")->SetInt("c", 1));
}

TEST(CefValuesTest, CopyIsDeepAndIndependent) {
  CefRefPtr<CefValue> v = CefParseJSON(R"({"a":{"b":[1,{"c":2}]},"s":"t"})", JSON_PARSER_RFC);
  ASSERT_TRUE(v);
  CefRefPtr<CefValue> copy = v->Copy();
  EXPECT_TRUE(copy->IsEqual(v));
  EXPECT_FALSE(copy->IsSame(v));
  // Changes the deepest child, four levels down; a copy that shared any container on the way would
  // show the 3 in v as well.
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
  // Output follows key order, not the order of the source text, so "keep" comes before "l".
  EXPECT_EQ(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(),
            R"({"e":{},"keep":{"x":[[],1]},"l":[],"n":null,"nest":{"inner":{}},"s":""})");
  CefRefPtr<CefValue> all = CefValue::Create();
  all->SetDictionary(v->GetDictionary()->Copy(false));
  EXPECT_TRUE(all->IsEqual(v));
  CefRefPtr<CefValue> pruned = CefValue::Create();
  pruned->SetDictionary(v->GetDictionary()->Copy(true));
  // Pruning works from the inside out: "nest" holds only an empty dictionary, becomes empty once
  // that is dropped, and goes too. In "x" the empty list is left out and 1 moves up to index 0.
  // Null and the empty string are not containers, so they stay.
  EXPECT_EQ(CefWriteJSON(pruned, JSON_WRITER_DEFAULT).ToString(), R"({"keep":{"x":[1]},"n":null,"s":""})");
}

TEST(CefValuesTest, EqualityIsTypedAndDeep) {
  auto parse = [](const char* text) { return CefParseJSON(text, JSON_PARSER_RFC); };
  EXPECT_TRUE(parse(R"({"a":[1,"x",null]})")->IsEqual(parse(R"({"a":[1,"x",null]})")));
  // 1 parses as an int and 1.0 as a double; values of different types are unequal even when the
  // numbers agree.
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
  ASSERT_TRUE(a->SetDictionary("b", CefDictionaryValue::Create()));
  ASSERT_TRUE(a->GetDictionary("b")->SetList("l", CefListValue::Create()));
  CefRefPtr<CefListValue> l = a->GetDictionary("b")->GetList("l");
  EXPECT_FALSE(l->SetDictionary(0, a));  // a -> b -> l -> a
  CefRefPtr<CefValue> wrapped = CefValue::Create();
  // From here a has a holder. SetValue would share it rather than copy it, so the cycle check has
  // to refuse this route as well.
  wrapped->SetDictionary(a);
  EXPECT_FALSE(l->SetValue(0, wrapped));
  // A refused insertion leaves no padding slot behind: the check comes before the list grows.
  EXPECT_EQ(l->GetSize(), 0u);
  // Moving an unowned container under its own descendant would be a cycle.
  CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
  ASSERT_TRUE(root->SetDictionary("d", CefDictionaryValue::Create()));
  EXPECT_FALSE(root->GetDictionary("d")->SetDictionary("up", root));
  // The refusal must come before the move, otherwise root would have been emptied and invalidated
  // for nothing.
  EXPECT_TRUE(root->IsValid());
  // An owned one is copied, which is fine: the same child in two places.
  EXPECT_TRUE(a->SetList("l-again", a->GetDictionary("b")->GetList("l")));
  EXPECT_EQ(CefWriteJSON(wrapped, JSON_WRITER_DEFAULT).ToString(), R"({"b":{"l":[]},"l-again":[]})");
}

TEST(CefValuesTest, ReleasingTheLastHolderFreesNestedValues) {
  CefRefPtr<CefDictionaryValue> child;
  {
    CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
    parent->SetDictionary("c", CefDictionaryValue::Create());
    child = parent->GetDictionary("c");
    // Two references at this point: the parent's slot and the local one.
    EXPECT_FALSE(child->HasOneRef());
  }
  EXPECT_TRUE(child->HasOneRef());
  CefRefPtr<CefListValue> l = CefListValue::Create();
  l->SetList(0, CefListValue::Create());
  CefRefPtr<CefListValue> inner = l->GetList(0);
  // Shrinking destroys the slot, which gives up its reference; inner would still count two if it
  // did not.
  l->SetSize(0);
  EXPECT_TRUE(inner->HasOneRef());
}

TEST(CefValuesTest, BinaryDataReads) {
  const unsigned char bytes[] = {10, 20, 30, 40};
  CefRefPtr<CefBinaryValue> b = CefBinaryValue::Create(bytes, sizeof(bytes));
  unsigned char out[8] = {};
  // Arguments are buffer, buffer size, offset: two bytes from offset 1 are 20 and 30.
  EXPECT_EQ(b->GetData(out, 2, 1), 2u);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[1], 30);
  // The result is limited by what is left after the offset: one byte from offset 3, none from
  // offset 4, which is the size itself.
  EXPECT_EQ(b->GetData(out, 8, 3), 1u);
  EXPECT_EQ(b->GetData(out, 8, 4), 0u);
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetBinary(b);
  EXPECT_EQ(v->GetType(), VTYPE_BINARY);
  EXPECT_TRUE(v->GetBinary()->IsSame(b));
  // CefValue shares the binary it is given, but Copy duplicates the bytes, so the result is equal
  // yet not the same object.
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
  // The null check comes before the slot is created; otherwise a refused setter would leave "k"
  // behind holding null.
  EXPECT_FALSE(d->HasKey("k"));
}

}  // namespace
