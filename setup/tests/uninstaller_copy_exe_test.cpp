// The uninstaller copy as a user meets it, through the real morvane-setup:
// a disk without room for the new uninstaller, and the installed
// uninstaller started through a linked LOCALAPPDATA.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/user_profile.hpp"
#include "testkit/small_disk.hpp"

namespace setup_test {
namespace {

constexpr std::int64_t kIssued = 1'700'000'000'000;

ino_t inode_of(const platform::Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An update on a disk with room for the release but not for another copy
// of the setup program. The same program as the installed uninstaller has
// nothing to copy, and the update succeeds. An earlier one (a smaller
// program: this one without its symbols) stays whole in its place, the
// entry names the release that is in place, and the run fails saying that
// the disk is full, in setup.log too; the old uninstaller still removes the
// installation.
TEST(UninstallerCopyExe, AnUpdateOnADiskWithNoRoomForTheUninstallerKeepsTheOldOneWholeAndListsTheNewRelease) {
  const std::string disk_full =
      "There is not enough free space on this disk for Morvane. Free some space and run the installer again.";
  for (const bool same_program : {true, false}) {
    SCOPED_TRACE(same_program ? "the same setup program" : "an earlier setup program");
    UserProfile user;
    // LOCALAPPDATA on a disk of its own, with room for the release, its
    // staging and two uninstallers.
    const std::uint64_t program_size = platform::metadata(platform::Path(MORVANE_SETUP_EXE)).value().size;
    testkit::SmallDisk disk(2 * program_size + (16 << 20), user.local);
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    LocalChannel channel;
    channel.publish(quick_release("1.4.0", kIssued));
    const ExeRun installed = user.quiet_install();
    ASSERT_EQ(installed.exit_code, 0) << read_text(user.temp_log());
    const platform::Path uninstaller = user.install / "uninstall.exe";
    if (!same_program) {
      const auto stripped = platform::run_hidden("strip", {"-o", uninstaller.string(), MORVANE_SETUP_EXE});
      ASSERT_TRUE(stripped && stripped->exit_code == 0) << "strip failed";
    }
    const auto before = platform::read_file(uninstaller);
    ASSERT_TRUE(before);
    const testkit::Release release = quick_release("1.5.0", kIssued + 1000);
    channel.publish(release);
    std::uint64_t release_size = 0;
    for (const auto& file : release.files) release_size += file.bytes.size();

    // Room for the release, the run's records and logs, not for the new
    // uninstaller, even where the old one stood.
    ASSERT_EQ(disk.fill(3 * release_size + (1 << 20)), "");
    ASSERT_LT(disk.free_bytes(), program_size);
    if (!same_program) {
      ASSERT_LT(before->size() + disk.free_bytes(), program_size);
    }
    const ExeRun updated = user.quiet_install();
    EXPECT_EQ(updated.out + updated.err, "");
    EXPECT_EQ(user.differences_from(release), "");
    EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), ::testing::HasSubstr("REG_SZ    1.5.0"));
    const auto after = platform::read_file(uninstaller);
    ASSERT_TRUE(after);
    EXPECT_TRUE(*after == *before) << "uninstall.exe is " << after->size() << " bytes, was " << before->size();
    EXPECT_FALSE(platform::exists(user.install / "uninstall.part"));
    if (same_program) {
      EXPECT_EQ(updated.exit_code, 0) << read_text(user.setup_log);
      EXPECT_THAT(log_texts(user.setup_log), ::testing::IsEmpty());
    } else {
      EXPECT_EQ(updated.exit_code, 1);
      EXPECT_THAT(log_texts(user.setup_log), ::testing::ElementsAre(disk_full));
      // Started without --quiet on a computer without a display, the run
      // shows the same sentence in its failure box.
      const ExeRun shown = user.run({});
      EXPECT_EQ(shown.exit_code, 1);
      EXPECT_EQ(shown.err, "[Morvane \u2014 not done] (error) " + disk_full + "\n");
    }

    // The installed uninstaller removes the installation.
    const ExeRun removed = user.run_program(uninstaller, {"--uninstall", "--quiet"});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    // The uninstaller moved itself out, and the folder went at once.
    EXPECT_FALSE(platform::exists(user.install));
  }
}

// A first install on a disk with room for the release but not for the
// uninstaller leaves nothing that the system's settings cannot remove: no
// folder, no entry, no shortcut. The user reads that the disk is full, the
// log copy says so too, and once there is room the setup installs.
TEST(UninstallerCopyExe, AFirstInstallWithNoRoomForItsUninstallerLeavesNothingAndSaysTheDiskIsFull) {
  UserProfile user;
  LocalChannel channel;
  const testkit::Release release = quick_release("1.4.0", kIssued);
  channel.publish(release);
  std::uint64_t release_size = 0;
  for (const auto& file : release.files) release_size += file.bytes.size();
  const std::uint64_t program_size = platform::metadata(platform::Path(MORVANE_SETUP_EXE)).value().size;
  // Room for the release, its staging and the run's records.
  testkit::SmallDisk disk(release_size + (4 << 20), user.local);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  ASSERT_LT(disk.free_bytes(), program_size);
  const std::string disk_full =
      "There is not enough free space on this disk for Morvane. Free some space and run the installer again.";

  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "with the box");
    const ExeRun failed = quiet ? user.quiet_install() : user.run({});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, quiet ? "" : "[Morvane \u2014 not done] (error) " + disk_full + "\n");
    EXPECT_FALSE(platform::exists(user.install));
    EXPECT_THAT(sorted_entries(user.local / "Programs"), ::testing::IsEmpty());
    EXPECT_FALSE(platform::exists(user.start_menu_link));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    EXPECT_FALSE(user.entry_value("DisplayName"));
    EXPECT_THAT(log_texts(user.temp_log()), ::testing::ElementsAre(disk_full));
  }

  ASSERT_TRUE(platform::remove_dir_all(user.local / "Programs"));
  testkit::SmallDisk larger(2 * program_size + (16 << 20), user.local);
  ASSERT_EQ(larger.failure(), "");
  const ExeRun installed = user.quiet_install();
  EXPECT_EQ(installed.exit_code, 0) << read_text(user.temp_log());
  EXPECT_EQ(user.differences_from(release), "");
  EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), ::testing::HasSubstr("REG_SZ    1.4.0"));
}

