// The folders that the system names as the user's desktop and Start menu.
#pragma once

#include <optional>

#include "platform/path.hpp"

namespace platform {

enum class UserFolder {
  Desktop,   // what the desktop shows
  Programs,  // the Start menu's Programs folder
};

// The folder that the system names for the current user, which follows a
// redirected profile or a desktop moved into a cloud folder. On Windows it
// is the shell's known folder (SHGetKnownFolderPath with FOLDERID_Desktop or
// FOLDERID_Programs), nothing when that call fails, as it does for a named
// folder that does not exist, or answers no absolute path. Here it is read from where Windows records
// the redirection: the value "Desktop" or "Programs" of
// "HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell
// Folders" in the per-user hive that the `reg` stand-in keeps, REG_SZ taken
// as it is and REG_EXPAND_SZ with every %NAME% of a set variable replaced by
// its value (one that is not set stays as it is); nothing when there is no
// such value, it is no absolute path, or it names no existing folder.
std::optional<Path> user_folder(UserFolder which);

}  // namespace platform
