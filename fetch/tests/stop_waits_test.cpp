// A request on a thread whose waits can be stopped, against peers that go
// silent: the flag ends the wait wherever the request is (connecting, in the
// TLS handshake, before the answer's head, in the body) with
// FetchError::Cancelled, long before the time-out that would end it
// otherwise.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fetch/http/download.hpp"
#include "fetch/http/request.hpp"
#include "fetch/http/stop_waits.hpp"
#include "fetch/tests/fetch_printers.hpp"
#include "testkit/loopback.hpp"

namespace fetch {
namespace {

using namespace std::chrono_literals;

// Receives until what came ends with `end`, or at least one byte when `end`
// is empty.
void receive_until(platform::Socket& socket, const std::string& end) {
  std::string got;
  std::uint8_t buffer[1024];
  while (got.empty() || !got.ends_with(end)) {
    auto some = socket.receive(buffer);
    ASSERT_TRUE(some && *some > 0) << "the client went before it sent " << end;
    got.append(reinterpret_cast<const char*>(buffer), *some);
  }
}

// A GET of `url` on a thread of its own, with a StopWaits over `stop`; its
// receive time-out is 30 seconds.
class StoppableRequest {
 public:
  StoppableRequest(const ServerUrl& url, std::atomic<bool>& stop)
      : thread_([this, url, &stop] {
          const StopWaits stop_waits(stop);
          result_ = get_bytes(url, "/f", std::nullopt, 30, always_continue());
        }) {}
  ~StoppableRequest() {
    if (thread_.joinable()) thread_.join();
  }

  tl::expected<platform::Bytes, FetchError> result() {
    thread_.join();
    return *result_;
  }

 private:
  std::optional<tl::expected<platform::Bytes, FetchError>> result_;
  std::thread thread_;
};

TEST(StopWaits, TheFlagEndsARequestOnASilentPeerWhereverItWaits) {
  const struct {
    const char* wait;
    bool https;
    // What the peer takes before it goes silent, and what it sends.
    std::string takes;
    std::string sends;
  } cases[] = {
      {"the TLS handshake", true, "", ""},
      {"the answer's head", false, "\r\n\r\n", ""},
      {"the body", false, "\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    testkit::LoopbackListener peer;
    std::atomic<bool> stop{false};
    StoppableRequest request(ServerUrl{"127.0.0.1", "", peer.port(), c.https}, stop);
    platform::Socket connection = peer.accept();
    receive_until(connection, c.takes);
    if (!c.sends.empty()) {
      ASSERT_TRUE(connection.send_all(platform::byte_view(c.sends)));
    }
    stop.store(true);
    const auto result = request.result();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<FetchError::Cancelled>()) << format_fetch_error(result.error());
  }
}

TEST(StopWaits, TheFlagEndsTheWaitForAConnectionThatIsNeverAnswered) {
  // Nothing on the peer's side says when the request has begun to wait.
  testkit::UnansweringPort silent;
  std::atomic<bool> stop{false};
  StoppableRequest request(ServerUrl{"127.0.0.1", "", silent.port(), false}, stop);
  std::this_thread::sleep_for(300ms);
  stop.store(true);
  const auto result = request.result();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<FetchError::Cancelled>()) << format_fetch_error(result.error());
}

TEST(StopWaits, ARequestOnAThreadWhoseFlagIsSetDoesNotStart) {
  testkit::LoopbackListener peer;
  std::atomic<bool> stop{true};
  const StopWaits stop_waits(stop);
  const auto result = get_bytes(ServerUrl{"127.0.0.1", "", peer.port(), false}, "/f", std::nullopt, 30,
                                always_continue());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<FetchError::Cancelled>()) << format_fetch_error(result.error());
}

TEST(StopWaits, TheScopeEndsWithItsObjectAndScopesNest) {
  std::atomic<bool> set{true};
  std::atomic<bool> clear{false};
  EXPECT_FALSE(waits_can_stop());
  {
    const StopWaits outer(set);
    EXPECT_TRUE(waits_stopped());
    {
      const StopWaits inner(clear);
      EXPECT_TRUE(waits_can_stop());
      EXPECT_FALSE(waits_stopped());
    }
    EXPECT_TRUE(waits_stopped());
    std::thread([] { EXPECT_FALSE(waits_can_stop()) << "another thread has a scope of its own"; }).join();
  }
  EXPECT_FALSE(waits_can_stop());
  EXPECT_FALSE(waits_stopped());
}

TEST(StopWaits, AReceiveStillEndsOnTheSocketsOwnTimeOut) {
  testkit::LoopbackListener peer;
  auto client = platform::Socket::connect(peer.address(), 5s);
  ASSERT_TRUE(client);
  platform::Socket server = peer.accept();
  ASSERT_TRUE(client->set_receive_timeout(300ms));
  std::atomic<bool> stop{false};
  const StopWaits stop_waits(stop);
  std::uint8_t buffer[4];
  auto got = receive_unless_stopped(*client, buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), platform::ErrorKind::TimedOut) << got.error().text();

  ASSERT_TRUE(server.send_all(platform::byte_view("ab")));
  got = receive_unless_stopped(*client, buffer);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_GE(*got, 1u);
}

// The fallback's threads: the stop that the caller's cancel (or another
// range's failure) sets also ends a range's wait on a silent server, which
// then ends as a stop, not as a failure of its own.
TEST(StopWaits, ADownloadThreadWaitingOnASilentServerEndsOnTheFallbacksStop) {
  testkit::LoopbackListener peer;
  const ServerUrl url{"127.0.0.1", "", peer.port(), false};
  const std::string path = "/f";
  const DownloadTiming timing = default_download_timing();
  FallbackState state(url, path, range_size, timing, platform::Bytes(range_size));
  state.active_threads.store(1);
  std::thread worker([&] { chunk_worker(state); });
  platform::Socket connection = peer.accept();
  receive_until(connection, "\r\n\r\n");
  state.stop.store(true);
  worker.join();
  EXPECT_EQ(state.active_threads.load(), 0u);
  EXPECT_FALSE(state.first_error) << format_fetch_error(*state.first_error);
}

}  // namespace
}  // namespace fetch
