// Files and folders marked read-only, which Windows neither deletes nor
// replaces by a move or a copy: the layer removes and replaces them all the
// same, at once, and a call that fails even so leaves the mark as it was.
// Wine refuses the removal of a read-only file as Windows does, but lets a
// move and a copy onto one through; the test binary's hooks refuse those as
// Windows does (refuse_read_only_as_windows). Wine also keeps no read-only
// mark on a folder, so the removal of a read-only folder is made here as on
// Windows, but without its refusal.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/win/held_retry.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace faults = testkit::file_faults;
using platform::byte_view;
using platform::to_bytes;

DWORD attributes_of(const platform::Path& path) { return ::GetFileAttributesW(path.c_str()); }

bool marked_read_only(const platform::Path& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void mark_read_only(const platform::Path& path) {
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes_of(path) | FILE_ATTRIBUTE_READONLY)) << path;
}

// In the test's folder: "f" marked read-only, "g" not; a tree "t" of a
// read-only file, a plain one and a read-only folder that holds a read-only
// file; an empty read-only folder "e".
void make_files(const testkit::TempDir& dir) {
  ASSERT_TRUE(platform::write_file(dir / "f", byte_view("f")));
  mark_read_only(dir / "f");
  ASSERT_TRUE(platform::write_file(dir / "g", byte_view("g")));
  ASSERT_TRUE(platform::create_dirs(dir / "t" / "sub"));
  ASSERT_TRUE(platform::write_file(dir / "t" / "a", byte_view("a")));
  mark_read_only(dir / "t" / "a");
  ASSERT_TRUE(platform::write_file(dir / "t" / "c", byte_view("c")));
  ASSERT_TRUE(platform::write_file(dir / "t" / "sub" / "b", byte_view("b")));
  mark_read_only(dir / "t" / "sub" / "b");
  mark_read_only(dir / "t" / "sub");
  ASSERT_TRUE(platform::create_dirs(dir / "e"));
  mark_read_only(dir / "e");
}

// The system's own calls on those files, as the layer first makes them: what
// the layer has to get past.
TEST(ReadOnlyFiles, WindowsRefusesToRemoveOrReplaceThem) {
  testkit::TempDir dir;
  make_files(dir);
  faults::Scope scope;
  faults::refuse_read_only_as_windows();
  const std::vector<std::pair<const char*, std::function<BOOL()>>> calls = {
      {"DeleteFileW", [&] { return ::DeleteFileW((dir / "f").c_str()); }},
      {"MoveFileExW", [&] {
         return ::MoveFileExW((dir / "g").c_str(), (dir / "f").c_str(), MOVEFILE_REPLACE_EXISTING);
       }},
      {"CopyFileW", [&] { return ::CopyFileW((dir / "g").c_str(), (dir / "f").c_str(), FALSE); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call());
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(platform::read_file(dir / "f").value(), to_bytes("f"));
  }
}

struct Case {
  const char* name;
  std::function<platform::IoResult<void>(const testkit::TempDir&)> act;
  // Whether it was done, once it answered.
  std::function<bool(const testkit::TempDir&)> done;
};

std::vector<Case> cases() {
  const auto gone = [](const char* name) {
    return [name](const testkit::TempDir& dir) { return !platform::exists(dir / name); };
  };
  // "f" holds what "g" held, and no mark: the file moved or copied in keeps
  // its own attributes.
  const auto replaced = [](const testkit::TempDir& dir) {
    return platform::read_file(dir / "f").value_or(platform::Bytes{}) == to_bytes("g") && !marked_read_only(dir / "f");
  };
  return {
      {"remove_file", [](const auto& dir) { return platform::remove_file(dir / "f"); }, gone("f")},
      {"remove_entry of a file", [](const auto& dir) { return platform::remove_entry(dir / "f"); }, gone("f")},
      {"remove_dir_all", [](const auto& dir) { return platform::remove_dir_all(dir / "t"); }, gone("t")},
      {"remove_entry of a folder", [](const auto& dir) { return platform::remove_entry(dir / "t"); }, gone("t")},
      {"remove_empty_dir", [](const auto& dir) { return platform::remove_empty_dir(dir / "e"); }, gone("e")},
      {"rename_replace", [](const auto& dir) { return platform::rename_replace(dir / "g", dir / "f"); },
       [=](const auto& dir) { return replaced(dir) && !platform::exists(dir / "g"); }},
      {"copy_file_replace", [](const auto& dir) { return platform::copy_file_replace(dir / "g", dir / "f"); },
       [=](const auto& dir) { return replaced(dir) && platform::exists(dir / "g"); }},
  };
}

// At once: a read-only mark is no holder to wait for. Each move is written
// through and each removal is on the disk when the call answers, as without
// the mark.
TEST(ReadOnlyFiles, AreRemovedAndReplacedAtOnceAsOtherFilesAre) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    make_files(dir);
    faults::Scope scope;
    faults::refuse_read_only_as_windows();
    const unsigned long waits_before = platform::win::held_retry_waits();
    const auto result = c.act(dir);
    EXPECT_TRUE(result) << result.error().text();
    EXPECT_TRUE(c.done(dir));
    EXPECT_EQ(platform::win::held_retry_waits(), waits_before) << "it waited for a holder";
    const auto timeline = faults::timeline();
    for (std::size_t at = 0; at < timeline.size(); ++at) {
      if (timeline[at].what == "rename") {
        EXPECT_TRUE(timeline[at].write_through) << timeline[at].text();
      }
      if (faults::is_removal(timeline[at])) {
        EXPECT_TRUE(faults::on_disk_before(timeline, at, timeline.size())) << timeline[at].text();
      }
    }
  }
}

