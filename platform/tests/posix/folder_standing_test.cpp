// Folders that stand apart from their parent here: a symbolic link to a
// folder, and the root of another file system (/proc is one wherever Linux
// runs).
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/folder_standing.hpp"
#include "platform/fs.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using platform::FolderStanding;

TEST(FolderStanding, ALinkToAFolderIsALinkAndAnotherFileSystemsRootAVolumeOfItsOwn) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "folder"));
  ASSERT_TRUE(platform::write_file(dir / "file", platform::byte_view("x")));
  std::filesystem::create_directory_symlink(dir / "folder", dir / "linked folder");
  std::filesystem::create_symlink(dir / "file", dir / "linked file");
  std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
  const struct {
    platform::Path path;
    FolderStanding standing;
  } cases[] = {
      {dir / "linked folder", FolderStanding::Link},
      {(dir / "linked folder") / "", FolderStanding::Link},
      {dir / "linked file", FolderStanding::Plain},
      {dir / "dangling", FolderStanding::Plain},
      // A folder reached through a link stands in the folder the link leads to.
      {dir / "linked folder" / ".", FolderStanding::Plain},
      {"/proc", FolderStanding::OwnVolume},
      {"/", FolderStanding::Plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(platform::folder_standing(c.path), c.standing);
  }
}

}  // namespace
