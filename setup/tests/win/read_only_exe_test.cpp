// The real morvane-setup.exe under Wine, on an installation whose files a
// user marked read-only (`attrib +r`): the uninstall removes them, and
// updates replace them and the previous copies (".old") that a move keeps
// marked. Wine refuses the removal of a read-only file as Windows does.
#include <windows.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/product_release.hpp"
#include "setup/tests/user_profile.hpp"

namespace setup_test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kIssued = 1'700'000'000'000;

bool marked_read_only(const platform::Path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

class ReadOnlyWine : public ::testing::Test {
 protected:
  UserProfile user;
  LocalChannel channel;

  // A quiet install or update that ends with the release whole.
  void install(const testkit::Release& release) {
    channel.publish(release);
    const ExeRun installed = user.quiet_install();
    ASSERT_EQ(installed.exit_code, 0) << read_text(user.temp_log()) << read_text(user.setup_log);
    EXPECT_EQ(user.differences_from(release), "");
    EXPECT_FALSE(platform::exists(user.updates / "swap.journal"));
  }

  // As `attrib +r` marks it.
  void mark_read_only(const platform::Path& path) {
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), ::GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY))
        << platform::display(path);
    ASSERT_TRUE(marked_read_only(path));
  }

  // The quiet uninstall from the entry's uninstall.exe succeeds, and nothing
  // of the install folder is left a moment after it ended.
  void uninstall_removes_everything() {
    const ExeRun removed = user.run_program(user.install / "uninstall.exe", {"--uninstall", "--quiet"});
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    while (platform::exists(user.install) && std::chrono::steady_clock::now() - ended < 15s) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(platform::exists(user.install)) << ::testing::PrintToString(sorted_entries(user.install));
  }
};

TEST_F(ReadOnlyWine, TheUninstallRemovesReadOnlyFilesOfTheProductAndOfTheUpdatesFolder) {
  install(quick_release("1.4.0", kIssued));
  for (const platform::Path& file :
       {user.install / "libqet.dll", user.updates / "highwater.json", user.updates / "README.txt"}) {
    mark_read_only(file);
  }
  uninstall_removes_everything();
}

// The first update moves the read-only library aside as libqet.dll.old,
// which keeps the mark; the second removes that copy before its own swap.
TEST_F(ReadOnlyWine, UpdatesReplaceAReadOnlyLibraryAndItsReadOnlyPreviousCopy) {
  const testkit::Release first = quick_release("1.4.0", kIssued);
  install(first);
  mark_read_only(user.install / "libqet.dll");

  const testkit::Release second = quick_release("2.0.0", kIssued + 1000);
  const testkit::Release third = quick_release("3.0.0", kIssued + 2000);
  ASSERT_EQ(first.files[3].name, "libqet.dll");
  ASSERT_NE(first.files[3].bytes, second.files[3].bytes);
  ASSERT_NE(second.files[3].bytes, third.files[3].bytes);

  install(second);
  EXPECT_TRUE(marked_read_only(user.install / "libqet.dll.old"));
  install(third);
  EXPECT_TRUE(platform::read_file(user.install / "libqet.dll.old").value_or(platform::Bytes{}) == second.files[3].bytes)
      << "libqet.dll.old is not the library of 2.0.0";

  uninstall_removes_everything();
}

}  // namespace
}  // namespace setup_test
