// The HTTP CONNECT tunnel against scripted proxies: the answers that real
// proxies will not give on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "fetch/http/connect_tcp.hpp"
#include "fetch/http/tunnel.hpp"
#include "fetch/http/tunnel_wire.hpp"
#include "fetch/tests/tunnel_peer.hpp"
#include "testkit/scripted_server.hpp"
#include "testkit/os_codes.hpp"

namespace {

using namespace std::chrono_literals;
using fetch::ConnectError;
using fetch::ProxyCredentials;
using fetch::ProxyEndpoint;
using fetch::ProxyKind;
using testkit::Script;
using testkit::ScriptedServer;
using fetch_test::connect_to;

ProxyEndpoint endpoint(std::optional<ProxyCredentials> credentials = {}) {
  return {ProxyKind::Http, "127.0.0.1", std::move(credentials), 0};
}

std::string proxy_text(const ScriptedServer& server) { return fmt::format("127.0.0.1:{}", server.port()); }

// A proxy that reads the request and gives the answer.
Script answering(std::string answer) { return std::move(Script().read_until("\r\n\r\n").send(std::move(answer))); }

TEST(HttpConnect, TheRequestCarriesExactlyTheTargetAndTheCredentials) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::optional<ProxyCredentials> credentials;
    std::string request;
  };
  const Case cases[] = {
      {"releases.example", 443, std::nullopt,
       "CONNECT releases.example:443 HTTP/1.1\r\nHost: releases.example:443\r\nProxy-Connection: keep-alive\r\n\r\n"},
      {"[::1]", 8443, std::nullopt,
       "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nProxy-Connection: keep-alive\r\n\r\n"},
      {"Mixed.Case", 80, ProxyCredentials{"alice", "s3cret"},
       "CONNECT Mixed.Case:80 HTTP/1.1\r\nHost: Mixed.Case:80\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"
       "Proxy-Connection: keep-alive\r\n\r\n"},
      {"h", 1, ProxyCredentials{"bob", ""},
       "CONNECT h:1 HTTP/1.1\r\nHost: h:1\r\nProxy-Authorization: Basic Ym9iOg==\r\nProxy-Connection: "
       "keep-alive\r\n\r\n"},
      {"h", 1, ProxyCredentials{"Aladdin", "open sesame"},
       "CONNECT h:1 HTTP/1.1\r\nHost: h:1\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
       "Proxy-Connection: keep-alive\r\n\r\n"},
      {"h", 1, ProxyCredentials{"\u00fc", "\u00df"},
       "CONNECT h:1 HTTP/1.1\r\nHost: h:1\r\nProxy-Authorization: Basic w7w6w58=\r\nProxy-Connection: "
       "keep-alive\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ScriptedServer proxy(answering("HTTP/1.1 200 Connection established\r\n\r\n"));
    auto socket = connect_to(proxy);
    auto tunnel = fetch::http_connect_tunnel(socket, endpoint(c.credentials), c.host, c.port);
    ASSERT_TRUE(tunnel) << fetch::format_connect_error(tunnel.error());
    EXPECT_TRUE(socket.is_open());
    EXPECT_EQ(proxy.received(), c.request);
  }
}

TEST(HttpConnect, Base64PadsTheLastGroup) {
  EXPECT_EQ(fetch::base64_encode(""), "");
  EXPECT_EQ(fetch::base64_encode("ab:"), "YWI6");
  EXPECT_EQ(fetch::base64_encode("a:"), "YTo=");
  EXPECT_EQ(fetch::base64_encode("bob:"), "Ym9iOg==");
  EXPECT_EQ(fetch::base64_encode("\xff\xfe\xfd"), "//79");
}

