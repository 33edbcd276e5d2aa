/*
 * Tests the file calls of the platform layer, each test on a fresh temporary folder: reads and
 * writes, metadata, renames, removals, copies, listings and flushes. The tests about the disk open
 * a testkit::file_faults::Scope, then read its timeline of recorded operations, each with a kind
 * such as "rename" or "sync" and a path, and check their order with on_disk_before or by the
 * position of a sync. Expected error texts come from os_error_text with testkit's codes, so one
 * expectation holds on each system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using platform::byte_view;
using platform::to_bytes;

TEST(Fs, WriteReadAndMetadata) {
  testkit::TempDir dir;
  const auto file = dir / "a.txt";
  ASSERT_TRUE(platform::write_file(file, byte_view("hello")));
  EXPECT_EQ(platform::read_file(file).value(), to_bytes("hello"));
  const auto meta = platform::metadata(file).value();
  EXPECT_TRUE(meta.is_file);
  EXPECT_FALSE(meta.is_dir);
  EXPECT_EQ(meta.size, 5u);
  // metadata answers for a folder as well, while is_regular_file below tells it apart from a file
  // that exists.
  EXPECT_TRUE(platform::metadata(dir.path()).value().is_dir);
  EXPECT_TRUE(platform::exists(dir.path()));
  EXPECT_FALSE(platform::is_regular_file(dir.path()));
}

TEST(Fs, MissingPathsReportTheSystemText) {
  testkit::TempDir dir;
  const auto missing = dir / "missing";
  EXPECT_FALSE(platform::exists(missing));
  // The text is compared with the system's own text for the not-found code, not a fixed sentence,
  // so the check holds however the system words it.
  EXPECT_EQ(platform::read_file(missing).error().text(), platform::os_error_text(testkit::os_codes::not_found));
  EXPECT_EQ(platform::read_file(missing).error().kind(), platform::ErrorKind::NotFound);
  // Removing a file that is not there fails; remove_dir_all, by contrast, takes a missing path as
  // removed already.
  EXPECT_FALSE(platform::remove_file(missing));
}

TEST(Fs, RenameReplacesAnExistingDestination) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "from", byte_view("new")));
  ASSERT_TRUE(platform::write_file(dir / "to", byte_view("old")));
  // The target "to" exists and holds other bytes, so this checks that the rename overwrites it
  // rather than failing.
  ASSERT_TRUE(platform::rename_replace(dir / "from", dir / "to"));
  EXPECT_FALSE(platform::exists(dir / "from"));
  EXPECT_EQ(platform::read_file(dir / "to").value(), to_bytes("new"));
}

// A rename is on the disk when it answers, within a folder and from one
// folder to another: a power cut after it cannot bring the old names back
// under what the program writes next.
TEST(Fs, ARenameIsOnTheDiskWhenItAnswers) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "other"));
  ASSERT_TRUE(platform::write_file(dir / "a", byte_view("a")));
  // The folder and "a" are made before the scope opens, so only the two renames and what goes with
  // them reach the timeline.
  testkit::file_faults::Scope scope;
  ASSERT_TRUE(platform::rename_replace(dir / "a", dir / "b"));
  ASSERT_TRUE(platform::rename_replace(dir / "b", dir / "other" / "c"));
  const auto timeline = testkit::file_faults::timeline();
  std::vector<std::string> renames;
  for (std::size_t at = 0; at < timeline.size(); ++at) {
    if (timeline[at].what != "rename") continue;
    renames.push_back(timeline[at].text());
    // On the disk before the next rename began.
    std::size_t next = at + 1;
    while (next < timeline.size() && timeline[next].what == "sync") ++next;
    EXPECT_TRUE(testkit::file_faults::on_disk_before(timeline, at, next)) << timeline[at].text();
  }
  // Each rename_replace must issue exactly one rename; a repeated or missing one changes this
  // count.
  EXPECT_EQ(renames.size(), 2u);
}

// A removal is on the disk when it answers, as a move is: a power cut after
// it cannot bring the file or folder back under what the program writes
// next. Each removal the call made (the entries of a folder included) is on
// the disk by its end.
TEST(Fs, ARemovalIsOnTheDiskWhenItAnswers) {
  // The last two cases call the same remove_entry, once on a file deep in the tree and once on a
  // folder that still holds a file.
  struct Case {
    const char* name;
    std::function<platform::IoResult<void>(const platform::Path&)> remove;
    const char* removed;  // relative to the test's folder
  };
  const std::vector<Case> cases = {
      {"remove_file", [](const platform::Path& p) { return platform::remove_file(p); }, "f"},
      {"remove_dir_all", [](const platform::Path& p) { return platform::remove_dir_all(p); }, "d"},
      {"remove_entry of a file", [](const platform::Path& p) { return platform::remove_entry(p); }, "d/e/f"},
      {"remove_entry of a folder", [](const platform::Path& p) { return platform::remove_entry(p); }, "d/e"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case builds its own tree, d/e/f, d/g and f, so one case's removal cannot leave the next
    // one with less to remove.
    testkit::TempDir dir;
    ASSERT_TRUE(platform::create_dirs(dir / "d" / "e"));
    ASSERT_TRUE(platform::write_file(dir / "d" / "e" / "f", byte_view("x")));
    ASSERT_TRUE(platform::write_file(dir / "d" / "g", byte_view("y")));
    ASSERT_TRUE(platform::write_file(dir / "f", byte_view("z")));
    const platform::Path removed = dir.path() / platform::path_from_utf8(test.removed);
    testkit::file_faults::Scope scope;
    // lexically_normal gives the system's separators to the path built from "d/e/f".
    ASSERT_TRUE(test.remove(removed.lexically_normal()));
    EXPECT_FALSE(platform::exists(removed));
    const auto timeline = testkit::file_faults::timeline();
    int removals = 0;
    for (std::size_t at = 0; at < timeline.size(); ++at) {
      if (!testkit::file_faults::is_removal(timeline[at])) continue;
      ++removals;
      // The window here is the whole rest of the timeline, not up to the next operation, so a call
      // that removes several entries may flush them together at its end.
      EXPECT_TRUE(testkit::file_faults::on_disk_before(timeline, at, timeline.size())) << timeline[at].text();
    }
    // Without this, a case that recorded no removal at all would pass with nothing checked.
    EXPECT_GT(removals, 0);
  }
}

TEST(Fs, CreateDirsMakesParentsAndAcceptsExisting) {
  testkit::TempDir dir;
  const auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(platform::create_dirs(deep));
  // Calling it again on the whole existing chain still succeeds.
  ASSERT_TRUE(platform::create_dirs(deep));
  EXPECT_TRUE(platform::metadata(deep).value().is_dir);
  ASSERT_TRUE(platform::write_file(dir / "file", byte_view("x")));
  // A file standing where a folder is needed makes the call fail.
  EXPECT_FALSE(platform::create_dirs(dir / "file" / "sub"));
}

TEST(Fs, RemoveFileRefusesAFolderAndRemoveDirAllTakesEverything) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "d" / "e"));
  ASSERT_TRUE(platform::write_file(dir / "d" / "e" / "f", byte_view("x")));
  EXPECT_FALSE(platform::remove_file(dir / "d"));
  ASSERT_TRUE(platform::remove_dir_all(dir / "d"));
  EXPECT_FALSE(platform::exists(dir / "d"));
  // What is not there is removed already.
  EXPECT_TRUE(platform::remove_dir_all(dir / "d"));
  // A missing parent folder counts as removed already too.
  EXPECT_TRUE(platform::remove_dir_all(dir / "missing" / "deeper"));
}

TEST(Fs, RemoveEntryTakesAFileOrAWholeFolder) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "d" / "e"));
  ASSERT_TRUE(platform::write_file(dir / "d" / "e" / "f", byte_view("x")));
  ASSERT_TRUE(platform::write_file(dir / "g", byte_view("y")));
  EXPECT_TRUE(platform::remove_entry(dir / "g"));
  EXPECT_TRUE(platform::remove_entry(dir / "d"));
  EXPECT_FALSE(platform::exists(dir / "g"));
  EXPECT_FALSE(platform::exists(dir / "d"));
  // Nothing there is a file that cannot be removed.
  EXPECT_FALSE(platform::remove_entry(dir / "g"));
}

// An empty folder goes, by its name with or without a separator after it,
// on the disk when it answers; what holds anything stays, and so does a
// link, whatever it leads to.
TEST(Fs, RemoveEmptyDirTakesAnEmptyFolderAlone) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "full"));
  ASSERT_TRUE(platform::write_file(dir / "full" / "f", byte_view("x")));
  // "separated/" keeps its trailing separator through lexically_normal, so the call gets the name
  // with a separator after it.
  for (const char* name : {"plain", "separated/"}) {
    SCOPED_TRACE(name);
    const platform::Path folder = dir.path() / platform::path_from_utf8(name);
    ASSERT_TRUE(platform::create_dirs(folder));
    testkit::file_faults::Scope scope;
    const auto removed = platform::remove_empty_dir(folder.lexically_normal());
    EXPECT_TRUE(removed) << removed.error().text();
    EXPECT_FALSE(platform::exists(folder));
    const auto timeline = testkit::file_faults::timeline();
    ASSERT_FALSE(timeline.empty());
    // The removal must be the first recorded operation: nothing else is touched before the folder
    // goes.
    EXPECT_TRUE(testkit::file_faults::is_removal(timeline[0])) << timeline[0].text();
    EXPECT_TRUE(testkit::file_faults::on_disk_before(timeline, 0, timeline.size()));
  }
  EXPECT_FALSE(platform::remove_empty_dir(dir / "full"));
  EXPECT_TRUE(platform::exists(dir / "full" / "f"));
  // Given a file, it fails and the file stays.
  EXPECT_FALSE(platform::remove_empty_dir(dir / "full" / "f"));
  EXPECT_TRUE(platform::exists(dir / "full" / "f"));

  std::error_code linked;
  std::filesystem::create_directory_symlink(dir / "full", dir / "link", linked);
  // The link checks run last, so where the link cannot be made only they are skipped.
  if (linked) GTEST_SKIP() << "no link to a folder here: " << linked.message();
  const auto refused = platform::remove_empty_dir(dir / "link");
  ASSERT_FALSE(refused);
  // The refusal uses the not-a-folder code's text, and the folder the link leads to keeps its
  // file.
  EXPECT_EQ(refused.error().text(), platform::os_error_text(testkit::os_codes::not_a_folder));
  EXPECT_TRUE(platform::exists(dir / "link" / "f"));
}

TEST(Fs, AppendAddsToTheEnd) {
  testkit::TempDir dir;
  for (const char* part : {"one\n", "two\n"}) {
    // Each pass opens a new handle, so "two" after "one" shows that open_append writes at the end
    // rather than truncating.
    auto file = platform::File::open_append(dir / "log");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(byte_view(part)));
  }
  EXPECT_EQ(platform::read_file(dir / "log").value(), to_bytes("one\ntwo\n"));
}

TEST(Fs, FileReportsLengthReadsInPiecesAndSyncs) {
  testkit::TempDir dir;
  {
    // The inner block closes the written file before it is opened again for reading.
    auto file = platform::File::create_truncate(dir / "f").value();
    ASSERT_TRUE(file.write_all(byte_view("abcdef")));
    ASSERT_TRUE(file.sync());
    EXPECT_EQ(file.length().value(), 6u);
  }
  auto file = platform::File::open_read(dir / "f").value();
  std::uint8_t buffer[4];
  // Six bytes read through a four-byte buffer: 4, then the remaining 2, then 0 at the end.
  EXPECT_EQ(file.read(buffer).value(), 4u);
  EXPECT_EQ(file.read(buffer).value(), 2u);
  EXPECT_EQ(file.read(buffer).value(), 0u);
}

TEST(Fs, OpeningAFolderForReadingFails) {
  testkit::TempDir dir;
  // A folder cannot be opened as a file, so open_read reports an error.
  EXPECT_FALSE(platform::File::open_read(dir.path()));
}

TEST(Fs, ListDirGivesEveryEntryButDots) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "a", byte_view("")));
  ASSERT_TRUE(platform::create_dirs(dir / "b"));
  auto listing = platform::list_dir(dir.path()).value();
  // Sorting first keeps the check independent of the order list_dir returns names in.
  std::sort(listing.names.begin(), listing.names.end());
  EXPECT_EQ(listing.names, (std::vector<std::string>{"a", "b"}));
  // The listing carries an error field of its own apart from the outer result; a complete listing
  // leaves it empty.
  EXPECT_FALSE(listing.error);
  // A missing folder fails the whole call.
  EXPECT_FALSE(platform::list_dir(dir / "missing"));
}

TEST(Fs, CopyReplacesTheTarget) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "src", byte_view("copy me")));
  // The old content is longer than the copy, so an untruncated target would keep a tail and fail
  // the comparison below.
  ASSERT_TRUE(platform::write_file(dir / "dst", byte_view("old content that is longer")));
  ASSERT_TRUE(platform::copy_file_replace(dir / "src", dir / "dst"));
  EXPECT_EQ(platform::read_file(dir / "dst").value(), to_bytes("copy me"));
  // A target that does not exist yet is created.
  ASSERT_TRUE(platform::copy_file_replace(dir / "src", dir / "new"));
  EXPECT_EQ(platform::read_file(dir / "new").value(), to_bytes("copy me"));
  EXPECT_EQ(platform::copy_file_replace(dir / "missing", dir / "dst").error().text(),
            platform::os_error_text(testkit::os_codes::not_found));
}

// A copy's bytes are on the disk when it answers, so that a caller that
// renames it into place never names a file that a power cut leaves empty.
TEST(Fs, ACopysBytesAreOnTheDiskWhenItAnswers) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "src", byte_view("copy me")));
  // The copy's path goes through comparable_path and lexically_normal, as each recorded path does
  // below, so two forms of one path compare equal.
  const platform::Path copy = platform::comparable_path((dir / "dst").lexically_normal());
  // The first pass creates dst and the second finds it already there from the first.
  for (const char* state : {"a new target", "an existing target"}) {
    SCOPED_TRACE(state);
    testkit::file_faults::Scope scope;
    ASSERT_TRUE(platform::copy_file_replace(dir / "src", dir / "dst"));
    const auto timeline = testkit::file_faults::timeline();
    EXPECT_TRUE(std::any_of(timeline.begin(), timeline.end(), [&](const testkit::file_faults::Operation& op) {
      return op.what == "sync" && platform::comparable_path(platform::path_from_utf8(op.from).lexically_normal()) == copy;
    })) << "the copy was not flushed";
  }
}


// A file that another program wrote (a shortcut that PowerShell saved, say)
// is put on the disk with its name: its data is flushed, then the folder
// that holds it, and a flush that fails is the call's failure.
TEST(Fs, AFileAndItsNameAreFlushedToTheDisk) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "folder"));
  const platform::Path file = dir / "folder" / "written elsewhere";
  ASSERT_TRUE(platform::write_file(file, byte_view("bytes")));
  // Both sides go through canonical, so a temporary folder reached through a link still matches
  // the recorded path.
  const auto place = [](const platform::Path& path) {
    return platform::comparable_path(std::filesystem::canonical(path).lexically_normal());
  };
  // The index of the first sync of the given path, or -1 when no sync of it was recorded.
  const auto flushed_at = [&](const std::vector<testkit::file_faults::Operation>& timeline, const platform::Path& path) {
    for (std::size_t at = 0; at < timeline.size(); ++at) {
      if (timeline[at].what != "sync") continue;
      if (platform::comparable_path(platform::path_from_utf8(timeline[at].from).lexically_normal()) == place(path)) {
        return static_cast<int>(at);
      }
    }
    return -1;
  };
  {
    testkit::file_faults::Scope scope;
    ASSERT_TRUE(platform::flush_file_and_name(file));
    const auto timeline = testkit::file_faults::timeline();
    const int data = flushed_at(timeline, file);
    const int name = flushed_at(timeline, dir / "folder");
    EXPECT_GE(data, 0) << "the file was not flushed";
    // A folder that was never flushed gives -1, which is below any found index of the file, so
    // that case fails here too.
    EXPECT_GT(name, data) << "its folder was not flushed after it";
  }
  // The first pass fails only the file's flush, the second only its folder's; each must fail the
  // call.
  for (const platform::Path& failing : {file, dir / "folder"}) {
    SCOPED_TRACE(failing.string());
    testkit::file_faults::Scope scope;
    const std::string fails = place(failing).string();
    testkit::file_faults::fail_flushes([fails](const std::string& path) {
      return platform::comparable_path(platform::path_from_utf8(path).lexically_normal()).string() == fails;
    });
    const auto flushed = platform::flush_file_and_name(file);
    EXPECT_FALSE(flushed);
    // Exactly one injected failure: the call neither retries the failed flush nor reaches it
    // twice.
    EXPECT_EQ(testkit::file_faults::failures(), 1);
  }
  const auto missing = platform::flush_file_and_name(dir / "folder" / "missing");
  ASSERT_FALSE(missing);
  // A file that is not there fails with kind NotFound.
  EXPECT_EQ(missing.error().kind(), platform::ErrorKind::NotFound);
}

}  // namespace
