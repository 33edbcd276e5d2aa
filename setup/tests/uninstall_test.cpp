// The pieces of the uninstall: the version it reads from the uninstall
// entry, how it empties the install folder, the delayed removal and when it
// starts.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/main/uninstall_mode.hpp"
#include "setup/tests/failure_text.hpp"
#include "setup/tests/scoped_env.hpp"
#include "setup/tests/setup_process.hpp"
#include "setup/tests/uninstall_run.hpp"
#include "setup/tests/user_profile.hpp"
#include "setup/uninstall/display_version.hpp"
#include "setup/uninstall/install_folder.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using setup_test::ScopedEnv;
using setup_test::sorted_entries;

// Tests the pieces of the uninstall one at a time: reading DisplayVersion out of `reg query`
// output, emptying the install folder without following links, building the cmd lines of a delayed
// removal, ending the install folder, a whole quiet-less run, and the sentences shown to the user.
// Most tests replace single members of setup::UninstallFiles, the set of file calls the uninstall
// makes. This lets one removal, listing or rename fail or lie while the rest goes to the system or
// to a recorded set of paths. Outcomes are compared as text through failure_text, where empty
// means success.
TEST(DisplayVersion, IsTheDataOfTheFirstDisplayVersionLine) {
  const std::string key = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MORVANE\r\n";
  // Only the first line whose name is exactly DisplayVersion counts; a lower-case name does not
  // match. If that line's data is empty, a later line with data does not replace it. Repeated
  // REG_SZ tokens before the data are skipped whether spaced or run together, so
  // "REG_SZREG_SZ1.2.3" gives 1.2.3. Data that is only REG_SZ gives none. A last line without a
  // line end is still read, and data may hold spaces and tabs.
  const struct {
    std::string output;
    std::optional<std::string> version;
  } cases[] = {
      {key + "    DisplayVersion    REG_SZ    1.2.3\r\n\r\n", "1.2.3"},
      {"DisplayVersion\tREG_SZ\t1.2.3+build 7", "1.2.3+build 7"},  // a last line without a line end
      {key + "    DisplayVersion    REG_SZ    \r\n\r\n", std::nullopt},
      {key + "    DisplayVersion    REG_SZ\r\n\r\n", std::nullopt},
      {key + "    DisplayVersion    REG_SZ    REG_SZ    1.2.3\r\n\r\n", "1.2.3"},
      {key + "    DisplayVersion    REG_SZREG_SZ1.2.3\r\n\r\n", "1.2.3"},
      {key + "    DisplayVersion    REG_SZ    REG_SZ\r\n\r\n", std::nullopt},
      {key + "    DisplayVersion    REG_SZ    \r\n    DisplayVersion    REG_SZ    9.9.9\r\n", std::nullopt},
      {key + "    DisplayName    REG_SZ    Morvane\r\n    DisplayVersion    REG_SZ    2.0.0\r\n", "2.0.0"},
      {key + "    DisplayVersion    REG_SZ    1.\xff\r\n", "1.\xEF\xBF\xBD"},
      {"\r\n", std::nullopt},
      {"", std::nullopt},
      {key + "    displayversion    REG_SZ    1.2.3\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(setup::display_version_in(c.output), c.version);
  }
}

TEST(DisplayVersion, IsReadWithRegQueryOfTheUninstallEntry) {
  testkit::TempDir hive;
  ScopedEnv hive_env("MORVANE_HIVE_DIR", hive.path().string());
  // The hive folder is new and empty here, so there is no entry yet, and the read answers none
  // rather than an error.
  EXPECT_EQ(setup::read_display_version(), std::nullopt);  // no entry

  const auto add = [](const std::string& name, const std::string& data) {
    auto r = platform::run_hidden("reg", {"add", setup::uninstall_key_path(), "/v", name, "/t", "REG_SZ", "/d", data, "/f"});
    // An ASSERT in a lambda returning void only leaves the lambda. A failed add still lets the
    // test go on, and the next expectation shows the missing value.
    ASSERT_TRUE(r && r->exit_code == 0);
  };
  add("DisplayName", "Morvane");
  EXPECT_EQ(setup::read_display_version(), std::nullopt);  // the entry without the value
  // An empty DisplayVersion reads as none, the same as an empty data field in the parse above.
  add("DisplayVersion", "");
  EXPECT_EQ(setup::read_display_version(), std::nullopt);
  add("DisplayVersion", "1.2.3");
  EXPECT_EQ(setup::read_display_version(), "1.2.3");

  const auto broken = [](const std::string&, const std::vector<std::string>&)
      -> tl::expected<platform::ProcessOutput, platform::IoError> {
    return tl::unexpected(platform::IoError::from_os(2));
  };
  // A reg that cannot be started also gives none, so a missing version never stops the uninstall
  // here.
  EXPECT_EQ(setup::read_display_version_with(broken), std::nullopt);
}

// An installed folder with every kind of entry, and a folder of the user's
// outside it that links inside point at.
class EmptyInstallFolder : public ::testing::Test {
 protected:
  testkit::TempDir root;
  platform::Path install = root / "MORVANE";
  platform::Path outside = root / "Documents";

  // The folder gets three spellings of uninstall.exe, a nested updates tree and four links. The
  // links point to a folder outside, to a file outside, to a path that does not exist, and, under
  // updates, to the folder outside once more.
  void SetUp() override {
    ASSERT_TRUE(platform::create_dirs(install / "updates" / "history" / "1.2.3"));
    ASSERT_TRUE(platform::create_dirs(outside / "charts"));
    for (const auto& file : {install / "morvane.exe", install / "libmorvane.dll", install / "uninstall.exe",
                             install / "Uninstall.exe", install / "UNINSTALL.EXE", install / "updates" / "setup.log",
                             install / "updates" / "history" / "1.2.3" / "release.json", outside / "notes.txt",
                             outside / "charts" / "a.chart"}) {
      ASSERT_TRUE(platform::write_file(file, platform::byte_view("bytes")));
    }
    // Every link points out of the install folder, so any following of a link while emptying would
    // show as lost files in outside.
    std::filesystem::create_directory_symlink(outside, install / "linked folder");
    std::filesystem::create_symlink(outside / "notes.txt", install / "linked file");
    std::filesystem::create_symlink(root / "nothing", install / "dangling");
    std::filesystem::create_directory_symlink(outside, install / "updates" / "deep link");
  }

  // Run after each emptying: outside must still hold exactly charts and notes.txt, and charts must
  // hold exactly a.chart.
  void expect_outside_untouched() {
    EXPECT_EQ(sorted_entries(outside), (std::vector<std::string>{"charts", "notes.txt"}));
    EXPECT_EQ(sorted_entries(outside / "charts"), (std::vector<std::string>{"a.chart"}));
  }
};

TEST_F(EmptyInstallFolder, RemovesEverythingButUninstallExeAndNeverFollowsALink) {
  EXPECT_EQ(setup_test::failure_text(setup::empty_install_folder(install)), "");
  // Only the lower-case uninstall.exe stays. Uninstall.exe and UNINSTALL.EXE go, so the name that
  // is kept is matched exactly. The links are removed as links, and their targets stay.
  EXPECT_EQ(sorted_entries(install), (std::vector<std::string>{"uninstall.exe"}));
  expect_outside_untouched();
}

TEST_F(EmptyInstallFolder, AFolderThatIsNotThereIsNothingToDo) {
  // A path that is not there counts as already empty, so it is success.
  EXPECT_TRUE(setup::empty_install_folder(root / "none"));
  // A file where the folder should be cannot be listed either.
  EXPECT_TRUE(setup::empty_install_folder(outside / "notes.txt"));
  // The file given as the folder is left alone, not removed.
  EXPECT_TRUE(platform::exists(outside / "notes.txt"));
}

TEST_F(EmptyInstallFolder, TheFirstEntryThatCannotBeRemovedEndsIt) {
  std::vector<platform::Path> tried;
  setup::UninstallFiles files = setup::system_uninstall_files();
  files.remove_entry = [&](const platform::Path& entry) -> platform::IoResult<void> {
    tried.push_back(entry);
    // The second removal fails with os error 16. The first went to platform::remove_entry and is
    // really gone.
    if (tried.size() == 2) return tl::unexpected(platform::IoError::from_os(16));
    return platform::remove_entry(entry);
  };
  const auto emptied = setup::empty_install_folder_with(files, install);
  ASSERT_EQ(tried.size(), 2u);
  ASSERT_FALSE(emptied);
  // The sentence names the entry that failed and the system's text for the error, and asks for
  // another uninstall.
  EXPECT_EQ(emptied.error(), tried[1].string() +
                                 " could not be removed (Device or resource busy (os error 16)). Uninstall Morvane "
                                 "again.");
  // exists follows links, so is_symlink is checked too: a removed link must not linger as a
  // dangling link.
  EXPECT_FALSE(platform::exists(tried[0]) || std::filesystem::is_symlink(tried[0]));
  // uninstall.exe is never offered for removal, rather than being tried and skipped.
  for (const auto& entry : tried) EXPECT_NE(entry.filename(), "uninstall.exe");
}

// A removal that answers a failure after the entry went (its folder's flush
// failed) has removed it all the same.
TEST_F(EmptyInstallFolder, AnEntryThatWentThoughItsRemovalFailedIsRemoved) {
  setup::UninstallFiles files = setup::system_uninstall_files();
  // The entry goes for real, and the call then answers error 5 anyway. The expectation below shows
  // the uninstall judges the entry by whether it is gone, not by the answer.
  files.remove_entry = [](const platform::Path& entry) -> platform::IoResult<void> {
    if (auto removed = platform::remove_entry(entry); !removed) return removed;
    return tl::unexpected(platform::IoError::from_os(5));
  };
  EXPECT_EQ(setup_test::failure_text(setup::empty_install_folder_with(files, install)), "");
  EXPECT_EQ(sorted_entries(install), (std::vector<std::string>{"uninstall.exe"}));
}

// A folder that is there but cannot be listed whole is not empty for all
// the uninstall knows: it fails, naming the folder, once what was listed is
// gone.
TEST_F(EmptyInstallFolder, AListingThatFailsFailsNamingTheFolder) {
  const platform::IoError broken = platform::IoError::from_os(5);
  const std::string sentence = setup::removal_failed_text(install, broken);
  const struct {
    const char* name;
    bool fails_at_once;
  } cases[] = {{"at once", true}, {"part-way", false}};
  // morvane.exe is written again in each case, because the part-way case removes it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::write_file(install / "morvane.exe", platform::byte_view("bytes")));
    setup::UninstallFiles files = setup::system_uninstall_files();
    files.list_dir = [&](const platform::Path&) -> platform::IoResult<platform::DirListing> {
      if (c.fails_at_once) return tl::unexpected(broken);
      // A listing can return names together with an error. The listed names are removed first,
      // then the error is reported for the folder.
      return platform::DirListing{.names = {"morvane.exe"}, .error = broken};
    };
    EXPECT_EQ(setup_test::failure_text(setup::empty_install_folder_with(files, install)), sentence);
    // When the listing fails at once nothing is known to remove, so the file stays; part-way, the
    // listed file is gone.
    EXPECT_EQ(platform::exists(install / "morvane.exe"), c.fails_at_once);
  }
}