TEST(HttpConnect, TheStatusCodeDecides) {
  struct Case {
    std::string answer;
    std::uint16_t port;
    bool credentials;
    std::string outcome;  // "ok" or the sentence, with {} for the proxy and the target
  };
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", 443, false, "ok"},
      {"HTTP/1.0 200 Connection established\r\n\r\n", 443, false, "ok"},
      {"HTTP/1.1 200 OK\nVia: 1.1 proxy\n\n", 443, false, "ok"},
      {"  HTTP/1.1 \t 200   fine  \r\nX: y\r\n\r\n", 443, false, "ok"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 443, false,
       "the proxy at {0} refused this connection: it wants a username and password, and the proxy address carries "
       "none"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 443, true,
       "the proxy at {0} refused this connection: it did not accept the username and password in the proxy address"},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", 8443, false,
       "the proxy at {0} refused this connection: HTTP/1.1 403 Forbidden \u2014 many HTTP proxies allow a tunnel to "
       "port 443 only, and this one was asked for port 8443"},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", 443, false,
       "the proxy at {0} refused this connection: HTTP/1.1 403 Forbidden"},
      {"HTTP/1.1 401 Unauthorized\r\n\r\n", 443, true,
       "the proxy at {0} refused this connection: HTTP/1.1 401 Unauthorized"},
      {"HTTP/1.1 502 Bad Gateway\r\n\r\n", 443, false,
       "the proxy at {0} could not reach {1}: HTTP/1.1 502 Bad Gateway"},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", 8443, false,
       "the proxy at {0} could not reach {1}: HTTP/1.1 503 Service Unavailable"},
      {"HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 3\r\n\r\nabc", 443, false,
       "the proxy at {0} could not reach {1}: HTTP/1.1 504 Gateway Timeout"},
      {"HTTP/1.1 500 Unable to connect\r\n\r\n", 443, false,
       "the proxy at {0} did not answer as a proxy: HTTP/1.1 500 Unable to connect"},
      {"HTTP/1.1 2000 OK\r\n\r\n", 443, false, "the proxy at {0} did not answer as a proxy: HTTP/1.1 2000 OK"},
      {"HTTP/1.1 503 Serv\xff"
       "ce\r\n\r\n",
       443, false, "the proxy at {0} could not reach {1}: HTTP/1.1 503 Serv\uFFFDce"},
      {"SSH-2.0-OpenSSH_9.2\r\n\r\n", 443, false, "the proxy at {0} did not answer as a proxy: SSH-2.0-OpenSSH_9.2"},
      {"\r\n\r\n", 443, false, "the proxy at {0} did not answer as a proxy: "},
      {"\n\n", 443, false, "the proxy at {0} did not answer as a proxy: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedServer proxy(answering(c.answer));
    auto socket = connect_to(proxy);
    const auto credentials = c.credentials ? std::optional(ProxyCredentials{"u", "p"}) : std::nullopt;
    auto tunnel = fetch::http_connect_tunnel(socket, endpoint(credentials), "target.example", c.port);
    if (c.outcome == "ok") {
      ASSERT_TRUE(tunnel) << fetch::format_connect_error(tunnel.error());
      EXPECT_TRUE(socket.is_open());
      continue;
    }
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(fetch::format_connect_error(tunnel.error()),
              fmt::format(fmt::runtime(c.outcome), proxy_text(proxy), fmt::format("target.example:{}", c.port)));
    EXPECT_FALSE(socket.is_open());
  }
}

