// The installer's fixed sentences of start, success and refusal.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// "Starting the Morvane installer…"
std::string starting_text();

// "Morvane <version> is installed. Open it from the Start menu or the desktop."
std::string installed_text(std::string_view version);

// "The Morvane installer is already running."
std::string already_running_text();

// "Morvane could not be installed. Run the installer again."
std::string could_not_install_text();

// "There is not enough free space on this disk for Morvane. Free some space
// and run the installer again.": any step that failed for want of room on
// the disk (a full disk or a spent quota).
std::string disk_full_text();

}  // namespace setup
