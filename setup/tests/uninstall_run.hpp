// An uninstall run in this process, in a throwaway profile, with the real
// stand-ins of `reg` and `cmd`: an installation of the product's executable,
// a file of the updates folder and uninstall.exe, both shortcuts and the
// uninstall entry.
#pragma once

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/main/uninstall_mode.hpp"
#include "setup/tests/failure_text.hpp"
#include "setup/tests/scoped_env.hpp"
#include "setup/tests/user_profile.hpp"

namespace setup_test {

class UninstallRun : public ::testing::Test {
 protected:
  UserProfile user;
  ScopedEnv local{"LOCALAPPDATA", user.local.string()};
  ScopedEnv app_data{"APPDATA", user.app_data.string()};
  ScopedEnv profile{"USERPROFILE", user.profile.string()};
  ScopedEnv hive{"MORVANE_HIVE_DIR", user.hive.string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", user.run_dir.string()};
  ScopedEnv uncounted{"MORVANE_SETUP_UNCOUNTED", "1"};

  void SetUp() override {
    ASSERT_TRUE(platform::create_dirs(user.install / "updates"));
    for (const auto& file : {user.install / "uninstall.exe", user.install / "morvane.exe",
                             user.install / "updates" / "setup.log", user.start_menu_link, user.desktop_link}) {
      ASSERT_TRUE(platform::write_file(file, platform::byte_view("bytes")));
    }
    ASSERT_EQ(failure_text(setup::write_uninstall_entry(user.install, user.install / "morvane.exe", "1.2.3")), "");
  }

  // The uninstall mode, quiet unless asked otherwise. This process claims
  // no setup mutex, which it could claim only once: the program itself
  // shows the real claim (uninstall_exe_test.cpp).
  int uninstall(bool quiet = true) {
    return setup::run_uninstall_with(quiet, [] { return true; });
  }

  // What `reg query` answers for the uninstall entry's DisplayVersion; none
  // when the entry is not there.
  std::optional<std::string> entry_version() const { return user.entry_value("DisplayVersion"); }
};

}  // namespace setup_test
