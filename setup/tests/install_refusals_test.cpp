// The install transaction's failures before anything is staged: the product
// running, the release host's URL, the install folder, the swap repair, the
// release check and the installer's own gates. Each row of the road's
// failure table with its sentence, its setup.log line and what the failed
// run leaves on disk.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/tests/install_fixture.hpp"
#include "setup/tests/running_product.hpp"
#include "testkit/loopback.hpp"
#include "testkit/release/scripted_release_host.hpp"

namespace setup_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr std::int64_t kIssued = 1'700'000'000'000;

const std::string kNotProven =
    "The download did not prove it is Morvane's own release, so nothing was installed. Try again later.";
const std::string kUnreachable =
    "Morvane's download server could not be reached. Check this computer's connection and run the installer again.";
const std::string kCouldNotInstall = "Morvane could not be installed. Run the installer again.";

class InstallRefusalTest : public InstallTest {
 protected:
  // Recomputed on each call from the current install_dir, so tests that point install_dir
  // elsewhere get the log path that belongs to that folder.
  platform::Path temp_log() const { return setup::temp_log_path(install_dir); }

  // A first install that failed: no install folder, no status after
  // Starting, and the run's one setup.log line kept at temp_log_path.
  void expect_first_install_gone(const std::string& log_line) {
    EXPECT_FALSE(platform::exists(install_dir));
    EXPECT_THAT(log_texts(temp_log()), ElementsAre(log_line));
    // No post-install step ran.
    EXPECT_THAT(steps, IsEmpty());
  }
};

// A successful first install comes first, so the refusal is tested against a folder and a log copy
// that already exist.
TEST_F(InstallRefusalTest, WhileTheProductRunsNothingOnDiskChanges) {
  publish(product_release("1.4.0", kIssued));
  ASSERT_TRUE(install());
  // The log copy is written after the first install, so any write by the refused run would change
  // this exact text.
  ASSERT_TRUE(platform::write_file(temp_log(), platform::to_bytes("an earlier run's log\n")));
  const auto install_before = tree_of(install_dir);
  // Cleared so the check sees only the second run; empty statuses mean the refusal came before
  // Starting.
  statuses.clear();
  // The product counts as running for as long as this object lives, which is the rest of the test.
  RunningProduct product(runtime, sandbox.path());

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Morvane is open. Close it and run the installer again.");
  EXPECT_THAT(statuses, IsEmpty());
  EXPECT_EQ(tree_of(install_dir), install_before);
  EXPECT_EQ(read_text(temp_log()), "an earlier run's log\n");
}

TEST_F(InstallRefusalTest, ABaseUrlThatDoesNotParseEndsTheRunBeforeItTouchesAnything) {
  ASSERT_TRUE(platform::write_file(temp_log(), platform::to_bytes("an earlier run's log\n")));

  // The ftp scheme fails the parse, as the expected message asks for http or https.
  const auto result = install_from("ftp://localhost:47443");

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("bad server URL \"ftp://localhost:47443\": "));
  EXPECT_THAT(result.error(), HasSubstr("(expected http[s]://host[:port][/prefix])"));
  EXPECT_FALSE(platform::exists(install_dir));
  EXPECT_EQ(read_text(temp_log()), "an earlier run's log\n");
  EXPECT_THAT(statuses, IsEmpty());
}

TEST_F(InstallRefusalTest, AnInstallFolderThatCannotBeMadeIsNamedWithTheSystemsReason) {
  // A plain file sits where a parent folder must go, so making install_dir below it fails with the
  // system's "Not a directory" reason.
  const platform::Path file = sandbox / "local" / "Programs-file";
  ASSERT_TRUE(platform::write_file(file, platform::to_bytes("not a folder")));
  install_dir = file / "MORVANE";

  // This URL parses, so the run gets past the URL check and fails at the folder.
  const auto result = install_from("https://localhost:1");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The folder " + install_dir.string() +
                                " could not be made (Not a directory (os error 20)). Run the installer again.");
  EXPECT_THAT(statuses, IsEmpty());
  EXPECT_FALSE(platform::exists(setup::temp_log_path(install_dir)));
  // The blocking file keeps its bytes, so the run did not replace it.
  EXPECT_EQ(read_text(file), "not a folder");
}

