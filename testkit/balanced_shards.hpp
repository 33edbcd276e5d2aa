// A GoogleTest program's cases split into shards by their measured time,
// not by their count: GoogleTest's own split deals the cases out in turn,
// so one long case makes its shard last as long as the others together.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// One case's full name ("Suite.Name", "Prefix/Suite.Name/0") and how long
// it took, measured.
struct MeasuredCase {
  std::string_view name;
  double seconds = 0;
};

// The cases in `shards` lists: the longest first, each to the shard with the
// least time so far (the lower one on a tie), a case that was never measured
// counting as the mean of those that were. The same names and times always
// give the same split; in each shard the cases keep their order.
std::vector<std::vector<std::string>> split_by_time(const std::vector<std::string>& names,
                                                    std::span<const MeasuredCase> measured, int shards);

// In a program started with GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX and no
// filter of its own: keeps this shard's cases of split_by_time as the
// filter, in place of GoogleTest's split by count. Between InitGoogleTest
// and RUN_ALL_TESTS.
void run_only_this_shard(std::span<const MeasuredCase> measured);

}  // namespace testkit