TEST(HttpConnect, TheAnswerHeadIsReadToItsEndOrTo16385Bytes) {
  const std::string status = "HTTP/1.1 200 OK\r\nX-Filler: ";
  const std::string head_of_16385 = status + std::string(16385 - status.size() - 4, 'f') + "\r\n\r\n";
  ASSERT_EQ(head_of_16385.size(), 16385u);
  const std::string no_end = "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(20000, 'f');

  struct Case {
    std::string name;
    Script script;
    std::string outcome;
  };
  const Case cases[] = {
      {"completed by the last byte allowed", answering(head_of_16385), "ok"},
      {"no end within the limit", answering(no_end),
       "the proxy at {} did not answer as a proxy: reading its answer: its answer had no end of headers"},
      {"closed at once", std::move(Script().read_until("\r\n\r\n")),
       "the proxy at {} did not answer as a proxy: reading its answer: it closed the connection"},
      {"closed within the head", answering("HTTP/1.1 200 OK\r\n"),
       "the proxy at {} did not answer as a proxy: reading its answer: it closed the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy(c.script);
    auto socket = connect_to(proxy);
    auto tunnel = fetch::http_connect_tunnel(socket, endpoint(), "h", 443);
    if (c.outcome == "ok") {
      EXPECT_TRUE(tunnel) << fetch::format_connect_error(tunnel.error());
      continue;
    }
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(fetch::format_connect_error(tunnel.error()), fmt::format(fmt::runtime(c.outcome), proxy_text(proxy)));
    EXPECT_FALSE(socket.is_open());
  }
}

TEST(HttpConnect, ASilentProxyShowsAsTheReceiveTimeOut) {
  ScriptedServer proxy(std::move(Script().read_until("\r\n\r\n").send("HTTP/1.1 200").pause(800ms)));
  auto socket = connect_to(proxy);
  ASSERT_TRUE(socket.set_receive_timeout(300ms));
  auto tunnel = fetch::http_connect_tunnel(socket, endpoint(), "h", 443);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(fetch::format_connect_error(tunnel.error()),
            fmt::format("the proxy at {} did not answer as a proxy: reading its answer: {}", proxy_text(proxy),
                        platform::os_error_text(testkit::os_codes::timed_out)));
}

TEST(HttpConnect, BytesAfterTheHeadStayForTheServersTraffic) {
  ScriptedServer proxy(answering("HTTP/1.1 200 Connection established\r\n\r\n\x16\x03\x01server hello"));
  auto socket = connect_to(proxy);
  ASSERT_TRUE(fetch::http_connect_tunnel(socket, endpoint(), "h", 443));
  auto rest = socket.receive_exact(15);
  ASSERT_TRUE(rest) << rest.error().text();
  EXPECT_EQ(platform::to_string(*rest), "\x16\x03\x01server hello");
}

TEST(HttpConnect, ARequestThatCannotBeSentMeansTheProxyIsSilent) {
  // The proxy goes away with a byte of ours unread, which resets the
  // connection; the request then cannot be sent. A reset socket has no peer
  // address any more, so the proxy is named by the fallback text.
  ScriptedServer proxy(std::move(Script().pause(100ms)));
  auto socket = connect_to(proxy);
  ASSERT_TRUE(socket.send_all(platform::byte_view("x")));
  proxy.received();
  std::this_thread::sleep_for(100ms);
  auto tunnel = fetch::http_connect_tunnel(socket, endpoint(), "h", 443);
  ASSERT_FALSE(tunnel);
  ASSERT_TRUE(tunnel.error().is<ConnectError::ProxySilent>()) << fetch::format_connect_error(tunnel.error());
  EXPECT_EQ(fetch::format_connect_error(tunnel.error()),
            "the proxy at the proxy is not answering: " +
                platform::os_error_text(testkit::os_codes::connection_reset));
  EXPECT_FALSE(socket.is_open());
}

TEST(PeerText, NamesTheProxyByItsAddress) {
  ScriptedServer v4(Script{});
  EXPECT_EQ(fetch::peer_text(connect_to(v4)), fmt::format("127.0.0.1:{}", v4.port()));

  ScriptedServer v6(Script{}, testkit::loopback6(0));
  auto socket = fetch::connect_tcp("::1", v6.port());
  ASSERT_TRUE(socket);
  EXPECT_EQ(fetch::peer_text(*socket), fmt::format("[::1]:{}", v6.port()));

  EXPECT_EQ(fetch::peer_text(platform::Socket()), "the proxy");
}

}  // namespace