TEST(UninstallerCopyExe, TheInstalledUninstallerStartedThroughALinkedFolderIsNotCopiedOntoItself) {
  UserProfile user;
  LocalChannel channel;
  channel.publish(quick_release("1.4.0", kIssued));
  const ExeRun installed = user.quiet_install();
  ASSERT_EQ(installed.exit_code, 0) << read_text(user.temp_log());
  const ino_t inode = inode_of(user.install / "uninstall.exe");
  ASSERT_NE(inode, 0u);

  // LOCALAPPDATA is a link to the folder that holds the installation, and
  // the installed uninstaller is started through it.
  const platform::Path linked = user.root / "linked-local";
  std::filesystem::create_directory_symlink(user.local, linked);
  const EnvChanges through_link = {{"LOCALAPPDATA", linked.string()}};
  const platform::Path uninstaller = linked / "Programs" / "MORVANE" / "uninstall.exe";

  const ExeRun again = user.run_program(uninstaller, {"--quiet"}, through_link);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(inode_of(user.install / "uninstall.exe"), inode) << "the uninstaller was replaced";
  EXPECT_FALSE(platform::exists(user.install / "uninstall.part"));

  const ExeRun removed = user.run_program(uninstaller, {"--uninstall", "--quiet"}, through_link);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  // The uninstaller moved itself out, and the folder went at once.
  EXPECT_FALSE(platform::exists(user.install));
}

}  // namespace
}  // namespace setup_test
