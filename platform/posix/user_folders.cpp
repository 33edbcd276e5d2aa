#include "platform/user_folders.hpp"

#include <string>
#include <string_view>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/posix/hive.hpp"

namespace platform {

namespace {

// Where Windows records the user's folders, with %NAME% references that the
// shell expands when it reads them.
constexpr std::string_view shell_folders_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The text with every %NAME% of a set variable replaced by its value, as
// Windows expands a REG_EXPAND_SZ: a reference to a variable that is not set
// stays as it is, and the text after it is read on ("%A%B%" with A unset
// keeps "B%" as text); a "%" with none after it stays too.
std::string expand_variables(std::string_view text) {
  std::string expanded;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    if (open == std::string_view::npos) break;
    expanded.append(text.substr(at, open - at));
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      at = open;
      break;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto value = name.empty() ? std::nullopt : env_var(name);
    if (value) {
      expanded += *value;
      at = close + 1;
    } else {
      expanded.append(text.substr(open, close - open + 1));
      at = close + 1;
    }
  }
  if (at < text.size()) expanded.append(text.substr(at));
  return expanded;
}

}  // namespace

std::optional<Path> user_folder(UserFolder which) {
  const std::string_view name = which == UserFolder::Desktop ? "Desktop" : "Programs";
  const auto loaded = hive::load(hive::hive_dir());
  if (!loaded) return std::nullopt;
  const hive::Key* key = hive::find_key(*loaded, shell_folders_key);
  if (key == nullptr) return std::nullopt;
  const hive::Value* value = hive::find_value(*key, name);
  if (value == nullptr) return std::nullopt;
  std::string text;
  if (value->type == hive::type_sz) {
    text = value->data;
  } else if (value->type == hive::type_expand_sz) {
    text = expand_variables(value->data);
  } else {
    return std::nullopt;
  }
  Path folder = path_from_utf8(text);
  if (!folder.is_absolute()) return std::nullopt;
  const auto found = metadata(folder);
  if (!found || !found->is_dir) return std::nullopt;
  return folder;
}

}  // namespace platform
