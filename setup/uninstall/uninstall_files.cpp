/*
 * Connects each UninstallFiles call to its platform function, so that the install folder code
 * works on the real disk. Only the running-program test does more than pass its arguments through.
 */
#include "setup/uninstall/uninstall_files.hpp"

#include "platform/process.hpp"

namespace setup {

UninstallFiles system_uninstall_files() {
  return {
      .list_dir = [](const platform::Path& path) { return platform::list_dir(path); },
      // A link in the install folder goes as the link itself: the removal
      // never leads outside the folder.
      .remove_entry = [](const platform::Path& path) { return platform::remove_entry(path); },
      .metadata = [](const platform::Path& path) { return platform::metadata(path); },
      .rename = [](const platform::Path& from, const platform::Path& to) { return platform::rename_replace(from, to); },
      .remove_file = [](const platform::Path& path) { return platform::remove_file(path); },
      .remove_empty_dir = [](const platform::Path& path) { return platform::remove_empty_dir(path); },
      .is_running_program =
          [](const platform::Path& path) {
            // The running program is matched by file identity first, then by comparing the
            // normalized paths; when the program's own path cannot be read, no path counts as it.
            const auto running = platform::current_exe();
            return running && (platform::same_file(*running, path) ||
                               platform::comparable_path(running->lexically_normal()) ==
                                   platform::comparable_path(path.lexically_normal()));
          },
      .standing = [](const platform::Path& path) { return platform::folder_standing(path); },
  };
}

}  // namespace setup
