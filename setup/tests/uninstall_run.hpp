// An uninstall run in this process, in a throwaway profile, with the real
// stand-ins of `reg` and `cmd`: an installation of the product's executable,
// a file of the updates folder and uninstall.exe.
#pragma once

#include <gtest/gtest.h>

#include "platform/fs.hpp"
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
  ScopedEnv uncounted{"MORVANE_SETUP_UNCOUNTED", "1"};

  void SetUp() override {
    ASSERT_TRUE(platform::create_dirs(user.install / "updates"));
    for (const auto& file : {user.install / "uninstall.exe", user.install / "morvane.exe",
                             user.install / "updates" / "setup.log"}) {
      ASSERT_TRUE(platform::write_file(file, platform::byte_view("bytes")));
    }
  }
};

}  // namespace setup_test
