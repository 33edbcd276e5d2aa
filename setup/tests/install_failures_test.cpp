// The install transaction's failures once staging has begun: staging itself
// (a cancel included), the second verification, the swap into an existing
// installation, the fresh install's renames, and the steps after the
// release is in place.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/install/shortcuts.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/tests/install_fixture.hpp"
#include "setup/tests/scoped_env.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/os_codes.hpp"

namespace setup_test {
namespace {

using setup::SetupPhase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace file_faults = testkit::file_faults;

constexpr std::int64_t kIssued = 1'700'000'000'000;

const std::string kNotProven =
    "The download did not prove it is Morvane's own release, so nothing was installed. Try again later.";
const std::string kNotOwnFile =
    "A downloaded file was not Morvane's own, so nothing was installed. Run the installer again.";
const std::string kCouldNotInstall = "Morvane could not be installed. Run the installer again.";

class InstallFailureTest : public InstallTest {
 protected:
  platform::Path temp_log() const { return setup::temp_log_path(install_dir); }

  // Runs `then` on the run's thread when the status of `phase` arrives.
  void at_phase(SetupPhase phase, std::function<void()> then) {
    on_status = [phase, then = std::move(then), done = false](const setup::SetupStatus& status) mutable {
      if (status.phase == phase && !done) {
        done = true;
        then();
      }
    };
  }

  // The release's files, for an update that keeps `kept_exe` from an
  // earlier release.
  static testkit::Release with_exe_of(testkit::Release release, const testkit::Release& earlier) {
    release.files[0].bytes = earlier.files[0].bytes;
    return release;
  }
};

TEST_F(InstallFailureTest, AFileThatDoesNotMatchItsSignedDigestFailsStaging) {
  testkit::Release release = product_release("1.4.0", kIssued);
  for (auto& file : release.files) {
    if (file.name == "libqet.dll") file.xz_check.reset();
  }
  release.faults.corrupt = {"libqet.dll"};
  publish(release);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotOwnFile);
  EXPECT_FALSE(platform::exists(install_dir));
  const auto lines = log_texts(temp_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("libqet.dll does not match the verified manifest"));
  EXPECT_EQ(statuses.back().phase, SetupPhase::Downloading);
}

TEST_F(InstallFailureTest, ACancelDuringTheDownloadStopsTheInstall) {
  publish(product_release("1.4.0", kIssued));
  at_phase(SetupPhase::Downloading, [this] { cancel = true; });

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The installation was stopped; nothing was installed.");
  EXPECT_FALSE(platform::exists(install_dir));
  EXPECT_THAT(log_texts(temp_log()),
              ElementsAre("the update download was cancelled \u2014 nothing partial was staged"));
}

TEST_F(InstallFailureTest, AStagingFailureInAnExistingInstallationDiscardsWhatWasStaged) {
  publish(product_release("1.4.0", kIssued));
  ASSERT_TRUE(install());
  publish(product_release("1.5.0", kIssued + 1000));
  at_phase(SetupPhase::Downloading, [this] { cancel = true; });
  const auto before = tree_of(install_dir);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_FALSE(platform::exists(pending("1.5.0")));
  EXPECT_THAT(log_texts(setup_log()),
              ElementsAre("the update download was cancelled \u2014 nothing partial was staged"));
  EXPECT_EQ(platform::read_file(exe()).value(), before.at("morvane.exe"));
}

// What is done to the staged release between staging and its second
// verification, and how the run ends.
struct Tamper {
  std::string name;
  std::function<void(const platform::Path& pending)> damage;
  std::string sentence;
  std::string logged;
  friend void PrintTo(const Tamper& value, std::ostream* out) { *out << value.name; }
};

class StagedTamperTest : public InstallFailureTest, public ::testing::WithParamInterface<Tamper> {};

TEST_P(StagedTamperTest, IsCaughtBeforeAnythingMovesIntoPlace) {
  publish(product_release("1.4.0", kIssued));
  at_phase(SetupPhase::Verifying, [this] { GetParam().damage(pending("1.4.0")); });

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().sentence);
  EXPECT_FALSE(platform::exists(install_dir));
  const auto lines = log_texts(temp_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(GetParam().logged));
  EXPECT_EQ(statuses.back().phase, SetupPhase::Verifying);
}

