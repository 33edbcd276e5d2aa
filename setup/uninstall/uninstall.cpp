#include "setup/uninstall/uninstall.hpp"

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/process.hpp"
#include "setup/common/install_dir.hpp"
#include "setup/common/uninstall_leftovers.hpp"
#include "setup/install/shortcuts.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/uninstall/display_version.hpp"
#include "update/own_file_names.hpp"

namespace setup {

namespace {

bool exists_in(const UninstallFiles& files, const platform::Path& path) { return files.metadata(path).has_value(); }

bool is_folder_in(const UninstallFiles& files, const platform::Path& path) {
  const auto meta = files.metadata(path);
  return meta && meta->is_dir;
}

}  // namespace

std::string uninstalled_text() {
  return fmt::format("{} is removed. Your data is kept in %LOCALAPPDATA%\\{} and is there if it is installed again.",
                     config::product_name, config::product_upper);
}

std::string removal_failed_text(const platform::Path& entry, const platform::IoError& error) {
  return fmt::format("{} could not be removed ({}). If {} is open, close it and uninstall again.",
                     platform::display(entry), error.text(), config::product_name);
}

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
            const auto running = platform::current_exe();
            return running && (platform::same_file(*running, path) ||
                               platform::comparable_path(running->lexically_normal()) ==
                                   platform::comparable_path(path.lexically_normal()));
          },
  };
}

tl::expected<void, std::string> empty_install_folder_with(const UninstallFiles& files,
                                                          const platform::Path& install_dir) {
  auto listing = files.list_dir(install_dir);
  if (!listing) {
    if (!is_folder_in(files, install_dir)) return {};
    return tl::unexpected(removal_failed_text(install_dir, listing.error()));
  }
  for (const std::string& name : listing->names) {
    if (name == update::uninstaller_file_name) continue;
    const platform::Path entry = install_dir / platform::path_from_utf8(name);
    // Gone is gone, whatever the removal answered (its folder's flush may
    // have failed after it).
    if (auto removed = files.remove_entry(entry); !removed && exists_in(files, entry)) {
      return tl::unexpected(removal_failed_text(entry, removed.error()));
    }
  }
  // What the listing never reached is still in the folder.
  if (listing->error) return tl::unexpected(removal_failed_text(install_dir, *listing->error));
  return {};
}

tl::expected<void, std::string> empty_install_folder(const platform::Path& install_dir) {
  return empty_install_folder_with(system_uninstall_files(), install_dir);
}

FolderEnd end_install_folder_with(const UninstallFiles& files, const platform::Path& install_dir,
                                  unsigned long process_id) {
  if (!is_folder_in(files, install_dir)) return {};
  const platform::Path uninstaller = install_dir / update::uninstaller_file_name;
  const platform::Path moved = moved_uninstaller(install_dir, process_id);
  const bool has_uninstaller = exists_in(files, uninstaller);
  // Asked before the move: the running program's own path may not follow it.
  const bool running = has_uninstaller && files.is_running_program(uninstaller);

  // Each step is judged by where the files are, not by its answer: a move or
  // a removal whose flush failed has happened all the same.
  if (has_uninstaller) {
    if (auto renamed = files.rename(uninstaller, moved); !renamed && exists_in(files, uninstaller)) {
      // An uninstaller that cannot leave keeps the folder: nothing may remove
      // the folder by its name later, when it may hold a new installation.
      return {.failure = removal_failed_text(uninstaller, renamed.error()), .left = std::nullopt};
    }
  }
  // Empty now, unless something came in meanwhile, which stays with it.
  const auto folder_removed = files.remove_empty_dir(install_dir);

  FolderEnd end;
  if (has_uninstaller) {
    if (auto removed = files.remove_file(moved); !removed && exists_in(files, moved)) {
      // The running program's file, which Windows lets go of when it ends.
      if (running) {
        end.left = delayed_file_removal(moved, 3);
      } else {
        end.failure = removal_failed_text(moved, removed.error());
      }
    }
  }
  if (!folder_removed && is_folder_in(files, install_dir)) {
    end.failure = removal_failed_text(install_dir, folder_removed.error());
  }
  return end;
}

FolderEnd end_install_folder(const platform::Path& install_dir) {
  // Windows removes no folder that a process works in, and the uninstaller
  // may have been started in its own.
  (void)platform::leave_working_dir();
  return end_install_folder_with(system_uninstall_files(), install_dir, platform::process_id());
}

Uninstalled remove_installation() {
  Uninstalled uninstalled;
  auto install_dir = find_install_dir();
  if (!install_dir) {
    uninstalled.failure = install_dir.error();
    return uninstalled;
  }
  sweep_uninstall_leftovers(*install_dir);

  uninstalled.version = read_display_version();

  auto shortcuts = shortcuts_to_remove();
  if (!shortcuts) {
    uninstalled.failure = shortcuts.error();
    return uninstalled;
  }
  for (const platform::Path& shortcut : *shortcuts) (void)platform::remove_file(shortcut);

  (void)platform::run_hidden("reg", {"delete", uninstall_key_path(), "/f"});

  if (auto emptied = empty_install_folder(*install_dir); !emptied) {
    uninstalled.failure = emptied.error();
    return uninstalled;
  }
  FolderEnd end = end_install_folder(*install_dir);
  uninstalled.failure = std::move(end.failure);
  uninstalled.left = std::move(end.left);
  return uninstalled;
}

}  // namespace setup
