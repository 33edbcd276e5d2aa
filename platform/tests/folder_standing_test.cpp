// How a folder stands in its parent, as the disk shows it: what every
// system calls a plain folder (or none), and the error of a move between
// volumes.
#include <gtest/gtest.h>

#include "platform/folder_standing.hpp"
#include "platform/fs.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using platform::FolderStanding;

TEST(FolderStanding, AFolderOfItsParentsVolumeOrNoFolderIsPlain) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "folder" / "inner"));
  ASSERT_TRUE(platform::write_file(dir / "file", platform::byte_view("x")));
  for (const platform::Path& path : {dir / "folder", dir / "folder" / "inner", (dir / "folder") / "", dir / "file",
                                     dir / "missing", dir / "missing" / "deeper"}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(platform::folder_standing(path), FolderStanding::Plain);
  }
}

TEST(FolderStanding, OnlyTheErrorOfAMoveBetweenVolumesCrossesVolumes) {
  EXPECT_TRUE(platform::crosses_volumes(platform::IoError::from_os(testkit::os_codes::across_volumes)));
  for (const int code : {testkit::os_codes::access_denied, testkit::os_codes::io_failure,
                         testkit::os_codes::not_found}) {
    EXPECT_FALSE(platform::crosses_volumes(platform::IoError::from_os(code))) << code;
  }
}

}  // namespace
