// A desktop that the system has moved, as a cloud backup of the desktop
// folder or a redirected profile moves it: the real morvane-setup puts its
// shortcut where the desktop now is, whether the old %USERPROFILE%\Desktop
// is gone or still there, and the uninstall from the entry takes it away,
// with the one that an earlier version left in the old folder; a desktop
// named relatively is none, and the shortcut goes to the environment's
// desktop wherever the program is started from. These tests
// hold the release host's port, so CTest runs them one at a time.
#include <optional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/product_release.hpp"
#include "setup/tests/setup_process.hpp"
#include "setup/tests/shortcut_target.hpp"
#include "setup/tests/user_profile.hpp"
#include "testkit/temp_dir.hpp"

namespace setup_test {
namespace {

using ::testing::IsEmpty;

constexpr std::int64_t kIssued = 1'700'000'000'000;

// Whether the old desktop folder, %USERPROFILE%\Desktop, is still there.
enum class OldDesktop { Gone, Kept };

std::string name_of(OldDesktop old) { return old == OldDesktop::Gone ? "OldDesktopGone" : "OldDesktopKept"; }
void PrintTo(OldDesktop old, std::ostream* out) { *out << name_of(old); }

class RedirectedDesktopExe : public ::testing::TestWithParam<OldDesktop> {
 protected:
  UserProfile user;
  LocalChannel channel;
  testkit::Release release = quick_release("1.4.0", kIssued);
  platform::Path old_desktop = user.desktop_link.parent_path();
  platform::Path desktop = user.profile / "OneDrive" / "Desktop";
  platform::Path desktop_link = desktop / "Morvane.lnk";
};

TEST_P(RedirectedDesktopExe, TheShortcutGoesWhereTheDesktopIsAndTheUninstallTakesItAndTheOldOne) {
  const bool kept = GetParam() == OldDesktop::Kept;
  ASSERT_TRUE(platform::create_dirs(desktop));
  if (!kept) {
    ASSERT_TRUE(platform::remove_dir_all(old_desktop));
  }
  user.redirect_desktop(desktop);
  channel.publish(release);

  const ExeRun installed = user.quiet_install();
  ASSERT_EQ(installed.exit_code, 0) << installed.err << read_text(user.temp_log()) << read_text(user.setup_log);
  EXPECT_EQ(user.differences_from(release), "");
  const std::string product = platform::display(user.install / "morvane.exe");
  EXPECT_EQ(shortcut_target(desktop_link), product);
  EXPECT_EQ(shortcut_target(user.start_menu_link), product);
  EXPECT_FALSE(platform::exists(user.desktop_link));
  EXPECT_EQ(platform::exists(old_desktop), kept) << "the old desktop folder was made or removed";
  EXPECT_TRUE(user.entry_value("DisplayName"));

  // What an earlier version made there before the desktop moved.
  if (kept) {
    ASSERT_TRUE(platform::copy_file_replace(desktop_link, user.desktop_link));
  }

  const ExeRun removed = user.run_program(user.install / "uninstall.exe", {"--uninstall", "--quiet"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_THAT(sorted_entries(desktop), IsEmpty());
  EXPECT_FALSE(platform::exists(user.desktop_link));
  EXPECT_FALSE(platform::exists(user.start_menu_link));
  EXPECT_FALSE(user.entry_value("DisplayName"));
}

INSTANTIATE_TEST_SUITE_P(QuietInstall, RedirectedDesktopExe, ::testing::Values(OldDesktop::Gone, OldDesktop::Kept),
                         [](const auto& info) { return name_of(info.param); });

// Where the program's hidden commands work on Windows, the system folder,
// in which the shortcut maker would resolve a relative path; nothing here,
// where they work in the program's own working folder.
std::optional<platform::Path> commands_folder() {
  const auto root = platform::env_var("SystemRoot");
  if (!root) return std::nullopt;
  return platform::path_from_utf8(*root) / "system32";
}

// A desktop that the system names relatively (".") is no place for the
// shortcut, which would land in whatever folder the program or its
// shortcut maker works in: started from a folder outside the profile, the
// install puts it on the environment's desktop (%USERPROFILE%\Desktop), and
// the uninstall, started from another folder, finds it there.
TEST(RedirectedDesktopExeRelative, TheShortcutOfADesktopNamedRelativelyGoesToTheProfilesDesktop) {
  UserProfile user;
  LocalChannel channel;
  const testkit::Release release = quick_release("1.4.0", kIssued);
  testkit::TempDir elsewhere;
  user.redirect_desktop(".");
  channel.publish(release);

  const ExeRun installed = run_setup_exe({"--quiet"}, user.env(), elsewhere.path(), user.root / "capture");
  EXPECT_THAT(sorted_entries(elsewhere.path()), IsEmpty()) << "a shortcut went where the install was started";
  const auto commands = commands_folder();
  if (commands) {
    EXPECT_FALSE(platform::exists(*commands / "Morvane.lnk")) << "a shortcut went where the shortcut maker works";
  }
  ASSERT_EQ(installed.exit_code, 0) << installed.err << read_text(user.temp_log()) << read_text(user.setup_log);
  EXPECT_EQ(user.differences_from(release), "");
  const std::string product = platform::display(user.install / "morvane.exe");
  EXPECT_EQ(shortcut_target(user.desktop_link), product);
  EXPECT_EQ(shortcut_target(user.start_menu_link), product);
  EXPECT_TRUE(user.entry_value("DisplayName"));

  const ExeRun removed = user.run_program(user.install / "uninstall.exe", {"--uninstall", "--quiet"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_THAT(sorted_entries(user.desktop_link.parent_path()), IsEmpty());
  EXPECT_FALSE(platform::exists(user.start_menu_link));
  EXPECT_FALSE(user.entry_value("DisplayName"));
  EXPECT_THAT(sorted_entries(elsewhere.path()), IsEmpty());
}

}  // namespace
}  // namespace setup_test
