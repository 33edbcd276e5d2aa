// Shards split by measured time: every case in one shard, in its order,
// and no shard much longer than it must be.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/balanced_shards.hpp"
#include "testkit/scoped_env.hpp"

namespace {

using testkit::MeasuredCase;

double shard_time(const std::vector<std::string>& shard, const std::map<std::string, double>& seconds) {
  double sum = 0;
  for (const std::string& name : shard) sum += seconds.at(name);
  return sum;
}

TEST(SplitByTime, EveryCaseRunsOnceInItsOrderAndTheLongestShardIsAsShortAsTheLongestCaseAllows) {
  const std::vector<MeasuredCase> measured = {
      {"A.Short1", 2}, {"A.Long", 120}, {"A.Short2", 20}, {"A.Short3", 15}, {"B.One/0", 40},
      {"B.One/1", 40}, {"C.Zero", 0},   {"A.Short4", 5},  {"A.Short5", 5},
  };
  std::vector<std::string> names;
  std::map<std::string, double> seconds;
  for (const MeasuredCase& c : measured) {
    names.emplace_back(c.name);
    seconds[std::string(c.name)] = c.seconds;
  }
  const struct {
    int shards;
    double longest;  // the longest shard may take
  } cases[] = {{1, 247}, {2, 127}, {4, 120}, {12, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shards);
    const auto split = testkit::split_by_time(names, measured, c.shards);
    ASSERT_EQ(split.size(), static_cast<std::size_t>(c.shards));
    std::vector<std::string> all;
    double longest = 0;
    for (const auto& shard : split) {
      // In the program's own order within a shard.
      EXPECT_TRUE(std::is_sorted(shard.begin(), shard.end(), [&](const std::string& a, const std::string& b) {
        return std::find(names.begin(), names.end(), a) < std::find(names.begin(), names.end(), b);
      }));
      all.insert(all.end(), shard.begin(), shard.end());
      longest = std::max(longest, shard_time(shard, seconds));
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> sorted_names = names;
    std::sort(sorted_names.begin(), sorted_names.end());
    EXPECT_EQ(all, sorted_names);
    EXPECT_LE(longest, c.longest);
    // The same split every time: each shard computes it on its own.
    EXPECT_EQ(testkit::split_by_time(names, measured, c.shards), split);
  }
}

TEST(SplitByTime, ACaseNeverMeasuredCountsAsTheMeanOfThoseThatWere) {
  const std::vector<MeasuredCase> measured = {{"A.Ten", 10}, {"A.Thirty", 30}};
  // The new case counts as 20: with the ten it balances the thirty.
  const auto split = testkit::split_by_time({"A.Ten", "A.New", "A.Thirty"}, measured, 2);
  EXPECT_EQ(split, (std::vector<std::vector<std::string>>{{"A.Thirty"}, {"A.Ten", "A.New"}}));
  // Nothing measured at all: every case counts alike.
  EXPECT_EQ(testkit::split_by_time({"A.a", "A.b", "A.c"}, {}, 2),
            (std::vector<std::vector<std::string>>{{"A.a", "A.c"}, {"A.b"}}));
}

// In the program itself: this shard's cases become the filter, and
// GoogleTest's own split by count is off. A shard without a case runs none.
TEST(RunOnlyThisShard, KeepsThisShardsCasesAsTheFilter) {
  const std::string before = GTEST_FLAG_GET(filter);
  const std::vector<MeasuredCase> measured = {
      {"RunOnlyThisShard.KeepsThisShardsCasesAsTheFilter", 100}, {"SplitByTime.ACaseNeverMeasuredCountsAsTheMeanOfThoseThatWere", 1}};
  const struct {
    const char* index;
    const char* total;
    std::string filter;
    bool split_off;
  } cases[] = {
      {"0", "2", "RunOnlyThisShard.KeepsThisShardsCasesAsTheFilter", true},
      {"1", "2",
       "SplitByTime.EveryCaseRunsOnceInItsOrderAndTheLongestShardIsAsShortAsTheLongestCaseAllows:"
       "SplitByTime.ACaseNeverMeasuredCountsAsTheMeanOfThoseThatWere",
       true},
      {"4", "5", "-*", true},
      {"2", "2", "*", false},  // no such shard: left to GoogleTest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    GTEST_FLAG_SET(filter, "*");
    {
      testkit::ScopedEnv index("GTEST_SHARD_INDEX", c.index);
      testkit::ScopedEnv total("GTEST_TOTAL_SHARDS", c.total);
      testkit::run_only_this_shard(measured);
      EXPECT_EQ(GTEST_FLAG_GET(filter), c.filter);
      EXPECT_EQ(std::getenv("GTEST_TOTAL_SHARDS") == nullptr, c.split_off);
    }
  }
  GTEST_FLAG_SET(filter, before);
}

}  // namespace
