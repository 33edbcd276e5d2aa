// The uninstall entry as the uninstall takes it away, judged gone by reading
// it back, never by what `reg` answered, and as it puts it back.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/tests/failure_text.hpp"
#include "setup/uninstall/registrations.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using ::testing::ElementsAre;

using RunResult = tl::expected<platform::ProcessOutput, platform::IoError>;

// Checks three steps against injected runners: taking the uninstall entry away, removing shortcut
// files, and writing the entry again. ended_with builds the result a `reg` run answers, with an
// exit code, stderr text and no stdout. The entry tests pass lambdas for the `reg` runner and for
// the registry read-back. They record each call in order and compare the outcome through
// failure_text, where an empty string means success.
RunResult ended_with(int exit_code, const std::string& stderr_text = "") {
  return platform::ProcessOutput{.exit_code = exit_code,
                                 .stdout_bytes = {},
                                 .stderr_bytes = platform::Bytes(stderr_text.begin(), stderr_text.end())};
}

TEST(RemoveUninstallEntry, IsGoneOnlyWhenTheRegistrySaysSo) {
  const std::string key = setup::uninstall_key_path();
  const platform::IoError unreadable = platform::IoError::from_os(13);
  // The failure text follows only the read-back. A key found absent is success even when reg
  // failed or could not start. A key still there, or a read that fails, gives entry_stays_text
  // with reg's stderr trimmed, so " ERROR: Access is denied.\r\n" becomes "ERROR: Access is
  // denied.". When reg exited 0 the text is "it is still there", and when the read fails it is the
  // read error's own text.
  const struct {
    const char* name;
    RunResult reg;
    tl::expected<bool, platform::IoError> there;
    std::string failure;
  } cases[] = {
      {"deleted", ended_with(0), false, ""},
      // A second uninstall: reg finds no key to delete.
      {"never there", ended_with(1, "ERROR: Unable to find the specified registry key\n"), false, ""},
      {"reg could not run, and the key is gone all the same", tl::unexpected(platform::IoError::from_os(2)), false, ""},
      {"reg failed", ended_with(1, " ERROR: Access is denied.\r\n"), true,
       setup::entry_stays_text("ERROR: Access is denied.")},
      {"reg said it was done", ended_with(0), true, setup::entry_stays_text("it is still there")},
      {"whether it is there cannot be told", ended_with(0), tl::unexpected(unreadable),
       setup::entry_stays_text(unreadable.text())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto run = [&](const std::string& program, const std::vector<std::string>& args) {
      EXPECT_EQ(program, "reg");
      EXPECT_EQ(args, (std::vector<std::string>{"delete", key, "/f"}));
      asked.push_back("reg");
      return c.reg;
    };
    const auto key_exists = [&](std::string_view read) {
      EXPECT_EQ(read, key);
      asked.push_back("read back");
      return c.there;
    };
    EXPECT_EQ(setup_test::failure_text(setup::remove_uninstall_entry_with(run, key_exists)), c.failure);
    // The read-back follows reg in every case, even when reg could not be started, so each lambda
    // is called exactly once.
    EXPECT_THAT(asked, ElementsAre("reg", "read back"));
  }
}

// A shortcut is a file: every file at a shortcut's path goes, and a folder of
// that name (none of ours) stays without failing the uninstall.
TEST(RemoveShortcuts, TakeTheFilesAndLeaveAFolderOfTheirName) {
  const testkit::TempDir dir;
  const platform::Path file = dir / "start" / "Morvane.lnk";
  const platform::Path folder = dir / "desktop" / "Morvane.lnk";
  const platform::Path missing = dir / "old" / "Morvane.lnk";
  ASSERT_TRUE(platform::create_dirs(file.parent_path()));
  ASSERT_TRUE(platform::write_file(file, platform::byte_view(std::string("link"))));
  ASSERT_TRUE(platform::create_dirs(folder / "kept"));

  // The folder and the missing path fail nothing. The folder's inner "kept" directory still
  // existing shows the folder was neither emptied nor removed.
  EXPECT_EQ(setup_test::failure_text(setup::remove_shortcuts({file, folder, missing})), "");
  EXPECT_FALSE(platform::exists(file));
  EXPECT_TRUE(platform::exists(folder / "kept"));
}

// An entry that cannot be written whole is not left half-written, where the
// system's list could show it.
TEST(ListAgain, WritesTheEntryAgainOrTakesAwayWhatItWrote) {
  const platform::Path install = "/l/Programs/MORVANE";
  const std::string key = setup::uninstall_key_path();
  // failing is the index of the `reg add` call that exits 1, and -1 means none fails. With 2, the
  // third value's add fails and no later value is written. A `reg delete` of the whole key then
  // follows.
  for (const int failing : {-1, 2}) {
    SCOPED_TRACE(failing);
    std::vector<std::vector<std::string>> calls;
    const auto run = [&](const std::string&, const std::vector<std::string>& args) {
      calls.push_back(args);
      // calls.size() - 1 is the index of the current call. The delete after a failure has index
      // failing + 1, so it exits 0.
      return ended_with(static_cast<int>(calls.size()) - 1 == failing ? 1 : 0, "ERROR: Access is denied.");
    };
    // The expected values are built with an empty string in the slot where std::nullopt is passed
    // here.
    const auto listed = setup::list_again_with(run, install, std::nullopt);
    std::vector<std::vector<std::string>> expected;
    for (const auto& value : setup::uninstall_entry_values(install, install / "morvane.exe", "")) {
      expected.push_back({"add", key, "/v", value.name, "/t", value.type, "/d", value.data, "/f"});
      if (static_cast<int>(expected.size()) - 1 == failing) break;
    }
    if (failing >= 0) {
      expected.push_back({"delete", key, "/f"});
      // The failure is a fixed sentence followed by reg's stderr text.
      EXPECT_EQ(setup_test::failure_text(listed), "The uninstall entry could not be written: ERROR: Access is denied.");
    } else {
      EXPECT_EQ(setup_test::failure_text(listed), "");
    }
    EXPECT_EQ(calls, expected);
  }
}

}  // namespace