// A handle on the file that shares reading alone: nothing may delete it, write
// it or replace it while it is open.
std::shared_ptr<void> hold_without_sharing(const platform::Path& file) {
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  return std::shared_ptr<void>(handle, [](HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  });
}

// The first try on `file` meets the mark; the next ones fail as a broken
// disk fails, whatever the mark.
void fail_after_the_first_try_on(const platform::Path& file) {
  const platform::Path target = platform::comparable_path(file.lexically_normal());
  auto tries = std::make_shared<int>(0);
  faults::set_policy([target, tries](const faults::Operation& operation) {
    const std::string& onto = operation.what == "rename" ? operation.to : operation.from;
    if (platform::comparable_path(platform::path_from_utf8(onto).lexically_normal()) != target) {
      return faults::Action::Proceed;
    }
    return (*tries)++ == 0 ? faults::Action::Proceed : faults::Action::Fail;
  });
}

struct FailingCase {
  const char* name;
  // The read-only file that the call fails on, and its bytes.
  const char* file;
  const char* bytes;
  // What makes the call fail on that file (a policy, a handle), kept until
  // it answered.
  std::function<std::shared_ptr<void>(const platform::Path& file)> prepare;
  std::function<platform::IoResult<void>(const testkit::TempDir&)> act;
  // The system's error of the last try.
  int code;
};

// A removal, a move or a copy that fails even without the mark leaves the
// file as it was, marked read-only, and answers the system's error of its
// last try.
TEST(ReadOnlyFiles, ACallThatStillFailsLeavesTheMarkAsItWas) {
  constexpr int kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
  const auto failing_second_try = [](const platform::Path& file) {
    fail_after_the_first_try_on(file);
    return std::shared_ptr<void>();
  };
  const auto held = [](const platform::Path& file) { return hold_without_sharing(file); };
  const std::vector<FailingCase> failing = {
      {"a removal whose second try fails", "f", "f", failing_second_try,
       [](const auto& dir) { return platform::remove_file(dir / "f"); }, testkit::os_codes::io_failure},
      {"a removal of a file held for good", "f", "f", held,
       [](const auto& dir) { return platform::remove_file(dir / "f"); }, kSharingViolation},
      {"a folder's removal whose second try on a file fails", "t/a", "a", failing_second_try,
       [](const auto& dir) { return platform::remove_dir_all(dir / "t"); }, testkit::os_codes::io_failure},
      {"a move whose second try fails", "f", "f", failing_second_try,
       [](const auto& dir) { return platform::rename_replace(dir / "g", dir / "f"); }, testkit::os_codes::io_failure},
      {"a copy onto a file held for good", "f", "f", held,
       [](const auto& dir) { return platform::copy_file_replace(dir / "g", dir / "f"); }, kSharingViolation},
  };
  for (const FailingCase& c : failing) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    make_files(dir);
    const platform::Path file = dir / c.file;
    faults::Scope scope;
    faults::refuse_read_only_as_windows();
    platform::IoResult<void> result;
    {
      const auto kept = c.prepare(file);
      result = c.act(dir);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), platform::os_error_text(c.code));
    EXPECT_EQ(platform::read_file(file).value_or(platform::Bytes{}), to_bytes(c.bytes));
    EXPECT_TRUE(marked_read_only(file));
  }
}

}  // namespace
