/*
 * Exercises the one process-wide recorder through its public calls: prefix lookups, wrap-around,
 * concurrent use and the start-up mark. Nothing clears the recorder between cases, so each test
 * uses names of its own, and exact counts hold only while no other code in the process records
 * those names.
 */
#include "api/browser/system/histogram_recorder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_parser.h"

namespace pavix {
namespace {

// The expected texts list the keys in alphabetical order, as the writer puts them out.
std::string Json(const CefRefPtr<CefValue>& value) { return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString(); }

HistogramRecorder& Recorder() { return HistogramRecorder::Instance(); }

TEST(HistogramRecorder, LookupsByPrefixInByteOrder) {
  // Each case records its names under its own prefix, so the shared recorder does not matter.
  EXPECT_EQ(Json(Recorder().GetHistogram("none.")), "{}");
  EXPECT_EQ(Json(Recorder().GetHistograms("none.")), "[]");

  // b is recorded before a, so an answer of a shows that name order counts, not time of recording.
  Recorder().Record("order.api.b", 1);
  Recorder().Record("order.api.a", 1);
  EXPECT_EQ(Json(Recorder().GetHistogram("order.api")),
            R"({"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"order.api.a","sum":1})");

  Recorder().Record("nest.api.x.y", 4);
  Recorder().Record("nest.api.x", 7);
  EXPECT_EQ(Json(Recorder().GetHistogram("nest.api.x")),
            R"({"buckets":[{"count":1,"high":2147483647,"low":0}],"count":1,"name":"nest.api.x","sum":7})");
  // The shorter name is itself a match and comes first, although it was recorded second.
  CefRefPtr<CefListValue> both = Recorder().GetHistograms("nest.api.x")->GetList();
  ASSERT_EQ(both->GetSize(), 2u);
  EXPECT_EQ(both->GetDictionary(0)->GetString("name").ToString(), "nest.api.x");
  EXPECT_EQ(both->GetDictionary(1)->GetString("name").ToString(), "nest.api.x.y");

  // Upper case sorts before lower case; a byte above 0x7f after every ASCII name.
  Recorder().Record("case.a", 1);
  Recorder().Record("case.Z", 1);
  Recorder().Record("case.\xc3\xa9", 1);
  CefRefPtr<CefListValue> cased = Recorder().GetHistograms("case.")->GetList();
  ASSERT_EQ(cased->GetSize(), 3u);
  EXPECT_EQ(cased->GetDictionary(0)->GetString("name").ToString(), "case.Z");
  EXPECT_EQ(cased->GetDictionary(1)->GetString("name").ToString(), "case.a");
  EXPECT_EQ(cased->GetDictionary(2)->GetString("name").ToString(), "case.\xc3\xa9");

  // The empty name and prefix select the whole map: its first entry, and all of it.
  CefRefPtr<CefListValue> all = Recorder().GetHistograms("")->GetList();
  // This test alone has made seven names by now: two under order., two under nest. and three under
  // case.; other tests may have added more.
  ASSERT_GE(all->GetSize(), 7u);
  EXPECT_EQ(Recorder().GetHistogram("")->GetDictionary()->GetString("name").ToString(),
            all->GetDictionary(0)->GetString("name").ToString());
  // Strictly less, so a name listed twice fails as well. std::string compares bytes as unsigned,
  // so this order matches the map's.
  for (size_t i = 1; i < all->GetSize(); ++i) {
    EXPECT_LT(all->GetDictionary(i - 1)->GetString("name").ToString(), all->GetDictionary(i)->GetString("name").ToString());
  }
}

TEST(HistogramRecorder, CountsAndSumsWrapAround) {
  Recorder().Record("sum.mixed", 5);
  Recorder().Record("sum.mixed", -2);
  EXPECT_EQ(Json(Recorder().GetHistogram("sum.mixed")),
            R"({"buckets":[{"count":2,"high":2147483647,"low":0}],"count":2,"name":"sum.mixed","sum":3})");

  Recorder().Record("sum.wrap", std::numeric_limits<int>::max());
  Recorder().Record("sum.wrap", 1);
  EXPECT_EQ(Recorder().GetHistogram("sum.wrap")->GetDictionary()->GetInt("sum"), std::numeric_limits<int>::min());
  // The sum stands at -2147483648; adding the same again makes -2^32, which is 0 modulo 2^32.
  Recorder().Record("sum.wrap", std::numeric_limits<int>::min());
  EXPECT_EQ(Recorder().GetHistogram("sum.wrap")->GetDictionary()->GetInt("sum"), 0);
}

TEST(HistogramRecorder, ConcurrentRecordsAreAllCounted) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) {
        Recorder().Record("threads.shared", 2);
        Recorder().Record("threads.own." + std::to_string(t), 1);
        // Lookups walk the map while other threads add to it, 50 times per thread, which would
        // break without the recorder's lock.
        if (i % 100 == 0) Recorder().GetHistograms("threads.");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  CefRefPtr<CefDictionaryValue> shared = Recorder().GetHistogram("threads.shared")->GetDictionary();
  // 4 threads times 5000 records give a count of 20000 and, at 2 each, a sum of 40000; a lost
  // update would show as less.
  EXPECT_EQ(shared->GetInt("count"), kThreads * kRecords);
  EXPECT_EQ(shared->GetInt("sum"), 2 * kThreads * kRecords);
  // threads.shared does not begin with this prefix, so just the four own names remain.
  EXPECT_EQ(Recorder().GetHistograms("threads.own.")->GetList()->GetSize(), static_cast<size_t>(kThreads));
}

TEST(HistogramRecorder, StartupMarkIsSetOnce) {
  NoteStartupBegin();
  // Wait until the mark lies measurably behind; a second call must not move it forward.
  while (MillisecondsSinceStartupBegin() < 2) {
  }
  NoteStartupBegin();
  // Taken before NoteStartupEnd, so on a steady clock the recorded time cannot be smaller.
  const int first = MillisecondsSinceStartupBegin();
  EXPECT_GE(first, 2);
  NoteStartupEnd();
  CefRefPtr<CefDictionaryValue> startup = Recorder().GetHistogram("startup.browser_process_creation")->GetDictionary();
  EXPECT_EQ(startup->GetString("name").ToString(), "startup.browser_process_creation");
  // Holds only if NoteStartupEnd has run once in this process.
  EXPECT_EQ(startup->GetInt("count"), 1);
  EXPECT_GE(startup->GetInt("sum"), first);
}

}  // namespace
}  // namespace pavix
