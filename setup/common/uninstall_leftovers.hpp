// What an uninstall that a power cut or a failure stopped before its end
// leaves beside the installation: its uninstaller, moved out of the install
// folder into the folder's parent, and the install folder, emptied. Every
// install, update and uninstall sweeps both away before its own work.
#pragma once

#include <string_view>

#include "platform/path.hpp"

namespace setup {

// Where the uninstall moves its uninstaller, so that the install folder can
// go at once: "morvane-uninstall-<process id>.exe" in the install folder's
// parent, on the same volume, so that even the running program's file may
// move there (Windows lets a running program's file be renamed, never
// deleted).
platform::Path moved_uninstaller(const platform::Path& install_dir, unsigned long process_id);

// Whether a name is exactly a moved uninstaller's: "morvane-uninstall-",
// one or more ASCII digits, ".exe", in these cases.
bool is_moved_uninstaller_name(std::string_view name);

// Deletes every file in the install folder's parent whose name is a moved
// uninstaller's, and the install folder when it is an empty folder (never a
// link, never what it holds). What cannot go stays without a word: on
// Windows a moved uninstaller that still runs, which its own delayed
// removal deletes once it has ended.
void sweep_uninstall_leftovers(const platform::Path& install_dir);

}  // namespace setup
