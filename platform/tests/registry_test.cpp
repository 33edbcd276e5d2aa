// Keys of the user's hive read directly, as `reg` leaves them: the hive
// of the `reg` stand-in here (a folder of the test's own), the registry
// under Wine.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

namespace {

std::string unique_key() {
  return "Software\\MorvaneTest-" + std::to_string(platform::process_id()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// "yes", "no" or the error's text.
std::string exists_text(const std::string& key) {
  const auto exists = platform::user_key_exists(key);
  if (!exists) return exists.error().text();
  return *exists ? "yes" : "no";
}

TEST(UserKeyExists, FollowsWhatRegAddsAndDeletes) {
  testkit::TempDir hive;
  testkit::ScopedEnv hive_env("MORVANE_HIVE_DIR", hive.path().string());
  const std::string key = unique_key();
  EXPECT_EQ(exists_text(key), "no");

  const auto added =
      platform::run_hidden("reg", {"add", "HKCU\\" + key + "\\Sub", "/v", "V", "/t", "REG_SZ", "/d", "x", "/f"});
  ASSERT_TRUE(added && added->exit_code == 0);
  const struct {
    std::string key;
    const char* exists;
  } cases[] = {
      {key, "yes"},  // made as the parent of the key that was added
      {"HKCU\\" + key + "\\Sub", "yes"},
      {"hkey_current_user\\" + key + "\\SUB", "yes"},
      {key + "\\Other", "no"},
      {key + "\\Other\\Deeper", "no"},  // below a key that is not there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(exists_text(c.key), c.exists);
  }

  const auto deleted = platform::run_hidden("reg", {"delete", "HKCU\\" + key, "/f"});
  ASSERT_TRUE(deleted && deleted->exit_code == 0);
  EXPECT_EQ(exists_text(key), "no");
  EXPECT_EQ(exists_text(key + "\\Sub"), "no");
}

}  // namespace
