// A change of the hive that stands in for the user's registry is on the disk
// when the write answers, as the uninstall entry's removal must be: a power
// cut after an uninstall that ended must not bring the entry back. The new
// file is flushed before it is renamed into place, the folder after it (and
// a folder made for the hive is flushed into its parent); a flush that fails
// fails the write.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/io_error.hpp"
#include "platform/posix/hive.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace faults = testkit::file_faults;
namespace hive = platform::hive;

bool set_a_value(hive::Hive& h) {
  hive::set_value(hive::ensure_key(h, "Software\\Morvane"), {"DisplayName", "REG_SZ", "Morvane"});
  return true;
}

bool remove_the_key(hive::Hive& h) { return hive::remove_key(h, "Software\\Morvane"); }

std::string real_path(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

TEST(HiveOnDisk, EachChangeIsOnTheDiskWhenTheWriteAnswers) {
  testkit::TempDir root;
  // Made by the first write.
  const std::filesystem::path folder = root.path() / "profile" / "hive";
  for (const auto change : {&set_a_value, &remove_the_key}) {
    faults::Scope scope;
    const auto wrote = hive::update(folder, change);
    ASSERT_TRUE(wrote) << wrote.error();
    const auto timeline = faults::timeline();
    const auto rename = std::find_if(timeline.begin(), timeline.end(), [](const faults::Operation& operation) {
      return operation.what == "rename" && operation.to.ends_with("/HKCU.hive");
    });
    ASSERT_NE(rename, timeline.end());
    const std::size_t at = static_cast<std::size_t>(rename - timeline.begin());
    EXPECT_TRUE(faults::on_disk_before(timeline, at, timeline.size())) << "the hive's folder was not flushed";
    const auto flushed_before = [&](const std::string& path) {
      return std::any_of(timeline.begin(), rename, [&](const faults::Operation& operation) {
        return operation.what == "sync" && operation.from == path;
      });
    };
    EXPECT_TRUE(flushed_before(real_path(folder) + "/HKCU.hive.part")) << "the new hive was not flushed";
    if (change == &set_a_value) {
      EXPECT_TRUE(flushed_before(real_path(root.path()))) << "the new folders were not flushed into their parents";
      EXPECT_TRUE(flushed_before(real_path(root.path() / "profile")));
    }
  }
  const auto loaded = hive::load(folder);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(hive::find_key(*loaded, "Software\\Morvane"), nullptr);
}

TEST(HiveOnDisk, AFolderThatCannotBeFlushedFailsTheWrite) {
  testkit::TempDir root;
  const std::filesystem::path folder = root.path() / "hive";
  ASSERT_TRUE(hive::update(folder, &set_a_value));
  faults::Scope scope;
  faults::fail_flushes([real = real_path(folder)](const std::string& path) { return path == real; });
  const auto wrote = hive::update(folder, &remove_the_key);
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error(),
            "the hive " + (folder / "HKCU.hive").string() + " cannot be written: " + platform::os_error_text(EIO));
  EXPECT_GT(faults::failures(), 0);
}

}  // namespace
