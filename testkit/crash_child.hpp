// Work stopped as a crash or a power cut stops it: run in a forked child that
// is killed with SIGKILL just before one of its file operations, counted as
// file_fault_interpose.hpp counts them. A test runs it once for each
// operation in turn and checks what the next run makes of what was left.
//
// POSIX only (fork(2)), and only in a binary that links
// morvane_testkit_file_faults, whose operations are the ones counted.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "testkit/file_fault_interpose.hpp"

namespace testkit {

// Runs `work` in a forked child whose file operation number `operation`
// (from 0) stops it; the child is then killed with SIGKILL. True when it was
// killed there; false when the work came to its end first and returned
// true. An error, as a sentence, when the child could not be started, was
// ended some other way, or its work returned false.
tl::expected<bool, std::string> killed_before_operation(int operation, const std::function<bool()>& work);

// The same, stopped just before the first file operation for which
// `stop_here` answers true (it runs in the child, as a policy does).
tl::expected<bool, std::string> killed_before(const std::function<bool(const file_faults::Operation&)>& stop_here,
                                              const std::function<bool()>& work);

// Work stopped just before one of its file operations and held there, in a
// forked child, while the test looks at what another program makes of it;
// the child is killed with SIGKILL when the object goes (or kill() is
// called), as a crash there would end it.
class HeldChild {
 public:
  // Runs `work` in a forked child that stops just before its operation
  // number `operation` (from 0). An error, as a sentence, when the child
  // could not be started or its work failed; otherwise the child, which may
  // have come to its end first (stopped() then says false).
  static tl::expected<std::unique_ptr<HeldChild>, std::string> stopped_before(int operation,
                                                                             const std::function<bool()>& work);
  ~HeldChild() { kill(); }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  // Whether the work stopped before the operation and waits there.
  bool stopped() const { return pid_ > 0; }
  // Ends a stopped child with SIGKILL and waits for it.
  void kill();

 private:
  explicit HeldChild(int pid) : pid_(pid) {}
  int pid_;
};

}  // namespace testkit
