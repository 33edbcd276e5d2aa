// The install folder's removal: first everything in it but the uninstaller,
// then, once the shortcuts and the uninstall entry are gone, the folder
// itself. The uninstaller moves its own file out of the folder into the
// folder's parent, so that the folder goes at once and nothing is ever
// removed by the folder's name later, when a new installation may be there;
// a hidden command deletes that moved file alone a few seconds after the
// uninstaller has ended, when it is the running program. Each step is
// judged by what is on the disk, not by what the last call answered (a move
// or a removal whose flush failed has happened all the same).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/path.hpp"
#include "setup/common/delayed_removal.hpp"
#include "setup/uninstall/uninstall_files.hpp"

namespace setup {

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

// Puts the installation back on the system's list of programs (its
// uninstall entry, written again); the failure's text.
using Relist = std::function<tl::expected<void, std::string>()>;

// Ends the install folder once it holds uninstall.exe alone and the
// shortcuts and the uninstall entry are gone: moves uninstall.exe to
// moved_uninstaller, removes the folder when it is empty (never what it
// holds), and deletes the moved file at once when it can.
//
// When the folder stays, what happens depends on why:
// - it is a link or a volume of its own (its standing, or a move of
//   uninstall.exe that the system refused as one across volumes), which no
//   second try mends: Morvane's files are gone, nothing is listed again, and
//   folder_apart_text says to delete the folder by hand; an uninstall.exe
//   that could not leave stays in it;
// - anything else (another program works in the folder, something came into
//   it, a move that failed): the moved uninstaller goes back to
//   <folder>\uninstall.exe and `relist` puts the uninstall entry back, so
//   that the entry finishes the work (folder_stays_text); when that cannot
//   be done, folder_stays_unlisted_text, and what is left (the empty folder,
//   the moved uninstaller when it is not deleted at once) goes with the next
//   install's or uninstall's sweep of leftovers.
// A folder that is not there (or is no folder) is nothing to do.
FolderEnd end_install_folder_with(const UninstallFiles& files, const platform::Path& install_dir,
                                  unsigned long process_id, const Relist& relist);
// The same on the system, for this process, after leaving the working
// folder (Windows removes no folder that a process works in); the entry is
// written again with the version read before it was removed (the empty text
// when none was).
FolderEnd end_install_folder(const platform::Path& install_dir, const std::optional<std::string>& version);

}  // namespace setup
