// What makes the installation a program the user can start and remove: the
// uninstaller copy, the two shortcuts and the uninstall registry entry, made
// through the real `powershell` and `reg` stand-ins.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/user_folders.hpp"
#include "setup/install/shortcuts.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/install/uninstaller_copy.hpp"
#include "setup/tests/failure_text.hpp"
#include "setup/tests/scoped_env.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/file_text.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/user_shell_folders.hpp"

namespace {

using setup_test::failure_text;
using setup_test::ScopedEnv;

using testkit::read_text;

// Forwards to the real command and remembers each call.
struct RecordingRun {
  // The program and arguments of each call in call order, recorded before the command runs so that
  // a call that fails is still counted.
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  // The returned function captures this, so the RecordingRun must outlive every use of it.
  platform::HiddenRunner forward() {
    return [this](const std::string& program, const std::vector<std::string>& args) {
      calls.emplace_back(program, args);
      return platform::run_hidden(program, args);
    };
  }
};

// A profile of the test's own: APPDATA, USERPROFILE with its Start menu and
// desktop folders, the hive, and an install folder below a folder named
// it's.
class PostInstall : public ::testing::Test {
 protected:
  // Declared first because the members below are built from its path, and members are initialised
  // in declaration order.
  testkit::TempDir root;
  platform::Path app_data = root / "appdata";
  platform::Path profile = root / "profile";
  platform::Path programs = app_data / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  platform::Path desktop = profile / "Desktop";
  // The apostrophe in a parent folder's name exercises the quoting of paths inside the shortcut
  // script.
  platform::Path install = root / "it's" / "MORVANE";
  platform::Path exe = install / "morvane.exe";
  // Points the shortcut and registry steps at folders inside root.
  ScopedEnv app_data_env{"APPDATA", app_data.string()};
  ScopedEnv profile_env{"USERPROFILE", profile.string()};
  ScopedEnv hive_env{"MORVANE_HIVE_DIR", (root / "hive").string()};

  // The Start menu and desktop folders are made here because the shortcut step does not make them.
  void SetUp() override {
    for (const auto& dir : {programs, desktop, install}) ASSERT_TRUE(platform::create_dirs(dir));
  }
};

// Checks two powershell calls, Start menu first and then desktop. Each script has the paths in
// single quotes, with the apostrophe in the install path written twice. The file each call leaves
// holds the target and the working folder, one per line.
TEST_F(PostInstall, MakesBothShortcutsWithTheApostropheDoubledInTheScript) {
  RecordingRun run;
  ASSERT_EQ(failure_text(setup::make_shortcuts_with(run.forward(), exe)), "");

  // For example, root/it's/X becomes root/it''s/X, which is how a single-quoted string holds a
  // quote.
  const std::string quoted_install = (root / "it''s" / "MORVANE").string();
  ASSERT_EQ(run.calls.size(), 2u);
  const platform::Path links[] = {programs / "Morvane.lnk", desktop / "Morvane.lnk"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(run.calls[i].first, "powershell");
    EXPECT_EQ(run.calls[i].second,
              (std::vector<std::string>{
                  "-NoProfile", "-NonInteractive", "-Command",
                  "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('" + links[i].string() +
                      "'); $s.TargetPath = '" + quoted_install + "/morvane.exe'; $s.WorkingDirectory = '" +
                      quoted_install + "'; $s.Save()"}));
    EXPECT_EQ(read_text(links[i]), exe.string() + "\n" + install.string() + "\n");
  }
}

// With the Start menu folder removed, the first save fails and the step stops, so the desktop call
// never runs.
TEST_F(PostInstall, AFailingFirstShortcutEndsTheStepBeforeTheDesktop) {
  ASSERT_TRUE(platform::remove_dir_all(programs));
  RecordingRun run;
  const auto made = setup::make_shortcuts_with(run.forward(), exe);
  ASSERT_FALSE(made);
  // The reason ends in a period and a closing quote, so no further period is added before the
  // advice.
  EXPECT_EQ(made.error(), "A shortcut could not be made: Exception calling \"Save\" with \"0\" argument(s): "
                          "\"Unable to save shortcut \"" +
                              (programs / "Morvane.lnk").string() + "\".\" Run the installer again.");
  EXPECT_EQ(run.calls.size(), 1u);
  EXPECT_FALSE(platform::exists(desktop / "Morvane.lnk"));
  EXPECT_FALSE(platform::exists(programs));  // the folders are not made
}

// The runner's own error, errno 2 here, becomes the reason, worded as its OS text.
TEST_F(PostInstall, APowershellThatCannotStartIsTheStartError) {
  const auto broken = [](const std::string&, const std::vector<std::string>&)
      -> tl::expected<platform::ProcessOutput, platform::IoError> {
    return tl::unexpected(platform::IoError::from_os(2));
  };
  const auto made = setup::make_shortcuts_with(broken, exe);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            "A shortcut could not be made: No such file or directory (os error 2). Run the installer again.");
}

