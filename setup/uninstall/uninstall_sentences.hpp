// What the uninstall tells the user: that the product is removed, or what
// stopped it and what to do so that the uninstall can end. Each failure
// says what helps.
#pragma once

#include <optional>
#include <string>

#include "platform/folder_standing.hpp"
#include "platform/io_error.hpp"
#include "platform/path.hpp"

namespace setup {

// "Morvane is removed. Your data is kept in %LOCALAPPDATA%\MORVANE and is
// there if it is installed again."
std::string uninstalled_text();

// "The Morvane installer is running. Wait until it has finished, then
// uninstall Morvane again."
std::string setup_running_text();

// "Morvane is open. Close it and uninstall again."
std::string product_open_text();

// A file or folder of the installation that another program holds (the
// error's kind is InUse: a sharing or lock violation on Windows): "A file
// of Morvane is in use by another program (<path>). Close that program, or
// wait a moment, and uninstall Morvane again."
std::string in_use_text(const platform::Path& path);

// An entry of the install folder that stays: in_use_text when another
// program holds it, else "<entry> could not be removed (<error>).
// Uninstall Morvane again."
std::string removal_failed_text(const platform::Path& entry, const platform::IoError& error);

// A shortcut that stays: in_use_text when another program holds it, else
// "The shortcut <shortcut> could not be removed (<error>, or "it is still
// there" when its deletion answered none). Close any program that uses it,
// or delete it yourself, then uninstall Morvane again."
std::string shortcut_stays_text(const platform::Path& shortcut, const std::optional<platform::IoError>& error);

// "Morvane's uninstall entry could not be removed (<why>). Uninstall Morvane
// again."
std::string entry_stays_text(const std::string& why);

// The install folder stays for a passing cause, and the uninstall entry is
// back to finish the work: "The folder <folder> could not be removed
// (<error>). Close every program and window that works in it, then
// uninstall Morvane again."
std::string folder_stays_text(const platform::Path& folder, const platform::IoError& error);

// The same when the entry could not be put back: "The folder <folder> could
// not be removed (<error>), and Morvane could not be listed again to finish
// its uninstall (<why>). Close every program and window that works in that
// folder, then delete it yourself; Morvane's next install also clears it
// away."
std::string folder_stays_unlisted_text(const platform::Path& folder, const platform::IoError& error,
                                       const std::string& why);

// The install folder stays for a cause that no second try mends (a Link or
// an OwnVolume standing): "The folder <folder> could not be removed: it is a
// link to another folder." or "...: it is on a drive of its own.", then
// "Morvane's files are gone; delete it yourself to finish."
std::string folder_apart_text(const platform::Path& folder, platform::FolderStanding standing);

// The moved uninstaller stays once the folder is gone: "<file> could not be
// removed (<error>). Everything else of Morvane is gone; delete that file
// yourself to finish."
std::string moved_uninstaller_stays_text(const platform::Path& file, const platform::IoError& error);

}  // namespace setup
