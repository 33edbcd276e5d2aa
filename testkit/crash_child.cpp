#include "testkit/crash_child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "testkit/file_fault_interpose.hpp"

namespace testkit {

namespace {

// Runs the work in a forked child whose policy `stop` (given the write end
// of the pipe to signal on) sets; `where` names the stop in a failure.
tl::expected<bool, std::string> killed_in_child(const std::function<void(int fd)>& stop, const std::string& where,
                                                const std::function<bool()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return tl::unexpected(std::string("pipe failed"));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return tl::unexpected(std::string("fork failed"));
  }
  if (pid == 0) {
    ::close(fds[0]);
    file_faults::reset();
    stop(fds[1]);
    ::_exit(work() ? 0 : 1);
  }
  ::close(fds[1]);
  // The child writes one byte just before the operation, then waits.
  char byte = 0;
  const bool stopped = ::read(fds[0], &byte, 1) == 1;
  ::close(fds[0]);
  if (stopped) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (stopped) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    return tl::unexpected(
        fmt::format("the child stopped before {} but was not ended by SIGKILL (status {})", where, status));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  return tl::unexpected(fmt::format("the uninterrupted child failed (status {})", status));
}

}  // namespace

tl::expected<bool, std::string> killed_before_operation(int operation, const std::function<bool()>& work) {
  return killed_in_child([operation](int fd) { file_faults::stop_before(operation, fd); },
                         fmt::format("operation {}", operation), work);
}

tl::expected<bool, std::string> killed_before(const std::function<bool(const file_faults::Operation&)>& stop_here,
                                              const std::function<bool()>& work) {
  return killed_in_child(
      [&stop_here](int fd) {
        file_faults::set_stop_fd(fd);
        file_faults::set_policy([stop_here](const file_faults::Operation& operation) {
          return stop_here(operation) ? file_faults::Action::Stop : file_faults::Action::Proceed;
        });
      },
      "the chosen operation", work);
}

}  // namespace testkit
