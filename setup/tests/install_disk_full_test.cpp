// A full disk, on every road by which it can end an install: the staging
// ladder's writes (a delta, an xz artifact, a plain download) on a real small
// disk, and the moves of a swap's journal, of the history, of a first
// install and of a swap's repair refused as a full disk refuses them. The
// user always reads that the disk is full and that freeing space and running
// the setup again helps; setup.log keeps the system's own words.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/tests/install_fixture.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/small_disk.hpp"

namespace setup_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace file_faults = testkit::file_faults;

constexpr std::int64_t kIssued = 1'700'000'000'000;

const std::string kDiskFull =
    "There is not enough free space on this disk for Morvane. Free some space and run the installer again.";
const std::string kNoSpace = "No space left on device (os error 28)";

class InstallDiskFullTest : public InstallTest {
 protected:
  platform::Path temp_log() const { return setup::temp_log_path(install_dir); }

  // The install folder's parent on a disk of its own of `bytes`; why not,
  // when it cannot be mounted.
  std::string mount_small_disk(std::uint64_t bytes) {
    disk_ = std::make_unique<testkit::SmallDisk>(bytes, sandbox / "local");
    if (!disk_->failure().empty()) return disk_->failure();
    if (!platform::create_dirs(install_dir.parent_path())) return "the Programs folder cannot be made";
    return {};
  }
  testkit::SmallDisk& disk() { return *disk_; }

  // The product's files of the install folder, as a release lists them.
  std::map<std::string, platform::Bytes> product_files_installed(const testkit::Release& release) const {
    std::map<std::string, platform::Bytes> files;
    for (const auto& file : release.files) {
      files[file.name] = platform::read_file(install_dir / file.name).value_or(platform::Bytes{});
    }
    return files;
  }
  static std::map<std::string, platform::Bytes> files_of(const testkit::Release& release) {
    std::map<std::string, platform::Bytes> files;
    for (const auto& file : release.files) files[file.name] = file.bytes;
    return files;
  }

 private:
  std::unique_ptr<testkit::SmallDisk> disk_;
};

// A first install on a disk with room for some of the release: whichever
// write of the staging ladder meets the full disk, the run says so and
// leaves nothing, its log copy naming the system's error.
TEST_F(InstallDiskFullTest, AFirstInstallWithoutRoomForTheReleaseLeavesNothingAndSaysTheDiskIsFull) {
  if (const std::string why = mount_small_disk(1 << 20); !why.empty()) GTEST_SKIP() << why;
  publish(product_release("1.4.0", kIssued));
  ASSERT_EQ(disk().fill(48 << 10), "");

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDiskFull);
  EXPECT_FALSE(platform::exists(install_dir));
  const auto lines = log_texts(temp_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("io error at " + pending("1.4.0").string()));
  EXPECT_THAT(lines[0], EndsWith(kNoSpace));
}

// An update on a disk that fills up: the delta and the xz artifact meet the
// full disk and pass the file on, as any refused rung does, and the plain
// download's write ends the run with the full disk's sentence. The
// installation stays as it was, and once there is room the next run
// updates it.
TEST_F(InstallDiskFullTest, AnUpdateOnAFullDiskSaysSoWhicheverRungMetIt) {
  if (const std::string why = mount_small_disk(16 << 20); !why.empty()) GTEST_SKIP() << why;
  const testkit::Release installed = product_release("1.3.0", kIssued - 1000);
  publish(installed);
  ASSERT_TRUE(install());
  testkit::Release release = product_release("1.4.0", kIssued);
  release.earlier = {{installed.version, installed.files}};
  publish(release);
  ASSERT_EQ(disk().fill(16 << 10), "");

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDiskFull);
  EXPECT_EQ(product_files_installed(release), files_of(installed));
  EXPECT_FALSE(platform::exists(pending("1.4.0")));
  const auto logged = log_texts(setup_log());
  ASSERT_FALSE(logged.empty());
  EXPECT_THAT(logged.back(), EndsWith(kNoSpace));
  const std::string staged = read_text(updates() / "staged.log");
  EXPECT_THAT(staged, HasSubstr("mvdiff1 refused, the next rung instead: io error at "));
  EXPECT_THAT(staged, HasSubstr("xz refused, the plain file instead: "));
  EXPECT_THAT(staged, HasSubstr(kNoSpace));

  ASSERT_TRUE(platform::remove_file(disk().path() / "filler"));
  const auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(product_files_installed(release), files_of(release));
}

// A move that the disk refuses for want of room (a folder that must grow to
// take the new name): on the updater's records and on a first install's own
// moves.
struct RefusedMove {
  std::string name;
  // The path the refused move goes to ends with this.
  std::string onto;
  bool update;
  // Whether the release stays: the installed one (an update refused before
  // its swap), the new one (refused after it), or none (a first install).
  enum Left { Installed, New, Nothing } left;
};

std::ostream& operator<<(std::ostream& out, const RefusedMove& c) { return out << c.name; }

class RefusedMoveTest : public InstallDiskFullTest, public ::testing::WithParamInterface<RefusedMove> {};

