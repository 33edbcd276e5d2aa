/*
 * Builds replies as a head string, a body and pacing fields, parses request heads, and runs a
 * loopback server whose acceptor thread starts one thread per connection. Each connection thread
 * reads the head up to the blank line and records it under mutex_. It counts itself in answering_,
 * raises peak_, asks the handler for a Reply, then sends the head, the blank line and the body,
 * whole or in pieces. The acceptor polls, joins ended threads as it goes, and stops on stop_ or
 * after kLifetime.
 */
#include "testkit/http_server.hpp"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "platform/bytes.hpp"
#include "testkit/loopback.hpp"

namespace testkit {

namespace {

// The server stops taking connections after this long by itself.
constexpr auto kLifetime = std::chrono::minutes(2);
// A client that sends nothing for this long loses its connection.
constexpr auto kReadLimit = std::chrono::seconds(5);

// Unlike answer, the Content-Length here is the caller's number, not the body's size, so
// declared_length can announce more or fewer bytes than it sends.
std::string with_length(const std::string& status_line, std::uint64_t length) {
  return fmt::format("{}\r\nContent-Length: {}\r\n", status_line, length);
}

}  // namespace

namespace reply {

Reply answer(const std::string& status_line, const std::string& headers, std::string body) {
  Reply reply;
  // Headers go between the status line and Content-Length; serve adds the blank line, so ok("abc")
  // has the head "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n".
  reply.head = fmt::format("{}\r\n{}Content-Length: {}\r\n", status_line, headers, body.size());
  reply.body = std::move(body);
  return reply;
}

Reply ok(std::string body) { return answer("HTTP/1.1 200 OK", "", std::move(body)); }

Reply status(int code, const std::string& reason, std::string body) {
  return answer(fmt::format("HTTP/1.1 {} {}", code, reason), "", std::move(body));
}

// The range is inclusive: first 2 and last 5 of a 10-byte file send 4 bytes with "Content-Range:
// bytes 2-5/10".
Reply partial(const std::string& file, std::uint64_t first, std::uint64_t last) {
  return answer("HTTP/1.1 206 Partial Content", fmt::format("Content-Range: bytes {}-{}/{}\r\n", first, last, file.size()),
                file.substr(first, last - first + 1));
}

// No Content-Length is written, and the empty body leaves nothing to send after the blank line.
Reply not_modified() {
  Reply reply;
  reply.head = "HTTP/1.1 304 Not Modified\r\n";
  return reply;
}

Reply redirect(int code, const std::string& location) {
  return answer(fmt::format("HTTP/1.1 {} Redirect", code), fmt::format("Location: {}\r\n", location), "");
}

Reply declared_length(std::string body, std::uint64_t length) {
  Reply reply;
  reply.head = with_length("HTTP/1.1 200 OK", length);
  reply.body = std::move(body);
  return reply;
}

Reply delayed(Reply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

Reply slowly(Reply reply, std::size_t piece, std::chrono::milliseconds pause) {
  reply.piece = piece;
  reply.pause = pause;
  return reply;
}

Reply hang_up() {
  Reply reply;
  reply.hang_up = true;
  return reply;
}

}  // namespace reply

// Takes the text between the first and second spaces, e.g. "/a?b" from "GET /a?b HTTP/1.1"; it is
// empty when either space is missing.
std::string request_target(const std::string& head) {
  const std::size_t first = head.find(' ');
  if (first == std::string::npos) return {};
  const std::size_t second = head.find(' ', first + 1);
  if (second == std::string::npos) return {};
  return head.substr(first + 1, second - first - 1);
}

std::optional<RequestedRange> requested_range(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lowering the whole head makes the name match in any case, and the leading CR LF ties the match
  // to the start of a header line.
  const std::size_t at = lower.find("\r\nrange: bytes=");
  if (at == std::string::npos) return std::nullopt;
  unsigned long long first = 0;
  unsigned long long last = 0;
  // Both numbers must parse, so "bytes=0-99" gives {0, 99} but an open-ended "bytes=5-" gives
  // nullopt.
  if (std::sscanf(lower.c_str() + at, "\r\nrange: bytes=%llu-%llu", &first, &last) != 2) return std::nullopt;
  return RequestedRange{first, last};
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  // Binding port 0 lets the system choose a free port, which is then read back from the listener's
  // address.
  auto listener = platform::Listener::bind(loopback4(0), 64);
  if (!listener) throw std::runtime_error("the test's HTTP server cannot listen: " + listener.error().text());
  listener_ = std::move(*listener);
  auto address = listener_.local_address();
  if (!address) throw std::runtime_error("the test's HTTP server has no address: " + address.error().text());
  port_ = address->port;
  // The acceptor starts last, once listener_ and port_ are set, because it uses listener_ at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  // stop_ ends the accept loop within one poll and stops paced bodies between pieces. Only the
  // acceptor touches connections_, so it is joined before the remaining threads are.
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& connection : connections_) connection.thread.join();
}

std::vector<std::string> HttpServer::heads() {
  std::lock_guard lock(mutex_);
  return heads_;
}

void HttpServer::accept_loop() {
  // Once this deadline passes, the listener closes even if the server is never destroyed.
  const auto give_up = std::chrono::steady_clock::now() + kLifetime;
  while (!stop_ && std::chrono::steady_clock::now() < give_up) {
    // The short wait keeps the loop checking stop_ and the deadline while no client connects.
    auto accepted = listener_.accept(std::chrono::milliseconds(50));
    // A thread whose flag is set has left serve, so joining it here does not block.
    std::erase_if(connections_, [](Connection& connection) {
      if (!*connection.ended) return false;
      connection.thread.join();
      return true;
    });
    if (!accepted) continue;
    // The flag is shared so that both the thread and the acceptor can reach it while the
    // Connection moves within the vector.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back(Connection{std::thread([this, ended, socket = std::move(*accepted)]() mutable {
                                        serve(std::move(socket));
                                        *ended = true;
                                      }),
                                      ended});
  }
  listener_.close();
}

