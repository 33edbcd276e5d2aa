/*
 * Reads a DWORD value, or tests whether a key exists, under the current user's hive. A key path
 * may start with "HKCU\" or "HKEY_CURRENT_USER\"; that prefix is removed before the path is
 * widened and passed to RegGetValueW or RegOpenKeyExW. A missing value gives nothing, a missing
 * key gives false, and any other failure gives an IoError.
 */
#include "platform/registry.hpp"

#include <string>

#include "platform/win/wide.hpp"

namespace platform {

namespace {

// The key below HKEY_CURRENT_USER: a leading "HKCU\" or
// "HKEY_CURRENT_USER\", in any letter case, is dropped.
std::string_view below_current_user(std::string_view key) {
  for (std::string_view root : {"HKCU\\", "HKEY_CURRENT_USER\\"}) {
    // A key shorter than the prefix cannot match, so "HKCU" with no separator is returned
    // unchanged.
    if (key.size() < root.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < root.size() && same; ++i) {
      const char c = key[i];
      // Lower-case ASCII letters of the key are raised to upper case before the comparison,
      // because both prefixes are written in upper case; "hkcu\Software\X" therefore gives
      // "Software\X".
      same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == root[i];
    }
    if (same) return key.substr(root.size());
  }
  return key;
}

}  // namespace

std::optional<std::uint32_t> read_user_dword(std::string_view key, std::string_view name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  // RRF_RT_REG_DWORD accepts only DWORD data, so a value of any other type fails and gives
  // nothing.
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, win::wide(below_current_user(key)).c_str(),
                                        win::wide(name).c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

tl::expected<bool, IoError> user_key_exists(std::string_view key) {
  HKEY opened = nullptr;
  const LSTATUS status =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, win::wide(below_current_user(key)).c_str(), 0, KEY_QUERY_VALUE, &opened);
  if (status == ERROR_SUCCESS) {
    ::RegCloseKey(opened);
    return true;
  }
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return false;
  return tl::unexpected(IoError::from_os(static_cast<int>(status)));
}

}  // namespace platform
