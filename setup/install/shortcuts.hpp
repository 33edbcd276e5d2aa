// The product's two shortcuts, in the Start menu and on the desktop, made
// with PowerShell's WScript.Shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/path.hpp"
#include "setup/common/hidden_command.hpp"

namespace setup {

// The Start menu's Programs\Morvane.lnk, then the desktop's Morvane.lnk, in
// the folders that the system names as the user's (which follow a
// redirected profile or a desktop moved into a cloud folder). Where it
// names none (it names a folder that does not exist, say), the folder that
// the environment builds: %APPDATA%\Microsoft\Windows\Start Menu\Programs or
// %USERPROFILE%\Desktop, the variables taken as they are (an empty one counts
// as set, and gives a relative path). Fails with "This computer gives no
// APPDATA folder." or "This computer gives no USERPROFILE folder." when
// neither names the folder (once the Start menu's fails, the desktop's is
// not looked for).
tl::expected<std::vector<platform::Path>, std::string> shortcut_paths();

// What the uninstall removes: shortcut_paths(), then each shortcut that an
// earlier version left in the environment's folder, when a file is there
// and that is another place. Fails as shortcut_paths() does.
tl::expected<std::vector<platform::Path>, std::string> shortcuts_to_remove();

// The path as displayed with every apostrophe doubled, and each of the
// typographic single quotes ‘ ’ ‚ ‛ too (PowerShell ends a single-quoted
// string at any of them), for a single-quoted PowerShell string.
std::string quote_for_powershell(const platform::Path& path);

// The one-line script that saves the shortcut at `shortcut` to `target`,
// working in `working_dir`.
std::string shortcut_script(const platform::Path& shortcut, const platform::Path& target,
                            const platform::Path& working_dir);

// "A shortcut could not be made: <why, ended as a sentence> Run the
// installer again.", or without the colon and the reason when there is no
// reason to give (a command that failed in silence).
std::string shortcut_failed_text(std::string_view why);

// Makes both shortcuts to the product's executable, in order, working in its
// folder, each on the disk with its name (flushed, as is its folder) before
// the next is begun. The first failure ends it with shortcut_failed_text of
// the error, the command's trimmed standard error, "powershell made no
// <shortcut>" when powershell ended well but the file is not there, or the
// flush's error; a shortcut made stays. The shortcuts' folders are not
// created.
tl::expected<void, std::string> make_shortcuts(const platform::Path& product_exe);
tl::expected<void, std::string> make_shortcuts_with(const platform::HiddenRunner& run,
                                                    const platform::Path& product_exe);

}  // namespace setup