void flip_last_byte(const platform::Path& path) {
  auto bytes = platform::read_file(path).value();
  bytes.back() ^= 0x01;
  ASSERT_TRUE(platform::write_file(path, bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, StagedTamperTest,
    ::testing::Values(
        Tamper{"StagedFileChanged", [](const platform::Path& p) { flip_last_byte(p / "libvorda.dll"); }, kNotOwnFile,
               "libvorda.dll does not match the verified manifest"},
        Tamper{"StagedFileGone", [](const platform::Path& p) { (void)platform::remove_file(p / "libvorda.dll"); },
               kNotOwnFile, "libvorda.dll is missing"},
        Tamper{"SignatureGone", [](const platform::Path& p) { (void)platform::remove_file(p / "release.json.sig"); },
               kNotProven, "arrived with no signature"},
        Tamper{"ManifestChanged", [](const platform::Path& p) { flip_last_byte(p / "release.json"); }, kNotProven,
               "SIGNATURE VERIFICATION FAILURE"},
        Tamper{"ManifestGone", [](const platform::Path& p) { (void)platform::remove_file(p / "release.json"); },
               kCouldNotInstall, "release.json: No such file or directory (os error 2)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstallFailureTest, ASwapThatFailsWithoutAJournalMovesTheFilesBackAndDiscardsTheStaging) {
  const testkit::Release installed = product_release("1.4.0", kIssued);
  publish(installed);
  ASSERT_TRUE(install());
  // The executable is the same, so only the libraries move, without a
  // journal; the third of them cannot be moved in.
  publish(with_exe_of(product_release("1.5.0", kIssued + 1000), installed));
  const auto before = tree_of(install_dir);
  steps.clear();
  file_faults::Scope scope;
  at_phase(SetupPhase::Installing, [this] { file_faults::fail_next_rename_onto((install_dir / "libqet.dll").string()); });

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCouldNotInstall);
  EXPECT_EQ(file_faults::failures(), 1);
  const auto lines = log_texts(setup_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("Input/output error (os error 5)"));
  EXPECT_FALSE(platform::exists(updates() / "swap.journal"));
  EXPECT_FALSE(platform::exists(pending("1.5.0")));
  for (const auto& name : product_file_names()) {
    EXPECT_EQ(platform::read_file(install_dir / name).value_or(platform::Bytes{}), before.at(name)) << name;
  }
  EXPECT_THAT(steps, IsEmpty());
}

TEST_F(InstallFailureTest, AFreshInstallWhoseRenameFailsDeletesWhatItMoved) {
  // A folder that holds something already (an empty one would be the
  // leftover of an uninstall, which goes first).
  ASSERT_TRUE(platform::create_dirs(install_dir));
  ASSERT_TRUE(platform::write_file(install_dir / "notes.txt", platform::byte_view("the user's")));
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);
  const platform::Path blocked = install_dir / "libqet.dll";
  at_phase(SetupPhase::Installing, [&] { ASSERT_TRUE(platform::create_dirs(blocked / "in the way")); });

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), blocked.string() +
                                " could not be written (Is a directory (os error 21)), so nothing was installed. "
                                "Run the installer again.");
  EXPECT_THAT(log_texts(setup_log()), ElementsAre("moving " + (pending("1.4.0") / "libqet.dll").string() + " to " +
                                                  blocked.string() + ": Is a directory (os error 21)"));
  // The three files that were already in place are deleted, not kept and
  // not moved back; the staging folder is gone; the folder, which existed,
  // stays.
  for (const char* name : {"morvane.exe", "libkesto.dll", "libranel.dll", "libvorda.dll"}) {
    EXPECT_FALSE(platform::exists(install_dir / name)) << name;
  }
  EXPECT_FALSE(platform::exists(pending("1.4.0")));
  EXPECT_TRUE(platform::exists(blocked / "in the way"));
  EXPECT_TRUE(platform::exists(install_dir / "notes.txt"));
  EXPECT_THAT(steps, IsEmpty());
}

