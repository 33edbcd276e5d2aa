// The uninstall's work: shortcuts, the uninstall entry, the install
// folder's files and then the folder itself go. The uninstaller first moves
// its own file out of the folder, into the folder's parent, so that the
// folder goes at once and nothing is ever removed by the folder's name
// later, when a new installation may be there; a hidden command deletes
// that moved file alone a few seconds after the uninstaller has ended,
// when it is the running program. The user's data folder is not touched.
// Success is decided by what is on the disk: the folder and the moved file
// are gone (or the moved file is the running program's, left to its delayed
// removal), whatever the last call answered. The mode around it (the
// report, the final box and when the removal starts) is
// main/uninstall_mode.hpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "setup/common/delayed_removal.hpp"

namespace setup {

// "Morvane is removed. Your data is kept in %LOCALAPPDATA%\MORVANE and is
// there if it is installed again."
std::string uninstalled_text();

// "<entry> could not be removed (<error>). If Morvane is open, close it and
// uninstall again."
std::string removal_failed_text(const platform::Path& entry, const platform::IoError& error);

// The file calls that the uninstall makes on the install folder and beside
// it; system_uninstall_files() is the real thing, tests put their own in.
struct UninstallFiles {
  std::function<platform::IoResult<platform::DirListing>(const platform::Path&)> list_dir;
  // Removes one entry of the install folder: a folder with everything in
  // it, anything else as a file; a link as the link itself, never followed.
  std::function<platform::IoResult<void>(const platform::Path&)> remove_entry;
  std::function<platform::IoResult<platform::Metadata>(const platform::Path&)> metadata;
  std::function<platform::IoResult<void>(const platform::Path& from, const platform::Path& to)> rename;
  std::function<platform::IoResult<void>(const platform::Path&)> remove_file;
  std::function<platform::IoResult<void>(const platform::Path&)> remove_empty_dir;
  // Whether the path leads to this process's own program file.
  std::function<bool(const platform::Path&)> is_running_program;
};
UninstallFiles system_uninstall_files();

// Removes every entry of the install folder but "uninstall.exe" (that name
// exactly), in the order the system lists them. The first entry that cannot
// be removed ends it with removal_failed_text. A folder that is not there
// (or is no folder) is nothing to do; a folder that cannot be listed, or
// whose listing fails part-way (after what was listed is removed), fails
// with removal_failed_text of the folder.
tl::expected<void, std::string> empty_install_folder(const platform::Path& install_dir);
tl::expected<void, std::string> empty_install_folder_with(const UninstallFiles& files,
                                                          const platform::Path& install_dir);

// How ending the install folder went: the sentence of what is still there
// (none when everything is gone), and the hidden `cmd` that deletes the
// running uninstaller's moved file by its name about two seconds after it
// starts (three echo requests), to be started last.
struct FolderEnd {
  std::optional<std::string> failure;
  std::optional<DelayedRemoval> left;
};

// Ends the install folder once it holds uninstall.exe alone: moves
// uninstall.exe to moved_uninstaller, removes the folder when it is empty
// (never what it holds), and deletes the moved file at once when it can.
// An uninstall.exe that cannot leave fails with its sentence and keeps the
// folder as it is: nothing is left to remove it later by its name. A
// folder that is not there (or is no folder) is nothing to do.
FolderEnd end_install_folder_with(const UninstallFiles& files, const platform::Path& install_dir,
                                  unsigned long process_id);
// The same on the system, for this process, after leaving the working
// folder (Windows removes no folder that a process works in).
FolderEnd end_install_folder(const platform::Path& install_dir);

// What the uninstall has done: the installed version for the report, the
// sentence of the step that failed (none on success), and what is left for
// the delayed removal (the running uninstaller's moved file), to be started
// when nothing else is left to do, whether the uninstall failed or not.
struct Uninstalled {
  std::optional<std::string> version;
  std::optional<std::string> failure;
  std::optional<DelayedRemoval> left;
};

// The uninstall's removals: what an earlier uninstall left beside the
// installation, the shortcuts, the uninstall entry, the install folder's
// files and the folder (end_install_folder).
Uninstalled remove_installation();

}  // namespace setup