TEST_F(EmptyInstallFolder, AFileTheSystemWillNotLetGoOfIsNamedWithTheSystemsText) {
  const platform::Path held = install / "updates" / "setup.log";
  setup_test::ImmutableFile immutable(held);
  // When the file cannot be made to hold, failure() says why and the test is skipped rather than
  // failed.
  if (!immutable.failure().empty()) GTEST_SKIP() << immutable.failure();
  const auto emptied = setup::empty_install_folder(install);
  ASSERT_FALSE(emptied);
  // The folder holding it is the entry that could not be removed.
  EXPECT_EQ(emptied.error(), (install / "updates").string() +
                                 " could not be removed (Operation not permitted (os error 1)). Uninstall Morvane "
                                 "again.");
  // The held file stays, and the failure named its folder because removing that folder is the step
  // that failed.
  EXPECT_TRUE(platform::exists(held));
  expect_outside_untouched();
}

TEST(DelayedRemoval, RunsInTheEntrysParentAndNamesTheEntryAlone) {
  // The path never reaches cmd's text, where a %TEMP% in it would be
  // expanded.
  const platform::Path parent = "/home/p%TEMP%q!x!/.local/Programs";
  // 3 is ping's count and so sets the wait before removal. cmd starts in the parent and only the
  // quoted last name enters the command, so the %TEMP% and ! in the parent never reach cmd's text.
  // /v:off keeps ! unexpanded, and /d skips cmd's AutoRun commands.
  const auto folder = setup::delayed_removal(parent / "MORVANE", 3);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->working_dir, parent);
  EXPECT_EQ(folder->args, (std::vector<std::string>{"/d", "/v:off", "/c",
                                                    "ping -n 3 127.0.0.1 >nul & rmdir /s /q \"MORVANE\""}));
  const auto file = setup::delayed_file_removal(parent / "morvane-uninstall-4242.exe", 3);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->working_dir, parent);
  EXPECT_EQ(file->args, (std::vector<std::string>{"/d", "/v:off", "/c",
                                                  "ping -n 3 127.0.0.1 >nul & del /f /q \"morvane-uninstall-4242.exe\""}));
  // Names with * or ? are refused, because del would take them as patterns.
  EXPECT_FALSE(setup::delayed_file_removal(parent / "a*.exe", 3));
  EXPECT_FALSE(setup::delayed_file_removal(parent / "a?.exe", 3));
}

