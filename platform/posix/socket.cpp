/*
 * Gives the platform's TCP Socket and Listener over POSIX descriptors, each made close-on-exec.
 * connect starts the connection without blocking and waits for it with poll until one deadline,
 * then puts the socket back into blocking mode. After that, send and receive block only as long as
 * the SO_SNDTIMEO or SO_RCVTIMEO set through raw::set_timeout allows. Running into that limit is
 * reported as a time-out, as on Windows. Names are resolved with getaddrinfo, and each call made
 * here is retried when a signal interrupts it.
 */
#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/detail/raw_address.hpp"

namespace platform {

namespace {

using raw::from_raw;
using raw::RawAddress;
using raw::to_raw;

// The handle's integer holds the descriptor itself.
int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

tl::expected<void, IoError> set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return tl::unexpected(IoError::last_os_error());
  // Only O_NONBLOCK changes; the descriptor's other status flags are kept.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return tl::unexpected(IoError::last_os_error());
  return {};
}

using Clock = std::chrono::steady_clock;

int poll_millis(Clock::time_point deadline) {
  // Rounding up makes a deadline 0.4 ms away wait 1 ms instead of 0. A deadline already past gives
  // 0, so poll checks once and returns.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the descriptor is ready for `events` or the deadline passes;
// false on a time-out.
tl::expected<bool, IoError> wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    // The time left is worked out again on each pass, so a retry after EINTR does not push the
    // deadline back.
    const int rc = ::poll(&entry, 1, poll_millis(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return tl::unexpected(IoError::last_os_error());
  }
}

// A send or receive that ran into its SO_SNDTIMEO / SO_RCVTIMEO shows as
// EAGAIN here; Windows reports WSAETIMEDOUT, and callers see a time-out.
IoError transfer_error(int code) {
  // EWOULDBLOCK may be the same number as EAGAIN; both are checked.
  if (code == EAGAIN || code == EWOULDBLOCK) return IoError::from_os(ETIMEDOUT);
  return IoError::from_os(code);
}

tl::expected<SocketAddress, IoError> name_of(int fd, bool peer) {
  sockaddr_storage storage{};
  // sockaddr_storage holds either family; getsockname and getpeername set length to the size they
  // filled.
  socklen_t length = sizeof storage;
  auto* raw = reinterpret_cast<sockaddr*>(&storage);
  const int rc = peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length);
  if (rc != 0) return tl::unexpected(IoError::last_os_error());
  auto address = from_raw(raw);
  if (!address) return tl::unexpected(IoError::custom(ErrorKind::Other, "not an IPv4 or IPv6 address"));
  return *address;
}

// The resolver's failure. getaddrinfo has codes of its own; EAI_SYSTEM means
// the cause is in errno.
IoError resolver_error(int rc, int saved_errno) {
  // When EAI_SYSTEM comes with errno 0, the resolver's own text is used.
  if (rc == EAI_SYSTEM && saved_errno != 0) return IoError::from_os(saved_errno);
  const ErrorKind kind = (rc == EAI_NONAME) ? ErrorKind::NotFound : ErrorKind::Other;
  return IoError::custom(kind, ::gai_strerror(rc));
}

}  // namespace

tl::expected<void, IoError> raw::set_timeout(std::intptr_t socket, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  // 1500 ms becomes tv_sec 1 and tv_usec 500000.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(as_fd(socket), SOL_SOCKET, option, &value, sizeof value) != 0) {
    return tl::unexpected(IoError::last_os_error());
  }
  return {};
}

tl::expected<std::chrono::milliseconds, IoError> raw::get_timeout(std::intptr_t socket, int option) {
  timeval value{};
  socklen_t length = sizeof value;
  if (::getsockopt(as_fd(socket), SOL_SOCKET, option, &value, &length) != 0) {
    return tl::unexpected(IoError::last_os_error());
  }
  // Microseconds below a whole millisecond are dropped: 1 s and 500999 µs reads as 1500 ms.
  return std::chrono::milliseconds(static_cast<long long>(value.tv_sec) * 1000 + value.tv_usec / 1000);
}

void raw::start_socket_library() {}

tl::expected<std::vector<SocketAddress>, IoError> resolve_host(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw_list = nullptr;
  // errno is cleared so that an old value is not taken for the cause of an EAI_SYSTEM failure.
  errno = 0;
  // No service is given; addresses_of puts the port into each address.
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw_list);
  if (rc != 0) return tl::unexpected(resolver_error(rc, errno));
  const raw::AddrInfoList list(raw_list);
  return raw::addresses_of(list.get(), port);
}