// A command that exits without error but leaves no .lnk is still a failure, because the step
// checks that each shortcut exists after its call.
TEST_F(PostInstall, APowershellThatEndsWellWithoutTheShortcutHasMadeNothing) {
  const auto does_nothing = [](const std::string&, const std::vector<std::string>&)
      -> tl::expected<platform::ProcessOutput, platform::IoError> { return platform::ProcessOutput{}; };
  const auto made = setup::make_shortcuts_with(does_nothing, exe);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "A shortcut could not be made: powershell made no " +
                              platform::display(programs / "Morvane.lnk") + ". Run the installer again.");
}

// What powershell saved is on the disk before the step answers: each
// shortcut's data, then its folder, which holds its name.
TEST_F(PostInstall, EachShortcutAndItsFolderAreFlushedBeforeTheStepAnswers) {
  namespace faults = testkit::file_faults;
  // While the scope lives, file operations, syncs included, are recorded in order in the timeline.
  faults::Scope scope;
  ASSERT_EQ(failure_text(setup::make_shortcuts(exe)), "");
  const auto timeline = faults::timeline();
  const auto flushed_at = [&](const platform::Path& path) {
    // Timeline entries hold canonical paths, so the path is resolved the same way, and it must
    // exist for canonical to succeed.
    const std::string wanted = std::filesystem::canonical(path).string();
    for (std::size_t at = 0; at < timeline.size(); ++at) {
      if (timeline[at].what == "sync" && timeline[at].from == wanted) return static_cast<int>(at);
    }
    return -1;
  };
  for (const platform::Path& folder : {programs, desktop}) {
    SCOPED_TRACE(folder.string());
    const int link = flushed_at(folder / "Morvane.lnk");
    EXPECT_GE(link, 0) << "the shortcut was not flushed";
    // A folder sync later in the timeline than the link's sync means the name was made durable
    // after the file's data.
    EXPECT_GT(flushed_at(folder), link) << "its folder was not flushed after it";
  }
}

