/*
 * Writes one of the two user shell folder values by running `reg add` hidden; /f overwrites an
 * existing value without a prompt, and both a reg that cannot start and one that exits non-zero
 * throw.
 */
#include "testkit/user_shell_folders.hpp"

#include <stdexcept>

#include "platform/process.hpp"

namespace testkit {

std::string UserShellFolders::value_name(platform::UserFolder which) {
  // Every folder other than Desktop yields "Programs".
  return which == platform::UserFolder::Desktop ? "Desktop" : "Programs";
}

void UserShellFolders::name(platform::UserFolder which, const std::string& data, const std::string& type) const {
  const auto added = platform::run_hidden(
      "reg", {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "/v",
              value_name(which), "/t", type, "/d", data, "/f"});
  if (!added) throw std::runtime_error("reg did not start: " + added.error().text());
  if (added->exit_code != 0) {
    throw std::runtime_error("reg add " + value_name(which) + " failed: " + platform::to_string(added->stderr_bytes));
  }
}

}  // namespace testkit
