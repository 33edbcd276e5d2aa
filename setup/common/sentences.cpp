/*
 * Builds the installer's fixed user-facing sentences by formatting the product's name from config,
 * and for installed_text the version as given, into fixed texts; every call formats anew.
 */
#include "setup/common/sentences.hpp"

#include <fmt/format.h>

#include "morvane/config.hpp"

namespace setup {

// The ellipsis is the single character U+2026, one of the endings with_full_stop accepts as a
// sentence's end.
std::string starting_text() { return fmt::format("Starting the {} installer\u2026", config::product_name); }

std::string installed_text(std::string_view version) {
  return fmt::format("{} {} is installed. Open it from the Start menu or the desktop.", config::product_name, version);
}

std::string already_running_text() { return fmt::format("The {} installer is already running.", config::product_name); }

std::string could_not_install_text() {
  return fmt::format("{} could not be installed. Run the installer again.", config::product_name);
}

std::string disk_full_text() {
  return fmt::format("There is not enough free space on this disk for {}. Free some space and run the installer again.",
                     config::product_name);
}

}  // namespace setup
