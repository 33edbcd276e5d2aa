// The uninstall run in this process on a disk that fails on purpose: a move
// that cannot leave the volume, flushes that fail after what they flush has
// happened, removals that do not happen. It answers success exactly when
// nothing of the installation is left, and what it leaves the next run
// sweeps away.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "setup/common/uninstall_leftovers.hpp"
#include "setup/main/uninstall_mode.hpp"
#include "setup/tests/setup_process.hpp"
#include "setup/tests/uninstall_run.hpp"
#include "setup/uninstall/uninstall.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/os_codes.hpp"

namespace {

namespace faults = testkit::file_faults;
using setup_test::sorted_entries;

class UninstallOnAFailingDisk : public setup_test::UninstallRun {
 protected:
  platform::Path programs = user.local / "Programs";
  platform::Path moved = setup::moved_uninstaller(user.install, platform::process_id());
  faults::Scope scope;

  // The quiet uninstall, which shows no box.
  int uninstall() { return setup::run_uninstall(true); }

  std::string removal_failed(const platform::Path& entry, int code) {
    return setup::removal_failed_text(entry, platform::IoError::from_os(code));
  }
};

// Every flush of one folder fails once what it flushes has happened: the
// moves and removals that answered a failure are done, and the uninstall
// says so.
TEST_F(UninstallOnAFailingDisk, FlushesThatFailAfterTheWorkIsDoneStillEndInSuccess) {
  const struct {
    const char* name;
    platform::Path folder;
  } cases[] = {
      {"the install folder's parent, where the uninstaller moves to", programs},
      {"the install folder, which the uninstaller leaves", user.install},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    faults::reset();
    const std::string folder = std::filesystem::canonical(c.folder).string();
    faults::fail_flushes([folder](const std::string& path) { return path == folder; });
    EXPECT_EQ(uninstall(), 0);
    EXPECT_GT(faults::failures(), 0);
    faults::reset();
    EXPECT_TRUE(sorted_entries(programs).empty()) << ::testing::PrintToString(sorted_entries(programs));
  }
}

// An uninstaller that cannot leave the install folder (a folder on a volume
// of its own) fails the uninstall, and the folder stays whole with it: no
// removal by the folder's name is left for later.
TEST_F(UninstallOnAFailingDisk, AnUninstallerThatCannotLeaveTheVolumeFailsAndKeepsItsFolder) {
  faults::set_policy([](const faults::Operation& operation) {
    return operation.what == "rename" ? faults::Action::FailAcrossVolumes : faults::Action::Proceed;
  });
  std::vector<std::string> boxes;
  auto previous = platform::set_message_box_handler([&](const platform::BoxSpec& box) { boxes.push_back(box.text); });
  const int exit_code = setup::run_uninstall(false);
  platform::set_message_box_handler(std::move(previous));
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(boxes, std::vector<std::string>{removal_failed(user.install / "uninstall.exe",
                                                           testkit::os_codes::across_volumes)});
  EXPECT_EQ(sorted_entries(programs), std::vector<std::string>{"MORVANE"});
  EXPECT_EQ(sorted_entries(user.install), std::vector<std::string>{"uninstall.exe"});
  EXPECT_FALSE(platform::exists(user.start_menu_link));
}

// A removal that does not happen fails the uninstall with its sentence; the
// next uninstall finds what was left and ends it.
TEST_F(UninstallOnAFailingDisk, WhatARemovalLeftFailsTheUninstallAndTheNextOneEndsIt) {
  const struct {
    const char* name;
    const char* what;
    platform::Path path;
    std::vector<std::string> left;
  } cases[] = {
      {"the emptied install folder", "rmdir", user.install, {"MORVANE"}},
      {"the moved uninstaller", "unlink", moved, {moved.filename().string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    faults::reset();
    const std::string failing = c.path.string();
    const std::string what = c.what;
    faults::set_policy([failing, what](const faults::Operation& operation) {
      return operation.what == what && operation.from == failing ? faults::Action::Fail : faults::Action::Proceed;
    });
    EXPECT_EQ(uninstall(), 1);
    faults::reset();
    EXPECT_EQ(sorted_entries(programs), c.left);
    EXPECT_EQ(uninstall(), 0);
    EXPECT_TRUE(sorted_entries(programs).empty()) << ::testing::PrintToString(sorted_entries(programs));
  }
}

}  // namespace
