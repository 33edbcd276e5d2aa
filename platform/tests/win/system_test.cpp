// What the Windows layer decides that POSIX decides otherwise: UTF-8 paths
// at every call, paths compared without regard to case, renames onto open
// files, the environment and the registry. (Named mutexes are the same on
// every system: ../named_mutex_test.cpp.)
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/user_folders.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/user_shell_folders.hpp"

namespace {

using platform::byte_view;
using platform::path_from_utf8;

// Joins the stem, this process's id and the steady clock's tick count with hyphens, so that a
// registry key made by one run is unlikely to meet a key made by another run or by a rerun.
std::string unique(const std::string& stem) {
  return stem + "-" + std::to_string(platform::process_id()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(WindowsPaths, TextIsUtf8AtEveryCall) {
  testkit::TempDir dir;
  // The name is handed to the layer as UTF-8 bytes, and the layer has to turn it into UTF-16
  // wherever it calls the system.
  const std::string name = "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.txt";
  const auto file = dir.path() / path_from_utf8(name);
  ASSERT_TRUE(platform::write_file(file, byte_view("x")));
  // Looks the file up directly through the wide API, using the same name spelled in UTF-16; if the
  // layer had passed the bytes through a code page, the file would exist under another name and
  // this lookup would fail.
  EXPECT_TRUE(::GetFileAttributesW((dir.path().native() + L"\\r\u00e9sum\u00e9 \u20ac.txt").c_str()) !=
              INVALID_FILE_ATTRIBUTES);
  // Both display and list_dir must hand back the very same UTF-8 bytes, so the name survives a
  // round trip through the system unchanged.
  EXPECT_TRUE(platform::display(file).ends_with(name));
  EXPECT_EQ(platform::list_dir(dir.path()).value().names, std::vector<std::string>{name});
}

TEST(WindowsPaths, CompareWithoutRegardToCaseSeparatorsOrTheLongPathPrefix) {
  const auto a = platform::comparable_path(L"C:\\Users\\Ann\\AppData\\Local\\Programs\\MORVANE");
  EXPECT_EQ(a, platform::comparable_path(L"c:\\users\\ann\\appdata\\local\\programs\\morvane"));
  EXPECT_EQ(a, platform::comparable_path(L"\\\\?\\C:\\Users\\Ann\\AppData\\Local\\Programs\\MORVANE"));
  EXPECT_EQ(a, platform::comparable_path(L"C:/Users/Ann/AppData/Local/Programs/Morvane"));
  EXPECT_NE(a, platform::comparable_path(L"C:\\Users\\Anna\\AppData\\Local\\Programs\\MORVANE"));
  // The long form \\?\UNC\server\share must reduce to the same key as \\server\share, with the
  // server's name and the rest compared without regard to case.
  EXPECT_EQ(platform::comparable_path(L"\\\\?\\UNC\\server\\share\\x"), platform::comparable_path(L"\\\\SERVER\\share\\X"));
  // The two UTF-8 spellings must fold to one key, so case folding cannot stop at ASCII.
  EXPECT_EQ(platform::comparable_path(path_from_utf8("C:\\\xC3\xA9t\xC3\xA9")),
            platform::comparable_path(path_from_utf8("c:\\\xC3\x89T\xC3\x89")));
}

TEST(WindowsFiles, SameFileSeesThroughCaseAndPrefix) {
  testkit::TempDir dir;
  const auto file = dir / "Uninstall.exe";
  ASSERT_TRUE(platform::write_file(file, byte_view("x")));
  ASSERT_TRUE(platform::write_file(dir / "other.exe", byte_view("x")));
  EXPECT_TRUE(platform::same_file(file, dir / "UNINSTALL.EXE"));
  EXPECT_TRUE(platform::same_file(file, platform::Path(L"\\\\?\\" + file.native())));
  EXPECT_FALSE(platform::same_file(file, dir / "other.exe"));
  // A path that does not exist gives false rather than an error.
  EXPECT_FALSE(platform::same_file(file, dir / "missing.exe"));
}

// Held by a handle that shares everything, this program's own: the rename
// fails all the same, once the layer has waited for the file, as a file in
// use.
TEST(WindowsFiles, ARenameOntoAFileHeldOpenFailsWhereAPosixRenameWouldNot) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "new", byte_view("new")));
  ASSERT_TRUE(platform::write_file(dir / "held", byte_view("old")));
  // The read handle stays open across the first rename, and closing it is the only thing that
  // changes before the second.
  auto held = platform::File::open_read(dir / "held").value();
  auto moved = platform::rename_replace(dir / "new", dir / "held");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), platform::ErrorKind::InUse);
  // The error text must be the system's own message for the in-use code, as os_error_text renders
  // it.
  EXPECT_EQ(moved.error().text(), platform::os_error_text(testkit::os_codes::in_use));
  held.close();
  EXPECT_TRUE(platform::rename_replace(dir / "new", dir / "held"));
  EXPECT_EQ(platform::read_file(dir / "held").value(), platform::to_bytes("new"));
}

TEST(WindowsFiles, AFileHeldOpenByUsCanStillBeRenamedAway) {
  // Every open shares deleting, which a rename of the open file itself needs.
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "a", byte_view("a")));
  auto open = platform::File::open_read(dir / "a").value();
  // The handle is kept in a named variable, so it is still open while the open file itself is
  // renamed.
  EXPECT_TRUE(platform::rename_replace(dir / "a", dir / "b"));
}