// A folder where the system could not start the installation's programs
// (their paths past its limit) is refused before anything is written: no
// folder, no log, the log copy of an earlier run kept.
TEST_F(InstallRefusalTest, AFolderTooLongToStartAProgramInIsRefusedBeforeAnythingIsWritten) {
  platform::Path local = sandbox / "local";
  // This asserts that the short path can start a program, which means the loop below adds at least
  // one "a-folder" level.
  ASSERT_TRUE(platform::startable_path(local / "Programs" / "MORVANE" / "libmorvane.dll"));
  while (platform::startable_path(local / "Programs" / "MORVANE" / "libmorvane.dll")) local /= "a-folder";
  install_dir = local / "Programs" / "MORVANE";
  ASSERT_TRUE(platform::write_file(temp_log(), platform::to_bytes("an earlier run's log\n")));

  const auto result = install_from("https://localhost:1");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The path of the folder " + install_dir.string() +
                                " is too long for Windows to start a program there, so nothing was installed.");
  EXPECT_THAT(statuses, IsEmpty());
  // Checking the shallowest added level shows that no folder along the long path was made.
  EXPECT_FALSE(platform::exists(sandbox / "local" / "a-folder"));
  EXPECT_EQ(read_text(temp_log()), "an earlier run's log\n");
}

TEST_F(InstallRefusalTest, AJournalThatCannotBeReadFailsTheRepairAndKeepsTheInstallation) {
  publish(product_release("1.4.0", kIssued));
  ASSERT_TRUE(install());
  // Text that does not parse as a journal, written where the repair of an earlier swap looks for
  // one.
  ASSERT_TRUE(platform::write_file(updates() / "swap.journal", platform::to_bytes("{ not a journal")));
  const auto before = tree_of(install_dir);
  statuses.clear();
  steps.clear();

  const auto result = install();

  ASSERT_FALSE(result);
  // The unreadable journal gets the general sentence; the detail goes only to setup.log.
  EXPECT_EQ(result.error(), kCouldNotInstall);
  EXPECT_THAT(statuses, IsEmpty());
  // The folder stays as it was, with one more setup.log line that names the
  // journal; the journal stays for a later run.
  const auto lines = log_texts(setup_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("swap.journal"));
  auto after = tree_of(install_dir);
  // The run's new log line is the only change allowed, so it is dropped before the trees are
  // compared.
  after.erase("updates/setup.log");
  EXPECT_EQ(after, before);
  EXPECT_THAT(steps, IsEmpty());
}

TEST_F(InstallRefusalTest, AnUnreachableHostFailsTheCheck) {
  // A loopback port taken as free, so nothing answers there.
  const std::uint16_t closed = testkit::free_loopback_port();

  const auto result = install_from("https://localhost:" + std::to_string(closed));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kUnreachable);
  // A single default status, which is Starting: the check failed before Downloading began.
  EXPECT_EQ(statuses, std::vector<setup::SetupStatus>{setup::SetupStatus{}});
  EXPECT_FALSE(platform::exists(install_dir));
  const auto lines = log_texts(temp_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("cannot reach the release channel"));
}

// Channels that a check must refuse, each with a word of the refusal that
// setup.log keeps.
struct Untrusted {
  // Names the instantiated test and is what PrintTo prints.
  std::string name;
  // Edits the release's faults before it is published.
  std::function<void(testkit::Faults&)> fault;
  // The text the refusal's setup.log line must contain.
  std::string logged;
  // Without this, gtest would try to print the std::function member; the name is printed instead.
  friend void PrintTo(const Untrusted& value, std::ostream* out) { *out << value.name; }
};

class UntrustedReleaseTest : public InstallRefusalTest, public ::testing::WithParamInterface<Untrusted> {};

