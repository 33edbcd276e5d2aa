#include "platform/registry.hpp"

#include <charconv>
#include <string>

#include "platform/posix/hive.hpp"

namespace platform {

namespace {

// The key's path in the hive: below HKEY_CURRENT_USER, however it is named.
std::string hive_path(std::string_view key) {
  if (auto below = hive::below_current_user(key)) return std::move(*below);
  // A key with another root, or with none, is looked up exactly as written.
  return std::string(key);
}

}  // namespace

std::optional<std::uint32_t> read_user_dword(std::string_view key, std::string_view name) {
  auto loaded = hive::load(hive::hive_dir());
  if (!loaded) return std::nullopt;
  const hive::Key* found = hive::find_key(*loaded, hive_path(key));
  if (found == nullptr) return std::nullopt;
  const hive::Value* value = hive::find_value(*found, name);
  if (value == nullptr || value->type != hive::type_dword) return std::nullopt;
  std::uint32_t number = 0;
  const char* end = value->data.data() + value->data.size();
  const auto [at, error] = std::from_chars(value->data.data(), end, number);
  // Text that is not plain decimal within 32 bits, such as "-1", "12x" or "4294967296", gives
  // nothing.
  if (error != std::errc() || at != end) return std::nullopt;
  return number;
}

tl::expected<bool, IoError> user_key_exists(std::string_view key) {
  auto loaded = hive::load(hive::hive_dir());
  if (!loaded) return tl::unexpected(IoError::custom(ErrorKind::Other, loaded.error()));
  return hive::find_key(*loaded, hive_path(key)) != nullptr;
}

}  // namespace platform
