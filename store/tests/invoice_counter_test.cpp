// The store's invoice counter: one row per series and year, never handing
// out a number twice, across threads and across connections to one file.
#include <algorithm>
#include <set>
#include <thread>

#include "test_support.h"

namespace tpv::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, NextInvoiceNumberFollowsStoredAndAtLeast) {
  struct Step {
    const char* series;
    std::int32_t year;
    std::int64_t atLeast;
    std::int64_t expected;
  };
  for (const Step& s : std::initializer_list<Step>{
           {"VLM", 2026, 1, 1},     // first use: starts at 1
           {"VLM", 2026, 1, 2},     // then stored + 1
           {"VLM", 2026, 0, 3},     // atLeast below: ignored
           {"VLM", 2026, 41, 41},   // a local counter ahead of the store: jump above it
           {"VLM", 2026, 5, 42},    // and continue from there
           {"VLM", 2027, 1, 1},     // a new year starts its own row
           {"TPV", 2026, 13, 13},   // first use of a series starts above the local counter
           {"VLM", 2026, 42, 43},   // atLeast equal to stored: still stored + 1
           {"vlm", 2026, 1, 1},     // series are case-sensitive texts
       }) {
    auto got = db->next_invoice_number({s.series, s.year, s.atLeast});
    EXPECT_EQ(got.series, s.series);
    EXPECT_EQ(got.year, s.year);
    EXPECT_EQ(got.number, s.expected) << s.series << " " << s.year << " atLeast " << s.atLeast;
  }
  EXPECT_EQ(count("invoice_counters"), 4);
}

TEST_F(StoreTest, InvoiceCounterSurvivesReopen) {
  db->next_invoice_number({"VLM", 2026, 7});
  db.reset();
  db = Database::open(dir.path() / "tpv-velmor.db");
  EXPECT_EQ(db->next_invoice_number({"VLM", 2026, 1}).number, 8);
}

// Threads on one Database, and threads on a second connection to the same
// file (as the desktop window and tpv-server share it): every number is
// handed out once and the series has no gap.
TEST_F(StoreTest, ConcurrentCallersNeverShareANumber) {
  auto other = Database::open(dir.path() / "tpv-velmor.db");
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::vector<std::int64_t>> got(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Database& target = t % 2 ? *other : *db;
      try {
        for (int i = 0; i < kEach; ++i) got[t].push_back(target.next_invoice_number({"VLM", 2026, 1}).number);
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::int64_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << "thread " << t;
    all.insert(all.end(), got[t].begin(), got[t].end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<std::int64_t>(i + 1));
}

TEST_F(StoreTest, ExhaustedSeriesFailsInsteadOfRepeating) {
  db->next_invoice_number({"VLM", 2026, INT64_MAX});
  EXPECT_THROW(db->next_invoice_number({"VLM", 2026, 1}), StoreError);
}

}  // namespace
}  // namespace tpv::store