TEST(WindowsFiles, RemovingAFolderAsAFileFails) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::create_dirs(dir / "d"));
  // remove_file on a folder must fail, and the failure must be reported as PermissionDenied.
  auto removed = platform::remove_file(dir / "d");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), platform::ErrorKind::PermissionDenied);
}

TEST(WindowsEnvironment, IsReadAsUtf8AndAnEmptyValueCountsAsSet) {
  const std::wstring name = L"MORVANE_TEST_VARIABLE";
  ::SetEnvironmentVariableW(name.c_str(), L"C:\\Users\\J\u00f6rg");
  // The value is set through the UTF-16 call, so env_var must convert it back to UTF-8.
  EXPECT_EQ(platform::env_var("MORVANE_TEST_VARIABLE"), "C:\\Users\\J\xC3\xB6rg");
  ::SetEnvironmentVariableW(name.c_str(), L"");
  // An empty value counts as set and reads as "", while deleting the variable with a null value
  // makes env_var give nullopt.
  EXPECT_EQ(platform::env_var("MORVANE_TEST_VARIABLE"), "");
  ::SetEnvironmentVariableW(name.c_str(), nullptr);
  EXPECT_EQ(platform::env_var("MORVANE_TEST_VARIABLE"), std::nullopt);
  // A value of 3000 characters has to come back whole.
  const std::wstring long_value(3000, L'v');
  ::SetEnvironmentVariableW(name.c_str(), long_value.c_str());
  EXPECT_EQ(platform::env_var("MORVANE_TEST_VARIABLE"), std::string(3000, 'v'));
  ::SetEnvironmentVariableW(name.c_str(), nullptr);
}

TEST(WindowsRegistry, ReadsADwordOfTheUsersHive) {
  const std::string key = "Software\\" + unique("MorvaneTest");
  // Only the first add is checked, because the rest of the test means nothing without it.
  auto added = platform::run_hidden("reg", {"add", "HKCU\\" + key, "/v", "Value", "/t", "REG_DWORD", "/d", "7", "/f"});
  ASSERT_TRUE(added && added->exit_code == 0);
  (void)platform::run_hidden("reg", {"add", "HKCU\\" + key, "/v", "Text", "/t", "REG_SZ", "/d", "7", "/f"});
  EXPECT_EQ(platform::read_user_dword(key, "Value"), 7u);
  EXPECT_EQ(platform::read_user_dword("HKCU\\" + key, "Value"), 7u);
  EXPECT_EQ(platform::read_user_dword("hkey_current_user\\" + key, "Value"), 7u);
  EXPECT_EQ(platform::read_user_dword(key, "Text"), std::nullopt);
  EXPECT_EQ(platform::read_user_dword(key, "Missing"), std::nullopt);
  (void)platform::run_hidden("reg", {"delete", "HKCU\\" + key, "/f"});
  EXPECT_EQ(platform::read_user_dword(key, "Value"), std::nullopt);
}

// A value of the user's shell folders as it is stored: its type and its
// text, unexpanded; "(none)" when there is none.
std::wstring stored_shell_folder(const wchar_t* name) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // The buffer holds 1024 wide characters, and its size is passed in bytes because the registry
  // call counts in bytes.
  std::wstring text(1024, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  // RRF_NOEXPAND keeps %variables% as they are stored, and RRF_RT_ANY accepts any type, so the
  // value is seen before and after the test exactly as it is stored.
  if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, text.data(), &size) !=
      ERROR_SUCCESS) {
    return L"(none)";
  }
  // The size returned is in bytes, so dividing by sizeof(wchar_t) gives the number of characters
  // written.
  text.resize(size / sizeof(wchar_t));
  // The type number comes first, so a value rewritten with another type compares unequal even when
  // its text matches.
  return std::to_wstring(type) + L" " + text;
}

// The prefix's registry is every test's: what a test names as the user's
// folders goes when it ends, and the shell names the folders of before.
TEST(WindowsUserFolders, WhatATestNamesIsPutBackWhenItEnds) {
  // These snapshots are taken before anything changes; both the stored values and what user_folder
  // reports must match them afterwards.
  const std::wstring desktop_value = stored_shell_folder(L"Desktop");
  const std::wstring programs_value = stored_shell_folder(L"Programs");
  const auto desktop = platform::user_folder(platform::UserFolder::Desktop);
  testkit::TempDir dir;
  {
    // The guard lives only in this block, and its destruction at the closing brace is what has to
    // put the values back.
    const testkit::UserShellFolders folders;
    // Desktop is written as REG_SZ and Programs with the guard's default type, so both kinds of
    // write must be undone.
    folders.name(platform::UserFolder::Desktop, platform::display(dir.path()), "REG_SZ");
    folders.name(platform::UserFolder::Programs, platform::display(dir.path()));
    EXPECT_EQ(platform::user_folder(platform::UserFolder::Desktop), dir.path());
  }
  EXPECT_EQ(stored_shell_folder(L"Desktop"), desktop_value);
  EXPECT_EQ(stored_shell_folder(L"Programs"), programs_value);
  EXPECT_EQ(platform::user_folder(platform::UserFolder::Desktop), desktop);
}

}  // namespace
