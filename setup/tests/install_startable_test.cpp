// The product's executable may be started wherever a run leaves it, where
// files carry a permission to run: staged with it, so that a first install,
// a swap and a repair carry it along; given it by the repair of a swap that
// a kill cut short, also when the release host is out of reach; and a
// permission that cannot be put on the disk fails the run instead of
// answering success.
#include <sys/stat.h>

#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/tests/install_fixture.hpp"
#include "testkit/crash_child.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/loopback.hpp"

namespace setup_test {
namespace {

using ::testing::EndsWith;
namespace file_faults = testkit::file_faults;

constexpr std::int64_t kIssued = 1'700'000'000'000;

const std::string kCouldNotInstall = "Morvane could not be installed. Run the installer again.";
const std::string kUnreachable =
    "Morvane's download server could not be reached. Check this computer's connection and run the installer again.";

unsigned mode_of(const platform::Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

platform::Bytes exe_of(const testkit::Release& release) {
  for (const auto& file : release.files) {
    if (file.name == "morvane.exe") return file.bytes;
  }
  return {};
}

class StartableTest : public InstallTest {
 protected:
  platform::Path temp_log() const { return setup::temp_log_path(install_dir); }
};

// A swap killed just before the new executable moves in leaves it staged,
// and the journal for the next run's repair. That run finds no release
// host, yet the executable that its repair moves into place may be started:
// one staged by this program, and one staged by a program that gave it no
// permission (an earlier setup program's swap).
class RepairedSwapTest : public StartableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepairedSwapTest, LeavesTheExecutableStartableWithTheReleaseHostOutOfReach) {
  const bool staged_without_permission = GetParam();
  publish(product_release("1.3.0", kIssued - 1000));
  ASSERT_TRUE(install());
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);
  const platform::Path incoming = pending("1.4.0") / "morvane.exe";

  const auto killed = testkit::killed_before(
      [](const file_faults::Operation& operation) {
        return operation.what == "rename" && operation.to.ends_with("/MORVANE/morvane.exe") &&
               operation.from.ends_with("/pending/1.4.0/morvane.exe");
      },
      [this] { return install().has_value(); });
  ASSERT_TRUE(killed) << killed.error();
  ASSERT_TRUE(*killed) << "the update ended before the executable moved in";
  ASSERT_TRUE(platform::exists(updates() / "swap.journal"));
  ASSERT_FALSE(platform::exists(exe()));
  EXPECT_EQ(mode_of(incoming) & 0111, 0111u) << "staged without the permission to run";
  if (staged_without_permission) {
    ASSERT_EQ(::chmod(incoming.c_str(), 0644), 0);
  }

  const auto result = install_from("https://127.0.0.1:" + std::to_string(testkit::free_loopback_port()));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kUnreachable);
  EXPECT_EQ(platform::read_file(exe()).value_or(platform::Bytes{}), exe_of(release));
  EXPECT_EQ(mode_of(exe()) & 0111, 0111u);
  EXPECT_FALSE(platform::exists(updates() / "swap.journal"));
}

INSTANTIATE_TEST_SUITE_P(Staged, RepairedSwapTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithoutThePermission" : "ByThisProgram");
                         });

// The permission is given and flushed to the disk with the file; when that
// flush fails, the run fails as any step before the release is in place
// does: a first install leaves nothing, an update keeps what it moved in,
// and the next run finishes it.
struct FailedFlush {
  std::string name;
  // The flushed file's path ends with this.
  std::string of;
  bool update;
};

std::ostream& operator<<(std::ostream& out, const FailedFlush& c) { return out << c.name; }

class FailedFlushTest : public StartableTest, public ::testing::WithParamInterface<FailedFlush> {};

TEST_P(FailedFlushTest, FailsTheRun) {
  const FailedFlush& c = GetParam();
  if (c.update) {
    publish(product_release("1.3.0", kIssued - 1000));
    ASSERT_TRUE(install());
  }
  const testkit::Release release = product_release("1.4.0", kIssued);
  publish(release);
  {
    file_faults::Scope faults;
    file_faults::fail_flushes([of = c.of](const std::string& flushed) { return flushed.ends_with(of); });

    const auto result = install();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kCouldNotInstall);
    EXPECT_EQ(file_faults::failures(), 1);
  }
  const auto lines = log_texts(c.update ? setup_log() : temp_log());
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), EndsWith(c.of + ": Input/output error (os error 5)"));
  EXPECT_EQ(platform::exists(install_dir), c.update);

  const auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(platform::read_file(exe()).value_or(platform::Bytes{}), exe_of(release));
  EXPECT_EQ(mode_of(exe()) & 0111, 0111u);
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, FailedFlushTest,
    ::testing::Values(FailedFlush{"TheStagedExecutable", "/pending/1.4.0/morvane.exe", false},
                      FailedFlush{"TheInstalledExecutableOfAFirstInstall", "/MORVANE/morvane.exe", false},
                      FailedFlush{"TheInstalledExecutableOfAnUpdate", "/MORVANE/morvane.exe", true}),
    [](const ::testing::TestParamInfo<FailedFlush>& info) { return info.param.name; });

}  // namespace
}  // namespace setup_test
