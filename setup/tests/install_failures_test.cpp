// The install transaction's failures once staging has begun: staging itself
// (a cancel included), the second verification, the swap into an existing
// installation, the fresh install's renames, and the steps after the
// release is in place.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/tests/install_fixture.hpp"
#include "testkit/file_fault_interpose.hpp"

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
// put in place, whichever failed, and writes no log line. A first install
// whose uninstaller or entry fails leaves nothing: no entry (taken away when
// it was begun), no folder, its log copy saying why. One whose shortcut
// fails stays installed and registered, so that it can be removed.
struct AfterInstallCase {
  std::string failing;
  bool update;
  // The steps that the run took, by name, the failing one included.
  std::vector<std::string> steps;
  // Whether the release stays installed.
  bool stays;
};

std::ostream& operator<<(std::ostream& out, const AfterInstallCase& c) {
  return out << c.failing << (c.update ? " in an update" : " in a first install");
}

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
  failing_steps[c.failing] = "the " + c.failing + " text";
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the " + c.failing + " text");
  EXPECT_EQ(names(steps), c.steps);
  EXPECT_FALSE(platform::exists(pending("1.4.0")));
  if (c.stays) {
    for (const auto& file : release.files) {
      EXPECT_EQ(platform::read_file(install_dir / file.name).value_or(platform::Bytes{}), file.bytes) << file.name;
    }
    EXPECT_FALSE(platform::exists(setup_log()));
    EXPECT_FALSE(platform::exists(temp_log()));
  } else {
    EXPECT_FALSE(platform::exists(install_dir));
    EXPECT_THAT(log_texts(temp_log()), ElementsAre("the " + c.failing + " text"));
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

INSTANTIATE_TEST_SUITE_P(
    Steps, AfterInstallFailureTest,
    ::testing::Values(
        AfterInstallCase{"copy_uninstaller", false, {"copy_uninstaller"}, false},
        AfterInstallCase{"write_uninstall_entry",
                         false,
                         {"copy_uninstaller", "write_uninstall_entry", "delete_uninstall_entry"},
                         false},
        AfterInstallCase{
            "make_shortcuts", false, {"copy_uninstaller", "write_uninstall_entry", "make_shortcuts"}, true},
        AfterInstallCase{"copy_uninstaller", true, {"copy_uninstaller"}, true},
        AfterInstallCase{"write_uninstall_entry", true, {"copy_uninstaller", "write_uninstall_entry"}, true},
        AfterInstallCase{
            "make_shortcuts", true, {"copy_uninstaller", "write_uninstall_entry", "make_shortcuts"}, true}),
    [](const ::testing::TestParamInfo<AfterInstallCase>& info) {
      const std::string step = info.param.failing == "copy_uninstaller"        ? "Uninstaller"
                               : info.param.failing == "write_uninstall_entry" ? "UninstallEntry"
                                                                                : "Shortcuts";
      return step + (info.param.update ? "InAnUpdate" : "InAFirstInstall");
    });

}  // namespace
}  // namespace setup_test
