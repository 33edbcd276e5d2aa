/*
 * Builds the sentences the uninstall shows the user. Each names the product from config and, where
 * there is one, the path through platform::display and the error's text. Failures the user can
 * clear ask them to uninstall again; cases left for the user to finish ask them to delete by hand.
 * removal_failed_text and shortcut_stays_text switch to in_use_text when the error's kind is
 * InUse, so that a file held open gets the single sentence asking them to close the other program.
 */
#include "setup/uninstall/uninstall_sentences.hpp"

#include <fmt/format.h>

#include "morvane/config.hpp"

namespace setup {

std::string uninstalled_text() {
  // The data folder is written as the literal %LOCALAPPDATA% variable, not expanded, followed by
  // the upper-case form of the name; the double backslash in the source gives one backslash.
  return fmt::format("{} is removed. Your data is kept in %LOCALAPPDATA%\\{} and is there if it is installed again.",
                     config::product_name, config::product_upper);
}

std::string setup_running_text() {
  // {0} repeats the first argument, so the name appears twice from one value.
  return fmt::format("The {0} installer is running. Wait until it has finished, then uninstall {0} again.",
                     config::product_name);
}

std::string product_open_text() { return fmt::format("{} is open. Close it and uninstall again.", config::product_name); }

std::string in_use_text(const platform::Path& path) {
  return fmt::format(
      "A file of {0} is in use by another program ({1}). Close that program, or wait a moment, and uninstall {0} "
      "again.",
      config::product_name, platform::display(path));
}

std::string removal_failed_text(const platform::Path& entry, const platform::IoError& error) {
  if (error.kind() == platform::ErrorKind::InUse) return in_use_text(entry);
  return fmt::format("{} could not be removed ({}). Uninstall {} again.", platform::display(entry), error.text(),
                     config::product_name);
}

std::string shortcut_stays_text(const platform::Path& shortcut, const std::optional<platform::IoError>& error) {
  if (error && error->kind() == platform::ErrorKind::InUse) return in_use_text(shortcut);
  // With no error, the removal answered success yet the file stayed, so the parenthesis reads "it
  // is still there".
  return fmt::format(
      "The shortcut {} could not be removed ({}). Close any program that uses it, or delete it yourself, then "
      "uninstall {} again.",
      platform::display(shortcut), error ? error->text() : std::string("it is still there"), config::product_name);
}

std::string entry_stays_text(const std::string& why) {
  return fmt::format("{0}'s uninstall entry could not be removed ({1}). Uninstall {0} again.", config::product_name,
                     why);
}

std::string folder_stays_text(const platform::Path& folder, const platform::IoError& error) {
  return fmt::format(
      "The folder {} could not be removed ({}). Close every program and window that works in it, then uninstall {} "
      "again.",
      platform::display(folder), error.text(), config::product_name);
}

std::string folder_stays_unlisted_text(const platform::Path& folder, const platform::IoError& error,
                                       const std::string& why) {
  return fmt::format(
      "The folder {0} could not be removed ({1}), and {2} could not be listed again to finish its uninstall ({3}). "
      "Close every program and window that works in that folder, then delete it yourself; {2}'s next install also "
      "clears it away.",
      platform::display(folder), error.text(), config::product_name, why);
}

std::string folder_apart_text(const platform::Path& folder, platform::FolderStanding standing) {
  // Any standing other than Link reads as a drive of its own; end_install_folder_with passes
  // OwnVolume for a plain folder whose move crossed volumes.
  const char* why = standing == platform::FolderStanding::Link ? "it is a link to another folder"
                                                                : "it is on a drive of its own";
  return fmt::format("The folder {} could not be removed: {}. {}'s files are gone; delete it yourself to finish.",
                     platform::display(folder), why, config::product_name);
}

std::string moved_uninstaller_stays_text(const platform::Path& file, const platform::IoError& error) {
  return fmt::format(
      "{} could not be removed ({}). Everything else of {} is gone; delete that file yourself to finish.",
      platform::display(file), error.text(), config::product_name);
}

}  // namespace setup