TEST_F(InstallFailureTest, AFirstInstallWhoseRenameFailsLeavesNoFolderAndItsLogAside) {
  publish(product_release("1.4.0", kIssued));
  const platform::Path blocked = install_dir / "libzun.dll";
  at_phase(SetupPhase::Installing, [&] { ASSERT_TRUE(platform::create_dirs(blocked / "in the way")); });

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith(blocked.string() + " could not be written ("));
  EXPECT_FALSE(platform::exists(install_dir));
  EXPECT_THAT(log_texts(temp_log()), ElementsAre("moving " + (pending("1.4.0") / "libzun.dll").string() + " to " +
                                                 blocked.string() + ": Is a directory (os error 21)"));
}

// The steps after the release is in place, in their order: the uninstaller,
// the uninstall entry, the shortcuts. Each failure is the run's failure with
// the step's own text, and no report is sent. An update keeps the release it
// put in place, whichever failed, and writes the sentence to setup.log; an
// uninstaller that cannot be replaced leaves the old one, and the entry is
// written all the same to name the release in place. A first install whose
// uninstaller or entry fails leaves nothing: no entry (taken away when it
// was begun), no folder, its log copy saying why; when the entry cannot be
// taken away, the sentence says so. One whose shortcut fails stays
// installed and registered, so that it can be removed, and its setup.log
// says why.
struct AfterInstallCase {
  std::string name;
  // The steps that fail, by name; the first one's text ends the run.
  std::vector<std::string> failing;
  bool update;
  // Whether a file is at uninstall.exe before the failing run.
  bool old_uninstaller;
  // The steps that the run took, by name, the failing ones included.
  std::vector<std::string> steps;
  // Whether the release stays installed.
  bool stays;
  // The run's sentence, and the lines of setup.log (when the release stays)
  // or of its copy (when nothing stays).
  std::string sentence;
  std::vector<std::string> logged;
};

std::ostream& operator<<(std::ostream& out, const AfterInstallCase& c) { return out << c.name; }

class AfterInstallFailureTest : public InstallFailureTest, public ::testing::WithParamInterface<AfterInstallCase> {
 protected:
  static std::vector<std::string> names(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) found.push_back(line.substr(0, line.find(' ')));
    return found;
  }
};

TEST_P(AfterInstallFailureTest, LeavesWhatTheUserCanFinish) {
  const AfterInstallCase& c = GetParam();
  if (c.update) {
    publish(product_release("1.3.0", kIssued - 1000));
    ASSERT_TRUE(install());
    steps.clear();
  }
  if (c.old_uninstaller) {
    ASSERT_TRUE(platform::create_dirs(install_dir));
    ASSERT_TRUE(platform::write_file(install_dir / "uninstall.exe", platform::byte_view("the old uninstaller")));
  }
  for (const std::string& step : c.failing) failing_steps[step] = "the " + step + " text";
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.sentence);
  EXPECT_EQ(names(steps), c.steps);
  EXPECT_FALSE(platform::exists(pending("1.4.0")));
  if (c.stays) {
    for (const auto& file : release.files) {
      EXPECT_EQ(platform::read_file(install_dir / file.name).value_or(platform::Bytes{}), file.bytes) << file.name;
    }
    EXPECT_EQ(log_texts(setup_log()), c.logged);
    EXPECT_FALSE(platform::exists(temp_log()));
  } else {
    EXPECT_FALSE(platform::exists(install_dir));
    EXPECT_EQ(log_texts(temp_log()), c.logged);
  }

  // The next run finishes the work: it finds the release in place, or
  // installs it anew.
  failing_steps.clear();
  steps.clear();
  const auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->already_current, c.stays);
  EXPECT_EQ(steps.back(), std::string(c.stays || c.update ? "send_install_report reinstalled 1.4.0"
                                                           : "send_install_report installed 1.4.0"));
}

// The entry's registry value as `reg query` shows it; none when it is not
// there.
std::optional<std::string> entry_value(const std::string& name) {
  auto r = platform::run_hidden("reg", {"query", setup::uninstall_key_path(), "/v", name});
  if (!r || r->exit_code != 0) return std::nullopt;
  return platform::to_string(r->stdout_bytes);
}

