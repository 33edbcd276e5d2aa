/*
 * Names the uninstaller that an uninstall moves out of the install folder, and sweeps such
 * leftovers away. moved_uninstaller builds the name from the shared prefix, the process id and the
 * suffix. is_moved_uninstaller_name accepts only that exact shape. The sweep deletes each match in
 * the parent, then tries the install folder.
 */
#include "setup/common/uninstall_leftovers.hpp"

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/fs.hpp"

namespace setup {

namespace {

std::string moved_uninstaller_prefix() { return fmt::format("{}-uninstall-", config::product_lower); }

constexpr std::string_view kMovedUninstallerSuffix = ".exe";

}  // namespace

platform::Path moved_uninstaller(const platform::Path& install_dir, unsigned long process_id) {
  return install_dir.parent_path() /
         fmt::format("{}{}{}", moved_uninstaller_prefix(), process_id, kMovedUninstallerSuffix);
}

bool is_moved_uninstaller_name(std::string_view name) {
  const std::string prefix = moved_uninstaller_prefix();
  if (!name.starts_with(prefix) || !name.ends_with(kMovedUninstallerSuffix)) return false;
  name.remove_prefix(prefix.size());
  // After the prefix is removed, a rest of only ".exe" holds no digits, so the prefix followed
  // directly by the suffix is refused here.
  if (name.size() <= kMovedUninstallerSuffix.size()) return false;
  name.remove_suffix(kMovedUninstallerSuffix.size());
  // Only the decimal digits of an id may remain: "12.exe" after the prefix passes, while "12a.exe"
  // or "-5.exe" fails.
  return name.find_first_not_of("0123456789") == std::string_view::npos;
}

void sweep_uninstall_leftovers(const platform::Path& install_dir) {
  const platform::Path parent = install_dir.parent_path();
  // A parent that cannot be listed skips the file sweep silently, but the install folder is still
  // tried.
  if (auto listing = platform::list_dir(parent)) {
    for (const std::string& name : listing->names) {
      if (is_moved_uninstaller_name(name)) (void)platform::remove_file(parent / platform::path_from_utf8(name));
    }
  }
  (void)platform::remove_empty_dir(install_dir);
}

}  // namespace setup
