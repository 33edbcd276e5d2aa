// The last steps of an install as a Windows user meets them, through the real
// morvane-setup.exe --quiet under Wine, Windows' own `reg` and the tests'
// shortcut maker: a shortcut that cannot be made leaves an installation that
// the uninstall entry names with its version and removes; a first install
// on a disk that fills up (a tmpfs that Wine's processes see, mounted for
// the test alone) leaves nothing, whether the release or only its
// uninstaller found no room, and an update on a disk without room for a new
// uninstaller keeps the old one. (The sentences of the window's final box
// are read in window_mode_exe_test.cpp, on a display.)
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/user_profile.hpp"
#include "testkit/host_tools.hpp"
#include "testkit/small_disk.hpp"

namespace setup_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::int64_t kIssued = 1'700'000'000'000;

const std::string kDiskFull =
    "There is not enough free space on this disk for Morvane. Free some space and run the installer again.";

std::uint64_t size_of(const testkit::Release& release) {
  std::uint64_t size = 0;
  for (const auto& file : release.files) size += file.bytes.size();
  return size;
}

class LastStepsWine : public ::testing::Test {
 protected:
  // The profile's registry is the Wine prefix's, which the cases share:
  // each of these starts without an uninstall entry that another case left.
  void SetUp() override {
    (void)setup::delete_uninstall_entry();
    ASSERT_FALSE(user.entry_value("DisplayName"));
  }

  // What a failed first install leaves: nothing of the installation, only
  // its log copy in the temporary folder.
  void expect_nothing_installed() const {
    EXPECT_FALSE(platform::exists(user.install));
    EXPECT_THAT(sorted_entries(user.local / "Programs"), IsEmpty());
    EXPECT_FALSE(platform::exists(user.start_menu_link));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    EXPECT_FALSE(user.entry_value("DisplayName"));
  }

  // The quiet uninstall by the entry's uninstaller: the entry goes, and the
  // folder with it.
  void uninstall_from_the_entry() const {
    const ExeRun removed = user.run_program(user.install / "uninstall.exe", {"--uninstall", "--quiet"});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_FALSE(user.entry_value("DisplayName"));
    const auto removing = std::chrono::steady_clock::now();
    while (platform::exists(user.install) && std::chrono::steady_clock::now() - removing < 15s) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(platform::exists(user.install));
  }

  UserProfile user;
  LocalChannel channel;
};

// A folder where the Start menu's shortcut is to be written: the shortcut
// maker cannot save it there, the run ends with exit code 1, and the
// installation is registered with the version it put in place, a first
// install as an update. The entry's uninstaller removes it; once the folder
// has gone, running the setup again finishes the work.
TEST_F(LastStepsWine, AShortcutThatCannotBeMadeLeavesTheInstallationRegisteredWithItsVersion) {
  ASSERT_TRUE(platform::create_dirs(user.start_menu_link / "in the way"));
  const auto fails_registered = [&](const testkit::Release& release) {
    channel.publish(release);
    const ExeRun failed = user.quiet_install();
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(user.differences_from(release), "");
    EXPECT_TRUE(platform::is_regular_file(user.install / "uninstall.exe"));
    EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    " + release.version));
    EXPECT_THAT(user.entry_value("UninstallString").value_or("(none)"),
                HasSubstr("REG_SZ    \"" + platform::display(user.install / "uninstall.exe") + "\" --uninstall"));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    // The sentence in setup.log, the only trace of it in quiet mode.
    const auto lines = log_texts(user.setup_log);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), StartsWith("A shortcut could not be made: "));
    EXPECT_THAT(lines.back(), EndsWith(" Run the installer again."));
    EXPECT_FALSE(platform::exists(user.temp_log()));
  };

  fails_registered(quick_release("1.4.0", kIssued));
  uninstall_from_the_entry();

  fails_registered(quick_release("1.4.0", kIssued));
  fails_registered(quick_release("1.5.0", kIssued + 1000));

  ASSERT_TRUE(platform::remove_dir_all(user.start_menu_link));
  const ExeRun finished = user.quiet_install();
  EXPECT_EQ(finished.exit_code, 0) << read_text(user.setup_log);
  EXPECT_TRUE(platform::is_regular_file(user.start_menu_link));
  EXPECT_TRUE(platform::is_regular_file(user.desktop_link));
  EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    1.5.0"));
  uninstall_from_the_entry();
}

