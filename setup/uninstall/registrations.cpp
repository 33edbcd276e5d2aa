#include "setup/uninstall/registrations.hpp"

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"
#include "update/own_file_names.hpp"

namespace setup {

tl::expected<void, std::string> remove_shortcuts(const std::vector<platform::Path>& shortcuts) {
  std::optional<std::string> first_left;
  for (const platform::Path& shortcut : shortcuts) {
    const auto removed = platform::remove_file(shortcut);
    // A shortcut is a file: a folder of that name is not one of ours.
    if (first_left || !platform::is_regular_file(shortcut)) continue;
    first_left = shortcut_stays_text(shortcut, removed ? std::string("it is still there") : removed.error().text());
  }
  if (first_left) return tl::unexpected(std::move(*first_left));
  return {};
}

tl::expected<void, std::string> remove_uninstall_entry_with(const platform::HiddenRunner& run,
                                                            const KeyExists& key_exists) {
  const auto deleted = delete_uninstall_entry_with(run);
  const auto there = key_exists(uninstall_key_path());
  if (!there) return tl::unexpected(entry_stays_text(there.error().text()));
  if (*there) return tl::unexpected(entry_stays_text(deleted ? std::string("it is still there") : deleted.error()));
  return {};
}

tl::expected<void, std::string> remove_uninstall_entry() {
  return remove_uninstall_entry_with(&platform::run_hidden, &platform::user_key_exists);
}

tl::expected<void, std::string> list_again_with(const platform::HiddenRunner& run, const platform::Path& install_dir,
                                                const std::optional<std::string>& version) {
  auto written =
      write_uninstall_entry_with(run, install_dir, install_dir / update::exe_file_name, version.value_or(""));
  if (!written) (void)delete_uninstall_entry_with(run);
  return written;
}

tl::expected<void, std::string> list_again(const platform::Path& install_dir,
                                           const std::optional<std::string>& version) {
  return list_again_with(&platform::run_hidden, install_dir, version);
}

}  // namespace setup
