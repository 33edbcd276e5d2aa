// The folders that the system names as the user's desktop and Start menu,
// moved as a cloud backup or a redirected profile moves them: what both
// systems answer alike. (On Windows through the shell, under Wine in the
// prefix's registry, whose values testkit puts back after the test.)
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/user_folders.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/user_shell_folders.hpp"

namespace {

using platform::UserFolder;

class UserFolders : public ::testing::Test {
 protected:
  testkit::TempDir root;
  testkit::ScopedEnv hive_env{"MORVANE_HIVE_DIR", platform::display(root / "hive")};
  testkit::UserShellFolders shell_folders;

  std::string answer(UserFolder which) const {
    const auto folder = platform::user_folder(which);
    return folder ? platform::display(platform::comparable_path(*folder)) : "(none)";
  }
  static std::string shown(const platform::Path& path) { return platform::display(platform::comparable_path(path)); }
};

TEST_F(UserFolders, AreTheFoldersTheRegistryNamesOfEitherType) {
  const platform::Path desktop = root / "OneDrive" / "Bureau \xC3\xA9t\xC3\xA9";
  const platform::Path programs = root / "Roaming" / "Programs";
  for (const auto& folder : {desktop, programs}) ASSERT_TRUE(platform::create_dirs(folder));
  for (const std::string type : {"REG_SZ", "REG_EXPAND_SZ"}) {
    SCOPED_TRACE(type);
    shell_folders.name(UserFolder::Desktop, platform::display(desktop), type);
    shell_folders.name(UserFolder::Programs, platform::display(programs), type);
    EXPECT_EQ(answer(UserFolder::Desktop), shown(desktop));
    EXPECT_EQ(answer(UserFolder::Programs), shown(programs));
  }
}

TEST_F(UserFolders, AFolderNamedThatDoesNotExistIsNone) {
  const platform::Path programs = root / "Programs";
  ASSERT_TRUE(platform::create_dirs(programs));
  shell_folders.name(UserFolder::Programs, platform::display(programs));
  shell_folders.name(UserFolder::Desktop, platform::display(root / "OneDrive" / "Desktop"));
  EXPECT_EQ(answer(UserFolder::Desktop), "(none)");
  EXPECT_EQ(answer(UserFolder::Programs), shown(programs));

  // Nor is one that was there and is gone.
  ASSERT_TRUE(platform::remove_dir_all(programs));
  EXPECT_EQ(answer(UserFolder::Programs), "(none)");
}

// Works in the folder while it lives, then where it worked before.
class WorkingIn {
 public:
  explicit WorkingIn(const platform::Path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingIn() { std::filesystem::current_path(before_); }
  WorkingIn(const WorkingIn&) = delete;
  WorkingIn& operator=(const WorkingIn&) = delete;

 private:
  std::filesystem::path before_;
};

// A value that names a folder relative to where the program works is none,
// also when that folder exists: a shortcut put there would land wherever
// the program was started from. On Windows neither a name relative to a
// drive's working folder ("C:Desktop") nor one relative to the working
// folder's drive ("\Users\...") names one place; here both are names
// like any other, relative too.
TEST_F(UserFolders, AFolderNamedRelativelyIsNone) {
  const platform::Path cwd = root / "cwd";
  const platform::Path desktop = cwd / "Desktop";
  ASSERT_TRUE(platform::create_dirs(desktop));
  const WorkingIn working(cwd);
  const std::string on_drive = platform::display(desktop.root_name()) + "Desktop";
  std::string on_working_drive = "\\";
  on_working_drive += platform::display(desktop.relative_path());
  for (const std::string& data : {std::string("."), std::string("Desktop"), on_drive, on_working_drive}) {
    SCOPED_TRACE(data);
    shell_folders.name(UserFolder::Desktop, data);
    EXPECT_EQ(answer(UserFolder::Desktop), "(none)");
  }
}

}  // namespace
