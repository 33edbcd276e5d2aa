// Under Wine the values are the prefix's, shared by every test run in it:
// each is read as it is stored (no expansion) when the object is made, and
// written back, or removed when there was none, when it goes.
#include "testkit/user_shell_folders.hpp"

#include <windows.h>

#include <vector>

namespace testkit {

namespace {

constexpr const wchar_t* key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

struct SavedValue {
  const wchar_t* name = nullptr;
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

SavedValue read_value(const wchar_t* name) {
  SavedValue saved;
  saved.name = name;
  DWORD size = 0;
  const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
  if (::RegGetValueW(HKEY_CURRENT_USER, key_path, name, flags, &saved.type, nullptr, &size) != ERROR_SUCCESS) {
    return saved;
  }
  saved.data.resize(size);
  saved.present = ::RegGetValueW(HKEY_CURRENT_USER, key_path, name, flags, &saved.type, saved.data.data(), &size) ==
                  ERROR_SUCCESS;
  saved.data.resize(size);
  return saved;
}

void put_back(const SavedValue& saved) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (saved.present) {
    ::RegSetValueExW(key, saved.name, 0, saved.type, saved.data.data(), static_cast<DWORD>(saved.data.size()));
  } else {
    ::RegDeleteValueW(key, saved.name);
  }
  ::RegCloseKey(key);
}

}  // namespace

struct UserShellFolders::Saved {
  std::vector<SavedValue> values;
};

UserShellFolders::UserShellFolders()
    : saved_(std::make_unique<Saved>(Saved{{read_value(L"Desktop"), read_value(L"Programs")}})) {}

UserShellFolders::~UserShellFolders() {
  for (const SavedValue& saved : saved_->values) put_back(saved);
}

}  // namespace testkit
