/*
 * Works out where the product's two shortcuts go and makes them by running PowerShell hidden.
 * shortcut_folder asks the system for each user folder and falls back to one built from
 * environment variables. shortcut_paths gives both .lnk paths, and shortcuts_to_remove adds
 * leftovers found in the built folders. make_shortcuts_with runs one script per shortcut, checks
 * that the file exists and flushes it before going on.
 */
#include "setup/install/shortcuts.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/powershell_quotes.hpp"
#include "platform/process.hpp"
#include "platform/user_folders.hpp"
#include "setup/install/full_stop.hpp"

namespace setup {

namespace {

// The same file name, the product name with .lnk, is used in both folders.
platform::Path link_name() { return platform::path_from_utf8(fmt::format("{}.lnk", config::product_name)); }

// The folder as the environment builds it, where Windows kept it before
// anything moved it; nothing when the variable is not set.
std::optional<platform::Path> environment_folder(platform::UserFolder which) {
  // Any folder other than Programs is treated as the desktop.
  if (which == platform::UserFolder::Programs) {
    const auto app_data = platform::env_var("APPDATA");
    if (!app_data) return std::nullopt;
    return platform::path_from_utf8(*app_data) / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  }
  const auto profile = platform::env_var("USERPROFILE");
  if (!profile) return std::nullopt;
  return platform::path_from_utf8(*profile) / "Desktop";
}

tl::expected<platform::Path, std::string> shortcut_folder(platform::UserFolder which) {
  // The system's named folder wins; the environment is consulted only when it names none, and the
  // error names the variable that fallback needed.
  if (auto named = platform::user_folder(which)) return std::move(*named);
  if (auto built = environment_folder(which)) return std::move(*built);
  return tl::unexpected(std::string(which == platform::UserFolder::Programs
                                        ? "This computer gives no APPDATA folder."
                                        : "This computer gives no USERPROFILE folder."));
}

bool same_place(const platform::Path& a, const platform::Path& b) {
  // Two paths count as one place when their comparable forms match; same_file is asked only when
  // they do not, catching different spellings of one file.
  return platform::comparable_path(a) == platform::comparable_path(b) || platform::same_file(a, b);
}

}  // namespace

tl::expected<std::vector<platform::Path>, std::string> shortcut_paths() {
  auto programs = shortcut_folder(platform::UserFolder::Programs);
  if (!programs) return tl::unexpected(programs.error());
  auto desktop = shortcut_folder(platform::UserFolder::Desktop);
  if (!desktop) return tl::unexpected(desktop.error());
  return std::vector<platform::Path>{*programs / link_name(), *desktop / link_name()};
}

tl::expected<std::vector<platform::Path>, std::string> shortcuts_to_remove() {
  auto paths = shortcut_paths();
  if (!paths) return paths;
  // For each folder, the environment's shortcut is added only when a file is there and it matches
  // neither path already listed, so a profile whose folders were never moved adds nothing.
  for (const auto which : {platform::UserFolder::Programs, platform::UserFolder::Desktop}) {
    const auto built = environment_folder(which);
    if (!built) continue;
    const platform::Path left = *built / link_name();
    if (!platform::is_regular_file(left)) continue;
    if (std::none_of(paths->begin(), paths->end(), [&](const platform::Path& path) { return same_place(path, left); })) {
      paths->push_back(left);
    }
  }
  return paths;
}

std::string quote_for_powershell(const platform::Path& path) {
  return platform::powershell_single_quoted_body(platform::display(path));
}

std::string shortcut_script(const platform::Path& shortcut, const platform::Path& target,
                            const platform::Path& working_dir) {
  // All three paths sit inside single-quoted PowerShell strings, which is why each goes through
  // quote_for_powershell; an unescaped quote would end the string early.
  return fmt::format(
      "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('{}'); $s.TargetPath = '{}'; "
      "$s.WorkingDirectory = '{}'; $s.Save()",
      quote_for_powershell(shortcut), quote_for_powershell(target), quote_for_powershell(working_dir));
}

std::string shortcut_failed_text(std::string_view why) {
  if (why.empty()) return "A shortcut could not be made. Run the installer again.";
  return fmt::format("A shortcut could not be made: {} Run the installer again.", with_full_stop(why));
}

tl::expected<void, std::string> make_shortcuts_with(const platform::HiddenRunner& run,
                                                    const platform::Path& product_exe) {
  auto paths = shortcut_paths();
  if (!paths) return tl::unexpected(paths.error());
  // A product_exe with no parent path is passed as its own working folder.
  const platform::Path working_dir = product_exe.has_parent_path() ? product_exe.parent_path() : product_exe;
  // Shortcuts are made one at a time, Start menu first; the first failure returns and leaves any
  // shortcut already made on disk.
  for (const platform::Path& shortcut : *paths) {
    const std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-Command",
                                           shortcut_script(shortcut, product_exe, working_dir)};
    // -NoProfile keeps the user's profile scripts out of the run, and -NonInteractive keeps it
    // from waiting for input.
    if (auto made = run_to_success(run, "powershell", args); !made) {
      return tl::unexpected(shortcut_failed_text(made.error()));
    }
    // A powershell that ends well without saving the shortcut (a stand-in
    // that runs nothing, a policy that stops scripts) has made nothing.
    if (!platform::is_regular_file(shortcut)) {
      return tl::unexpected(shortcut_failed_text(fmt::format("powershell made no {}", platform::display(shortcut))));
    }
    // Another process wrote the file, and nothing of this one flushed it:
    // a power cut after the run answers would take it away again.
    if (auto flushed = platform::flush_file_and_name(shortcut); !flushed) {
      return tl::unexpected(shortcut_failed_text(flushed.error().text()));
    }
  }
  return {};
}

tl::expected<void, std::string> make_shortcuts(const platform::Path& product_exe) {
  // Binds platform::run_hidden as the runner; make_shortcuts_with accepts any HiddenRunner.
  return make_shortcuts_with(&platform::run_hidden, product_exe);
}

}  // namespace setup
