/*
 * Writes, deletes and describes the product's per-user uninstall key by running reg hidden.
 * uninstall_entry_values lists the values in write order, and write_uninstall_entry_with adds them
 * with one reg add each. delete_uninstall_entry_with runs reg delete, then looks the key up to
 * decide whether it is really gone.
 */
#include "setup/install/uninstall_entry.hpp"

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "update/own_file_names.hpp"

namespace setup {

std::string uninstall_key_path() {
  // One key, named by config::product_upper, serves every install of the product, so a later
  // install overwrites the same values.
  return fmt::format("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}", config::product_upper);
}

std::vector<RegistryValue> uninstall_entry_values(const platform::Path& install_dir, const platform::Path& product_exe,
                                                  const std::string& version) {
  // The uninstaller path is put in double quotes in UninstallString, so a folder with spaces still
  // runs uninstall.exe with --uninstall as its argument.
  const std::string uninstaller = platform::display(install_dir / update::uninstaller_file_name);
  return {
      {"DisplayVersion", "REG_SZ", version},
      {"Publisher", "REG_SZ", std::string(config::product_name)},
      {"InstallLocation", "REG_SZ", platform::display(install_dir)},
      {"DisplayIcon", "REG_SZ", platform::display(product_exe)},
      {"UninstallString", "REG_SZ", fmt::format("\"{}\" --uninstall", uninstaller)},
      {"NoModify", "REG_DWORD", "1"},
      // Last: with it the system lists the entry.
      {"DisplayName", "REG_SZ", std::string(config::product_name)},
  };
}

tl::expected<void, std::string> write_uninstall_entry_with(const platform::HiddenRunner& run,
                                                           const platform::Path& install_dir,
                                                           const platform::Path& product_exe,
                                                           const std::string& version) {
  const std::string key = uninstall_key_path();
  // Values go in list order, each with /f so an existing value is overwritten without a prompt. A
  // failure stops at that value and leaves the earlier ones, which is why register_installation
  // deletes an entry it has begun.
  for (const RegistryValue& value : uninstall_entry_values(install_dir, product_exe, version)) {
    const std::vector<std::string> args = {"add", key, "/v", value.name, "/t", value.type, "/d", value.data, "/f"};
    if (auto written = run_to_success(run, "reg", args); !written) {
      return tl::unexpected(fmt::format("The uninstall entry could not be written: {}", written.error()));
    }
  }
  return {};
}

tl::expected<void, std::string> write_uninstall_entry(const platform::Path& install_dir,
                                                      const platform::Path& product_exe, const std::string& version) {
  return write_uninstall_entry_with(&platform::run_hidden, install_dir, product_exe, version);
}

tl::expected<void, std::string> run_entry_delete(const platform::HiddenRunner& run) {
  return run_to_success(run, "reg", {"delete", uninstall_key_path(), "/f"});
}

tl::expected<void, std::string> delete_uninstall_entry_with(const platform::HiddenRunner& run,
                                                            const KeyExists& key_exists) {
  // The delete's answer is not taken alone. A delete that fails because the key was never there
  // still counts as gone, and one that reports success while the key remains fails with "it is
  // still there".
  const auto deleted = run_entry_delete(run);
  const auto there = key_exists(uninstall_key_path());
  // When the lookup itself fails, its error text is the reason, whatever the delete answered.
  if (!there) return tl::unexpected(there.error().text());
  if (*there) return tl::unexpected(deleted ? std::string("it is still there") : deleted.error());
  return {};
}

tl::expected<void, std::string> delete_uninstall_entry() {
  return delete_uninstall_entry_with(&platform::run_hidden, &platform::user_key_exists);
}

std::string entry_not_removed_text(std::string_view why) {
  // {0} places the product name twice; why goes in parentheses, for example "it is still there" or
  // reg's error text.
  return fmt::format(
      "{0}'s uninstall entry could not be removed ({1}). Run the installer again, which replaces it, or remove {0} "
      "from the list of apps in the system's settings.",
      config::product_name, why);
}

}  // namespace setup
