// What makes the installation a program of the system, taken away by the
// uninstall and judged gone by reading it back: the shortcuts and the
// uninstall entry. And the entry put back, when the install folder stays
// for a passing cause.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/io_error.hpp"
#include "platform/path.hpp"
#include "setup/common/hidden_command.hpp"

namespace setup {

// Deletes every shortcut. A shortcut is gone when no file is at its path
// afterwards, whatever the deletion answered (one that was never there
// included); a folder of that name is none of ours, and stays. The first
// that stays fails it with shortcut_stays_text; the others are deleted all
// the same.
tl::expected<void, std::string> remove_shortcuts(const std::vector<platform::Path>& shortcuts);

// Whether a key of the user's hive exists (platform::user_key_exists), or
// what a test puts in its place.
using KeyExists = std::function<tl::expected<bool, platform::IoError>(std::string_view key)>;

// Runs `reg delete <uninstall key> /f` hidden, then reads the key back: it
// is gone when the registry says that it is not there, whatever `reg`
// answered (a key that was never there included). A key that is still
// there, or whose absence cannot be told, fails it with entry_stays_text
// (with `reg`'s trimmed standard error, "it is still there", or the read's
// error).
tl::expected<void, std::string> remove_uninstall_entry();
tl::expected<void, std::string> remove_uninstall_entry_with(const platform::HiddenRunner& run,
                                                            const KeyExists& key_exists);

// Writes the uninstall entry again (write_uninstall_entry) for the install
// folder, its morvane.exe and the version (the empty text when none). A
// write that fails part-way is taken away again (`reg delete`, whatever it
// answers), so that no half-written entry is listed; the write's failure
// text.
tl::expected<void, std::string> list_again(const platform::Path& install_dir,
                                           const std::optional<std::string>& version);
tl::expected<void, std::string> list_again_with(const platform::HiddenRunner& run, const platform::Path& install_dir,
                                                const std::optional<std::string>& version);

}  // namespace setup
