// The per-user uninstall registry entry, written with `reg add` (and taken
// away again with `reg delete` when a first install fails after it).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/io_error.hpp"
#include "platform/path.hpp"
#include "setup/common/hidden_command.hpp"

namespace setup {

// "HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\MORVANE".
std::string uninstall_key_path();

// One value of the entry: its name, its type ("REG_SZ" or "REG_DWORD") and
// its data as `reg add` takes it.
struct RegistryValue {
  std::string name;
  std::string type;
  std::string data;
  bool operator==(const RegistryValue&) const = default;
};

// The entry's seven values in the order they are written: DisplayVersion,
// Publisher, InstallLocation, DisplayIcon, UninstallString
// ("\"<install folder>\uninstall.exe\" --uninstall"), NoModify (1), and
// DisplayName last. The system lists an entry by its DisplayName, so an
// entry whose writing stops anywhere (a `reg` that fails, a power cut) is
// either not listed or listed whole, never without what removes it.
std::vector<RegistryValue> uninstall_entry_values(const platform::Path& install_dir, const platform::Path& product_exe,
                                                  const std::string& version);

// Writes the values one `reg add` at a time; the first failure ends it ("The
// uninstall entry could not be written: <error or the command's trimmed
// standard error>"), and the values written stay.
tl::expected<void, std::string> write_uninstall_entry(const platform::Path& install_dir,
                                                      const platform::Path& product_exe, const std::string& version);
tl::expected<void, std::string> write_uninstall_entry_with(const platform::HiddenRunner& run,
                                                           const platform::Path& install_dir,
                                                           const platform::Path& product_exe,
                                                           const std::string& version);

// Runs `reg delete <key> /f`, hidden. Answers `reg`'s failure ("<error or
// the command's trimmed standard error>"); a key that was not there fails
// too, so whether the entry is gone is for the registry to tell, not this
// answer.
tl::expected<void, std::string> run_entry_delete(const platform::HiddenRunner& run);

// Whether a key of the user's hive exists (platform::user_key_exists), or
// what a test puts in its place.
using KeyExists = std::function<tl::expected<bool, platform::IoError>(std::string_view key)>;

// Takes the whole entry away (run_entry_delete), then reads the key back:
// it is gone when the registry says that it is not there, whatever `reg`
// answered (a key that was never there included). A key that is still
// there, or whose absence cannot be told, fails it with why: `reg`'s
// failure, "it is still there" when `reg` said it was done, or the read's
// error.
tl::expected<void, std::string> delete_uninstall_entry();
tl::expected<void, std::string> delete_uninstall_entry_with(const platform::HiddenRunner& run,
                                                            const KeyExists& key_exists);

// The entry that a failed first install could not take away again (why):
// "Morvane's uninstall entry could not be removed (<why>). Run the
// installer again, which replaces it, or remove Morvane from the list of
// apps in the system's settings."
std::string entry_not_removed_text(std::string_view why);

}  // namespace setup
