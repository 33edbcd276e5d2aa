// Running a program as a user does, and holding a file, on POSIX.
#include "setup/tests/setup_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "testkit/file_text.hpp"

namespace setup_test {

namespace {

using namespace std::chrono_literals;
using testkit::read_text_or_empty;

// How much memory the process holds now and the most it has held (VmRSS
// and VmHWM), or zeros once they cannot be read.
struct Resident {
  // VmRSS in bytes, read from the kibibyte count in the status file.
  std::uint64_t now = 0;
  std::uint64_t peak = 0;
};
// Reads /proc/<pid>/status one word at a time. A word of "VmRSS:" or "VmHWM:" is followed by a
// count in kibibytes, which is scaled by 1024: "VmHWM: 5120 kB" gives a peak of 5242880.
Resident resident_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Resident resident;
  std::string name;
  std::uint64_t kib = 0;
  while (status >> name) {
    if ((name == "VmRSS:" || name == "VmHWM:") && status >> kib) {
      (name == "VmRSS:" ? resident.now : resident.peak) = kib * 1024;
    }
    // Drops the rest of the line (the unit and any other values) so that the next word read is the
    // next line's field name.
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return resident;
}

}  // namespace

// Starts the program with stdin from /dev/null and its output in capture/stdout and
// capture/stderr. It then polls every 2 ms until the program ends, cut_when answers true, the time
// limit passes or its resident memory passes the ceiling. The last three kill it with SIGKILL and
// reap it. A failed start is a test failure and returns a default ExeRun.
ExeRun run_exe(const platform::Path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const platform::Path& cwd,
               const platform::Path& capture, const CutWhen& cut_when) {
  std::map<std::string, std::string> all = env;
  // PATH comes from the test's own environment unless the caller gave one, so the program can find
  // commands by name.
  if (const char* path = std::getenv("PATH"); path != nullptr && !all.contains("PATH")) all["PATH"] = path;
  std::vector<std::string> env_lines;
  for (const auto& [name, value] : all) env_lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers point into env_lines, which must stay unchanged until the spawn call returns.
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  const std::string exe = program.string();
  std::vector<std::string> argv_text = {exe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  (void)platform::create_dirs(capture);
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Truncated so that output from an earlier run in the same capture folder does not remain.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  ExeRun result;
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "could not start " << exe << ": error " << rc;
    return result;
  }
  int status = 0;
  while (true) {
    // WNOHANG returns 0 while the child still runs, so the cut, the clock and memory are checked
    // between polls.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // A cut is not a test failure: result.cut tells the caller that the run was stopped on
    // purpose.
    if (cut_when && cut_when()) {
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child, so status holds its SIGKILL and no zombie is
      // left.
      waitpid(pid, &status, 0);
      result.cut = true;
      break;
    }
    if (std::chrono::steady_clock::now() - began > exe_time_limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << exe << " did not end within " << exe_time_limit.count() << " seconds";
      break;
    }
    // The high-water mark of the program's own memory, as last seen before
    // it ended (the wait's resource usage would count the test's memory,
    // which the child shared until it started the program).
    const Resident held = resident_memory(pid);
    // Once the process has ended the read gives zeros, which std::max ignores.
    result.peak_memory_bytes = std::max(result.peak_memory_bytes, held.peak);
    // The ceiling is compared with the current resident size, not the high-water mark.
    if (held.now > exe_memory_ceiling) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << exe << " held " << held.now << " bytes, more than " << exe_memory_ceiling;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  // A death by signal is reported as 128 plus the signal number, so a SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_text_or_empty(out_path);
  result.err = read_text_or_empty(err_path);
  return result;
}

// Runs chattr +i on the file. A chattr that cannot start, or one that exits nonzero, is kept as
// text in failure_ instead of being thrown.
ImmutableFile::ImmutableFile(platform::Path path) : path_(std::move(path)) {
  auto run = platform::run_hidden("chattr", {"+i", path_.string()});
  if (!run) {
    failure_ = "chattr cannot be run: " + run.error().text();
  } else if (run->exit_code != 0) {
    failure_ = "chattr +i failed: " + platform::to_string(run->stderr_bytes);
  }
}

ImmutableFile::~ImmutableFile() {
  // The attribute is lifted only when setting it succeeded, and the result is ignored because a
  // destructor cannot report it.
  if (failure_.empty()) (void)platform::run_hidden("chattr", {"-i", path_.string()});
}

}  // namespace setup_test