TEST_P(RefusedMoveTest, EndsWithTheFullDisksSentence) {
  const RefusedMove& c = GetParam();
  const testkit::Release installed = product_release("1.3.0", kIssued - 1000);
  if (c.update) {
    publish(installed);
    ASSERT_TRUE(install());
  }
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);
  file_faults::Scope faults;
  file_faults::fail_next_rename_onto(c.onto, file_faults::Action::FailDiskFull);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDiskFull);
  ASSERT_EQ(file_faults::failures(), 1);
  const auto lines = log_texts(c.update ? setup_log() : temp_log());
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), EndsWith(kNoSpace));
  switch (c.left) {
    case RefusedMove::Installed: EXPECT_EQ(product_files_installed(release), files_of(installed)); break;
    case RefusedMove::New: EXPECT_EQ(product_files_installed(release), files_of(release)); break;
    case RefusedMove::Nothing: EXPECT_FALSE(platform::exists(install_dir)); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, RefusedMoveTest,
    ::testing::Values(RefusedMove{"TheSwapJournal", "/updates/swap.journal", true, RefusedMove::Installed},
                      RefusedMove{"TheRollbackRecord", "/updates/rollback.json", true, RefusedMove::Installed},
                      RefusedMove{"TheHistory", "/history/1.4.0/release.json", true, RefusedMove::New},
                      RefusedMove{"TheHighWaterMark", "/updates/highwater.json", true, RefusedMove::Installed},
                      RefusedMove{"AFirstInstallsMove", "/MORVANE/libzun.dll", false, RefusedMove::Nothing}),
    [](const ::testing::TestParamInfo<RefusedMove>& info) { return info.param.name; });

// A swap that stopped half way, and that its own run could not complete or
// undo either, is repaired at the start of the next run; a repair whose move
// the full disk refuses says so too, and keeps the journal for the run after
// it.
TEST_F(InstallDiskFullTest, ARepairThatFindsTheDiskFullSaysSo) {
  const testkit::Release installed = product_release("1.3.0", kIssued - 1000);
  publish(installed);
  ASSERT_TRUE(install());
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);
  const auto onto_exe = [this](file_faults::Action failure) {
    file_faults::set_policy([target = exe().string(), failure](const file_faults::Operation& operation) {
      return operation.what == "rename" && operation.to == target ? failure : file_faults::Action::Proceed;
    });
  };
  {
    // The new executable moves in neither in the swap nor in the run's own
    // repair: the old one is aside and the journal says so.
    file_faults::Scope faults;
    onto_exe(file_faults::Action::Fail);
    ASSERT_FALSE(install());
  }
  ASSERT_TRUE(platform::exists(updates() / "swap.journal"));

  file_faults::Scope faults;
  onto_exe(file_faults::Action::FailDiskFull);
  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDiskFull);
  EXPECT_THAT(log_texts(setup_log()).back(), EndsWith(kNoSpace));
  EXPECT_TRUE(platform::exists(updates() / "swap.journal"));

  file_faults::reset();
  const auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(product_files_installed(release), files_of(release));
}

// The disk fills up as the swap begins: at the rollback record's write,
// before anything moved, or at the swap journal's write after the libraries
// have moved in (a second journal needs room beside the first). The run
// moves them back at once, and its line goes to setup.log once the staged
// release has gone and its room is free again. The next run, with room,
// updates.
TEST_F(InstallDiskFullTest, ADiskThatFillsAsTheSwapBeginsLeavesTheOldReleaseWholeAndSaysSoInTheLog) {
  if (const std::string why = mount_small_disk(16 << 20); !why.empty()) GTEST_SKIP() << why;
  const testkit::Release installed = product_release("1.3.0", kIssued - 1000);
  publish(installed);
  ASSERT_TRUE(install());
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);
  const std::string last_library = (install_dir / release.files.back().name).string();
  const struct {
    std::string record;
    // Nothing is left free on the disk from this operation on; none: from
    // the Installing status on, before the first file moves.
    std::optional<std::string> filled_at_move_onto;
  } cases[] = {{"rollback.part", std::nullopt}, {"swap.part", last_library}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto before = log_texts(setup_log());
    bool filled = false;
    const auto fill = [&] {
      if (filled) return;
      filled = true;
      EXPECT_EQ(disk().fill(0), "");
    };
    {
      file_faults::Scope faults;
      if (c.filled_at_move_onto) {
        file_faults::set_policy([&](const file_faults::Operation& operation) {
          if (operation.what == "rename" && operation.to == *c.filled_at_move_onto) fill();
          return file_faults::Action::Proceed;
        });
      } else {
        on_status = [&](const setup::SetupStatus& status) {
          if (status.phase == setup::SetupPhase::Installing) fill();
        };
      }

      const auto result = install();

      on_status = nullptr;
      ASSERT_TRUE(filled);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), kDiskFull);
    }
    EXPECT_TRUE(product_files_installed(release) == files_of(installed)) << "not the old release";
    EXPECT_FALSE(platform::exists(updates() / "swap.journal"));
    EXPECT_FALSE(platform::exists(pending("1.4.0")));
    const auto lines = log_texts(setup_log());
    ASSERT_EQ(lines.size(), before.size() + 1);
    EXPECT_THAT(lines.back(), StartsWith("io error at " + (updates() / c.record).string()));
    EXPECT_THAT(lines.back(), EndsWith(kNoSpace));
    ASSERT_TRUE(platform::remove_file(disk().path() / "filler"));
  }

  const auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(product_files_installed(release), files_of(release));
}

}  // namespace
}  // namespace setup_test
