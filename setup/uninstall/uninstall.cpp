#include "setup/uninstall/uninstall.hpp"

#include "platform/named_mutex.hpp"
#include "setup/common/install_dir.hpp"
#include "setup/common/uninstall_leftovers.hpp"
#include "setup/install/shortcuts.hpp"
#include "setup/uninstall/display_version.hpp"
#include "setup/uninstall/install_folder.hpp"
#include "setup/uninstall/registrations.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"
#include "update/product_mutexes.hpp"

namespace setup {

Uninstalled remove_installation(const SetupClaim& claim_setup) {
  Uninstalled uninstalled;
  const auto fail = [&](std::string sentence) {
    uninstalled.failure = std::move(sentence);
    return uninstalled;
  };
  auto install_dir = find_install_dir();
  if (!install_dir) return fail(install_dir.error());
  // Nothing is touched while an install, an update or another uninstall is
  // at work, nor while the product holds its files.
  if (!claim_setup()) return fail(setup_running_text());
  if (platform::named_mutex_exists(update::product_instance_mutex_name())) return fail(product_open_text());

  sweep_uninstall_leftovers(*install_dir);
  uninstalled.version = read_display_version();
  auto shortcuts = shortcuts_to_remove();
  if (!shortcuts) return fail(shortcuts.error());

  // The product's files first: until they are gone, the shortcuts, the
  // entry and uninstall.exe stay, and the entry runs the uninstall again.
  if (auto emptied = empty_install_folder(*install_dir); !emptied) return fail(emptied.error());
  if (auto removed = remove_shortcuts(*shortcuts); !removed) return fail(removed.error());
  if (auto removed = remove_uninstall_entry(); !removed) return fail(removed.error());

  FolderEnd end = end_install_folder(*install_dir, uninstalled.version);
  uninstalled.failure = std::move(end.failure);
  uninstalled.left = std::move(end.left);
  return uninstalled;
}

}  // namespace setup
