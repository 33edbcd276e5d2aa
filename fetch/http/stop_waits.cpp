/*
 * Keeps a per-thread pointer to the innermost StopWaits flag. Each constructor swaps its flag in
 * and saves the previous pointer, and the destructor puts that pointer back. Nested scopes
 * therefore have to end in the reverse order they began, which stack objects do.
 */
#include "fetch/http/stop_waits.hpp"

#include <algorithm>
#include <utility>

namespace fetch {

namespace {

using Clock = std::chrono::steady_clock;

// Null means this thread has no StopWaits, so its waits are left to their own time-outs.
thread_local const std::atomic<bool>* innermost_stop = nullptr;

}  // namespace

StopWaits::StopWaits(const std::atomic<bool>& stop) : outer_(std::exchange(innermost_stop, &stop)) {}

StopWaits::~StopWaits() { innermost_stop = outer_; }

bool waits_can_stop() { return innermost_stop != nullptr; }

bool waits_stopped() { return innermost_stop != nullptr && innermost_stop->load(std::memory_order_relaxed); }

platform::IoError stopped_wait_error() {
  return platform::IoError::custom(platform::ErrorKind::Interrupted, "the wait was stopped");
}

tl::expected<std::size_t, platform::IoError> receive_unless_stopped(platform::Socket& socket,
                                                                    std::span<std::uint8_t> buffer) {
  if (!waits_can_stop()) return socket.receive(buffer);
  auto limit = socket.receive_timeout();
  if (!limit) return tl::unexpected(std::move(limit.error()));
  // A time-out of 0 is none: the wait ends on the flag or on what comes.
  const auto deadline = *limit == std::chrono::milliseconds::zero() ? Clock::time_point::max() : Clock::now() + *limit;
  for (;;) {
    if (waits_stopped()) return tl::unexpected(stopped_wait_error());
    // Rounded up, so that 0.4 ms left becomes a 1 ms wait instead of a zero-length poll.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    auto ready = socket.wait_readable(std::clamp(left, std::chrono::milliseconds::zero(), stop_look_interval));
    if (ready) return socket.receive(buffer);
    // A slice that timed out before the deadline loops back to look at the flag again; any other
    // error, or the deadline itself, ends the wait.
    if (ready.error().kind() != platform::ErrorKind::TimedOut || Clock::now() >= deadline) {
      return tl::unexpected(std::move(ready.error()));
    }
  }
}

}  // namespace fetch
