// Values and keys of the user's own registry hive that the program reads
// directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/io_error.hpp"

namespace platform {

// A REG_DWORD value of a key of HKEY_CURRENT_USER (RegGetValueW with
// RRF_RT_REG_DWORD on Windows; here the per-user hive that the `reg`
// stand-in keeps). `key` is the path below HKEY_CURRENT_USER, as in
// "Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"; a leading
// "HKCU\" or "HKEY_CURRENT_USER\" is taken too. Nothing when the key or the
// value is missing, the value is of another type, or the hive cannot be read.
std::optional<std::uint32_t> read_user_dword(std::string_view key, std::string_view name);

// Whether a key of HKEY_CURRENT_USER exists, named as for read_user_dword:
// RegOpenKeyExW on Windows, where only "not found" (of the key or a key
// above it) means that it does not; here the hive. Any other failure (a key
// that may not be read, a hive that cannot be read) is an error: whether the
// key is there cannot be told.
tl::expected<bool, IoError> user_key_exists(std::string_view key);

}  // namespace platform