TEST(DelayedRemoval, TakesOnlyAPlainNameInAParent) {
  // Both builders take names made of letters, digits, '.', '_' and '-'. They refuse %, !, a space,
  // &, ^, a quote and non-ASCII bytes, as well as '.', '..', an empty last part, a bare name
  // without a parent, and the root.
  const struct {
    const char* folder;
    bool taken;
  } cases[] = {
      {"/t/morvane-setup-4242", true}, {"/t/a.b_c-D9", true},  {"/t/p%TEMP%q", false}, {"/t/a!b", false},
      {"/t/a b", false},               {"/t/a&b", false},      {"/t/a^b", false},      {"/t/a\"b", false},
      {"/t/caf\xC3\xA9", false},        {"/t/..", false},       {"/t/.", false},        {"/t/", false},
      {"MORVANE", false},              {"/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(setup::delayed_removal(c.folder, 2).has_value(), c.taken);
    EXPECT_EQ(setup::delayed_file_removal(c.folder, 2).has_value(), c.taken);
  }
}

// Ending the install folder against a recorded system whose calls may
// happen or not and answer either way (a move or a removal whose flush fails
// has happened, yet answers a failure): what it calls, in order, what it
// answers, whether it lists the installation again and what it leaves for
// the delayed removal.
TEST(EndInstallFolder, IsJudgedByWhatIsLeftOnTheDisk) {
  const platform::Path install = "/l/Programs/MORVANE";
  const std::string uninstaller = "/l/Programs/MORVANE/uninstall.exe";
  const std::string moved = "/l/Programs/morvane-uninstall-4242.exe";
  const platform::IoError broken = platform::IoError::from_os(5);
  const platform::IoError other_volume = platform::IoError::from_os(18);
  using platform::FolderStanding;
  // What a call does: whether it happens, and what it answers.
  struct Call {
    bool happens = true;
    std::optional<platform::IoError> answer;
  };
  const Call done{};
  const Call refused{false, broken};
  const Call done_but_failed{true, broken};
  // These strings use the form the recorded calls push, so a case's calls compare directly with
  // what happened.
  const std::string out = "rename " + uninstaller + " " + moved;
  const std::string back = "rename " + moved + " " + uninstaller;
  const std::string rmdir = "rmdir /l/Programs/MORVANE";
  const std::string del = "del " + moved;
  const std::string relist = "relist";
  const std::vector<std::string> all_three = {out, rmdir, del};
  // Per case: what is on the disk, whether the uninstaller is the running program, how the folder
  // stands, and how the move out, folder removal, deletion of the moved copy and move back behave.
  // Then what relisting answers, and the expected calls, failure and delayed deletion. For
  // example, "something new in the folder": rmdir leaves the folder, so the uninstaller goes back,
  // the entry is relisted, and folder_stays_text is the failure.
  const struct {
    const char* name;
    bool has_uninstaller;
    bool has_other_file;
    bool running;
    FolderStanding standing;
    Call rename;
    Call rmdir;
    Call del;
    Call back;
    std::optional<std::string> relist_failure;
    std::vector<std::string> calls;
    std::string failure;
    bool delayed;
  } cases[] = {
      {"an uninstaller that is not running", true, false, false, FolderStanding::Plain, done, done, done, done, {},
       all_three, "", false},
      {"the running uninstaller, which Windows keeps", true, false, true, FolderStanding::Plain, done, done, refused,
       done, {}, all_three, "", true},
      {"the running uninstaller, deleted all the same", true, false, true, FolderStanding::Plain, done, done, done, done,
       {}, all_three, "", false},
      {"no uninstaller", false, false, false, FolderStanding::Plain, done, done, done, done, {}, {rmdir}, "", false},
      {"a move whose flush failed", true, false, false, FolderStanding::Plain, done_but_failed, done, done, done, {},
       all_three, "", false},
      {"a folder removal whose flush failed", true, false, false, FolderStanding::Plain, done, done_but_failed, done,
       done, {}, all_three, "", false},
      {"a deletion whose flush failed", true, false, false, FolderStanding::Plain, done, done, done_but_failed, done, {},
       all_three, "", false},
      {"a moved file that will not go", true, false, false, FolderStanding::Plain, done, done, refused, done, {},
       all_three, setup::moved_uninstaller_stays_text(moved, broken), false},
      // Causes that pass: the uninstaller goes back and the entry with it.
      {"something new in the folder", true, true, false, FolderStanding::Plain, done, refused, done, done, {},
       {out, rmdir, back, relist}, setup::folder_stays_text(install, broken), false},
      {"a folder that will not go", true, false, true, FolderStanding::Plain, done, refused, refused, done, {},
       {out, rmdir, back, relist}, setup::folder_stays_text(install, broken), false},
      {"a move back whose flush failed", true, false, true, FolderStanding::Plain, done, refused, refused,
       done_but_failed, {}, {out, rmdir, back, relist}, setup::folder_stays_text(install, broken), false},
      {"an uninstaller that cannot leave for a moment", true, false, true, FolderStanding::Plain, refused, done, done,
       done, {}, {out, relist}, setup::folder_stays_text(install, broken), false},
      // ... and when they cannot be put back, nothing is listed.
      {"a folder that will not go, and an uninstaller that cannot come back", true, false, false,
       FolderStanding::Plain, done, refused, done, refused, {}, {out, rmdir, back, del},
       setup::folder_stays_unlisted_text(install, broken, broken.text()), false},
      {"the same for the running uninstaller", true, false, true, FolderStanding::Plain, done, refused, refused, refused,
       {}, {out, rmdir, back, del}, setup::folder_stays_unlisted_text(install, broken, broken.text()), true},
      {"a folder that will not go, and an entry that cannot be written", true, false, true, FolderStanding::Plain,
       done, refused, refused, done, "reg failed", {out, rmdir, back, relist},
       setup::folder_stays_unlisted_text(install, broken, "reg failed"), false},
      {"a folder that will not go, and no uninstaller to list", false, false, false, FolderStanding::Plain, done,
       refused, done, done, {}, {rmdir},
       setup::folder_stays_unlisted_text(install, broken, uninstaller + " is not there"), false},
      // Causes that no second try mends: nothing is listed again.
      {"an uninstaller that cannot leave the volume", true, false, true, FolderStanding::Plain,
       Call{false, other_volume}, done, done, done, {}, {out},
       setup::folder_apart_text(install, FolderStanding::OwnVolume), false},
      {"a folder on a drive of its own", true, false, true, FolderStanding::OwnVolume, refused, done, done, done, {},
       {out}, setup::folder_apart_text(install, FolderStanding::OwnVolume), false},
      {"a link in the folder's place", true, false, false, FolderStanding::Link, done, refused, done, done, {},
       all_three, setup::folder_apart_text(install, FolderStanding::Link), false},
      {"a link, with the running uninstaller", true, false, true, FolderStanding::Link, done, refused, refused, done,
       {}, all_three, setup::folder_apart_text(install, FolderStanding::Link), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // disk holds the paths that exist, starting with the install folder itself.
    std::set<std::string> disk = {install.string()};
    if (c.has_uninstaller) disk.insert(uninstaller);
    if (c.has_other_file) disk.insert(install.string() + "/morvane.exe");
    std::vector<std::string> calls;
    const auto answer = [](const Call& call) -> platform::IoResult<void> {
      if (call.answer) return tl::unexpected(*call.answer);
      return {};
    };
    setup::UninstallFiles files;
    files.metadata = [&](const platform::Path& path) -> platform::IoResult<platform::Metadata> {
      if (!disk.contains(path.string())) return tl::unexpected(platform::IoError::from_os(2));
      // Only the install folder is a directory; any other present path is a file.
      return platform::Metadata{.is_file = path != install, .is_dir = path == install};
    };
    files.is_running_program = [&](const platform::Path& path) { return c.running && path == uninstaller; };
    files.standing = [&](const platform::Path& path) {
      EXPECT_EQ(path, install);
      return c.standing;
    };
    files.rename = [&](const platform::Path& from, const platform::Path& to) {
      calls.push_back("rename " + from.string() + " " + to.string());
      const Call& call = from == uninstaller ? c.rename : c.back;
      // A move that happens changes the disk even when it answers an error. The comma runs both
      // the erase and the insert.
      if (call.happens) disk.erase(from.string()), disk.insert(to.string());
      return answer(call);
    };
    files.remove_empty_dir = [&](const platform::Path& path) {
      calls.push_back("rmdir " + path.string());
      // The folder goes only when nothing else is left: the set holds just the folder, plus the
      // moved copy, which sits in the parent. With the uninstaller moved out and morvane.exe
      // present the set has 3 entries, not 2, so the folder stays.
      if (c.rmdir.happens && disk.size() == 1 + disk.count(moved)) disk.erase(path.string());
      return answer(c.rmdir);
    };
    files.remove_file = [&](const platform::Path& path) {
      calls.push_back("del " + path.string());
      if (c.del.happens) disk.erase(path.string());
      return answer(c.del);
    };
    const setup::Relist list_again = [&]() -> tl::expected<void, std::string> {
      calls.push_back(relist);
      // Only an uninstaller in its place is listed.
      EXPECT_TRUE(disk.contains(uninstaller));
      EXPECT_FALSE(disk.contains(moved));
      if (c.relist_failure) return tl::unexpected(*c.relist_failure);
      return {};
    };
    // 4242 ends up in the moved copy's name, morvane-uninstall-4242.exe, in the install folder's
    // parent.
    const setup::FolderEnd end = setup::end_install_folder_with(files, install, 4242, list_again);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(end.failure.value_or(""), c.failure);
    // The cases leave a delayed deletion only for a running uninstaller whose moved copy is still
    // at the moved path at the end. A copy that is not running and will not go is a failure
    // instead.
    ASSERT_EQ(end.left.has_value(), c.delayed);
    if (end.left) {
      // The deletion runs in the parent, names only the moved file, and waits three pings, as
      // delayed_file_removal builds it.
      EXPECT_EQ(end.left->working_dir, "/l/Programs");
      EXPECT_EQ(end.left->args, (std::vector<std::string>{"/d", "/v:off", "/c",
                                                         "ping -n 3 127.0.0.1 >nul & del /f /q \"morvane-uninstall-4242.exe\""}));
    }
  }
}

// The folder's end on the real disk, with a recorded listing again.
class EndInstallFolderOnTheSystem : public ::testing::Test {
 protected:
  testkit::TempDir root;
  platform::Path programs = root / "Programs";
  platform::Path install = programs / "MORVANE";
  int listed = 0;

  // Other is a sibling that must survive, showing that ending removes only the install folder.
  void SetUp() override { ASSERT_TRUE(platform::create_dirs(programs / "Other")); }

  // listed counts the relistings, and 7 is the number in the moved copy's name.
  setup::FolderEnd end() {
    return setup::end_install_folder_with(setup::system_uninstall_files(), install, 7,
                                          [&]() -> tl::expected<void, std::string> {
                                            ++listed;
                                            return {};
                                          });
  }
};

TEST_F(EndInstallFolderOnTheSystem, TheFolderGoesButNeverWhatCameIntoItMeanwhile) {
  ASSERT_TRUE(platform::create_dirs(install));
  ASSERT_TRUE(platform::write_file(install / "uninstall.exe", platform::byte_view("bytes")));
  setup::FolderEnd ended = end();
  EXPECT_FALSE(ended.failure);
  EXPECT_FALSE(ended.left);
  // An ending that succeeds never relists.
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(sorted_entries(programs), std::vector<std::string>{"Other"});

  // A file that came in after the folder was emptied stays, the uninstaller
  // goes back beside it and the installation is listed again, so that the
  // next uninstall ends the work.
  ASSERT_TRUE(platform::create_dirs(install));
  ASSERT_TRUE(platform::write_file(install / "uninstall.exe", platform::byte_view("bytes")));
  ASSERT_TRUE(platform::write_file(install / "morvane.exe", platform::byte_view("new")));
  ended = end();
  // The new file keeps the folder, so the ending relists once. The uninstaller is back beside the
  // new file, and no moved copy is left in programs.
  EXPECT_THAT(ended.failure.value_or(""), ::testing::StartsWith("The folder " + install.string() + " could not be removed ("));
  EXPECT_FALSE(ended.left);
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(sorted_entries(programs), (std::vector<std::string>{"MORVANE", "Other"}));
  EXPECT_EQ(sorted_entries(install), (std::vector<std::string>{"morvane.exe", "uninstall.exe"}));

  // No folder, or a file in its place, is nothing to end.
  for (const bool file_in_its_place : {false, true}) {
    // Each pass first removes the folder. The second pass then writes a file where the folder was.
    ASSERT_TRUE(platform::remove_dir_all(install));
    if (file_in_its_place) {
      ASSERT_TRUE(platform::write_file(install, platform::byte_view("x")));
    }
    ended = end();
    EXPECT_FALSE(ended.failure);
    EXPECT_EQ(platform::exists(install), file_in_its_place);
  }
  // Neither a missing folder nor a file in its place relisted, so the count is still the one from
  // before.
  EXPECT_EQ(listed, 1);
}

// A link in the install folder's place is never removed as a folder, and
// nothing is listed again: Morvane's files are gone, and the link is the
// user's to delete.
TEST_F(EndInstallFolderOnTheSystem, ALinkInTheFoldersPlaceStaysAndIsNotListedAgain) {
  const platform::Path elsewhere = root / "elsewhere";
  ASSERT_TRUE(platform::create_dirs(elsewhere));
  ASSERT_TRUE(platform::write_file(elsewhere / "uninstall.exe", platform::byte_view("bytes")));
  std::filesystem::create_directory_symlink(elsewhere, install);
  const setup::FolderEnd ended = end();
  EXPECT_EQ(ended.failure.value_or(""), setup::folder_apart_text(install, platform::FolderStanding::Link));
  EXPECT_FALSE(ended.left);
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(install));
  EXPECT_EQ(sorted_entries(programs), (std::vector<std::string>{"MORVANE", "Other"}));
  // The uninstaller was moved out through the link and deleted, since programs holds no moved
  // copy. Only the link and the now empty target stay.
  EXPECT_EQ(sorted_entries(elsewhere), std::vector<std::string>{});
}

using setup_test::UninstallRun;

TEST_F(UninstallRun, TheFolderIsGoneBeforeTheFinalBoxAndNothingIsLeftInItsParent) {
  std::vector<std::string> boxes;
  bool there_at_the_box = true;
  // The handler takes the place of the box and records, at the moment a box would show, whether
  // the install folder still exists.
  auto previous = platform::set_message_box_handler([&](const platform::BoxSpec& box) {
    boxes.push_back(box.text);
    there_at_the_box = platform::exists(user.install);
  });
  // false asks for boxes, so the final box is shown and recorded.
  const int exit_code = uninstall(false);
  platform::set_message_box_handler(std::move(previous));

  EXPECT_EQ(exit_code, 0);
  // Exactly one box was shown, and it is the final one.
  EXPECT_EQ(boxes, std::vector<std::string>{setup::uninstalled_text()});
  EXPECT_FALSE(there_at_the_box);
  // This process's own file is not the uninstaller: its moved copy went at
  // once.
  EXPECT_TRUE(sorted_entries(user.local / "Programs").empty());
}

// A file that another program holds stops the uninstall with the sentence
// that says so, naming the entry, and what is left stays for the next run.
TEST_F(EmptyInstallFolder, AnEntryThatAnotherProgramHoldsSaysSo) {
  const platform::Path held = install / "libmorvane.dll";
  setup::UninstallFiles files = setup::system_uninstall_files();
  files.remove_entry = [&](const platform::Path& entry) -> platform::IoResult<void> {
    // Only the held file answers in use; every other entry is removed for real.
    if (entry == held) return tl::unexpected(platform::IoError::from_os(testkit::os_codes::in_use));
    return platform::remove_entry(entry);
  };
  files.list_dir = [&](const platform::Path& path) -> platform::IoResult<platform::DirListing> {
    // The held file first, so that the rest is there after it.
    auto listing = platform::list_dir(path);
    if (!listing) return listing;
    std::stable_partition(listing->names.begin(), listing->names.end(),
                          [](const std::string& name) { return name == "libmorvane.dll"; });
    return listing;
  };
  // The in-use cause gets its own sentence naming the entry, not the general "could not be
  // removed" sentence.
  EXPECT_EQ(setup_test::failure_text(setup::empty_install_folder_with(files, install)),
            "A file of Morvane is in use by another program (" + held.string() +
                "). Close that program, or wait a moment, and uninstall Morvane again.");
  EXPECT_TRUE(platform::exists(held));
  // The uninstall stops at the first failure, so morvane.exe, listed after the held file, is still
  // there.
  EXPECT_TRUE(platform::exists(install / "morvane.exe"));
}

TEST(UninstallSentences, AreTheProductsOwn) {
  EXPECT_EQ(setup::uninstalled_text(),
            "Morvane is removed. Your data is kept in %LOCALAPPDATA%\\MORVANE and is there if it is installed again.");
}

// Each sentence of a file that stays, by its cause: another program holds
// it, or anything else.
TEST(UninstallSentences, AFileThatStaysSaysWhatHelpsByItsCause) {
  const platform::IoError in_use = platform::IoError::from_os(testkit::os_codes::in_use);
  const platform::IoError denied = platform::IoError::from_os(testkit::os_codes::access_denied);
  // An error of kind InUse carrying the system's own text counts as in use too, so the cause is
  // read from the kind and not only from an os code.
  const platform::IoError held_as_windows_says =
      platform::IoError::custom(platform::ErrorKind::InUse, "The process cannot access the file");
  const auto held = [&](const std::string& path) {
    return "A file of Morvane is in use by another program (" + path +
           "). Close that program, or wait a moment, and uninstall Morvane again.";
  };
  const struct {
    const char* name;
    std::string sentence;
    std::string expected;
  } cases[] = {
      {"an entry held", setup::removal_failed_text("/x/morvane.exe", in_use), held("/x/morvane.exe")},
      {"an entry held, in the system's words", setup::removal_failed_text("/x/updates", held_as_windows_says),
       held("/x/updates")},
      {"an entry denied", setup::removal_failed_text("/x/morvane.exe", denied),
       "/x/morvane.exe could not be removed (" + denied.text() + "). Uninstall Morvane again."},
      {"a shortcut held", setup::shortcut_stays_text("/d/Morvane.lnk", in_use), held("/d/Morvane.lnk")},
      {"a shortcut denied", setup::shortcut_stays_text("/d/Morvane.lnk", denied),
       "The shortcut /d/Morvane.lnk could not be removed (" + denied.text() +
           "). Close any program that uses it, or delete it yourself, then uninstall Morvane again."},
      {"a shortcut still there", setup::shortcut_stays_text("/d/Morvane.lnk", std::nullopt),
       "The shortcut /d/Morvane.lnk could not be removed (it is still there). Close any program that uses it, or "
       "delete it yourself, then uninstall Morvane again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.sentence, c.expected);
  }
  // in_use_text gives the same sentence straight from a path, and a space in the path stays as it
  // is.
  EXPECT_EQ(setup::in_use_text("/x/a b"), held("/x/a b"));
}

}  // namespace
