// The uninstall run in this process on a disk that fails on purpose: a move
// that cannot leave the volume, flushes that fail after what they flush has
// happened, removals and moves that do not happen. It answers success
// exactly when nothing of the installation is left; what it leaves, the
// uninstall entry (listed again) or the next run's sweep ends.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "setup/common/uninstall_leftovers.hpp"
#include "setup/main/uninstall_mode.hpp"
#include "setup/tests/setup_process.hpp"
#include "setup/tests/uninstall_run.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"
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

// The install folder that stays once everything in it is gone, on a disk
// that fails on purpose. For a cause that passes, the uninstaller goes back
// into the folder and the uninstall entry is written again (with the
// version it had), so that the entry ends the work once the cause is gone;
// when that cannot be done, or the moved uninstaller stays once the folder
// has gone, nothing is listed and what is left goes with the next run's
// sweep. For a folder that uninstall.exe cannot leave because it is on a
// volume of its own, nothing is listed again and the sentence says to
// delete the folder by hand: no second run would do better.
TEST_F(UninstallOnAFailingDisk, TheFoldersEndListsTheInstallationAgainWhenACauseThatPassesKeepsIt) {
  const std::string uninstaller = (user.install / "uninstall.exe").string();
  const std::string folder = user.install.string();
  const platform::IoError io_failure = platform::IoError::from_os(testkit::os_codes::io_failure);
  struct Failing {
    std::string what;
    std::string from;
    faults::Action action = faults::Action::Fail;
  };
  const struct {
    const char* name;
    std::vector<Failing> failing;
    std::string sentence;
    std::vector<std::string> left;
    std::vector<std::string> in_folder;
    bool listed_again;
    bool next_run_ends_it;
  } cases[] = {
      {"the emptied folder will not go", {{"rmdir", folder}}, setup::folder_stays_text(user.install, io_failure),
       {"MORVANE"}, {"uninstall.exe"}, true, true},
      {"uninstall.exe will not leave the folder", {{"rename", uninstaller}},
       setup::folder_stays_text(user.install, io_failure), {"MORVANE"}, {"uninstall.exe"}, true, true},
      {"the folder will not go, nor the uninstaller come back", {{"rmdir", folder}, {"rename", moved.string()}},
       setup::folder_stays_unlisted_text(user.install, io_failure, io_failure.text()), {"MORVANE"}, {}, false, true},
      {"the moved uninstaller will not go", {{"unlink", moved.string()}},
       setup::moved_uninstaller_stays_text(moved, io_failure), {moved.filename().string()}, {}, false, true},
      {"uninstall.exe cannot leave the volume", {{"rename", uninstaller, faults::Action::FailAcrossVolumes}},
       setup::folder_apart_text(user.install, platform::FolderStanding::OwnVolume), {"MORVANE"}, {"uninstall.exe"},
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    faults::reset();
    const std::vector<Failing> failing = c.failing;
    faults::set_policy([failing](const faults::Operation& operation) {
      for (const Failing& f : failing) {
        if (operation.what == f.what && operation.from == f.from) return f.action;
      }
      return faults::Action::Proceed;
    });
    std::vector<std::string> boxes;
    auto previous =
        platform::set_message_box_handler([&](const platform::BoxSpec& box) { boxes.push_back(box.text); });
    EXPECT_EQ(uninstall(false), 1);
    platform::set_message_box_handler(std::move(previous));
    faults::reset();
    EXPECT_EQ(boxes, std::vector<std::string>{c.sentence});
    EXPECT_EQ(sorted_entries(programs), c.left);
    if (platform::exists(user.install)) {
      EXPECT_EQ(sorted_entries(user.install), c.in_folder);
    }
    // The product's files and the shortcuts are gone in every case; the
    // entry is back, with its version, exactly when it can end the work.
    EXPECT_FALSE(platform::exists(user.start_menu_link));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    if (c.listed_again) {
      EXPECT_THAT(entry_version().value_or("(none)"), ::testing::HasSubstr("1.2.3"));
    } else {
      EXPECT_FALSE(entry_version());
    }
    if (c.next_run_ends_it) {
      EXPECT_EQ(uninstall(), 0);
      EXPECT_TRUE(sorted_entries(programs).empty()) << ::testing::PrintToString(sorted_entries(programs));
      EXPECT_FALSE(entry_version());
    }
    ASSERT_TRUE(platform::remove_dir_all(programs));
  }
}

// Until the product's files are gone, nothing else goes: a file that stays
// in the install folder leaves the shortcuts, the entry and uninstall.exe,
// with which the user ends the work once the file is let go.
TEST_F(UninstallOnAFailingDisk, AFileThatStaysLeavesTheEntryTheShortcutsAndTheUninstaller) {
  const platform::Path product = user.install / "morvane.exe";
  const std::string held = product.string();
  faults::set_policy([held](const faults::Operation& operation) {
    return faults::is_removal(operation) && operation.from == held ? faults::Action::Fail : faults::Action::Proceed;
  });
  EXPECT_EQ(uninstall(), 1);
  faults::reset();
  EXPECT_TRUE(platform::exists(product));
  EXPECT_TRUE(platform::exists(user.install / "uninstall.exe"));
  EXPECT_TRUE(platform::exists(user.start_menu_link));
  EXPECT_TRUE(platform::exists(user.desktop_link));
  EXPECT_THAT(entry_version().value_or("(none)"), ::testing::HasSubstr("1.2.3"));

  EXPECT_EQ(uninstall(), 0);
  EXPECT_TRUE(sorted_entries(programs).empty());
  EXPECT_FALSE(entry_version());
}

// A shortcut that is still there after its deletion fails the uninstall
// with its path; the other shortcut goes all the same, and the entry and
// uninstall.exe stay to end the work.
TEST_F(UninstallOnAFailingDisk, AShortcutThatStaysFailsItAndTheEntryEndsTheWorkOnceItGoes) {
  const std::string held = user.start_menu_link.string();
  faults::set_policy([held](const faults::Operation& operation) {
    return faults::is_removal(operation) && operation.from == held ? faults::Action::Fail : faults::Action::Proceed;
  });
  std::vector<std::string> boxes;
  auto previous = platform::set_message_box_handler([&](const platform::BoxSpec& box) { boxes.push_back(box.text); });
  EXPECT_EQ(uninstall(false), 1);
  platform::set_message_box_handler(std::move(previous));
  faults::reset();
  EXPECT_EQ(boxes, std::vector<std::string>{setup::shortcut_stays_text(
                       user.start_menu_link, platform::IoError::from_os(testkit::os_codes::io_failure))});
  EXPECT_TRUE(platform::exists(user.start_menu_link));
  EXPECT_FALSE(platform::exists(user.desktop_link));
  EXPECT_EQ(sorted_entries(user.install), std::vector<std::string>{"uninstall.exe"});
  EXPECT_THAT(entry_version().value_or("(none)"), ::testing::HasSubstr("1.2.3"));

  EXPECT_EQ(uninstall(), 0);
  EXPECT_FALSE(platform::exists(user.start_menu_link));
  EXPECT_TRUE(sorted_entries(programs).empty());
  EXPECT_FALSE(entry_version());
}

// A shortcut's removal is on the disk only once its folder is flushed: a
// flush that fails leaves a shortcut that a power cut may bring back, so the
// uninstall fails as for a shortcut that stays, with the entry and
// uninstall.exe there to run it again, and the run after it ends clean.
TEST_F(UninstallOnAFailingDisk, AShortcutsFolderThatIsNotFlushedFailsItAndTheEntryEndsTheWork) {
  const platform::IoError io_failure = platform::IoError::from_os(testkit::os_codes::io_failure);
  for (const platform::Path& link : {user.start_menu_link, user.desktop_link}) {
    SCOPED_TRACE(link.string());
    SetUp();
    faults::reset();
    const std::string folder = std::filesystem::canonical(link.parent_path()).string();
    faults::fail_flushes([folder](const std::string& path) { return path == folder; });
    std::vector<std::string> boxes;
    auto previous =
        platform::set_message_box_handler([&](const platform::BoxSpec& box) { boxes.push_back(box.text); });
    EXPECT_EQ(uninstall(false), 1);
    platform::set_message_box_handler(std::move(previous));
    EXPECT_EQ(faults::failures(), 1);
    faults::reset();
    EXPECT_EQ(boxes, std::vector<std::string>{setup::shortcut_stays_text(link, io_failure)});
    EXPECT_EQ(sorted_entries(user.install), std::vector<std::string>{"uninstall.exe"});
    EXPECT_THAT(entry_version().value_or("(none)"), ::testing::HasSubstr("1.2.3"));

    EXPECT_EQ(uninstall(), 0);
    EXPECT_FALSE(platform::exists(user.start_menu_link));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    EXPECT_TRUE(sorted_entries(programs).empty()) << ::testing::PrintToString(sorted_entries(programs));
    EXPECT_FALSE(entry_version());
  }
}

}  // namespace
