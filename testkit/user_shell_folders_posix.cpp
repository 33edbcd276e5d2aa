// Here the values go into the test's own hive, which goes with its folder.
#include "testkit/user_shell_folders.hpp"

namespace testkit {

struct UserShellFolders::Saved {};

UserShellFolders::UserShellFolders() = default;
UserShellFolders::~UserShellFolders() = default;

}  // namespace testkit
