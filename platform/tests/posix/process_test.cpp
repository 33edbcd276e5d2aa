// What the POSIX layer's processes do that Windows' do not: a program named
// without a folder is looked up along PATH, and the names of Windows' own
// commands start this build's stand-ins wherever PATH points. The cases of
// every system are in ../process_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "testkit/host_tools.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using platform::to_string;

// A folder holding one shell script under `name` that prints `text`.
void write_script(const platform::Path& folder, const std::string& name, const std::string& text) {
  const auto script = folder / name;
  ASSERT_TRUE(platform::write_file(script, platform::byte_view("#!/bin/sh\nprintf '" + text + "'\nexit 4\n")));
  ASSERT_TRUE(platform::mark_executable(script));
}

TEST(RunHidden, AProgramNamedWithoutAFolderIsTakenFromPath) {
  testkit::TempDir dir;
  write_script(dir.path(), "morvane-path-probe", "found along PATH");
  const char* old_path = std::getenv("PATH");
  const testkit::ScopedEnv path("PATH", platform::display(dir.path()) + ":" + (old_path ? old_path : ""));

  auto out = platform::run_hidden("morvane-path-probe", {});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->exit_code, 4);
  EXPECT_EQ(to_string(out->stdout_bytes), "found along PATH");
}

TEST(RunHidden, WindowsCommandNamesStartTheStandInsNotWhatPathHolds) {
  testkit::TempDir dir;
  for (const char* name : {"reg", "cmd", "powershell"}) write_script(dir.path(), name, "impostor");
  const testkit::ScopedEnv path("PATH", platform::display(dir.path()));

  for (const char* name : {"reg", "cmd", "powershell"}) {
    SCOPED_TRACE(name);
    auto out = platform::run_hidden(name, {});
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_NE(to_string(out->stdout_bytes), "impostor");
  }
}

// A program whose standard descriptors are closed (started so by another)
// still hears that a start failed: the report of a failed chdir or exec
// does not land on a descriptor that /dev/null takes over.
TEST(StartWithoutWaiting, AStartThatCannotHappenFailsWithTheStandardDescriptorsClosed) {
  testkit::TempDir dir;
  const std::string child = platform::display(testkit::build_path(MORVANE_TEST_CHILD));
  const struct {
    const char* name;
    std::string folder;
    std::string program;
  } cases[] = {
      {"a folder that is not there", platform::display(dir / "no-such-folder"), child},
      {"a program that is not there", platform::display(dir.path()), platform::display(dir / "no-such-program")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = platform::run_hidden(child, {"start-closed", c.folder, c.program});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->exit_code, 0) << "0: the start failed, 3: it answered success";
  }
}

}  // namespace
