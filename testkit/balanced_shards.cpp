/*
 * Replaces GoogleTest's count-based sharding with a split balanced by measured time.
 * run_only_this_shard reads the shard count and index from the environment, lists every case,
 * passes them with the times to split_by_time, and sets this shard's names as a colon-separated
 * filter. It then unsets both shard variables so GoogleTest does not shard the filtered list a
 * second time.
 */
#include "testkit/balanced_shards.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>

#include <gtest/gtest.h>

namespace testkit {

namespace {

std::optional<int> env_number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Trailing text or a negative value is rejected, so "3x" or "-1" count as unset.
  if (*end != '\0' || value < 0) return std::nullopt;
  return static_cast<int>(value);
}

// Every case of the program, in GoogleTest's order.
std::vector<std::string> all_cases() {
  std::vector<std::string> names;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
    }
  }
  return names;
}

// Unsets a variable where GoogleTest reads it: the C library's copy of the
// environment, which on Windows SetEnvironmentVariableW leaves as it was.
void unset_env(const char* name) {
#ifdef _WIN32
  (void)_putenv_s(name, "");
#else
  (void)::unsetenv(name);
#endif
}

}  // namespace

std::vector<std::vector<std::string>> split_by_time(const std::vector<std::string>& names,
                                                    std::span<const MeasuredCase> measured, int shards) {
  // A shard count below 1 is treated as 1, so every name still gets a shard.
  std::vector<std::vector<std::string>> split(static_cast<std::size_t>(std::max(shards, 1)));
  std::map<std::string_view, double> known;
  for (const MeasuredCase& c : measured) known[c.name] = c.seconds;
  // With nothing measured every case weighs 1.0, so equal weights, the stable sort and the
  // first-minimum choice deal cases out in turn, as GoogleTest does.
  const double mean =
      measured.empty() ? 1.0
                       : std::accumulate(measured.begin(), measured.end(), 0.0,
                                         [](double sum, const MeasuredCase& c) { return sum + c.seconds; }) /
                             static_cast<double>(measured.size());

  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto seconds = [&](std::size_t i) {
    const auto found = known.find(names[i]);
    return found == known.end() ? mean : found->second;
  };
  // A stable sort keeps equal-time cases in program order, which makes the split repeatable.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return seconds(a) > seconds(b); });

  std::vector<double> load(split.size(), 0.0);
  std::vector<std::size_t> shard_of(names.size());
  for (const std::size_t i : order) {
    // min_element returns the first minimum, so ties go to the lower shard: loads {3, 1, 1} pick
    // shard 1.
    const std::size_t lightest =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[lightest] += seconds(i);
    shard_of[i] = lightest;
  }
  // Filling the shards by original index keeps each shard in GoogleTest's order.
  for (std::size_t i = 0; i < names.size(); ++i) split[shard_of[i]].push_back(names[i]);
  return split;
}

void run_only_this_shard(std::span<const MeasuredCase> measured) {
  const std::optional<int> total = env_number("GTEST_TOTAL_SHARDS");
  const std::optional<int> index = env_number("GTEST_SHARD_INDEX");
  // Nothing changes unless both variables are valid, the index is in range and no filter was
  // given.
  if (!total || !index || *index >= *total || GTEST_FLAG_GET(filter) != "*") return;
  const auto split = split_by_time(all_cases(), measured, *total);
  std::string filter;
  for (const std::string& name : split[static_cast<std::size_t>(*index)]) {
    if (!filter.empty()) filter += ':';
    filter += name;
  }
  // A shard without a case runs none, rather than every one.
  GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
  unset_env("GTEST_TOTAL_SHARDS");
  unset_env("GTEST_SHARD_INDEX");
}

}  // namespace testkit