// A shortcut whose flush fails is not made for all the run knows: the step
// fails with the flush's error, and the next shortcut is not begun.
TEST_F(PostInstall, AShortcutWhoseFlushFailsFailsTheStep) {
  namespace faults = testkit::file_faults;
  // Each case fails one flush. The desktop's shortcut exists afterwards only when the failure
  // comes in the desktop's own shortcut or folder, after its file was written.
  const struct {
    const char* name;
    platform::Path failing;
    bool desktop_made;
  } cases[] = {
      {"the Start menu's shortcut", programs / "Morvane.lnk", false},
      {"the Start menu's folder", programs, false},
      {"the desktop's shortcut", desktop / "Morvane.lnk", true},
      {"the desktop", desktop, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shortcuts left by an earlier case would hide whether this case made the desktop one.
    for (const auto& link : {programs / "Morvane.lnk", desktop / "Morvane.lnk"}) (void)platform::remove_file(link);
    faults::Scope scope;
    // Only the parent is canonicalised, since the shortcut itself does not exist when the case
    // runs.
    const std::string failing = (std::filesystem::canonical(c.failing.parent_path()) / c.failing.filename()).string();
    faults::fail_flushes([failing](const std::string& path) { return path == failing; });
    EXPECT_EQ(failure_text(setup::make_shortcuts(exe)),
              "A shortcut could not be made: " + platform::IoError::from_os(testkit::os_codes::io_failure).text() +
                  ". Run the installer again.");
    // Exactly one flush failed, so the step stopped at the first error.
    EXPECT_EQ(faults::failures(), 1);
    EXPECT_EQ(platform::exists(desktop / "Morvane.lnk"), c.desktop_made);
  }
}

// The shortcut's sentence ends with what helps, whatever its reason's last
// character.
TEST(ShortcutFailedText, EndsTheReasonOnceAndSaysWhatHelps) {
  // In the cases shown, a reason ending in '.', '?', '…' or a period and a closing quote is kept
  // as it is. One ending in a letter or a typographic closing quote gets a period, and an empty
  // reason also drops the colon.
  const struct {
    std::string why;
    std::string sentence;
  } cases[] = {
      {"Access is denied", "A shortcut could not be made: Access is denied. Run the installer again."},
      {"Access is denied.", "A shortcut could not be made: Access is denied. Run the installer again."},
      {"\"Unable to save shortcut \"C:\\a.lnk\".\"",
       "A shortcut could not be made: \"Unable to save shortcut \"C:\\a.lnk\".\" Run the installer again."},
      {"Why?", "A shortcut could not be made: Why? Run the installer again."},
      {"Stopped\u2026", "A shortcut could not be made: Stopped\u2026 Run the installer again."},
      {"It said \u201Cno\u201D", "A shortcut could not be made: It said \u201Cno\u201D. Run the installer again."},
      {"", "A shortcut could not be made. Run the installer again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(setup::shortcut_failed_text(c.why), c.sentence);
  }
}

// A bare file name has no parent folder, so the working folder is set to the name itself.
TEST_F(PostInstall, AnExecutableWithoutAFolderWorksInItself) {
  // The shortcuts are there already: the recorder makes none.
  for (const auto& link : {programs / "Morvane.lnk", desktop / "Morvane.lnk"}) {
    // Empty files are enough, because the step only checks that each shortcut exists after its
    // command runs.
    ASSERT_TRUE(platform::write_file(link, platform::byte_view("")));
  }
  std::vector<std::string> scripts;
  const auto record = [&](const std::string&, const std::vector<std::string>& args)
      -> tl::expected<platform::ProcessOutput, platform::IoError> {
    // The script is the last argument.
    scripts.push_back(args.back());
    return platform::ProcessOutput{};
  };
  ASSERT_TRUE(setup::make_shortcuts_with(record, platform::Path("morvane.exe")));
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(scripts[0].ends_with("$s.TargetPath = 'morvane.exe'; $s.WorkingDirectory = 'morvane.exe'; $s.Save()"))
      << scripts[0];
}

// An empty variable is used as it is and gives a relative path. Only an unset one is an error, and
// APPDATA is checked before USERPROFILE.
TEST(ShortcutPaths, ComeFromAppDataAndUserProfileAsTheyAre) {
  // A hive that names no folder of the user's.
  testkit::TempDir hive;
  ScopedEnv hive_env("MORVANE_HIVE_DIR", hive.path().string());
  const struct {
    std::optional<std::string> app_data, profile;
    tl::expected<std::vector<platform::Path>, std::string> paths;
  } cases[] = {
      {"/a", "/p",
       std::vector<platform::Path>{"/a/Microsoft/Windows/Start Menu/Programs/Morvane.lnk", "/p/Desktop/Morvane.lnk"}},
      {"", "/p", std::vector<platform::Path>{"Microsoft/Windows/Start Menu/Programs/Morvane.lnk", "/p/Desktop/Morvane.lnk"}},
      {std::nullopt, "/p", tl::unexpected(std::string("This computer gives no APPDATA folder."))},
      {std::nullopt, std::nullopt, tl::unexpected(std::string("This computer gives no APPDATA folder."))},
      {"/a", std::nullopt, tl::unexpected(std::string("This computer gives no USERPROFILE folder."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_data.value_or("(unset)") + " " + c.profile.value_or("(unset)"));
    ScopedEnv app_data("APPDATA", c.app_data);
    ScopedEnv profile("USERPROFILE", c.profile);
    EXPECT_EQ(setup::shortcut_paths(), c.paths);
  }
}

// The folders are resolved before any command runs, so a missing APPDATA leaves the runner
// uncalled.
TEST(ShortcutPaths, MissingVariablesEndMakeShortcutsBeforeAnyCommand) {
  testkit::TempDir hive;
  ScopedEnv hive_env("MORVANE_HIVE_DIR", hive.path().string());
  ScopedEnv app_data("APPDATA", std::nullopt);
  int calls = 0;
  const auto count = [&](const std::string&, const std::vector<std::string>&)
      -> tl::expected<platform::ProcessOutput, platform::IoError> {
    ++calls;
    return platform::ProcessOutput{};
  };
  EXPECT_EQ(failure_text(setup::make_shortcuts_with(count, "/x/morvane.exe")),
            "This computer gives no APPDATA folder.");
  EXPECT_EQ(calls, 0);
}

// A user whose system has moved some of the folders (a desktop in a cloud
// folder, a redirected profile): the folders it names, each in a hive of
// the case's own, and the environment's folders, all there.
class NamedFolders : public ::testing::Test {
 protected:
  testkit::TempDir root;
  // Folders a hive can name in place of the ones the environment gives.
  platform::Path desktop = root / "OneDrive" / "Desktop";
  platform::Path programs = root / "Roaming" / "Programs";
  platform::Path app_data = root / "appdata";
  platform::Path profile = root / "profile";
  // Where the shortcuts go when nothing is named.
  platform::Path old_programs = app_data / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  platform::Path old_desktop = profile / "Desktop";
  const platform::Path link = "Morvane.lnk";
  // Numbers the hives so that each call gets a new folder (hive1, hive2, …) and never sees names
  // from an earlier case.
  int hives = 0;

  void SetUp() override {
    for (const auto& dir : {desktop, programs, old_programs, old_desktop}) ASSERT_TRUE(platform::create_dirs(dir));
  }

  // A fresh hive for the test's length, naming what is given.
  std::unique_ptr<ScopedEnv> hive_naming(const std::optional<platform::Path>& named_desktop,
                                         const std::optional<platform::Path>& named_programs) {
    // The returned pointer keeps the variable set, and the caller holds it for as long as the case
    // runs.
    auto hive = std::make_unique<ScopedEnv>("MORVANE_HIVE_DIR", (root / ("hive" + std::to_string(++hives))).string());
    // Writes into the hive the variable now names, so it must be made after the variable is set.
    const testkit::UserShellFolders folders;
    if (named_desktop) folders.name(platform::UserFolder::Desktop, named_desktop->string());
    if (named_programs) folders.name(platform::UserFolder::Programs, named_programs->string());
    return hive;
  }
};

TEST_F(NamedFolders, ShortcutsGoToTheFoldersTheSystemNamesElseToTheEnvironments) {
  // A named folder that does not exist is passed over in favour of the environment's. A variable
  // is read only for a folder that is not named, so a missing APPDATA fails only when the Start
  // menu is not named.
  const struct {
    std::string name;
    std::optional<platform::Path> named_desktop, named_programs;
    bool app_data_set, profile_set;
    tl::expected<std::vector<platform::Path>, std::string> paths;
  } cases[] = {
      {"nothing named", std::nullopt, std::nullopt, true, true,
       std::vector<platform::Path>{old_programs / link, old_desktop / link}},
      {"the desktop moved", desktop, std::nullopt, true, true,
       std::vector<platform::Path>{old_programs / link, desktop / link}},
      {"both moved, no variables", desktop, programs, false, false,
       std::vector<platform::Path>{programs / link, desktop / link}},
      {"the desktop named where no folder is", root / "gone", programs, true, true,
       std::vector<platform::Path>{programs / link, old_desktop / link}},
      {"the desktop moved, no APPDATA", desktop, std::nullopt, false, true,
       tl::unexpected(std::string("This computer gives no APPDATA folder."))},
      {"the Start menu moved, no USERPROFILE", std::nullopt, programs, false, false,
       tl::unexpected(std::string("This computer gives no USERPROFILE folder."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hive = hive_naming(c.named_desktop, c.named_programs);
    ScopedEnv app_data_env("APPDATA", c.app_data_set ? std::optional(app_data.string()) : std::nullopt);
    ScopedEnv profile_env("USERPROFILE", c.profile_set ? std::optional(profile.string()) : std::nullopt);
    EXPECT_EQ(setup::shortcut_paths(), c.paths);
  }
}

// Removal lists the shortcuts in the current folders, plus a regular file left at the
// environment's desktop when the desktop has moved. A folder of that name, or an old desktop that
// links to the new one, adds nothing.
TEST_F(NamedFolders, TheUninstallTakesTheShortcutsAndOnesLeftInTheEnvironmentsFolders) {
  ScopedEnv app_data_env("APPDATA", app_data.string());
  ScopedEnv profile_env("USERPROFILE", profile.string());
  const auto file = [](const platform::Path& path) { ASSERT_TRUE(platform::write_file(path, platform::byte_view("x"))); };
  const struct {
    std::string name;
    std::optional<platform::Path> named_desktop;
    std::function<void()> prepare;
    std::vector<platform::Path> paths;
  } cases[] = {
      {"nothing left in the old desktop", desktop, [] {}, {old_programs / link, desktop / link}},
      {"a shortcut left in the old desktop", desktop, [&] { file(old_desktop / link); },
       {old_programs / link, desktop / link, old_desktop / link}},
      {"a folder of that name in the old desktop", desktop,
       [&] { ASSERT_TRUE(platform::create_dirs(old_desktop / link)); }, {old_programs / link, desktop / link}},
      {"the old desktop a link to the new one", desktop,
       [&] {
         file(desktop / link);
         ASSERT_TRUE(platform::remove_dir_all(old_desktop));
         std::filesystem::create_directory_symlink(desktop, old_desktop);
       },
       {old_programs / link, desktop / link}},
      {"nothing moved, both shortcuts there", std::nullopt,
       [&] {
         file(old_programs / link);
         file(old_desktop / link);
       },
       {old_programs / link, old_desktop / link}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty folders, which undoes the files and the link made by the case
    // before.
    for (const auto& folder : {old_desktop, desktop, old_programs}) {
      ASSERT_TRUE(platform::remove_dir_all(folder));
      ASSERT_TRUE(platform::create_dirs(folder));
    }
    const auto hive = hive_naming(c.named_desktop, std::nullopt);
    c.prepare();
    const auto paths = setup::shortcuts_to_remove();
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_EQ(*paths, c.paths);
  }

  // Where no folder is named at all, the uninstall ends as the install
  // does, before anything is removed.
  const auto hive = hive_naming(std::nullopt, std::nullopt);
  ScopedEnv no_app_data("APPDATA", std::nullopt);
  EXPECT_EQ(setup::shortcuts_to_remove(), (tl::unexpected(std::string("This computer gives no APPDATA folder."))));
}

// ASCII apostrophes and the typographic single quotes shown are doubled. Double quotes, spaces and
// other non-ASCII letters are left as they are.
TEST(QuoteForPowershell, DoublesEveryApostropheAndTypographicSingleQuoteAndNothingElse) {
  const struct {
    platform::Path path;
    std::string quoted;
  } cases[] = {
      {"/home/it's/o'neil''s/a\"b c", "/home/it''s/o''neil''''s/a\"b c"},
      {"", ""},
      {platform::path_from_utf8("/home/O’Brien/‘a’‚b‛"), "/home/O’’Brien/‘‘a’’‚‚b‛‛"},
      {platform::path_from_utf8("/home/Zoë Ångström-Ōta 李"), "/home/Zoë Ångström-Ōta 李"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(setup::quote_for_powershell(c.path), c.quoted);
  }
}

// Reads one value back through reg query. A reg that cannot start gives "(not run)", and any
// output, even a failure's, is returned as text.
std::string query(const std::string& name) {
  auto r = platform::run_hidden("reg", {"query", setup::uninstall_key_path(), "/v", name});
  if (!r) return "(not run)";
  return platform::to_string(r->stdout_bytes);
}

// Checks seven reg add calls in a fixed order, then reads some of the values back.
TEST_F(PostInstall, WritesTheSevenValuesOfTheUninstallEntryInOrder) {
  RecordingRun run;
  ASSERT_EQ(failure_text(setup::write_uninstall_entry_with(run.forward(), install, exe, "1.2.3+build")), "");
  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MORVANE";
  EXPECT_EQ(setup::uninstall_key_path(), key);
  // DisplayName, which lists the entry, last.
  const std::vector<std::vector<std::string>> expected = {
      {"add", key, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", "1.2.3+build", "/f"},
      {"add", key, "/v", "Publisher", "/t", "REG_SZ", "/d", "Morvane", "/f"},
      {"add", key, "/v", "InstallLocation", "/t", "REG_SZ", "/d", install.string(), "/f"},
      {"add", key, "/v", "DisplayIcon", "/t", "REG_SZ", "/d", exe.string(), "/f"},
      {"add", key, "/v", "UninstallString", "/t", "REG_SZ", "/d", "\"" + (install / "uninstall.exe").string() + "\" --uninstall", "/f"},
      {"add", key, "/v", "NoModify", "/t", "REG_DWORD", "/d", "1", "/f"},
      {"add", key, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Morvane", "/f"},
  };
  ASSERT_EQ(run.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.calls[i].first, "reg");
    EXPECT_EQ(run.calls[i].second, expected[i]);
  }
  // The query output opens with a blank line and the full hive name, and ends each value with CRLF
  // and a blank line. A DWORD is shown in hex.
  const std::string shown = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MORVANE\r\n";
  EXPECT_EQ(query("UninstallString"),
            shown + "    UninstallString    REG_SZ    \"" + (install / "uninstall.exe").string() + "\" --uninstall\r\n\r\n");
  EXPECT_EQ(query("NoModify"), shown + "    NoModify    REG_DWORD    0x1\r\n\r\n");
  EXPECT_EQ(query("DisplayVersion"), shown + "    DisplayVersion    REG_SZ    1.2.3+build\r\n\r\n");
  EXPECT_EQ(query("DisplayName"), shown + "    DisplayName    REG_SZ    Morvane\r\n\r\n");
}

// A write of the entry cut off before any of its `reg add` runs (a power
// cut, a `reg` that cannot start): the entry is either not listed (no
// DisplayName) or listed with the UninstallString that removes it.
TEST_F(PostInstall, AnEntryCutOffAnywhereIsNeverListedWithoutItsUninstallString) {
  // With the seven values of the test above, cut runs from 0 to 7. Only cut 7 lets every add run.
  const std::size_t values = setup::uninstall_entry_values(install, exe, "1.2.3").size();
  for (std::size_t cut = 0; cut <= values; ++cut) {
    SCOPED_TRACE(cut);
    // A hive for each cut keeps an earlier cut's values out of the queries.
    ScopedEnv hive("MORVANE_HIVE_DIR", (root / ("hive of cut " + std::to_string(cut))).string());
    std::size_t calls = 0;
    const auto cut_off = [&](const std::string& program, const std::vector<std::string>& args)
        -> tl::expected<platform::ProcessOutput, platform::IoError> {
      // The comparison happens before the increment, so the failure lands on the call whose index
      // counted from 0 equals cut.
      if (calls++ == cut) return tl::unexpected(platform::IoError::from_os(testkit::os_codes::io_failure));
      return platform::run_hidden(program, args);
    };
    EXPECT_EQ(setup::write_uninstall_entry_with(cut_off, install, exe, "1.2.3").has_value(), cut == values);
    const bool listed = query("DisplayName").find("DisplayName    REG_SZ    Morvane") != std::string::npos;
    const bool removable = query("UninstallString").find(" --uninstall") != std::string::npos;
    EXPECT_EQ(listed, cut == values);
    // Listed implies removable, because DisplayName is the last value written.
    EXPECT_TRUE(!listed || removable);
  }
}

TEST_F(PostInstall, ARegFailureOnTheThirdValueKeepsTheFirstTwoAndSaysWhatRegSaid) {
  // The third `reg add` finds a file where the hive's folder should be.
  const platform::Path blocked = root / "blocked";
  ASSERT_TRUE(platform::write_file(blocked, platform::byte_view("x")));
  int calls = 0;
  // On the third call the hive variable names a regular file for that one run, so reg cannot make
  // its folder. The variable's earlier value is restored when the lambda returns.
  const auto third_fails = [&](const std::string& program, const std::vector<std::string>& args) {
    ++calls;
    if (calls != 3) return platform::run_hidden(program, args);
    ScopedEnv moved("MORVANE_HIVE_DIR", blocked.string());
    return platform::run_hidden(program, args);
  };
  const auto written = setup::write_uninstall_entry_with(third_fails, install, exe, "1.2.3");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "The uninstall entry could not be written: reg: the hive folder " + blocked.string() +
                                 " cannot be made: Not a directory (os error 20)");
  EXPECT_EQ(calls, 3);
  EXPECT_NE(query("DisplayVersion").find("DisplayVersion    REG_SZ    1.2.3"), std::string::npos);
  EXPECT_NE(query("Publisher").find("Publisher    REG_SZ    Morvane"), std::string::npos);
  EXPECT_EQ(query("InstallLocation"), "\r\n");  // the key is there, the value is not
  EXPECT_EQ(query("DisplayName"), "\r\n");      // so it is not listed
}

TEST_F(PostInstall, ARegThatCannotStartIsTheStartError) {
  const auto broken = [](const std::string&, const std::vector<std::string>&)
      -> tl::expected<platform::ProcessOutput, platform::IoError> {
    return tl::unexpected(platform::IoError::from_os(13));
  };
  const auto written = setup::write_uninstall_entry_with(broken, install, exe, "1.2.3");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "The uninstall entry could not be written: Permission denied (os error 13)");
}

// An older uninstaller is replaced by a byte-for-byte copy of the running test executable, and the
// .part file is gone afterwards.
TEST_F(PostInstall, CopiesTheRunningProgramAsTheUninstaller) {
  const platform::Path target = install / "uninstall.exe";
  ASSERT_TRUE(platform::write_file(target, platform::byte_view("an older uninstaller")));
  ASSERT_EQ(failure_text(setup::copy_uninstaller(install)), "");
  const auto running = platform::current_exe();
  ASSERT_TRUE(running);
  const auto copy = platform::read_file(target);
  const auto original = platform::read_file(*running);
  ASSERT_TRUE(copy && original);
  EXPECT_TRUE(*copy == *original);
  EXPECT_FALSE(platform::exists(install / "uninstall.part"));
}

// The same setup program started again from elsewhere (downloaded again,
// say) finds its bytes in uninstall.exe: nothing is copied, so a disk
// without room for a copy does not fail the run. Bytes that differ, even
// at the same size, are copied.
TEST_F(PostInstall, AnUninstallerOfTheSameBytesIsNotCopiedAgain) {
  const auto running = platform::current_exe();
  ASSERT_TRUE(running);
  const platform::Path target = install / "uninstall.exe";
  ASSERT_TRUE(platform::copy_file_replace(*running, target));
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  {
    // Any file operation logged under this scope would mean that a copy was begun.
    testkit::file_faults::Scope scope;
    ASSERT_EQ(failure_text(setup::copy_uninstaller(install)), "");
    EXPECT_TRUE(testkit::file_faults::log().empty()) << testkit::file_faults::log().front().text();
  }
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // An unchanged inode shows the file was not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the uninstaller was replaced";

  // The same size, one byte apart at the end.
  auto changed = platform::read_file(*running).value();
  // Flipping the lowest bit of the last byte keeps the size the same.
  changed.back() ^= 0x01;
  ASSERT_TRUE(platform::write_file(target, changed));
  ASSERT_EQ(failure_text(setup::copy_uninstaller(install)), "");
  EXPECT_TRUE(platform::read_file(target).value() == platform::read_file(*running).value());
}

TEST(SameBytes, ComparesTheSizesThenEveryChunk) {
  const testkit::TempDir dir;
  // Past the first chunk that is read.
  const platform::Bytes long_bytes(200'000, 0x5a);
  platform::Bytes last_apart = long_bytes;
  last_apart.back() = 0x00;
  platform::Bytes longer = long_bytes;
  longer.push_back(0x5a);
  const auto file = [&](const char* name, const platform::Bytes& bytes) {
    const platform::Path path = dir / name;
    EXPECT_TRUE(platform::write_file(path, bytes));
    return path;
  };
  const platform::Path a = file("a", long_bytes);
  const struct {
    const char* name;
    platform::Path other;
    bool same;
  } cases[] = {
      {"the same bytes", file("b", long_bytes), true},
      {"the last byte apart", file("c", last_apart), false},
      {"one byte longer", file("d", longer), false},
      {"empty", file("e", {}), false},
      {"not there", dir / "none", false},
      {"a folder", dir.path(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setup::same_bytes(a, c.other), c.same);
    EXPECT_EQ(setup::same_bytes(c.other, a), c.same);
  }
  // Two empty files count as the same, while an empty file and a non-empty one differ by size.
  EXPECT_TRUE(setup::same_bytes(file("f", {}), file("g", {})));
}

// The running path, in each of its spellings, must be recognised as the target itself so that
// nothing is copied.
TEST_F(PostInstall, TheInstalledUninstallerDoesNotCopyItselfOntoItself) {
  const platform::Path target = install / "uninstall.exe";
  ASSERT_TRUE(platform::write_file(target, platform::byte_view("the installed uninstaller")));
  // The install folder reached through a linked folder, as a LOCALAPPDATA
  // that is a link gives it.
  const platform::Path linked = root / "linked";
  std::filesystem::create_directory_symlink(install, linked);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // The target by its own path, with a doubled slash, and through the linked folder.
  for (const platform::Path& running : {target, platform::Path(install.string() + "//uninstall.exe"),
                                        linked / "uninstall.exe"}) {
    SCOPED_TRACE(running.string());
    ASSERT_EQ(failure_text(setup::copy_uninstaller_from(running, install)), "");
    // The reverse case: the real path is running, and the install folder is reached through the
    // link.
    ASSERT_EQ(failure_text(setup::copy_uninstaller_from(target, linked)), "");
  }
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the uninstaller was replaced";
  EXPECT_EQ(read_text(target), "the installed uninstaller");
  EXPECT_FALSE(platform::exists(install / "uninstall.part"));
}

TEST_F(PostInstall, AnUninstallerThatCannotBeWrittenSaysWhyAndLeavesNoPartBehind) {
  // A missing install folder fails the step with the OS error.
  const auto copied = setup::copy_uninstaller(root / "no such folder");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "The uninstaller could not be written: No such file or directory (os error 2)");

  // A folder where the uninstaller goes: the whole copy cannot be moved
  // there, and is not left beside it.
  ASSERT_TRUE(platform::create_dirs(install / "uninstall.exe" / "kept"));
  const auto moved = setup::copy_uninstaller(install);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "The uninstaller could not be written: Is a directory (os error 21)");
  EXPECT_TRUE(platform::exists(install / "uninstall.exe" / "kept"));
  EXPECT_FALSE(platform::exists(install / "uninstall.part"));
}

}  // namespace
