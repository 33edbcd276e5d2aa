// The real morvane-setup.exe as a Windows user runs it, under Wine, in a
// throwaway profile with the local channel: a quiet install of a release,
// one refused, and the quiet uninstall from the installed uninstall.exe.
// These tests hold the release host's port, so CTest runs them one at a
// time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/product_release.hpp"
#include "setup/tests/user_profile.hpp"

namespace setup_test {

inline constexpr std::int64_t kIssued = 1'700'000'000'000;

class QuietWine : public ::testing::Test {
 protected:
  explicit QuietWine(const std::string& user_name = "") : user(user_name) {}

  UserProfile user;
  LocalChannel channel;
  testkit::Release release = quick_release("1.4.0", kIssued);

  // The profile's folders are the test's own, but the registry is the Wine
  // prefix's, which the cases of a shard share: no uninstall entry that an
  // earlier case left is there when a case starts.
  void SetUp() override {
    (void)platform::run_hidden("reg", {"delete", setup::uninstall_key_path(), "/f"});
    ASSERT_FALSE(user.entry_value("DisplayName"));
  }

  // The quiet uninstall by the installed uninstall.exe: the shortcuts and
  // the entry go, and the folder a moment after the uninstaller has ended,
  // through cmd.
  void uninstall_from_the_entry() const {
    using namespace std::chrono_literals;
    const ExeRun removed = user.run_program(user.install / "uninstall.exe", {"--uninstall", "--quiet"});
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_FALSE(platform::exists(user.start_menu_link));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    EXPECT_FALSE(user.entry_value("DisplayName"));
    EXPECT_FALSE(user.entry_value("DisplayVersion"));
    while (platform::exists(user.install) && std::chrono::steady_clock::now() - ended < 15s) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(platform::exists(user.install)) << ::testing::PrintToString(sorted_entries(user.install));
  }

  // A quiet install that ends with exit code 1 having written nothing: no
  // Programs folder, no log copy, no shortcut, no entry.
  void install_refused() {
    channel.publish(release);
    const ExeRun refused = user.quiet_install();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_FALSE(platform::exists(user.local / "Programs"));
    EXPECT_FALSE(platform::exists(user.temp_log()));
    EXPECT_FALSE(platform::exists(user.start_menu_link));
    EXPECT_FALSE(platform::exists(user.desktop_link));
    EXPECT_FALSE(user.entry_value("DisplayName"));
    EXPECT_TRUE(channel.requests().empty());
  }

  void install() {
    channel.publish(release);
    const ExeRun installed = user.quiet_install();
    ASSERT_EQ(installed.exit_code, 0) << read_text(user.temp_log()) << read_text(user.setup_log);
    ASSERT_EQ(user.differences_from(release), "");
  }
};

}  // namespace setup_test
