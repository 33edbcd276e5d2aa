// The repair that a program of the product makes as it starts: the same
// replay as the setup program's, never while a setup program at work may be
// writing the journal, and none at all of a journal it cannot replay.
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.hpp"
#include "update/swap/start_repair.hpp"
#include "update/tests/print_update_error.hpp"
#include "update/tests/swap_fixture.hpp"

namespace {

using swaptest::Outcome;
using swaptest::Release;
using swaptest::Tree;

// Operations of the fixture's swap: 4 the first companion moved, 11 the new
// executable in.
constexpr int kFirstCompanionMoved = 4;
constexpr int kNewExecutableIn = 11;

// A setup program that is at work for the first `looks` looks, then ends.
struct Watch {
  int looks = 0;
  int pauses = 0;

  update::SetupWatch watch() {
    return {[this] { return looks-- > 0; }, [this] { ++pauses; }};
  }
};

struct StartCase {
  std::string name;
  // The swap's file operations done when it stopped.
  int done;
  // How many looks find the setup program at work.
  int setup_looks;
  // Whether the journal is repaired (otherwise nothing changes), which way,
  // and how many pauses the repair waits first.
  bool repaired;
  Outcome outcome;
  int pauses;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartRepair : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartRepair, RepairsOnlyWhatNoSetupProgramIsSwapping) {
  const StartCase& c = GetParam();
  Release release;
  release.apply_until(c.done);
  ASSERT_TRUE(platform::exists(release.journal_file()));
  const Tree before = swaptest::snapshot(release.root());
  Watch watch{c.setup_looks};

  const auto repaired = update::repair_at_product_start_with(release.install(), watch.watch());

  ASSERT_TRUE(repaired) << update::display_update_error(repaired.error());
  EXPECT_EQ(watch.pauses, c.pauses);
  if (c.repaired) {
    release.expect_whole(c.outcome);
  } else {
    EXPECT_EQ(swaptest::snapshot(release.root()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRepair,
    ::testing::Values(
        StartCase{"NoSetupProgramBack", kFirstCompanionMoved, 0, true, Outcome::Old, 0},
        StartCase{"NoSetupProgramForward", kNewExecutableIn, 0, true, Outcome::New, 0},
        // The journal is there while the setup program runs: the repair
        // waits for its end, then replays what it left.
        StartCase{"ASetupProgramThatEndsIsWaitedFor", kFirstCompanionMoved, 3, true, Outcome::Old, 3}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// A setup program at work whose swap has not written its journal yet: the
// journal it writes next is its own, and the repair reads none.
TEST(StartRepairWithoutJournal, LeavesASetupProgramThatHasNotBegunToSwapAlone) {
  Release release;
  const Tree before = swaptest::snapshot(release.root());
  Watch watch{1'000'000};

  ASSERT_TRUE(update::repair_at_product_start_with(release.install(), watch.watch()));

  EXPECT_EQ(watch.pauses, 0);
  EXPECT_EQ(swaptest::snapshot(release.root()), before);
}

// A journal that cannot be replayed fails the start and stays, with every
// file where it is.
TEST(StartRepairOfAnUnreadableJournal, FailsAndRemovesNothing) {
  Release release;
  release.apply_until(kFirstCompanionMoved);
  ASSERT_TRUE(platform::write_file(release.journal_file(), platform::byte_view("{ not a journal")));
  const Tree before = swaptest::snapshot(release.root());
  Watch watch{0};

  const auto repaired = update::repair_at_product_start_with(release.install(), watch.watch());

  ASSERT_FALSE(repaired);
  EXPECT_TRUE(repaired.error().is<update::UpdateError::OutsideWriteSet>());
  EXPECT_EQ(swaptest::snapshot(release.root()), before);
}

}  // namespace