tl::expected<Socket, IoError> Socket::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
  // The deadline is taken first, so the whole call, not just the wait, counts against the timeout.
  const auto deadline = Clock::now() + timeout;
  const int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return tl::unexpected(IoError::last_os_error());
  Socket socket(fd);

  if (auto nonblocking = set_blocking(fd, false); !nonblocking) return tl::unexpected(nonblocking.error());
  const RawAddress raw = to_raw(address);
  if (::connect(fd, raw.get(), raw.length) != 0) {
    // EINPROGRESS is the normal answer for a non-blocking connect. After EINTR the connection also
    // goes on by itself, so both cases wait for it.
    if (errno != EINPROGRESS && errno != EINTR) return tl::unexpected(IoError::last_os_error());
    auto ready = wait_ready(fd, POLLOUT, deadline);
    if (!ready) return tl::unexpected(ready.error());
    if (!*ready) return tl::unexpected(IoError::custom(ErrorKind::TimedOut, "connection timed out"));
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turning writable only ends the attempt; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return tl::unexpected(IoError::last_os_error());
    }
    if (error != 0) return tl::unexpected(IoError::from_os(error));
  }
  // Blocking mode is restored so that send and receive are bound by their socket timeouts, not by
  // a non-blocking EAGAIN.
  if (auto blocking = set_blocking(fd, true); !blocking) return tl::unexpected(blocking.error());
  return socket;
}

void Socket::HandleTraits::close(Value value) noexcept { ::close(as_fd(value)); }

tl::expected<void, IoError> Socket::shutdown_write() {
  if (::shutdown(as_fd(handle_.get()), SHUT_WR) != 0) return tl::unexpected(IoError::last_os_error());
  return {};
}

tl::expected<std::size_t, IoError> Socket::send(ByteView bytes) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE. Fewer bytes than
    // given may be sent; the count says how many.
    const ssize_t sent = ::send(as_fd(handle_.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return tl::unexpected(transfer_error(errno));
  }
}

tl::expected<std::size_t, IoError> Socket::receive(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = ::recv(as_fd(handle_.get()), buffer.data(), buffer.size(), 0);
    // A count of 0 means the peer has shut down its writing side.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return tl::unexpected(transfer_error(errno));
  }
}

tl::expected<void, IoError> Socket::wait_readable(std::chrono::milliseconds timeout) const {
  auto ready = wait_ready(as_fd(handle_.get()), POLLIN, Clock::now() + timeout);
  if (!ready) return tl::unexpected(ready.error());
  // Here a time-out is the OS error ETIMEDOUT, where connect and accept give a custom TimedOut
  // error.
  if (!*ready) return tl::unexpected(IoError::from_os(ETIMEDOUT));
  return {};
}

tl::expected<SocketAddress, IoError> Socket::peer_address() const { return name_of(as_fd(handle_.get()), true); }

tl::expected<SocketAddress, IoError> Socket::local_address() const { return name_of(as_fd(handle_.get()), false); }

tl::expected<Listener, IoError> Listener::bind(const SocketAddress& address, int backlog) {
  const int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return tl::unexpected(IoError::last_os_error());
  Listener listener(fd);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // With V6ONLY an IPv6 listener takes only IPv6, leaving IPv4 on the same port to another
  // listener.
  if (address.ipv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  const RawAddress raw = to_raw(address);
  if (::bind(fd, raw.get(), raw.length) != 0) return tl::unexpected(IoError::last_os_error());
  if (::listen(fd, backlog) != 0) return tl::unexpected(IoError::last_os_error());
  return listener;
}

tl::expected<SocketAddress, IoError> Listener::local_address() const { return name_of(as_fd(handle_.get()), false); }

tl::expected<Socket, IoError> Listener::accept(std::chrono::milliseconds timeout) {
  // The timeout is applied by waiting before accept, since the listening descriptor itself blocks.
  auto ready = wait_ready(as_fd(handle_.get()), POLLIN, Clock::now() + timeout);
  if (!ready) return tl::unexpected(ready.error());
  if (!*ready) return tl::unexpected(IoError::custom(ErrorKind::TimedOut, "no connection came"));
  for (;;) {
    const int fd = ::accept4(as_fd(handle_.get()), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Socket(fd);
    if (errno != EINTR) return tl::unexpected(IoError::last_os_error());
  }
}

}  // namespace platform
