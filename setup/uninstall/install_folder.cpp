#include "setup/uninstall/install_folder.hpp"

#include <fmt/format.h>

#include "platform/process.hpp"
#include "setup/common/uninstall_leftovers.hpp"
#include "setup/uninstall/registrations.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"
#include "update/own_file_names.hpp"

namespace setup {

namespace {

using platform::FolderStanding;

bool exists_in(const UninstallFiles& files, const platform::Path& path) { return files.metadata(path).has_value(); }

bool is_folder_in(const UninstallFiles& files, const platform::Path& path) {
  const auto meta = files.metadata(path);
  return meta && meta->is_dir;
}

// Deletes the moved uninstaller, when it is there, at once, or leaves it to
// the delayed removal when it is the running program's file, which Windows
// lets go of only when the program ends.
FolderEnd drop_moved(const UninstallFiles& files, const platform::Path& moved, bool running) {
  FolderEnd end;
  if (!exists_in(files, moved)) return end;
  if (auto removed = files.remove_file(moved); !removed && exists_in(files, moved)) {
    if (running) {
      end.left = delayed_file_removal(moved, 3);
    } else {
      end.failure = moved_uninstaller_stays_text(moved, removed.error());
    }
  }
  return end;
}

// The folder stays for a passing cause: the uninstaller back in it and the
// entry back on the list, so that the entry finishes the work once the
// cause is gone.
FolderEnd put_back(const UninstallFiles& files, const platform::Path& install_dir, const platform::Path& moved,
                   bool running, const platform::IoError& stays, const Relist& relist) {
  const platform::Path uninstaller = install_dir / update::uninstaller_file_name;
  // Why the entry is not back, when it is not.
  std::optional<std::string> unlisted;
  if (exists_in(files, moved)) {
    if (auto back = files.rename(moved, uninstaller); !back && !exists_in(files, uninstaller)) {
      unlisted = back.error().text();
    }
  }
  if (!unlisted && !exists_in(files, uninstaller)) {
    unlisted = fmt::format("{} is not there", platform::display(uninstaller));
  }
  if (!unlisted) {
    if (auto listed = relist(); !listed) unlisted = listed.error();
  }
  if (!unlisted) return {.failure = folder_stays_text(install_dir, stays), .left = std::nullopt};
  FolderEnd end = drop_moved(files, moved, running);
  end.failure = folder_stays_unlisted_text(install_dir, stays, *unlisted);
  return end;
}

}  // namespace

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
                                  unsigned long process_id, const Relist& relist) {
  if (!is_folder_in(files, install_dir)) return {};
  const platform::Path uninstaller = install_dir / update::uninstaller_file_name;
  const platform::Path moved = moved_uninstaller(install_dir, process_id);
  const bool has_uninstaller = exists_in(files, uninstaller);
  // Asked before the move: the running program's own path may not follow it.
  const bool running = has_uninstaller && files.is_running_program(uninstaller);

  // Why the folder stays, when it does.
  std::optional<platform::IoError> stays;
  if (has_uninstaller) {
    if (auto renamed = files.rename(uninstaller, moved); !renamed && exists_in(files, uninstaller)) {
      stays = renamed.error();
    }
  }
  // Empty now, unless something came in meanwhile, which stays with it.
  if (!stays) {
    if (auto removed = files.remove_empty_dir(install_dir); !removed && is_folder_in(files, install_dir)) {
      stays = removed.error();
    }
  }
  if (!stays) return drop_moved(files, moved, running);

  const FolderStanding standing = files.standing(install_dir);
  if (standing != FolderStanding::Plain || platform::crosses_volumes(*stays)) {
    FolderEnd end = drop_moved(files, moved, running);
    end.failure = folder_apart_text(install_dir, standing == FolderStanding::Plain ? FolderStanding::OwnVolume : standing);
    return end;
  }
  return put_back(files, install_dir, moved, running, *stays, relist);
}

FolderEnd end_install_folder(const platform::Path& install_dir, const std::optional<std::string>& version) {
  // Windows removes no folder that a process works in, and the uninstaller
  // may have been started in its own.
  (void)platform::leave_working_dir();
  return end_install_folder_with(system_uninstall_files(), install_dir, platform::process_id(),
                                 [&] { return list_again(install_dir, version); });
}

}  // namespace setup