// A first install whose `reg` fails while it writes the entry and again
// while it takes it away (a hive it cannot write, through the real `reg`):
// the entry stays, never listed without its UninstallString, and the
// sentence says that it stays and what helps; running the installer again
// replaces it.
TEST_F(InstallFailureTest, AnEntryThatTheFirstInstallCannotTakeAwayIsNamedInItsSentence) {
  const platform::Path hive = sandbox / "hive";
  ScopedEnv hive_env("MORVANE_HIVE_DIR", hive.string());
  const platform::Path blocked = sandbox / "blocked";
  ASSERT_TRUE(platform::write_file(blocked, platform::byte_view("not a folder")));
  int calls = 0;
  // From the third `reg` on, the hive cannot be written.
  const platform::HiddenRunner reg = [&](const std::string& program, const std::vector<std::string>& args) {
    if (++calls < 3) return platform::run_hidden(program, args);
    ScopedEnv moved("MORVANE_HIVE_DIR", blocked.string());
    return platform::run_hidden(program, args);
  };
  adjust_steps = [&](setup::InstallSteps& real) {
    real.write_uninstall_entry = [&](const platform::Path& dir, const platform::Path& exe, std::string_view version) {
      return setup::write_uninstall_entry_with(reg, dir, exe, std::string(version));
    };
    real.delete_uninstall_entry = [&] { return setup::delete_uninstall_entry_with(reg, &platform::user_key_exists); };
  };
  publish(product_release("1.4.0", kIssued));

  const auto result = install();

  ASSERT_FALSE(result);
  const std::string reg_said =
      "reg: the hive folder " + blocked.string() + " cannot be made: Not a directory (os error 20)";
  const std::string stays = "Morvane's uninstall entry could not be removed (" + reg_said +
                            "). Run the installer again, which replaces it, or remove Morvane from the list of apps in "
                            "the system's settings.";
  EXPECT_EQ(result.error(), "The uninstall entry could not be written: " + reg_said + ". " + stays);
  EXPECT_THAT(log_texts(temp_log()), ElementsAre("The uninstall entry could not be written: " + reg_said, stays));
  // As the sentence says: nothing of the installation, and the entry,
  // which no DisplayName lists.
  EXPECT_FALSE(platform::exists(install_dir));
  EXPECT_EQ(platform::user_key_exists(setup::uninstall_key_path()), true);
  EXPECT_TRUE(entry_value("DisplayVersion"));
  EXPECT_FALSE(entry_value("DisplayName"));

  adjust_steps = [](setup::InstallSteps& real) {
    real.write_uninstall_entry = [](const platform::Path& dir, const platform::Path& exe, std::string_view version) {
      return setup::write_uninstall_entry(dir, exe, std::string(version));
    };
  };
  ASSERT_TRUE(install());
  EXPECT_THAT(entry_value("DisplayName").value_or("(none)"), HasSubstr("REG_SZ    Morvane"));
  EXPECT_THAT(entry_value("UninstallString").value_or("(none)"),
              HasSubstr("\"" + (install_dir / "uninstall.exe").string() + "\" --uninstall"));
}

// The shortcuts are on the disk before an install answers: one whose
// folder's flush fails fails the run with the shortcut's sentence, which
// setup.log keeps, and the installation stays to be finished by the next
// run.
TEST_F(InstallFailureTest, AShortcutThatIsNotOnTheDiskFailsTheInstall) {
  const platform::Path programs = sandbox / "appdata" / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  const platform::Path desktop = sandbox / "profile" / "Desktop";
  for (const auto& dir : {programs, desktop}) ASSERT_TRUE(platform::create_dirs(dir));
  ScopedEnv app_data("APPDATA", (sandbox / "appdata").string());
  ScopedEnv profile("USERPROFILE", (sandbox / "profile").string());
  ScopedEnv hive("MORVANE_HIVE_DIR", (sandbox / "hive").string());
  adjust_steps = [](setup::InstallSteps& real) {
    real.make_shortcuts = [](const platform::Path& exe) { return setup::make_shortcuts(exe); };
  };
  publish(product_release("1.4.0", kIssued));
  file_faults::Scope scope;
  const std::string failing = std::filesystem::canonical(desktop).string();
  file_faults::fail_flushes([failing](const std::string& path) { return path == failing; });

  const auto result = install();

  ASSERT_FALSE(result);
  const std::string sentence = "A shortcut could not be made: " +
                               platform::IoError::from_os(testkit::os_codes::io_failure).text() +
                               ". Run the installer again.";
  EXPECT_EQ(result.error(), sentence);
  EXPECT_THAT(log_texts(setup_log()), ElementsAre(sentence));
  EXPECT_TRUE(platform::is_regular_file(exe()));

  file_faults::reset();
  const auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(platform::is_regular_file(desktop / "Morvane.lnk"));
}

