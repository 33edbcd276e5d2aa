// The uninstall from the entry under Wine while another program keeps it
// from ending: the product open, and a program that works in the install
// folder. The first run leaves what the entry needs to run the uninstall
// again (the entry, uninstall.exe), and once the other program has ended
// the uninstall from the entry ends the work.
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/bytes.hpp"
#include "platform/fs.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/user_profile.hpp"
#include "setup/tests/win/program_working_in.hpp"
#include "setup/tests/win/quiet_wine.hpp"

namespace setup_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

ExeRun uninstall_from_the_entry_once(const UserProfile& user) {
  return user.run_program(user.install / "uninstall.exe", {"--uninstall", "--quiet"});
}

// The profile's Programs folder once it is empty, or as it is after 15
// seconds (the running uninstaller's moved file goes a moment after it).
std::vector<std::string> programs_once_empty(const UserProfile& user) {
  const auto give_up = std::chrono::steady_clock::now() + 15s;
  while (!sorted_entries(user.local / "Programs").empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(100ms);
  }
  return sorted_entries(user.local / "Programs");
}

TEST_F(QuietWine, AnUninstallWhileTheProductIsOpenRemovesNothingAndEndsOnceItIsClosed) {
  install();
  const std::map<std::string, platform::Bytes> installed = tree_of(user.install);
  {
    RunningInstalledProduct running(user);
    const ExeRun refused = uninstall_from_the_entry_once(user);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_EQ(tree_of(user.install), installed);
    EXPECT_TRUE(platform::exists(user.start_menu_link));
    EXPECT_TRUE(platform::exists(user.desktop_link));
    EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    1.4.0"));
    EXPECT_THAT(user.entry_value("UninstallString").value_or("(none)"), HasSubstr("uninstall.exe\" --uninstall"));
  }
  uninstall_from_the_entry();
  EXPECT_THAT(programs_once_empty(user), IsEmpty());
}

// A console window whose working folder is the install folder: Wine, as
// Windows, removes no folder that a process works in. The uninstall takes
// the product's files, the shortcuts and the entry, then puts uninstall.exe
// and the entry back for the folder, so that the uninstall from the entry
// ends the work once the console is closed.
TEST_F(QuietWine, AProgramWorkingInTheInstallFolderLeavesTheEntryToEndTheUninstallOnceItHasGone) {
  install();
  ProgramWorkingIn console(user.install);
  ASSERT_TRUE(console.running());
  const ExeRun stopped = uninstall_from_the_entry_once(user);
  EXPECT_EQ(stopped.exit_code, 1) << stopped.err;
  EXPECT_THAT(sorted_entries(user.install), ElementsAre("uninstall.exe"));
  EXPECT_FALSE(platform::exists(user.start_menu_link));
  EXPECT_FALSE(platform::exists(user.desktop_link));
  EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    1.4.0"));
  EXPECT_THAT(user.entry_value("UninstallString").value_or("(none)"),
              HasSubstr("REG_SZ    \"" + platform::display(user.install / "uninstall.exe") + "\" --uninstall"));
  // Nothing but the folder is left beside it, a while after the uninstaller
  // has ended.
  std::this_thread::sleep_for(5s);
  EXPECT_THAT(sorted_entries(user.local / "Programs"), ElementsAre("MORVANE"));
  EXPECT_TRUE(platform::is_regular_file(user.install / "uninstall.exe"));

  console.end();
  uninstall_from_the_entry();
  EXPECT_THAT(programs_once_empty(user), IsEmpty());
}

}  // namespace
}  // namespace setup_test