TEST_P(UntrustedReleaseTest, IsRefusedAndTheFirstInstallLeavesNoFolder) {
  testkit::Release release = product_release("1.4.0", kIssued);
  // The fault is applied before publish, so the channel serves the release with it.
  GetParam().fault(release.faults);
  publish(release);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotProven);
  EXPECT_FALSE(platform::exists(install_dir));
  const auto lines = log_texts(temp_log());
  ASSERT_EQ(lines.size(), 1u);
  // Every channel gets the same sentence, and only the log line tells the causes apart.
  EXPECT_THAT(lines[0], HasSubstr(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(
    Channels, UntrustedReleaseTest,
    ::testing::Values(
        Untrusted{"NoSignature", [](testkit::Faults& f) { f.omit_signature = true; }, "arrived with no signature"},
        Untrusted{"SignedOtherBytes", [](testkit::Faults& f) { f.sign_other_bytes = platform::to_bytes("other"); },
                  "SIGNATURE VERIFICATION FAILURE"},
        Untrusted{"OtherProduct",
                  [](testkit::Faults& f) { f.edit_manifest = [](update::ReleaseManifest& m) { m.product = "other"; }; },
                  "is for other on channel stable-intl"}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstallRefusalTest, AnOlderManifestThanOneAlreadyVerifiedIsAReplay) {
  // The installed manifest is issued 1000 later than the one published next, so 1.3.0 carries an
  // older issue time than a manifest already verified.
  publish(product_release("1.4.0", kIssued + 1000));
  ASSERT_TRUE(install());
  publish(product_release("1.3.0", kIssued));
  const auto before = tree_of(install_dir);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotProven);
  // An existing installation keeps its folder and gains one setup.log line.
  const auto lines = log_texts(setup_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("this is a replay and it is refused"));
  // tree_of maps relative paths to bytes; the executable still holds the 1.4.0 bytes.
  EXPECT_EQ(platform::read_file(exe()).value(), before.at("morvane.exe"));
}

TEST_F(InstallRefusalTest, AnAnswerWithoutTheManifestIsNotASentRelease) {
  testkit::ScriptedReleaseHost scripted(channel_root);
  // The only answer to the manifest request is "not modified", which a first install, having sent
  // no validator, cannot accept as the release.
  scripted.answer(testkit::channel_target("release.json"), testkit::reply::not_modified());

  const auto result = install_from(scripted.base_url());

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Morvane's download server did not send the release. Run the installer again.");
  // The first install leaves no folder, and the run's one log line names the impossible Unchanged
  // answer.
  expect_first_install_gone("the check answered Unchanged to a question asked with no validator");
}

TEST_F(InstallRefusalTest, AReleaseOlderThanThisInstallerIsRefusedAfterItsCheckRaisedTheMark) {
  // 0.1.381 is one below the installer's own 0.1.382 that the messages name.
  publish(product_release("0.1.381", kIssued));

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Morvane's server offers 0.1.381, older than this installer (0.1.382), so nothing was installed. "
            "Try again later.");
  expect_first_install_gone("the server offers 0.1.381, below this installer's 0.1.382");
}

TEST_F(InstallRefusalTest, TheOldestReleaseThisInstallerTakesIsItsOwnVersion) {
  // An equal version passes, so the refusal covers only versions below the installer's.
  publish(product_release("0.1.382", kIssued));

  const auto result = install();

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->version, "0.1.382");
}

TEST_F(InstallRefusalTest, AReleaseMissingTwoRequiredFilesNamesBothInOrder) {
  testkit::Release release = product_release("1.4.0", kIssued);
  // Both libraries are removed; the messages expect libqet.dll before libpelo.dll, not the order
  // named here.
  std::erase_if(release.files, [](const auto& f) { return f.name == "libpelo.dll" || f.name == "libqet.dll"; });
  publish(release);

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "The release on Morvane's server is incomplete (libqet.dll, libpelo.dll is missing), so nothing was "
            "installed. Try again later.");
  expect_first_install_gone("the verified manifest for 1.4.0 does not list libqet.dll, libpelo.dll");
}

TEST_F(InstallRefusalTest, TheNextRunDeletesTheLogCopyOfAFailedFirstInstall) {
  // 0.1.0 is below the installer's 0.1.382, so this run fails and leaves its log copy at the temp
  // path.
  publish(product_release("0.1.0", kIssued));
  ASSERT_FALSE(install());
  ASSERT_TRUE(platform::is_regular_file(temp_log()));
  // This is issued later than the refused manifest, keeping the new release newer than the one the
  // failed run saw.
  publish(product_release("1.4.0", kIssued + 1000));

  const auto result = install();

  ASSERT_TRUE(result) << result.error();
  // The successful run removed the failed run's log copy.
  EXPECT_FALSE(platform::exists(temp_log()));
}

}  // namespace
}  // namespace setup_test