// Timeouts of kReadLimit in both directions keep a silent or stalled client from holding the
// thread for good.
void HttpServer::serve(platform::Socket socket) {
  (void)socket.set_receive_timeout(kReadLimit);
  (void)socket.set_send_timeout(kReadLimit);
  std::string head;
  std::uint8_t byte = 0;
  // Reading one byte at a time stops exactly at the blank line; a failed or closed read ends the
  // connection unanswered.
  while (!head.ends_with("\r\n\r\n")) {
    auto got = socket.receive(std::span(&byte, 1));
    if (!got || *got == 0) return;
    head += static_cast<char>(byte);
  }
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }
  // A request is being answered from its head until its reply starts: a
  // client cannot send its next request on a new connection before that, so
  // the count never takes one client's two requests for two at once, however
  // late this thread runs after its reply has gone.
  const int now_answering = ++answering_;
  // Raises peak_ to now_answering unless another thread has already stored more; a failed exchange
  // reloads peak and tries again.
  int peak = peak_.load();
  while (now_answering > peak && !peak_.compare_exchange_weak(peak, now_answering)) {
  }
  const Reply reply = handler_(head);
  std::this_thread::sleep_for(reply.delay);
  // The decrement comes after the delay, so the delay counts toward the overlap that peak_requests
  // reports.
  --answering_;
  if (reply.hang_up) return;
  auto send_all = [&](std::string_view bytes) {
    platform::ByteView rest = platform::byte_view(bytes);
    while (!rest.empty()) {
      auto sent = socket.send(rest);
      // A failed or zero-length send returns false, which ends the reply early.
      if (!sent || *sent == 0) return false;
      rest = rest.subspan(*sent);
    }
    return true;
  };
  // A reply sent at once goes out in one piece, so that a client finds the
  // start of the body in the same read as the head.
  if (reply.piece == 0) {
    (void)send_all(reply.head + "\r\n" + reply.body);
    return;
  }
  // A paced reply sends the head first, then each piece after its pause; the last piece may be
  // shorter.
  if (!send_all(reply.head + "\r\n")) return;
  const std::string_view body = reply.body;
  for (std::size_t at = 0; at < body.size() && !stop_; at += reply.piece) {
    std::this_thread::sleep_for(reply.pause);
    if (!send_all(body.substr(at, reply.piece))) return;
  }
}

}  // namespace testkit