const std::string kEntryStays =
    "Morvane's uninstall entry could not be removed (the delete_uninstall_entry text). Run the installer again, "
    "which replaces it, or remove Morvane from the list of apps in the system's settings.";

INSTANTIATE_TEST_SUITE_P(
    Steps, AfterInstallFailureTest,
    ::testing::Values(
        AfterInstallCase{"UninstallerInAFirstInstall",
                         {"copy_uninstaller"},
                         false,
                         false,
                         {"copy_uninstaller"},
                         false,
                         "the copy_uninstaller text",
                         {"the copy_uninstaller text"}},
        AfterInstallCase{"UninstallEntryInAFirstInstall",
                         {"write_uninstall_entry"},
                         false,
                         false,
                         {"copy_uninstaller", "write_uninstall_entry", "delete_uninstall_entry"},
                         false,
                         "the write_uninstall_entry text",
                         {"the write_uninstall_entry text"}},
        AfterInstallCase{"UninstallEntryThatStaysInAFirstInstall",
                         {"write_uninstall_entry", "delete_uninstall_entry"},
                         false,
                         false,
                         {"copy_uninstaller", "write_uninstall_entry", "delete_uninstall_entry"},
                         false,
                         "the write_uninstall_entry text. " + kEntryStays,
                         {"the write_uninstall_entry text", kEntryStays}},
        AfterInstallCase{"ShortcutsInAFirstInstall",
                         {"make_shortcuts"},
                         false,
                         false,
                         {"copy_uninstaller", "write_uninstall_entry", "make_shortcuts"},
                         true,
                         "the make_shortcuts text",
                         {"the make_shortcuts text"}},
        AfterInstallCase{"UninstallerInAnUpdate",
                         {"copy_uninstaller"},
                         true,
                         true,
                         {"copy_uninstaller", "write_uninstall_entry"},
                         true,
                         "the copy_uninstaller text",
                         {"the copy_uninstaller text"}},
        AfterInstallCase{"UninstallerAndEntryInAnUpdate",
                         {"copy_uninstaller", "write_uninstall_entry"},
                         true,
                         true,
                         {"copy_uninstaller", "write_uninstall_entry"},
                         true,
                         "the copy_uninstaller text",
                         {"the copy_uninstaller text", "the write_uninstall_entry text"}},
        AfterInstallCase{"UninstallerInAnUpdateWithNoneInPlace",
                         {"copy_uninstaller"},
                         true,
                         false,
                         {"copy_uninstaller"},
                         true,
                         "the copy_uninstaller text",
                         {"the copy_uninstaller text"}},
        AfterInstallCase{"UninstallEntryInAnUpdate",
                         {"write_uninstall_entry"},
                         true,
                         true,
                         {"copy_uninstaller", "write_uninstall_entry"},
                         true,
                         "the write_uninstall_entry text",
                         {"the write_uninstall_entry text"}},
        AfterInstallCase{"ShortcutsInAnUpdate",
                         {"make_shortcuts"},
                         true,
                         true,
                         {"copy_uninstaller", "write_uninstall_entry", "make_shortcuts"},
                         true,
                         "the make_shortcuts text",
                         {"the make_shortcuts text"}}),
    [](const ::testing::TestParamInfo<AfterInstallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace setup_test
