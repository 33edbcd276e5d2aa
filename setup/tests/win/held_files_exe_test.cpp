// Files of the installation that another program holds, as a virus scanner
// or an indexer holds them (open, sharing reading and writing but not
// deleting), and a disk that fills up while a swap begins, through the real
// morvane-setup.exe under Wine. A hold of a few seconds is waited for; a
// hold that does not end, or a disk without room for the swap's journal,
// ends the update with the old release whole and setup.log saying why; the
// product's programs finish a swap that a cut left half done as they start.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/win/quiet_wine.hpp"
#include "testkit/small_disk.hpp"

namespace setup_test {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr int kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
constexpr int kDiskFull = 112;         // ERROR_DISK_FULL

// A file held open by the test's process, another process than the setup
// program's, as a scanner holds it: reading and writing shared, deleting
// (and so moving and replacing) not. Let go when the object goes, or at
// let_go().
class ScannerHold {
 public:
  explicit ScannerHold(const platform::Path& file)
      : handle_(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ScannerHold() { let_go(); }
  ScannerHold(const ScannerHold&) = delete;
  ScannerHold& operator=(const ScannerHold&) = delete;

  bool holding() const { return handle_ != INVALID_HANDLE_VALUE; }
  void let_go() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Lets the hold go two seconds after `begun` first answers true (or when
// the object goes).
class LetGoAfterTwoSeconds {
 public:
  LetGoAfterTwoSeconds(ScannerHold& hold, std::function<bool()> begun)
      : thread_([this, &hold, begun = std::move(begun)] {
          while (!ended_ && !begun()) std::this_thread::sleep_for(1ms);
          for (int waited = 0; waited < 2000 && !ended_; ++waited) std::this_thread::sleep_for(1ms);
          hold.let_go();
        }) {}
  ~LetGoAfterTwoSeconds() {
    ended_ = true;
    thread_.join();
  }
  LetGoAfterTwoSeconds(const LetGoAfterTwoSeconds&) = delete;
  LetGoAfterTwoSeconds& operator=(const LetGoAfterTwoSeconds&) = delete;

 private:
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};

class HeldFilesWine : public QuietWine {
 protected:
  bool swap_begun() const { return platform::exists(user.updates / "swap.journal"); }

  void expect_installed(const testkit::Release& installed) const {
    EXPECT_EQ(user.differences_from(installed), "");
    EXPECT_FALSE(platform::exists(user.updates / "swap.journal"));
    EXPECT_FALSE(platform::exists(user.updates / "pending" / "1.5.0"));
    EXPECT_THAT(user.entry_value("DisplayVersion").value_or("(none)"), HasSubstr("REG_SZ    " + installed.version));
  }

  testkit::Release newer = quick_release("1.5.0", kIssued + 1000);
};

struct HeldCase {
  std::string name;
  // The held file, as the release names it.
  std::string file;
};

class HeldFileInAnUpdate : public HeldFilesWine, public ::testing::WithParamInterface<HeldCase> {};

// Held until two seconds after the swap has begun: the swap waits for the
// file and the update ends whole.
TEST_P(HeldFileInAnUpdate, HeldForAMomentIsWaitedFor) {
  install();
  channel.publish(newer);
  ScannerHold hold(user.install / GetParam().file);
  ASSERT_TRUE(hold.holding());

  ExeRun updated;
  {
    LetGoAfterTwoSeconds let_go(hold, [this] { return swap_begun(); });
    updated = user.quiet_install();
  }

  EXPECT_EQ(updated.exit_code, 0) << read_text(user.setup_log);
  expect_installed(newer);
}

// Held throughout: the update fails with the installed release whole, its
// setup.log naming the held file and the system's sharing violation; once
// the file is let go, running the setup again updates.
TEST_P(HeldFileInAnUpdate, HeldThroughoutLeavesTheInstalledReleaseWhole) {
  install();
  channel.publish(newer);
  {
    ScannerHold hold(user.install / GetParam().file);
    ASSERT_TRUE(hold.holding());

    const ExeRun failed = user.quiet_install();

    EXPECT_EQ(failed.exit_code, 1);
    expect_installed(release);
    const auto lines = log_texts(user.setup_log);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), HasSubstr(platform::display(user.install / GetParam().file)));
    EXPECT_THAT(lines.back(), EndsWith(platform::os_error_text(kSharingViolation)));
  }

  const ExeRun again = user.quiet_install();
  EXPECT_EQ(again.exit_code, 0) << read_text(user.setup_log);
  expect_installed(newer);
}

INSTANTIATE_TEST_SUITE_P(QuietWine, HeldFileInAnUpdate,
                         ::testing::Values(HeldCase{"ALibrary", "libmorvane.dll"},
                                           HeldCase{"TheExecutable", "morvane.exe"}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

// The uninstall meets a library held until two seconds after it has begun
// to remove the product's files (or, should it meet the held one first,
// after it has waited a few seconds for it): it waits for the file and
// leaves nothing behind.
TEST_F(HeldFilesWine, AnUninstallWaitsForALibraryHeldForAMoment) {
  install();
  ScannerHold hold(user.install / "libmorvane.dll");
  ASSERT_TRUE(hold.holding());
  const auto began = std::chrono::steady_clock::now();
  LetGoAfterTwoSeconds let_go(hold, [&] {
    for (const auto& file : release.files) {
      if (file.name != "libmorvane.dll" && !platform::exists(user.install / file.name)) return true;
    }
    return std::chrono::steady_clock::now() - began > 6s;
  });
  uninstall_from_the_entry();
}

// An update cut off while its swap waits for the held executable (every
// library has moved in): the product, started from the shortcut before any
// setup program runs again, undoes the swap as it starts, and starts on the
// installed release whole.
TEST_F(HeldFilesWine, TheProductFinishesASwapThatACutLeftHalfDone) {
  install();
  channel.publish(newer);
  {
    ScannerHold hold(user.install / "morvane.exe");
    ASSERT_TRUE(hold.holding());
    const ExeRun cut = user.quiet_install_cut_when([this] {
      return read_text(user.updates / "swap.journal").find("\"companions_moved\"") != std::string::npos;
    });
    ASSERT_TRUE(cut.cut) << "the update ended before its swap: " << read_text(user.setup_log);
  }
  ASSERT_TRUE(platform::exists(user.updates / "swap.journal"));
  ASSERT_NE(user.differences_from(release), "") << "the cut left no half-done swap";

  {
    RunningInstalledProduct product(user);
    EXPECT_EQ(user.differences_from(release), "");
    EXPECT_FALSE(platform::exists(user.updates / "swap.journal"));
  }

  const ExeRun again = user.quiet_install();
  EXPECT_EQ(again.exit_code, 0) << read_text(user.setup_log);
  expect_installed(newer);
}

// The profile's disk with room for the staged release and a few pages more,
// one page more at each run: whichever write of the swap's beginning meets
// the full disk (the rollback record, the journal before the first move, the
// journal after the libraries have moved in), the update fails with the
// installed release whole and setup.log names the full disk, in quiet mode
// too; with room enough, it updates.
TEST_F(HeldFilesWine, ADiskThatFillsAsTheSwapBeginsLeavesTheInstalledReleaseWhole) {
  testkit::SmallDisk disk(64 << 20, user.local);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  install();
  const platform::Path pristine = user.root / "pristine";
  std::filesystem::copy(user.install, pristine, std::filesystem::copy_options::recursive);
  channel.publish(newer);
  std::uint64_t staged = 0;
  for (const auto& file : newer.files) staged += (file.bytes.size() + 4095) / 4096 * 4096;

  int failed_at_the_journal = 0;
  bool updated = false;
  for (std::uint64_t pages = 0; pages < 48 && !updated; ++pages) {
    SCOPED_TRACE("room for the staged files and " + std::to_string(pages) + " pages");
    (void)platform::remove_file(disk.path() / "filler");
    ASSERT_TRUE(platform::remove_dir_all(user.install));
    std::filesystem::copy(pristine, user.install, std::filesystem::copy_options::recursive);
    ASSERT_EQ(disk.fill(staged + pages * 4096), "");

    const ExeRun run = user.quiet_install();

    const auto lines = log_texts(user.setup_log);
    if (run.exit_code == 0) {
      updated = true;
      expect_installed(newer);
      break;
    }
    EXPECT_EQ(run.exit_code, 1);
    // The old release, or the new one when only its history found no room.
    EXPECT_TRUE(user.differences_from(release) == "" || user.differences_from(newer) == "")
        << "the files of two releases";
    EXPECT_FALSE(platform::exists(user.updates / "swap.journal"));
    EXPECT_FALSE(platform::exists(user.updates / "pending" / "1.5.0"));
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), EndsWith(platform::os_error_text(kDiskFull)));
    if (lines.back().find("swap.part") != std::string::npos) ++failed_at_the_journal;
  }
  EXPECT_TRUE(updated);
  EXPECT_GT(failed_at_the_journal, 0);
}

}  // namespace
}  // namespace setup_test
