// The user's folders as the POSIX layer reads them from the `reg`
// stand-in's hive: what the shell leaves to Windows here is the layer's
// own (no value, a value of another type, the expansion of REG_EXPAND_SZ
// from the environment, a relative path, a file).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/user_folders.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/user_shell_folders.hpp"

namespace {

using platform::UserFolder;

constexpr const char* shell_folders_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Members are built in declaration order, so `root` exists before the variables that name it, and
// they are torn down in reverse, so the folder helper and the variables go before the folder does.
class PosixUserFolders : public ::testing::Test {
 protected:
  testkit::TempDir root;
  // The hive's folder is a subfolder not yet made, so a test that writes nothing first sees no
  // hive at all.
  testkit::ScopedEnv hive_env{"MORVANE_HIVE_DIR", (root / "hive").string()};
  testkit::ScopedEnv root_env{"MORVANE_TEST_ROOT", root.path().string()};
  testkit::ScopedEnv sub_env{"MORVANE_TEST_SUB", "sub"};
  // The variable is made unset, so the expansion cases have a name that certainly has no value.
  testkit::ScopedEnv unset_env{"MORVANE_TEST_UNSET", std::nullopt};
  testkit::UserShellFolders shell_folders;

  // An absent folder becomes the text "(none)", so each check compares one string and a failure
  // shows the path that was answered.
  std::string answer(UserFolder which) const {
    const auto folder = platform::user_folder(which);
    return folder ? folder->string() : "(none)";
  }
};

TEST_F(PosixUserFolders, NoValueOrOneOfAnotherTypeNamesNone) {
  EXPECT_EQ(answer(UserFolder::Desktop), "(none)");  // no hive at all

  const platform::Path folder = root / "Desktop";
  // The folder is made first so that only the value's presence and type decide the answer, not a
  // missing folder.
  ASSERT_TRUE(platform::create_dirs(folder));
  shell_folders.name(UserFolder::Programs, folder.string());
  EXPECT_EQ(answer(UserFolder::Desktop), "(none)");  // the key, without the value
  EXPECT_EQ(answer(UserFolder::Programs), folder.string());

  const auto added = platform::run_hidden("reg", {"add", shell_folders_key, "/v", "Desktop", "/t", "REG_DWORD", "/d", "1", "/f"});
  ASSERT_TRUE(added && added->exit_code == 0);
  EXPECT_EQ(answer(UserFolder::Desktop), "(none)");
}

TEST_F(PosixUserFolders, ExpandEveryVariableThatIsSetAndLeaveTheOthersAsTheyAre) {
  const std::string root_text = root.path().string();
  // Expansion runs left to right. A set name is replaced, and an unset one is kept with both its
  // percent signs while the scan goes on after it. So "%MORVANE_TEST_UNSET%%MORVANE_TEST_SUB%"
  // gives "%MORVANE_TEST_UNSET%sub", while a lone or doubled percent ("100%", "a%%b") stays as it
  // is.
  const struct {
    std::string type, data, folder;
  } cases[] = {
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/OneDrive/Desktop", root_text + "/OneDrive/Desktop"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/%MORVANE_TEST_SUB%/%MORVANE_TEST_SUB%", root_text + "/sub/sub"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/%MORVANE_TEST_UNSET%/Desktop", root_text + "/%MORVANE_TEST_UNSET%/Desktop"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/%MORVANE_TEST_UNSET%%MORVANE_TEST_SUB%",
       root_text + "/%MORVANE_TEST_UNSET%sub"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/%MORVANE_TEST_UNSET%MORVANE_TEST_SUB%",
       root_text + "/%MORVANE_TEST_UNSET%MORVANE_TEST_SUB%"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/%%MORVANE_TEST_SUB%", root_text + "/%%MORVANE_TEST_SUB%"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/100%", root_text + "/100%"},
      {"REG_EXPAND_SZ", "%MORVANE_TEST_ROOT%/a%%b", root_text + "/a%%b"},
      // A REG_SZ is the path as it is.
      {"REG_SZ", root_text + "/%MORVANE_TEST_SUB%", root_text + "/%MORVANE_TEST_SUB%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.data);
    // Each expected folder exists before it is named, so a mismatch can only come from the
    // expansion.
    ASSERT_TRUE(platform::create_dirs(c.folder));
    shell_folders.name(UserFolder::Desktop, c.data, c.type);
    EXPECT_EQ(answer(UserFolder::Desktop), c.folder);
  }
}

// The working folder holds a Desktop folder, so a relative "Desktop" would name a real folder if
// it were resolved there; the "(none)" answers show it is not.
TEST_F(PosixUserFolders, ARelativePathOrAFileNamesNone) {
  ASSERT_TRUE(platform::create_dirs(root / "cwd" / "Desktop"));
  ASSERT_TRUE(platform::write_file(root / "file", platform::byte_view("x")));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root / "cwd");
  for (const std::string& data : std::vector<std::string>{"Desktop", "%MORVANE_TEST_SUB%", root.path().string() + "/file", ""}) {
    SCOPED_TRACE(data);
    shell_folders.name(UserFolder::Desktop, data);
    EXPECT_EQ(answer(UserFolder::Desktop), "(none)");
  }
  // Reached on every path, because the loop only uses EXPECT; this restores the process-wide
  // working folder for later tests.
  std::filesystem::current_path(cwd);
}

}  // namespace
