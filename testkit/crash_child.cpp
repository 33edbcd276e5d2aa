#include "testkit/crash_child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "testkit/file_fault_interpose.hpp"

namespace testkit {

namespace {

// A forked child that runs the work with the policy that `stop` (given the
// write end of the pipe to signal on) sets. Answers its pid and whether it
// stopped (then it waits to be killed); a child that did not stop has ended,
// and `ended` holds its status.
struct Forked {
  pid_t pid = -1;
  bool stopped = false;
  int ended = 0;
};

tl::expected<Forked, std::string> fork_stopped(const std::function<void(int fd)>& stop,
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
  Forked forked{pid, ::read(fds[0], &byte, 1) == 1, 0};
  ::close(fds[0]);
  if (!forked.stopped) ::waitpid(pid, &forked.ended, 0);
  return forked;
}

// Runs the work in a forked child whose policy `stop` sets, and kills it
// where it stops; `where` names the stop in a failure.
tl::expected<bool, std::string> killed_in_child(const std::function<void(int fd)>& stop, const std::string& where,
                                                const std::function<bool()>& work) {
  const auto forked = fork_stopped(stop, work);
  if (!forked) return tl::unexpected(forked.error());
  int status = forked->ended;
  if (forked->stopped) {
    ::kill(forked->pid, SIGKILL);
    ::waitpid(forked->pid, &status, 0);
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

tl::expected<std::unique_ptr<HeldChild>, std::string> HeldChild::stopped_before(int operation,
                                                                                const std::function<bool()>& work) {
  const auto forked = fork_stopped([operation](int fd) { file_faults::stop_before(operation, fd); }, work);
  if (!forked) return tl::unexpected(forked.error());
  if (forked->stopped) return std::unique_ptr<HeldChild>(new HeldChild(forked->pid));
  if (WIFEXITED(forked->ended) && WEXITSTATUS(forked->ended) == 0) return std::unique_ptr<HeldChild>(new HeldChild(-1));
  return tl::unexpected(fmt::format("the uninterrupted child failed (status {})", forked->ended));
}

void HeldChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace testkit
