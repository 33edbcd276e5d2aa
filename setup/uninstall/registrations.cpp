/*
 * Removes the shortcuts and the uninstall entry, and can write the entry back, judging each by
 * what is on the disk or in the registry afterwards rather than by the call's answer alone. The
 * _with forms take the hidden command runner and the key check as parameters; the plain forms pass
 * in the system's run_hidden and user_key_exists.
 */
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
    // A shortcut is a file: nothing there is nothing to take, and a folder
    // of that name is not one of ours.
    const bool was_there = platform::is_regular_file(shortcut);
    const auto removed = platform::remove_file(shortcut);
    // Once one shortcut has failed, the later ones are still deleted but no longer checked. A path
    // that held no regular file beforehand counts as gone, whatever the removal answered.
    if (first_left || !was_there) continue;
    if (platform::is_regular_file(shortcut)) {
      // A file still at the path fails it, with the removal's error when there was one; a removal
      // that answered success but left the file reads "it is still there".
      first_left = shortcut_stays_text(shortcut, removed ? std::nullopt : std::optional(removed.error()));
    } else if (!removed) {
      // Gone, but not for good until its folder is flushed.
      first_left = shortcut_stays_text(shortcut, removed.error());
    }
  }
  if (first_left) return tl::unexpected(std::move(*first_left));
  return {};
}

tl::expected<void, std::string> remove_uninstall_entry_with(const platform::HiddenRunner& run,
                                                            const KeyExists& key_exists) {
  auto gone = delete_uninstall_entry_with(run, key_exists);
  if (!gone) return tl::unexpected(entry_stays_text(gone.error()));
  return {};
}

tl::expected<void, std::string> remove_uninstall_entry() {
  return remove_uninstall_entry_with(&platform::run_hidden, &platform::user_key_exists);
}

tl::expected<void, std::string> list_again_with(const platform::HiddenRunner& run, const platform::Path& install_dir,
                                                const std::optional<std::string>& version) {
  auto written =
      write_uninstall_entry_with(run, install_dir, install_dir / update::exe_file_name, version.value_or(""));
  // The delete's own answer is dropped: the caller gets the write's failure, not the cleanup's.
  if (!written) (void)run_entry_delete(run);
  return written;
}

tl::expected<void, std::string> list_again(const platform::Path& install_dir,
                                           const std::optional<std::string>& version) {
  return list_again_with(&platform::run_hidden, install_dir, version);
}

}  // namespace setup
