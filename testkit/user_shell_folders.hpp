// The user's desktop and Start menu as a test names them: the values
// "Desktop" and "Programs" of HKCU's
// "Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders",
// where Windows records a redirected folder, written with `reg add`. Here
// they go into the hive that MORVANE_HIVE_DIR names at the time of the call
// (a test's own folder); under Wine into the prefix's registry, which every
// test of the prefix shares, so there the values that were there when the
// object was made are put back when it goes.
#pragma once

#include <memory>
#include <string>

#include "platform/user_folders.hpp"

namespace testkit {

class UserShellFolders {
 public:
  UserShellFolders();
  ~UserShellFolders();
  UserShellFolders(const UserShellFolders&) = delete;
  UserShellFolders& operator=(const UserShellFolders&) = delete;

  // Names the folder with `data` of `type` ("REG_EXPAND_SZ", as Windows
  // writes it, or "REG_SZ"); throws when `reg` fails.
  void name(platform::UserFolder which, const std::string& data, const std::string& type = "REG_EXPAND_SZ") const;

  // The value's name for the folder: "Desktop" or "Programs".
  static std::string value_name(platform::UserFolder which);

 private:
  // What was there before (Windows alone keeps anything).
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace testkit
