/*
 * Walks the namespace table once as plain data, checking order, naming and the match between
 * pointers and counts, and adds up the counts for a final comparison with fixed totals.
 */
#include "api/render/pavix_schema.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PavixSchemaTest, TableIsSortedQualifiedAndComplete) {
  ASSERT_EQ(pavix::kApiNamespaceCount, 22u);
  size_t functions = 0, events = 0;
  for (size_t i = 0; i < pavix::kApiNamespaceCount; ++i) {
    const auto& ns = pavix::kApiNamespaces[i];
    SCOPED_TRACE(ns.short_name);
    EXPECT_EQ(std::string(ns.qualified_name), std::string("pavix.") + ns.short_name);
    if (i > 0) {
      EXPECT_LT(std::strcmp(pavix::kApiNamespaces[i - 1].short_name, ns.short_name), 0);
    }
    // A name twice in one object would shadow itself on the page.
    std::set<std::string> names;
    // A list pointer is null exactly when its count is 0; the loops below index the list by that
    // count.
    EXPECT_EQ(ns.functions == nullptr, ns.function_count == 0);
    EXPECT_EQ(ns.events == nullptr, ns.event_count == 0);
    for (size_t f = 0; f < ns.function_count; ++f) EXPECT_TRUE(names.insert(ns.functions[f]).second);
    for (size_t e = 0; e < ns.event_count; ++e) EXPECT_TRUE(names.insert(ns.events[e]).second);
    functions += ns.function_count;
    events += ns.event_count;
  }
  // Adding a function together with its count raises this sum, so the number here changes in the
  // same edit.
  EXPECT_EQ(functions, 128u);
  EXPECT_EQ(events, 40u);
}

}  // namespace