// LOCALAPPDATA on a disk with room for half the release: it finds no room
// while it is staged (ERROR_DISK_FULL, 112), and the first install leaves
// nothing but its log copy, which names the system's error.
TEST_F(LastStepsWine, AFirstInstallOnAFullDiskLeavesNothing) {
  const testkit::Release release = quick_release("1.4.0", kIssued);
  testkit::SmallDisk disk(size_of(release) / 2, user.local);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  channel.publish(release);

  const ExeRun failed = user.quiet_install();

  EXPECT_EQ(failed.exit_code, 1);
  expect_nothing_installed();
  const auto lines = log_texts(user.temp_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], EndsWith("(os error 112)"));
}

// A disk with room for the release but not for the uninstaller: the first
// install takes the release out again and leaves no entry and no shortcut,
// its log copy saying that the disk is full; with room, it installs.
TEST_F(LastStepsWine, AFirstInstallWithNoRoomForItsUninstallerLeavesNothingAndSaysTheDiskIsFull) {
  const testkit::Release release = quick_release("1.4.0", kIssued);
  const std::uint64_t program_size =
      platform::metadata(testkit::build_path(MORVANE_SETUP_EXE)).value().size;
  {
    testkit::SmallDisk disk(size_of(release) + (2 << 20), user.local);
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    ASSERT_LT(disk.free_bytes(), program_size);
    channel.publish(release);

    const ExeRun failed = user.quiet_install();

    EXPECT_EQ(failed.exit_code, 1);
    expect_nothing_installed();
    EXPECT_THAT(log_texts(user.temp_log()), ElementsAre(kDiskFull));
  }

  const ExeRun installed = user.quiet_install();
  EXPECT_EQ(installed.exit_code, 0) << read_text(user.temp_log());
  EXPECT_EQ(user.differences_from(release), "");
  EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    1.4.0"));
  uninstall_from_the_entry();
}

// An update on a disk with room for the release but not for another copy
// of the setup program. The same program as the installed uninstaller
// copies nothing, and the update succeeds. Another one (here the same with
// bytes added at its end) stays whole in its place, the entry names the
// release that is in place, and the run fails saying that the disk is full,
// in setup.log too. Either uninstaller then removes the installation.
TEST_F(LastStepsWine, AnUpdateWithNoRoomForTheUninstallerKeepsTheOldOneAndListsTheNewRelease) {
  const std::uint64_t program_size = platform::metadata(testkit::build_path(MORVANE_SETUP_EXE)).value().size;
  for (const bool same_program : {true, false}) {
    SCOPED_TRACE(same_program ? "the same setup program" : "another setup program");
    testkit::SmallDisk disk(2 * program_size + (16 << 20), user.local);
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    channel.publish(quick_release("1.4.0", kIssued));
    const ExeRun installed = user.quiet_install();
    ASSERT_EQ(installed.exit_code, 0) << read_text(user.temp_log());
    const platform::Path uninstaller = user.install / "uninstall.exe";
    if (!same_program) {
      auto other = platform::read_file(uninstaller).value();
      other.insert(other.end(), 4096, 0x00);
      ASSERT_TRUE(platform::write_file(uninstaller, other));
    }
    const platform::Bytes before = platform::read_file(uninstaller).value();
    const testkit::Release release = quick_release("1.5.0", kIssued + 1000);
    channel.publish(release);
    ASSERT_EQ(disk.fill(3 * size_of(release) + (1 << 20)), "");
    ASSERT_LT(disk.free_bytes(), program_size);

    const ExeRun updated = user.quiet_install();

    EXPECT_EQ(updated.exit_code, same_program ? 0 : 1) << read_text(user.setup_log);
    EXPECT_EQ(user.differences_from(release), "");
    EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    1.5.0"));
    EXPECT_TRUE(platform::read_file(uninstaller).value() == before) << "uninstall.exe changed";
    EXPECT_FALSE(platform::exists(user.install / "uninstall.part"));
    if (same_program) {
      EXPECT_THAT(log_texts(user.setup_log), IsEmpty());
    } else {
      EXPECT_THAT(log_texts(user.setup_log), ElementsAre(kDiskFull));
    }
    uninstall_from_the_entry();
  }
}

}  // namespace
}  // namespace setup_test
