// The hive that stands in for the user's registry, when it cannot be read:
// whether a key is there cannot be told, which is no "no".
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/registry.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

namespace {

TEST(UserKeyExists, ADamagedHiveTellsNothing) {
  testkit::TempDir hive;
  testkit::ScopedEnv hive_env("MORVANE_HIVE_DIR", hive.path().string());
  ASSERT_TRUE(platform::write_file(hive.path() / "HKCU.hive", platform::byte_view("not a hive\n")));
  const auto exists = platform::user_key_exists("HKCU\\Software\\Anything");
  ASSERT_FALSE(exists);
  EXPECT_NE(exists.error().text().find("is damaged"), std::string::npos) << exists.error().text();
}

}  // namespace
