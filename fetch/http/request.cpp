/*
 * Builds HTTP/1.1 request heads and runs requests on a fresh connection each. send_request and
 * get_bytes share one path: check the thread's stop flag, open a connection, write the head and
 * any body with send_head, read the answer with read_response, then close the connection whatever
 * the outcome. Any failure that happens while the flag is set becomes Cancelled. Neither
 * get_without_redirect nor get_bytes follows a redirect; each turns one into an HttpStatus error,
 * and get_bytes also turns every answer other than a body into an error.
 */
#include "fetch/http/request.hpp"

#include <fmt/format.h>

#include "fetch/http/connection.hpp"
#include "fetch/http/open_connection.hpp"
#include "fetch/http/stop_waits.hpp"
#include "morvane/config.hpp"

namespace fetch {

namespace {

// Used only by send_request; get_bytes takes its receive time-out from the caller, so range and
// whole-file downloads can wait longer or shorter.
constexpr std::uint32_t request_receive_timeout_seconds = 60;

// Writes the head (and the body, if any) and flushes; a failure is the
// server's FetchError::Unreachable.
tl::expected<void, FetchError> send_head(HttpConnection& connection, const ServerUrl& url, const std::string& head,
                                         const std::optional<RequestBody>& body) {
  auto sent = connection_write_all(connection, platform::byte_view(head));
  // Each step runs only while the previous one succeeded, so the first failure is the one reported
  // and the flush comes only after both writes.
  if (sent && body) sent = connection_write_all(connection, body->bytes);
  if (sent) sent = connection_flush(connection);
  if (!sent) return tl::unexpected(unreachable_error(url, fmt::format("send failed: {}", sent.error().text())));
  return {};
}

// A request that fails on a thread whose waits were told to stop ended on
// the stop (a wait cut short reads as a failed read or handshake), and one
// that would start then does not.
FetchError unless_stopped(FetchError error) {
  // The error a cut-short wait produces can be of any kind by the time it gets here, so the flag,
  // not the error, decides whether the request was cancelled.
  return waits_stopped() ? FetchError{FetchError::Cancelled{}} : std::move(error);
}

}  // namespace

const std::string& client_version() {
  // Function-local static: built once on first call, with thread-safe initialisation guaranteed by
  // the language.
  static const std::string version = fmt::format("{}+{}", config::updater_version, config::build_label);
  return version;
}

// The first argument is used twice: with product_lower p and version v the result is "p-fetch
// p/v".
std::string user_agent() { return fmt::format("{0}-fetch {0}/{1}", config::product_lower, client_version()); }

std::string request_head(const ServerUrl& url, const std::string& target, const std::optional<RequestBody>& body,
                         const std::optional<ByteRange>& range) {
  // The method is POST exactly when a body is given. Connection: close matches the
  // one-request-per-connection use above, since every connection is closed after its answer.
  std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nUser-Agent: {}\r\n",
                                 body ? "POST" : "GET", target, url.host, user_agent());
  if (body) head += fmt::format("Content-Type: {}\r\nContent-Length: {}\r\n", body->content_type, body->bytes.size());
  // Both ends are inclusive: ByteRange{0, 99} gives "bytes=0-99", which asks for 100 bytes.
  if (range) head += fmt::format("Range: bytes={}-{}\r\n", range->start, range->end);
  // The empty line ends the head; a body, if any, is written right after it by send_head.
  head += "\r\n";
  return head;
}

tl::expected<Response, FetchError> send_request(const ServerUrl& url, const std::string& path,
                                                const std::optional<RequestBody>& body, const ProgressFn& progress) {
  const std::string target = url.prefix + path;
  // Checked before connecting, so a thread that is already stopped starts no new connection.
  if (waits_stopped()) return tl::unexpected(FetchError{FetchError::Cancelled{}});
  auto connection = open_connection(url, request_receive_timeout_seconds);
  if (!connection) return tl::unexpected(unless_stopped(std::move(connection.error())));

  auto answer = [&]() -> tl::expected<Response, FetchError> {
    if (auto sent = send_head(*connection, url, request_head(url, target, body, std::nullopt), body); !sent) {
      return tl::unexpected(std::move(sent.error()));
    }
    return read_response(*connection, target, std::nullopt, body.has_value(), progress);
  }();
  // The lambda returns on every path first, so the connection is closed after both a success and a
  // failure.
  connection_close(*connection);
  if (!answer) return tl::unexpected(unless_stopped(std::move(answer.error())));
  return answer;
}

tl::expected<Response, FetchError> get_without_redirect(const ServerUrl& url, const std::string& path,
                                                        const ProgressFn& progress) {
  auto answer = send_request(url, path, std::nullopt, progress);
  if (answer) {
    // The redirect's status code is kept in the error, so callers still see which redirect was
    // refused.
    if (const auto* redirect = answer->get<Response::Redirect>()) {
      return tl::unexpected(FetchError{FetchError::HttpStatus{
          url.prefix + path,
          fmt::format("a redirect to {}, which this client does not follow — the one exception is a single "
                      "https→https hop on an asset download",
                      redirect->location),
          redirect->status}});
    }
  }
  return answer;
}

tl::expected<platform::Bytes, FetchError> get_bytes(const ServerUrl& url, const std::string& path,
                                                    const std::optional<ByteRange>& range,
                                                    std::uint32_t receive_timeout_seconds, const ProgressFn& progress) {
  const std::string target = url.prefix + path;
  if (waits_stopped()) return tl::unexpected(FetchError{FetchError::Cancelled{}});
  auto connection = open_connection(url, receive_timeout_seconds);
  if (!connection) return tl::unexpected(unless_stopped(std::move(connection.error())));

  auto answer = [&]() -> tl::expected<platform::Bytes, FetchError> {
    if (auto sent = send_head(*connection, url, request_head(url, target, std::nullopt, range), std::nullopt); !sent) {
      return tl::unexpected(std::move(sent.error()));
    }
    auto response = read_response(*connection, target, range, false, progress);
    if (!response) return tl::unexpected(std::move(response.error()));
    // Only a Body answer yields bytes; the cases below reject a redirect and any other answer.
    if (auto* body = std::get_if<Response::Body>(&response->value)) return std::move(body->body);
    if (const auto* redirect = response->get<Response::Redirect>()) {
      return tl::unexpected(FetchError{FetchError::HttpStatus{
          target, fmt::format("a redirect to {}, which a release download does not follow", redirect->location),
          redirect->status}});
    }
    // Every remaining answer variant is reported with not_modified_error.
    return tl::unexpected(not_modified_error(target));
  }();
  connection_close(*connection);
  if (!answer) return tl::unexpected(unless_stopped(std::move(answer.error())));
  return answer;
}

}  // namespace fetch
