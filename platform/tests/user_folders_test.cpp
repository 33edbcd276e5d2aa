// The folders that the system names as the user's desktop and Start menu,
// moved as a cloud backup or a redirected profile moves them: what both
// systems answer alike. (On Windows through the shell, under Wine in the
// prefix's registry, whose values testkit puts back after the test.)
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

}  // namespace
