// What else ends a request's waits on a silent server. A request asks its
// progress callback whether to go on only once the answer's head has come,
// with the numbers of the body (a callback may refuse any other numbers);
// until then it waits for its connection, its TLS handshake and its answer
// as long as its time-outs allow. A thread that must be able to give up
// sooner says so with a StopWaits: while one lives, every wait of a request
// made on its thread looks at its flag at least every stop_look_interval,
// and once the flag is set the request ends with FetchError::Cancelled,
// whatever it was waiting for. Two waits are left to their own time-outs:
// the resolver's lookup of a host name, and a proxy's answer to the tunnel.
//
// Threads that a request starts (the connection attempts) do not inherit
// it; a connecting thread that gives up leaves its attempts to end on their
// own, as it does when one of them has connected.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "platform/io_error.hpp"
#include "platform/socket.hpp"

namespace fetch {

inline constexpr std::chrono::milliseconds stop_look_interval{100};

class StopWaits {
 public:
  // The flag is read with relaxed atomic loads and must outlive this. Scopes
  // nest: the innermost one counts until it ends.
  explicit StopWaits(const std::atomic<bool>& stop);
  StopWaits(const std::atomic<bool>&&) = delete;
  ~StopWaits();
  StopWaits(const StopWaits&) = delete;
  StopWaits& operator=(const StopWaits&) = delete;

 private:
  const std::atomic<bool>* outer_;
};

// Whether this thread has a StopWaits.
bool waits_can_stop();
// Whether this thread's StopWaits has its flag set.
bool waits_stopped();

// The error of a wait that ended on the flag (kind Interrupted); the request
// turns it into FetchError::Cancelled.
platform::IoError stopped_wait_error();

// Socket::receive. On a thread with a StopWaits it first waits for something
// to receive in slices of stop_look_interval, looking at the flag between
// them; the socket's receive time-out still bounds the whole wait, and ends
// it with the system's time-out error as a plain receive would.
tl::expected<std::size_t, platform::IoError> receive_unless_stopped(platform::Socket& socket,
                                                                    std::span<std::uint8_t> buffer);

}  // namespace fetch
