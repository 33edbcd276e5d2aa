/*
 * Checks that can refuse an install before any file changes. They cover the names that must exist,
 * whether Windows can start a program at each path, whether the offered version is older than this
 * installer, and whether the manifest lists every required file. Each check answers nullopt to go
 * on, or the user's sentence to stop. The version and manifest checks also write a line to
 * setup.log.
 */
#include "setup/install/install_gates.hpp"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "morvane/config.hpp"
#include "platform/process.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/common/setup_log.hpp"
#include "update/own_file_names.hpp"
#include "update/records/version.hpp"

namespace setup {

namespace {

// The libraries that the product's executable loads at start.
constexpr std::array<std::string_view, 7> required_libraries = {"kesto", "ranel", "qet",  "vorda",
                                                                  "zun",   config::product_lower, "pelo"};

}  // namespace

// The executable comes first, then each of the seven libraries as "lib<name>.dll", so "kesto"
// becomes "libkesto.dll": eight names in all.
std::vector<std::string> required_file_names() {
  std::vector<std::string> names{std::string(update::exe_file_name)};
  for (const std::string_view library : required_libraries) names.push_back(fmt::format("lib{}.dll", library));
  return names;
}

std::optional<std::string> check_startable_folder(const platform::Path& install_dir) {
  std::vector<std::string> names = required_file_names();
  // The uninstaller's path must be startable too, but it is not among the names the manifest must
  // list.
  names.emplace_back(update::uninstaller_file_name);
  for (const std::string& name : names) {
    // The first name that fails ends the check. The sentence names the folder, since every path
    // differs only by its file name.
    if (!platform::startable_path(install_dir / name)) {
      return fmt::format("The path of the folder {} is too long for Windows to start a program there, so nothing was "
                         "installed.",
                         platform::display(install_dir));
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_minimum_installer(const platform::Path& install_dir, std::string_view version) {
  const auto offered = update::parse_version(version);
  const auto own = update::parse_version(config::setup_version);
  // A version that either side cannot parse lets the install go on, and so does an equal one. Only
  // a strictly older offer stops it: 1.2.0 offered against 1.3.0 refuses.
  if (!offered || !own || !(*offered < *own)) return std::nullopt;
  append_setup_log(install_dir, fmt::format("the server offers {}, below this installer's {}", version, config::setup_version));
  return fmt::format("{}'s server offers {}, older than this installer ({}), so nothing was installed. Try again later.",
                     config::product_name, version, config::setup_version);
}

std::optional<std::string> check_required_files(const platform::Path& install_dir,
                                                const update::ReleaseManifest& manifest) {
  std::vector<std::string> missing;
  for (const std::string& name : required_file_names()) {
    if (update::find_file_entry(manifest.files, name) == nullptr) missing.push_back(name);
  }
  if (missing.empty()) return std::nullopt;
  // Missing names are joined with ", ", for example "libzun.dll, libpelo.dll". The same text goes
  // into both the log line and the user's sentence.
  const std::string names = fmt::format("{}", fmt::join(missing, ", "));
  append_setup_log(install_dir,
                   fmt::format("the verified manifest for {} does not list {}", manifest.version, names));
  return fmt::format("The release on {}'s server is incomplete ({} is missing), so nothing was installed. Try again later.",
                     config::product_name, names);
}

}  // namespace setup
