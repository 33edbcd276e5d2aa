// An update whose swap fails without a crash: the run completes or undoes
// the swap from its own journal before it reports, so that it ends with one
// whole release in place and no journal; only a repair that fails too keeps
// the journal (and the staged files it replays) for the next run, and the
// sentence then says to run the installer again before Morvane is started.
// Nothing moves while the product runs.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/install/install_error_text.hpp"
#include "setup/tests/install_fixture.hpp"
#include "setup/tests/running_product.hpp"
#include "testkit/file_fault_interpose.hpp"

namespace setup_test {
namespace {

using setup::SetupPhase;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace file_faults = testkit::file_faults;

constexpr std::int64_t kIssued = 1'700'000'000'000;

const std::string kCouldNotInstall = "Morvane could not be installed. Run the installer again.";
const std::string kEio = "Input/output error (os error 5)";

using Files = std::map<std::string, platform::Bytes>;

class SwapFailureTest : public InstallTest {
 protected:
  SwapFailureTest() {
    publish(installed);
    EXPECT_TRUE(install());
    steps.clear();
    publish(release);
  }

  // Runs `then` on the run's thread when the Installing status arrives:
  // staging and its verification are over, nothing has moved yet.
  void when_installing(std::function<void()> then) {
    on_status = [then = std::move(then)](const setup::SetupStatus& status) {
      if (status.phase == SetupPhase::Installing) then();
    };
  }

  static Files files_of(const testkit::Release& release) {
    Files files;
    for (const auto& file : release.files) files[file.name] = file.bytes;
    return files;
  }
  // The release's files as the install folder holds them.
  Files installed_files() const {
    Files files;
    for (const auto& file : release.files) {
      files[file.name] = platform::read_file(install_dir / file.name).value_or(platform::Bytes{});
    }
    return files;
  }

  // The files wholly of one release, no journal, and nothing staged.
  void expect_one_whole_release() const {
    const Files now = installed_files();
    EXPECT_TRUE(now == files_of(installed) || now == files_of(release)) << "the files of two releases";
    EXPECT_FALSE(platform::exists(updates() / "swap.journal"));
    EXPECT_FALSE(platform::exists(pending(release.version)));
  }

  const testkit::Release installed = product_release("1.4.0", kIssued);
  const testkit::Release release = product_release("1.5.0", kIssued + 1000);
};

// Every file operation of the swap fails in turn, once, from the rollback
// record to the journal's removal and the history: the run completes or
// undoes the swap at once, so that its end leaves the old release or the
// new one whole, its error in setup.log; the next run brings the new one.
TEST_F(SwapFailureTest, EachOperationThatFailsOnceLeavesOneWholeRelease) {
  const std::string pristine = (sandbox / "pristine").string();
  std::filesystem::copy(install_dir, pristine, std::filesystem::copy_options::recursive);
  bool ended_new = false;
  bool ended_old = false;
  for (int failing = 0;; ++failing) {
    SCOPED_TRACE("operation " + std::to_string(failing) + " of the swap fails");
    ASSERT_LT(failing, 200) << "the swap never ran to its end";
    ASSERT_TRUE(platform::remove_dir_all(install_dir));
    std::filesystem::copy(pristine, install_dir.string(), std::filesystem::copy_options::recursive);
    steps.clear();
    file_faults::Scope faults;
    when_installing([failing] {
      file_faults::reset();
      file_faults::set_policy([failing](const file_faults::Operation& operation) {
        return operation.index == failing ? file_faults::Action::Fail : file_faults::Action::Proceed;
      });
    });

    const auto result = install();

    on_status = nullptr;
    if (file_faults::failures() == 0) {
      ASSERT_TRUE(result) << result.error();
      break;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kCouldNotInstall);
    EXPECT_THAT(log_texts(setup_log()).back(), EndsWith(kEio));
    expect_one_whole_release();
    ended_new = ended_new || installed_files() == files_of(release);
    ended_old = ended_old || installed_files() == files_of(installed);
    EXPECT_THAT(steps, IsEmpty());

    file_faults::reset();
    const auto again = install();
    ASSERT_TRUE(again) << again.error() << "\n" << read_text(setup_log());
    EXPECT_EQ(installed_files(), files_of(release));
  }
  EXPECT_TRUE(ended_old);
  EXPECT_TRUE(ended_new);
}

// The executable cannot be moved aside (another program holds it, say) and
// the repair's own move of it fails too: the journal stays with what its
// replay needs, the sentence says to run the installer before Morvane, and
// the next run completes the update without fetching a file again.
TEST_F(SwapFailureTest, ARepairThatFailsTooKeepsTheJournalForTheNextRun) {
  file_faults::Scope faults;
  // The new executable moves in neither in the swap nor in its repair.
  when_installing([this] {
    file_faults::set_policy([target = exe().string()](const file_faults::Operation& operation) {
      return operation.what == "rename" && operation.to == target ? file_faults::Action::Fail
                                                                  : file_faults::Action::Proceed;
    });
  });

  const auto failed = install();

  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), setup::swap_unfinished_text());
  EXPECT_EQ(failed.error(),
            "Morvane could not be updated and is left between two releases. Run the installer again before you "
            "start Morvane.");
  const auto lines = log_texts(setup_log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "io error at " + (pending("1.5.0") / "morvane.exe").string() + ": " + kEio);
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_TRUE(platform::is_regular_file(updates() / "swap.journal"));
  EXPECT_TRUE(platform::is_regular_file(pending("1.5.0") / "morvane.exe"));
  EXPECT_THAT(steps, IsEmpty());

  on_status = nullptr;
  file_faults::reset();
  const std::size_t requests_before = host().requests().size();
  const auto result = install();

  ASSERT_TRUE(result) << result.error() << "\n" << read_text(setup_log());
  // The repair put the new executable in place before the run read a
  // version, so it read none.
  EXPECT_EQ(*result, (setup::InstallSuccess{"1.5.0", std::nullopt, false}));
  EXPECT_EQ(installed_files(), files_of(release));
  expect_one_whole_release();
  const auto requests = host().requests();
  for (std::size_t i = requests_before; i < requests.size(); ++i) {
    EXPECT_THAT(requests[i], AnyOf(EndsWith("/release.json 200"), EndsWith("/release.json.sig 200")));
  }
}

// Morvane started while the release was being fetched: nothing moves under
// it, the staging goes, and the run says that Morvane is open.
TEST_F(SwapFailureTest, NothingMovesWhenTheProductWasStartedMeanwhile) {
  std::unique_ptr<RunningProduct> product;
  on_status = [&](const setup::SetupStatus& status) {
    if (status.phase == SetupPhase::Verifying && !product) {
      product = std::make_unique<RunningProduct>(runtime, sandbox.path());
    }
  };

  const auto result = install();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Morvane is open. Close it and run the installer again.");
  EXPECT_EQ(installed_files(), files_of(installed));
  expect_one_whole_release();
  EXPECT_THAT(log_texts(setup_log()),
              ElementsAre("the product was started while the release was staged; nothing was moved"));
  EXPECT_THAT(steps, IsEmpty());
}

}  // namespace
}  // namespace setup_test
