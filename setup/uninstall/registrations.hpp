// What makes the installation a program of the system, taken away by the
// uninstall and judged gone by reading it back: the shortcuts and the
// uninstall entry. And the entry put back, when the install folder stays
// for a passing cause.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/path.hpp"
#include "setup/common/hidden_command.hpp"
#include "setup/install/uninstall_entry.hpp"

namespace setup {

// Deletes every shortcut. A shortcut is gone when no file is at its path
// afterwards and its removal is on the disk: one that was never there is
// gone, and so is a folder of that name, which is none of ours and stays;
// but one whose deletion answered a failure is not, though the file has
// gone (its folder's flush failed: a power cut may bring it back, and
// until the uninstall entry goes, the entry runs the uninstall again to
// take it). The first that stays fails it with shortcut_stays_text; the
// others are deleted all the same.
tl::expected<void, std::string> remove_shortcuts(const std::vector<platform::Path>& shortcuts);

// Takes the entry away and reads it back (delete_uninstall_entry); a key
// that is still there, or whose absence cannot be told, fails it with
// entry_stays_text of why.
tl::expected<void, std::string> remove_uninstall_entry();
tl::expected<void, std::string> remove_uninstall_entry_with(const platform::HiddenRunner& run,
                                                            const KeyExists& key_exists);

// Writes the uninstall entry again (write_uninstall_entry) for the install
// folder, its morvane.exe and the version (the empty text when none). A
// write that fails part-way is taken away again (`reg delete`, whatever it
// answers), so that nothing of a half-written entry is left; the write's
// failure text.
tl::expected<void, std::string> list_again(const platform::Path& install_dir,
                                           const std::optional<std::string>& version);
tl::expected<void, std::string> list_again_with(const platform::HiddenRunner& run, const platform::Path& install_dir,
                                                const std::optional<std::string>& version);

}  // namespace setup
